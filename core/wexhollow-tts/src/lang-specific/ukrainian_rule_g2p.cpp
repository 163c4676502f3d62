#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

namespace wexhollow_tts {

bool dialect_is_ukrainian(std::string_view id) { return dialect_in(id, {"uk", "uk-ua", "ukrainian"}); }

std::vector<std::string> ukrainian_dialect_ids() { return unique_dialect_ids({"uk-UA", "uk", "ukrainian"}); }

}  // namespace wexhollow_tts
