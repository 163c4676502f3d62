#pragma once
// The audio devices' timing record (WEXHOLLOW_AUDIO_TIMES): one whole line
// per event, wall-clock microseconds since 1970, a tab, the event, a tab, the
// device's file. Latency benchmarks read it; unset, nothing is written.
#include <string_view>

namespace wexhollow {

void record_audio_time(std::string_view event, std::string_view device_file);

}  // namespace wexhollow
