// Whole conversations with Dorota of the sample world, played through the
// mod simulator and compared byte for byte with reviewed transcripts.
// WEXHOLLOW_UPDATE_GOLDEN=1 writes the transcripts anew for review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/llm/canned_llm.hpp"
#include "engine/session/persona_source.hpp"
#include "engine/world/npc_database.hpp"
#include "support/build_folders.h"
#include "support/mod_simulator.hpp"
#include "support/process.hpp"
#include "support/sample_world.hpp"
#include "support/engine_files.hpp"

namespace wexhollow {
namespace {

// Goldens live under the source tree, not the build tree, so an update run rewrites the reviewed
// copies themselves.
std::string golden_path(const std::string& name) {
    return std::string(build_source_dir()) + "/tests/app/engine/golden/" + name;
}

// With WEXHOLLOW_UPDATE_GOLDEN exactly "1", the transcript is written before it is compared, so
// the comparison then passes. Any other value, or none, only compares byte for byte.
void expect_golden(const std::string& name, const std::string& transcript) {
    if (const char* update = std::getenv("WEXHOLLOW_UPDATE_GOLDEN"); update && std::string(update) == "1")
        test::write_file(golden_path(name), transcript);
    EXPECT_EQ(transcript, test::read_file(golden_path(name))) << name;
}

// The look that comes before each begin in these conversations.
const char* kLook = "BRIDGE look npc=sw_dorota hour=10.5 rain=0 in=false rch=0.5";
using test::engine_files::kBegin;

// The player picks and says the first offered row whose key starts so.
void pick_offered(test::ModSimulator& mod, const std::string& key_start) {
    // Rows are searched in the order they were offered. The first match is sent as a pick and then
    // as said, as the mod would. With no match the test fails but goes on.
    for (const auto& row : mod.session.offered_rows) {
        if (!row.key.starts_with(key_start)) continue;
        mod.send("BRIDGE picked " + std::to_string(row.number) + " " + row.key + " -- " + row.text);
        mod.send("BRIDGE said " + row.text);
        return;
    }
    ADD_FAILURE() << "no offered row's key starts with " << key_start;
}

// Each test gets a fresh sample-world database and canned model, so one test's transcript never
// depends on another's.
class GoldenConversation : public ::testing::Test {
protected:
    NpcDatabase db{test::sample_world()};
    CannedLlm canned;
};

TEST_F(GoldenConversation, DorotaWithTheCannedModel) {
    test::ModSimulator mod(canned, make_persona_source(db, true));
    mod.send(kLook);
    mod.send(kBegin);
    // Row numbers and texts here are the ones the golden transcript was recorded with. If the
    // opening rows change, this script must change too.
    mod.send("BRIDGE picked 2 ask -- I have a question.");
    mod.send("BRIDGE said I have a question.");
    pick_offered(mod, "ask:");
    mod.send("BRIDGE picked 4 about -- Tell me about yourself.");
    mod.send("BRIDGE said Tell me about yourself.");
    pick_offered(mod, "say:");
    mod.send("BRIDGE said How is the weather treating you?");
    mod.send("BRIDGE left");
    expect_golden("session-dorota-canned.txt", mod.transcript());
}

TEST_F(GoldenConversation, DorotaDictatesHerLetter) {
    test::ModSimulator mod(canned, make_persona_source(db, true));
    mod.send(kLook);
    mod.send(kBegin);
    mod.send("BRIDGE picked 1 help -- Is there anything I can help you with?");
    mod.send("BRIDGE said Is there anything I can help you with?");
    // The accept row's text is read from the first offered row. If nothing was offered it is
    // empty, and the golden comparison shows the difference.
    mod.send("BRIDGE picked 1 accept -- " + (mod.session.offered_rows.empty() ? std::string() : mod.session.offered_rows[0].text));
    mod.send("BRIDGE said Yes.");
    // The letter's steps are picked by key alone, each followed by the line the player says.
    for (const char* key : {"write:1", "reconsider:2", "write:3"}) {
        mod.send(std::string("BRIDGE picked 1 ") + key);
        mod.send("BRIDGE said Written.");
    }
    expect_golden("session-dorota-letter.txt", mod.transcript());
}

TEST_F(GoldenConversation, DorotaWithAVoice) {
    test::ModSimulator mod(canned, make_persona_source(db, true));
    // A voice is added before the look, so the transcript records what is played as well as what
    // is said.
    mod.add_voice();
    mod.send(kLook);
    mod.send(kBegin);
    mod.send("BRIDGE said How is the weather treating you?");
    mod.voice_says("How is the weather treating you?");
    mod.play();
    mod.play();
    mod.send("BRIDGE left");
    expect_golden("session-dorota-voiced.txt", mod.transcript());
}

}  // namespace
}  // namespace wexhollow
