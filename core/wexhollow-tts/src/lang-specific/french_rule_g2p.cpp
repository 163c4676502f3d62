#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

namespace wexhollow_tts {

bool dialect_is_french(std::string_view id) { return dialect_in(id, {"fr", "fr-fr", "french"}); }

std::vector<std::string> french_dialect_ids() { return unique_dialect_ids({"fr-FR", "fr", "french"}); }

}  // namespace wexhollow_tts
