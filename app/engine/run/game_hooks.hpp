#pragma once
// The callbacks through which a game run's Session prints, speaks, listens
// and reports; the cut check that silences skipped or ended lines early; the
// hold predicate of the model. All run holding the loop mutex.
#include <functional>
#include <string>
#include <vector>

#include "engine/llm/llm.hpp"
#include "engine/run/game_loop.hpp"
#include "engine/session/session.hpp"

namespace wexhollow {

// The fifteen callbacks over the run's shared state; history_added and
// quest_command stay empty.
Session::Hooks make_game_hooks(GameRun& run);

// True when a pending skipped_turn is for this turn or a later one; acts
// once on each skip and ending among the pending events.
bool cut_check(GameRun& run, int32_t turn);
// The voice's finished lines; the awaited lines move on as they match, and
// the pending spoken tag goes out once they are empty.
std::vector<std::string> finished_lines(GameRun& run);
// While the voice is busy, runs the cut check at most every 0.1 s; gives way
// once the run is stopping.
std::function<bool()> make_hold(GameRun& run);
// The source, with each persona it reads whole taken as a read of the NPC
// database that succeeds.
PersonaSource noting_database_reads(GameRun& run, PersonaSource source);

// The lines of one reply's timing report.
std::string timing_lines(const Timing& timing, bool not_caching, double prefill_rate, double warn_seconds);
// "   N. [key] text"
std::string row_line(const MenuOption& row);

}  // namespace wexhollow
