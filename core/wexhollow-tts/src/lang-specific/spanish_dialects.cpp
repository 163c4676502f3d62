/*
 * Resolves Spanish dialect tags into SpanishDialect sound settings. kDialects holds one row per
 * supported tag with the sounds that vary between dialects. resolve_spanish_dialect matches a
 * trimmed tag exactly against these rows and builds the dialect with make_spanish_dialect, which
 * also fills in the sounds shared by every row. canonical_spanish_tag fixes the case of a tag, and
 * dialect_is_spanish then tests it by trying to resolve it.
 */
#include "wexhollow-tts/src/lang-specific/spanish_dialects.hpp"

#include <array>
#include <stdexcept>
#include <string_view>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"

namespace wexhollow_tts {
namespace {

// One dialect's varying sounds; ll_sound is not stored, because resolve_spanish_dialect always
// passes ʎ.
struct DialectRow {
    std::string_view tag;
    std::string_view soft_c;
    bool yeismo;
    std::string_view y_sound;
    std::string_view j_sound;
    int s_aspiration;
};

constexpr std::array<DialectRow, 17> kDialects{{
    {"es-MX", "s", true, "ʝ", "x", 0},  {"es-419", "s", true, "ʝ", "x", 0},
    {"es-ES", "θ", true, "ʝ", "x", 0},  {"es-ES-distincion", "θ", true, "ʝ", "x", 0},
    {"es-CO", "s", true, "ʝ", "x", 0},  {"es-VE", "s", true, "ʝ", "h", 0},
    {"es-EC", "s", true, "ʝ", "x", 0},  {"es-PE", "s", true, "ʝ", "x", 0},
    {"es-CL", "s", true, "ʝ", "x", 1},  {"es-AR", "s", true, "ʒ", "x", 0},
    {"es-UY", "s", true, "ʒ", "x", 0},  {"es-BO", "s", false, "ʝ", "x", 0},
    {"es-PY", "s", false, "ʝ", "x", 0}, {"es-CU", "s", true, "ʝ", "h", 1},
    {"es-DO", "s", true, "ʝ", "h", 1},  {"es-PR", "s", true, "ʝ", "h", 1},
    {"es-GT", "s", true, "ʝ", "x", 0},
}};

// Holds the same 17 tags as kDialects in alphabetical order; spanish_dialect_tags lists these
// while resolve_spanish_dialect searches kDialects, so the two arrays must change together.
constexpr std::array<std::string_view, 17> kSpanishTags{
    "es-419", "es-AR", "es-BO", "es-CL", "es-CO", "es-CU", "es-DO", "es-EC", "es-ES",
    "es-ES-distincion", "es-GT", "es-MX", "es-PE", "es-PR", "es-PY", "es-UY", "es-VE"};

}  // namespace

SpanishDialect make_spanish_dialect(std::string tag, std::string soft_c, bool yeismo, std::string y_sound,
                                    std::string ll_sound, std::string j_sound, int s_aspiration,
                                    bool narrow_obstruents) {
    SpanishDialect d;
    d.tag = std::move(tag);
    d.soft_c = std::move(soft_c);
    d.yeismo = yeismo;
    d.y_sound = std::move(y_sound);
    d.ll_sound = std::move(ll_sound);
    // The x, s, trill and tap sounds are the same for every dialect built here.
    d.x_sound = "ks";
    d.s_sound = "s";
    d.j_sound = std::move(j_sound);
    d.trill = "r";
    d.tap = "ɾ";
    d.narrow_obstruents = narrow_obstruents;
    d.s_aspiration = s_aspiration;
    return d;
}

SpanishDialect resolve_spanish_dialect(const std::string& tag, bool narrow_obstruents) {
    const std::string trimmed = trim_ascii_whitespace(tag);
    if (trimmed.empty()) throw std::invalid_argument("empty dialect id");
    for (const DialectRow& row : kDialects) {
        // The match is exact and case-sensitive, so "es-mx" fails here unless
        // canonical_spanish_tag is applied first.
        if (trimmed == row.tag) {
            return make_spanish_dialect(std::string(row.tag), std::string(row.soft_c), row.yeismo,
                                        std::string(row.y_sound), "ʎ", std::string(row.j_sound), row.s_aspiration,
                                        narrow_obstruents);
        }
    }
    throw std::invalid_argument("unknown dialect id \"" + trimmed + "\"");
}

std::vector<std::string> spanish_dialect_tags() {
    return std::vector<std::string>(kSpanishTags.begin(), kSpanishTags.end());
}

std::vector<std::string> spanish_dialect_ids() { return unique_dialect_ids(spanish_dialect_tags()); }

std::string canonical_spanish_tag(std::string_view dialect) {
    std::string s = normalize_dialect_id(dialect);
    // Strings of three characters or fewer, or without the "es-" prefix, come back as
    // normalize_dialect_id left them. Otherwise the second subtag is upper-cased and everything
    // after the next hyphen is lower-cased, so "es-es-DISTINCION" becomes "es-ES-distincion"; a
    // trailing hyphen is left alone.
    if (s.size() <= 3 || s.compare(0, 3, "es-") != 0) return s;
    size_t i = 3;
    for (; i < s.size() && s[i] != '-'; ++i)
        if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 'a' + 'A');
    if (i < s.size() && i + 1 < s.size()) {
        for (size_t j = i + 1; j < s.size(); ++j)
            if (s[j] >= 'A' && s[j] <= 'Z') s[j] = static_cast<char>(s[j] - 'A' + 'a');
    }
    return s;
}

bool dialect_is_spanish(std::string_view dialect, bool narrow_obstruents) {
    const std::string tag = canonical_spanish_tag(dialect);
    if (tag.empty()) return false;
    // An invalid_argument from resolve_spanish_dialect means an unknown tag; narrow_obstruents
    // only fills a field of the built dialect and does not change the answer.
    try {
        resolve_spanish_dialect(tag, narrow_obstruents);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

}  // namespace wexhollow_tts
