#pragma once
// Positions and clock times as the quest routine lines write them.
#include <string>
#include <string_view>

namespace wexhollow {

struct LabelledSpot {
    std::string label;
    double x = 0.0;
    double y = 0.0;
    bool ok = false;
};

// "label@x,y": the last "@" separates label and position, the first comma
// after it x and y; both must read as finite numbers. A label that still holds
// an "@" keeps only what follows its first one ("a@bench@-3,4" is "bench").
LabelledSpot parse_spot(std::string_view text);

// "hh:mm" as minutes after midnight, clamped to 0..1440 ("24:30" is 1440);
// the default for anything else, hours above 24 or minutes above 59.
int parse_clock_minutes(std::string_view text, int fallback);

}  // namespace wexhollow
