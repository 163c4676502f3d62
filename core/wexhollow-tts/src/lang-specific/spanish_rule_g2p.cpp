#include <array>
#include <stdexcept>

#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

constexpr std::array<std::string_view, 17> kSpanishTags{
    "es-419", "es-AR", "es-BO", "es-CL", "es-CO", "es-CU", "es-DO", "es-EC", "es-ES",
    "es-ES-distincion", "es-GT", "es-MX", "es-PE", "es-PR", "es-PY", "es-UY", "es-VE"};

}  // namespace

SpanishDialect resolve_spanish_dialect(const std::string& tag, bool /*narrow_obstruents*/) {
    const std::string trimmed = trim_ascii_whitespace(tag);
    if (trimmed.empty()) throw std::invalid_argument("empty dialect id");
    for (std::string_view known : kSpanishTags)
        if (trimmed == known) return SpanishDialect{trimmed};
    throw std::invalid_argument("unknown dialect id \"" + trimmed + "\"");
}

std::vector<std::string> spanish_dialect_ids() { return std::vector<std::string>(kSpanishTags.begin(), kSpanishTags.end()); }

}  // namespace wexhollow_tts
