#pragma once
// Every word of the page's Home screen, chosen from the Task, the engine, the
// installation check and the settings.
#include <string>

#include "gui/controller_state.hpp"
#include "gui/engine_state.hpp"
#include "gui/settings.hpp"

namespace wexhollow::gui {

struct HomeView {
    std::string tone = "idle";  // idle, busy, live or problem
    std::string title;
    std::string detail;
    std::string button;     // empty: no main button
    std::string action;     // the page call of the main button
    std::string fix_label;  // empty: no second button
    std::string fix;        // logs, settings, advanced, reinstall, folder, repair or stop
};

HomeView home_view(const Check& check, const EngineState& engine, const Task& task, const Settings& settings);

}  // namespace wexhollow::gui
