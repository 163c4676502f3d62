#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

namespace wexhollow_tts {

bool dialect_is_chinese(std::string_view id) { return dialect_in(id, {"zh", "zh-hans", "zh-cn", "zt", "cmn", "chinese"}); }

std::vector<std::string> chinese_dialect_ids() { return unique_dialect_ids({"zh-Hans", "zh", "zh-CN", "zt", "cmn", "chinese"}); }

}  // namespace wexhollow_tts
