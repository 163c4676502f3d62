#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

namespace wexhollow_tts {

bool dialect_is_dutch(std::string_view id) { return dialect_in(id, {"nl", "nl-nl", "dutch"}); }

std::vector<std::string> dutch_dialect_ids() { return unique_dialect_ids({"nl", "nl-NL", "nl_nl", "dutch"}); }

}  // namespace wexhollow_tts
