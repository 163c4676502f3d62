#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

namespace wexhollow_tts {

bool dialect_is_japanese(std::string_view id) { return dialect_in(id, {"ja", "ja-jp", "japanese"}); }

std::vector<std::string> japanese_dialect_ids() { return unique_dialect_ids({"ja-JP", "ja", "japanese"}); }

}  // namespace wexhollow_tts
