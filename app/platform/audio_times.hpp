#pragma once
// The audio devices' timing record (WEXHOLLOW_AUDIO_TIMES): one whole line
// per event, wall-clock microseconds since 1970, a tab, the event, a tab, the
// device's file. Latency benchmarks read it; unset, nothing is written.
#include <string>

namespace wexhollow {

void record_audio_time(const std::string& event, const std::string& file);

}  // namespace wexhollow
