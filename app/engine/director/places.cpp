/*
 * Holds the fixed table of travel destinations and reads a map position out of free text. The
 * table is a function-local static, so it is built on the first call and every later call returns
 * the same vector. parse_gap_position scans each "at=" token in turn and hands both halves of its
 * comma pair to read_double. It returns on the first pair that passes every check.
 */
#include "engine/director/places.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "engine/line_fields.hpp"

namespace wexhollow {

const std::vector<Place>& place_table() {
    // Each entry is key, display name, then aliases. A destination with no other names has an
    // empty alias list.
    static const std::vector<Place> table = {
        {"kuttenberg", "Kuttenberg", {"kutna hora", "the city", "silver city"}},
        {"troskowitz", "Troskowitz", {"troskovice"}},
        {"trosky_castle", "Trosky Castle", {"trosky", "the castle", "lord bergow's castle"}},
        {"tachov", "Tachov", {}},
        {"semine", "Semine", {"semin", "semine fortress"}},
        {"zhelejov", "Zhelejov", {"zelejov", "zhelejov wagoners inn"}},
        {"apollonia", "Apollonia", {}},
        {"nebakov", "Nebakov", {"nebakov mill", "nebakov fortress"}},
        {"nomads_camp", "Nomads' Camp", {"nomad camp", "nomads camp", "voivode's camp"}},
        {"suchdol", "Suchdol", {"suchdol castle"}},
        {"grund", "Grund", {}},
        {"horschan", "Horschan", {"horany"}},
        {"miskowitz", "Miskowitz", {"miskovice"}},
        {"bylany", "Bylany", {}},
        {"maleshov", "Maleshov", {"malesov"}},
        {"opatowitz", "Opatowitz", {"opatovice"}},
        {"prenzlau", "Rabstein", {"rabstein", "rabstein mill"}},
        {"sedletz", "Sedletz", {"sedlec", "sedletz monastery", "the monastery"}},
        {"sigismunds_camp", "Sigismund's Camp", {"sigismunds camp", "royal army camp"}},
        {"devils_den", "Devil's Den", {"devils den"}},
    };
    return table;
}

namespace {

// strtod's reading: leading white space skipped, trailing text ignored.
bool read_double(const std::string& text, double& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // errno is cleared first so that ERANGE can only come from this strtod call.
    errno = 0;
    const double read = std::strtod(begin, &end);
    // end == begin means no number was read at all. For example, "" or "abc" fail, while "12abc"
    // reads 12.
    if (end == begin || errno == ERANGE) return false;
    value = read;
    return true;
}

}  // namespace

bool parse_gap_position(std::string_view text, double& x, double& y, bool& indoors) {
    // indoors is set whether or not a position is found, and it may come from anywhere in the
    // text.
    indoors = text.find("in=true") != std::string_view::npos;
    // Each later search starts one past the last hit, so every "at=" is tried until one yields a
    // usable pair.
    for (size_t at = text.find("at="); at != std::string_view::npos; at = text.find("at=", at + 1)) {
        // This skips matches inside a longer word, such as "flat=3,4".
        if (at > 0 && !is_c_space(text[at - 1])) continue;
        std::string_view value = text.substr(at + 3);
        // The value runs to the first white space. For example, "at=12.5,40 in=true" gives
        // "12.5,40".
        value = value.substr(0, value.find_first_of(" \t\r\n"));
        const size_t comma = value.find(',');
        if (comma == std::string_view::npos) continue;
        double read_x = 0, read_y = 0;
        // Both halves must read. For "at=12.5,40" the halves are "12.5" and "40", giving x 12.5
        // and y 40. For "at=,40" the first half fails, and the next "at=" is tried.
        if (!read_double(std::string(value.substr(0, comma)), read_x) ||
            !read_double(std::string(value.substr(comma + 1)), read_y))
            continue;
        // strtod accepts "inf" and "nan", so these are rejected here along with zero and
        // negatives. For example, "at=0,5" is passed over.
        if (!std::isfinite(read_x) || !std::isfinite(read_y) || read_x <= 0 || read_y <= 0) continue;
        x = read_x;
        y = read_y;
        return true;
    }
    return false;
}

}  // namespace wexhollow
