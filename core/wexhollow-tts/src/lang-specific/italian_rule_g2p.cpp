#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

namespace wexhollow_tts {

bool dialect_is_italian(std::string_view id) { return dialect_in(id, {"it", "it-it", "italian"}); }

std::vector<std::string> italian_dialect_ids() { return unique_dialect_ids({"it-IT", "it", "italian"}); }

}  // namespace wexhollow_tts
