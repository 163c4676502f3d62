#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

namespace wexhollow_tts {

bool dialect_is_russian(std::string_view id) { return dialect_in(id, {"ru", "ru-ru", "russian"}); }

std::vector<std::string> russian_dialect_ids() { return unique_dialect_ids({"ru-RU", "ru", "russian"}); }

}  // namespace wexhollow_tts
