/*
 * Fills the RunModes table that main passes to run_engine, binding each mode slot to the tool or
 * conversation function that carries it out.
 */
#include "engine/run/api_test.hpp"
#include "engine/run/conversation_start.hpp"
#include "engine/run/hear_tool.hpp"
#include "engine/run/readiness.hpp"
#include "engine/run/run_modes.hpp"
#include "engine/run/soul_tool.hpp"
#include "engine/run/voice_tools.hpp"

namespace wexhollow {

RunModes engine_run_modes() {
    RunModes m;
    m.voices = run_voices;
    m.speak = run_speak;
    m.hear = run_hear_tool;
    m.render = run_render;
    m.bake_phrases = run_bake_phrases;
    m.soul = run_soul_tool;
    m.where = report_where;
    m.api_test = api_test;
    m.conversation = run_conversation;
    return m;
}

}  // namespace wexhollow
