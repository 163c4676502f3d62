#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

namespace wexhollow_tts {

bool dialect_is_vietnamese(std::string_view id) { return dialect_in(id, {"vi", "vi-vn", "vie", "vietnamese"}); }

std::vector<std::string> vietnamese_dialect_ids() { return unique_dialect_ids({"vi-VN", "vi", "vie", "vietnamese"}); }

}  // namespace wexhollow_tts
