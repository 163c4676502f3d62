#pragma once
// What the engine writes into the logs folder, as the launcher reads and
// tidies it: the status file and the engine logs of earlier runs.
#include <cstdint>
#include <filesystem>

#include "gui/engine_state.hpp"

namespace wexhollow::gui {

// True when the file holds a JSON object; then exactly the eight status
// fields are overwritten (a member missing or of another type gives empty or
// false). Otherwise false and the state is untouched.
bool read_status(const std::filesystem::path& path, EngineState& state);

// Renames the log to "<log>.<%Y%m%d-%H%M%S of now, local time>" and keeps
// only the newest `keep` entries whose name starts with "<log name>.", by
// last write. Ignores every file-system failure.
void rotate_log(const std::filesystem::path& log, int64_t now, int32_t keep);

}  // namespace wexhollow::gui
