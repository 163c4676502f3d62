/*
 * Parses the two tab-separated map tables into MapTables, and serves a built-in copy parsed once
 * from text linked into the program. It also answers display-name lookups by location key and
 * point-in-polygon tests. Each table line passes through a field splitter and number readers that
 * throw std::runtime_error naming the table and the line.
 */
#include "engine/world/map_tables.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "engine/director/name_matching.hpp"

namespace wexhollow {

// The built-in table texts and their byte counts, defined outside this file. Only the sizes bound
// them, so no terminating zero is needed.
extern const unsigned char location_areas_text_data[];
extern const std::size_t location_areas_text_size;
extern const unsigned char soul_spots_text_data[];
extern const std::size_t soul_spots_text_size;

namespace {

// Splits on every tab and keeps empty fields: "a", tab, tab, "b" gives three fields, and a line
// with no tab gives one.
std::vector<std::string> tab_fields(std::string_view line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        fields.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

[[noreturn]] void malformed(std::string_view table, size_t number, std::string_view why) {
    throw std::runtime_error("map tables: " + std::string(table) + " line " + std::to_string(number) + ": " +
                             std::string(why));
}

// Rejects empty text, trailing characters as in "1.5x", values out of float range, and infinities
// or NaN. errno is cleared first so a stale ERANGE is not read.
float read_float(const std::string& text, std::string_view table, size_t number) {
    errno = 0;
    char* end = nullptr;
    float value = std::strtof(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value))
        malformed(table, number, "\"" + text + "\" is not a number");
    return value;
}

template <typename Row>
void each_line(std::string_view text, Row row) {
    // Counts every line, blanks and comments too, so error numbers match the file's lines. A last
    // line without a newline is still read, and CRLF endings are trimmed.
    size_t number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        row(tab_fields(line), number);
    }
}

// "3.5,-2" gives {3.5, -2}. The text after the first comma must be a single number, so "1,2,3"
// throws.
MapPoint read_point(const std::string& text, std::string_view table, size_t number) {
    size_t comma = text.find(',');
    if (comma == std::string::npos) malformed(table, number, "corner \"" + text + "\" has no comma");
    return {read_float(text.substr(0, comma), table, number), read_float(text.substr(comma + 1), table, number)};
}

}  // namespace

MapTables parse_map_tables(std::string_view areas_text, std::string_view spots_text) {
    MapTables tables;
    each_line(areas_text, [&](const std::vector<std::string>& f, size_t number) {
        if (f.size() != 5) malformed("location_areas", number, "expected 5 fields");
        // The stored area is taken as written, not computed from the corners.
        LocationArea area{f[0], f[1], f[2], read_float(f[3], "location_areas", number), {}};
        for (const auto& corner : split_words(f[4])) area.corners.push_back(read_point(corner, "location_areas", number));
        tables.location_areas.push_back(std::move(area));
    });
    each_line(spots_text, [&](const std::vector<std::string>& f, size_t number) {
        // A spot line is either soul, level and "-", kept with known false and no position, or
        // soul, level, x and y. Any other field count throws.
        SoulSpot spot{f[0], f.size() > 1 ? f[1] : "", false, {}};
        if (f.size() == 3 && f[2] == "-") {
            tables.soul_spots.push_back(std::move(spot));
            return;
        }
        if (f.size() != 4) malformed("soul_spots", number, "expected a soul, a level and x and y, or \"-\"");
        spot.known = true;
        spot.position = {read_float(f[2], "soul_spots", number), read_float(f[3], "soul_spots", number)};
        tables.soul_spots.push_back(std::move(spot));
    });
    return tables;
}

const MapTables& builtin_map_tables() {
    // Parsed on the first call and kept; a malformed built-in table throws from that first call.
    static const MapTables tables = parse_map_tables(
        std::string_view(reinterpret_cast<const char*>(location_areas_text_data), location_areas_text_size),
        std::string_view(reinterpret_cast<const char*>(soul_spots_text_data), soul_spots_text_size));
    return tables;
}

std::string_view location_display_name(std::string_view key) {
    // Linear scan: the first area with the key gives the name, as a view into the built-in tables.
    for (const auto& area : builtin_map_tables().location_areas)
        if (area.key == key) return area.display_name;
    return {};
}

bool point_in_polygon(double x, double y, std::span<const MapPoint> corners) {
    if (corners.size() < 3) return false;
    bool inside = false;
    // Casts a ray from the point toward larger x and flips inside at each edge it crosses; j
    // trails i so the last corner closes the polygon. Example: for the square
    // (0,0),(2,0),(2,2),(0,2), the point (1,1) crosses only the edge at x=2, so it is inside.
    for (size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
        double xi = corners[i].x, yi = corners[i].y, xj = corners[j].x, yj = corners[j].y;
        if ((yi > y) != (yj > y) && x < xi + (xj - xi) * (y - yi) / (yj - yi + 1e-15)) inside = !inside;
    }
    return inside;
}

}  // namespace wexhollow
