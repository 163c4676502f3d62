#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

namespace wexhollow_tts {

bool dialect_is_hindi(std::string_view id) { return dialect_in(id, {"hi", "hi-in", "hindi"}); }

std::vector<std::string> hindi_dialect_ids() { return unique_dialect_ids({"hi-IN", "hi", "hindi"}); }

}  // namespace wexhollow_tts
