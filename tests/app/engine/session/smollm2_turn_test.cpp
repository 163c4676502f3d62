// One turn of a real model through the Session: SmolLM2-135M-Instruct in
// process at temperature 0, its reply streamed into turn files and cut by
// the game's skip.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/llm/llama_llm.hpp"
#include "engine/session/persona_source.hpp"
#include "support/mod_simulator.hpp"
#include "support/processors.hpp"
#include "support/sample_world.hpp"
#include "support/engine_files.hpp"

namespace wexhollow {
namespace {

using test::engine_files::kSmolLm;

TEST(SmolLm2Turn, TheReplyStreamsUntilTheGameSkipsIt) {
    // Skips before any setup when the model file is absent, so the rest only runs against the real
    // model.
    if (!std::filesystem::exists(kSmolLm)) GTEST_SKIP() << "no " << kSmolLm << " (scripts/bootstrap fetches it)";
    test::use_two_processors();
    Options options;
    options.temperature = 0;
    options.reply_tokens = 48;
    LlamaLlm llm(kSmolLm, options);
    NpcDatabase db(test::sample_world());
    test::ModSimulator mod(llm, make_persona_source(db, true), options);
    Session& s = mod.session;
    s.world = "The year is 1403, in Bohemia.";
    s.more_interval_ms = 0;  // every piece may show
    bool timed = false;
    s.hooks.report_timing = [&](const Timing&) { timed = true; };
    // The saved hook is still called, so the wrapper only adds the log line and leaves the
    // decision to the session's own hook.
    auto check = s.hooks.turn_skipped;
    bool skipped = false;
    // Appends the skip line only on the first call, so the session sees one skip however often it
    // asks about the turn.
    s.hooks.turn_skipped = [&](int32_t turn) {
        if (!skipped) {
            skipped = true;
            mod.append("BRIDGE skipped turn=" + std::to_string(turn));
        }
        return check(turn);
    };
    mod.send("BRIDGE begin npc=sw_dorota hour=10 rain=0");
    // The streamed reply gets the next turn number, and the text it ends on after the skip gets
    // the one after that.
    int32_t first = s.last_turn + 1;
    mod.send("BRIDGE said Good morning. How is the washing going?");
    ASSERT_TRUE(skipped) << mod.transcript();
    EXPECT_NE(mod.transcript().find("-- the player skipped the reply; it ends where it was on the screen"),
              std::string::npos);
    std::string update, final_text;
    // Later lines overwrite earlier ones, so each string holds the last file written for its turn.
    for (const auto& line : mod.lines) {
        std::string head = "turn " + std::to_string(first) + ": ";
        if (line.starts_with(head)) update = line.substr(head.size());
        head = "turn " + std::to_string(first + 1) + ": ";
        if (line.starts_with(head)) final_text = line.substr(head.size());
    }
    ASSERT_TRUE(update.starts_with("@more ")) << mod.transcript();
    // substr(6) drops the six characters of "@more ", so the final text must equal the last update
    // exactly: what was on screen is what stays.
    EXPECT_EQ(final_text, update.substr(6));
    // A skipped reply reports no timing, and the history keeps the cut text rather than the whole
    // reply.
    EXPECT_FALSE(timed);
    EXPECT_EQ(s.history.back().content, final_text);
}

}  // namespace
}  // namespace wexhollow
