#pragma once
// Where a soul is during part of the day, as the NPC database keeps it.
#include <cstdint>

namespace wexhollow {

struct RoutineSpot {
    int32_t start_min = 0;  // minutes after midnight
    int32_t end_min = 0;    // below start_min for a spot that runs past midnight
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

}  // namespace wexhollow
