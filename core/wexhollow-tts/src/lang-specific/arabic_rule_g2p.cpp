#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

namespace wexhollow_tts {

bool dialect_is_arabic(std::string_view id) { return dialect_in(id, {"ar", "ar-msa", "arabic", "msa"}); }

std::vector<std::string> arabic_dialect_ids() { return {"ar", "ar-MSA", "arabic", "msa"}; }

}  // namespace wexhollow_tts
