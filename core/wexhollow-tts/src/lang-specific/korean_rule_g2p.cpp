#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

namespace wexhollow_tts {

bool dialect_is_korean(std::string_view id) { return dialect_in(id, {"ko", "ko-kr", "korean"}); }

std::vector<std::string> korean_dialect_ids() { return unique_dialect_ids({"ko-KR", "ko", "korean"}); }

}  // namespace wexhollow_tts
