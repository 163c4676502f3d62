#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

namespace wexhollow_tts {

bool dialect_is_brazilian_portuguese(std::string_view id) { return dialect_in(id, {"pt-br", "brazil", "brazilian-portuguese", "brazilianportuguese", "portuguese-brazil"}); }

bool dialect_is_european_portuguese(std::string_view id) { return dialect_in(id, {"pt-pt", "portugal", "european-portuguese", "europeanportuguese"}); }

std::vector<std::string> portuguese_dialect_ids() { return unique_dialect_ids({"pt-BR", "brazil", "brazilian-portuguese", "brazilianportuguese", "portuguese-brazil", "pt-PT", "portugal", "european-portuguese", "europeanportuguese"}); }

}  // namespace wexhollow_tts
