#pragma once
// The game map's named places as polygons and the fixed spots of some
// souls. The built-in tables are compiled in from the text files of
// data/map/, so real map data replaces them without a code change.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

struct MapPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// One polygon of a game location; a location may have several.
struct LocationArea {
    std::string level;  // the region of the map the place lies in
    std::string key;    // the game location key
    std::string display_name;
    float area = 0.0f;  // shoelace area of the corners, one decimal
    std::vector<MapPoint> corners;
};

// Where a soul stands all day, when the map data knows it.
struct SoulSpot {
    std::string soul;
    std::string level;
    bool known = false;  // no position: every reader skips the row
    MapPoint position;
};

struct MapTables {
    std::vector<LocationArea> location_areas;  // by level, then by area
    std::vector<SoulSpot> soul_spots;
};

// Reads the two text files: tab-separated lines, "#" starting a comment.
// Areas: level, key, display name, area, corners as "x,y" separated by spaces.
// Spots: soul, level, then x and y, or "-" for no known position.
// Throws std::runtime_error ("map tables: ...") on a malformed line.
MapTables parse_map_tables(std::string_view areas_text, std::string_view spots_text);
const MapTables& builtin_map_tables();

// The display name of a game location key; empty when unknown. Exact match.
std::string_view location_display_name(std::string_view key);

// Even-odd rule; fewer than 3 corners contain nothing.
bool point_in_polygon(double x, double y, std::span<const MapPoint> corners);

}  // namespace wexhollow
