#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

namespace wexhollow_tts {

bool dialect_is_german(std::string_view id) { return dialect_in(id, {"de", "de-de", "german"}); }

std::vector<std::string> german_dialect_ids() { return unique_dialect_ids({"de-DE", "de", "german"}); }

}  // namespace wexhollow_tts
