// The persona of a soul: the save's record checked first, then the persona
// source over the sample world.
#include "engine/session/persona_source.hpp"

#include <filesystem>

#include "support/damaged_table.hpp"
#include "support/process.hpp"
#include "support/sample_world.hpp"
#include "session_fixture.hpp"

namespace wexhollow {
namespace {

// Every test here reads the same sample world through one NpcDatabase, opened once per test by
// this field.
class PersonaOfASoul : public test::SessionTest {
protected:
    NpcDatabase db{test::sample_world()};
};

TEST_F(PersonaOfASoul, TheSavesRecordIsCheckedBeforeThePersonaIsMade) {
    s().find_persona = make_persona_source(db, true);
    // A record that names another soul is thrown away before the persona is built: the log says so
    // and soul_record.npc is emptied. The persona still comes from the database, so it is not the
    // stranger.
    s().soul_record.npc = "sw_other";
    Persona p = s().load_persona("sw_dorota", Approach{}, "");
    EXPECT_TRUE(logged("the save's record is of sw_other, not sw_dorota, so it is not used"));
    EXPECT_EQ(s().soul_record.npc, "");
    EXPECT_NE(p.name, "Stranger");
    // With the right soul but memory_complete left false, the record is kept, as npc is unchanged,
    // and only the missing end is logged.
    s().soul_record.npc = "sw_dorota";
    s().load_persona("sw_dorota", Approach{}, "");
    EXPECT_TRUE(logged("the save's record of sw_dorota arrived without its end"));
    EXPECT_EQ(s().soul_record.npc, "sw_dorota");
}

TEST_F(PersonaOfASoul, ADamagedDatabaseGivesAStrangerAndSaysWhy) {
    test::TempDir dir;
    const std::filesystem::path copy = dir.path() / "npcs.sqlite";
    std::filesystem::copy_file(test::sample_world(), copy);
    // Only the copy's npc_circle_member table is damaged, so the database still opens, as the
    // assert checks, and the failure shows up only when the persona is read.
    test::damage_table(copy, "npc_circle_member");
    NpcDatabase damaged(copy);
    ASSERT_TRUE(damaged.is_open()) << damaged.error();
    s().find_persona = make_persona_source(damaged, true);
    std::vector<std::string> errors;
    s().hooks.report_error = [&](std::string_view text) { errors.emplace_back(text); };
    Persona p = s().load_persona("sw_dorota", Approach{}, "");
    EXPECT_EQ(p.name, stranger_persona().name);
    // The same damage text is written into the log line and is also handed to report_error exactly
    // once.
    const std::string damage = "database: cannot read " + copy.string() + " (database disk image is malformed)";
    EXPECT_TRUE(logged("the persona of sw_dorota could not be read, so they talk as a stranger: " + damage));
    EXPECT_EQ(errors, std::vector<std::string>{damage});
}

TEST_F(PersonaOfASoul, AnUnknownSoulIsAStrangerWithTheSceneLast) {
    s().find_persona = make_persona_source(db, true);
    // Hour 10 is late morning, and the stranger's sheet ends on the scene sentence built from this
    // Approach.
    Approach scene;
    scene.hour = 10;
    Persona p = s().load_persona("nobody_here", scene, "");
    EXPECT_EQ(p.name, "Stranger");
    EXPECT_TRUE(p.sheet.ends_with("It is late morning. A young man walks up to you.")) << p.sheet;
    // With no persona source at all, the bare stranger sheet comes back, with no scene appended.
    s().find_persona = nullptr;
    EXPECT_EQ(s().load_persona("nobody_here", scene, "").sheet, stranger_persona().sheet);
}

TEST_F(PersonaOfASoul, TwoMeetingsMakeThemMetBefore) {
    PersonaSource source = make_persona_source(db, true);
    SoulRecord record;
    record.npc = "sw_dorota";
    record.memory_complete = true;
    // A met count of 1 leaves met false and a count of 2 sets it, so only a second meeting or
    // later counts as met before.
    for (auto [met, expected] : {std::pair{1, false}, std::pair{2, true}}) {
        record.met = met;
        std::optional<Persona> p = source("sw_dorota", Approach{}, "", record);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->met, expected) << met;
    }
}

}  // namespace
}  // namespace wexhollow
