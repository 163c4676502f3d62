#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

namespace wexhollow_tts {

bool dialect_is_turkish(std::string_view id) { return dialect_in(id, {"tr", "tr-tr", "turkish"}); }

std::vector<std::string> turkish_dialect_ids() { return unique_dialect_ids({"tr-TR", "turkish"}); }

}  // namespace wexhollow_tts
