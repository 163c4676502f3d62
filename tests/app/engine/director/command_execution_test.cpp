// Carrying out travel, follow and locate commands on the sample world: one
// case per row of the decision table, the person search's special rules,
// the reference resolution and the locate line.
#include "engine/director/command_execution.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/session/session.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

using test::sample_world;

// Runs execute_command through a fixture that makes Anna the speaking NPC, with no history, an
// empty soul record, gate 0 and no location or presence, so each case states only what it changes.
// The cases pin the status each outcome gets. A follow or locate that is carried out gets 1 and a
// travel gets 2. An absentee gets 3, a trust gate 4, an unresolved target 5, several fits at a
// guard's place 6, and asking after the NPC itself ends with 0. Other cases check the exact notes,
// turn commands and log lines, then locate_line, schedule_of, schedule_in_place and
// SoulRecord::knows on their own.
ExtractedCommand command(int32_t kind, const std::string& target, bool reference = false) {
    return {kind, target, reference, ""};
}

class Execution : public ::testing::Test {
protected:
    // Every argument after the command defaults to the plain case; guard lookups pass a location
    // id, and a search around the player passes a Presence instead.
    DirectorReply run(const ExtractedCommand& c, int32_t gate = 0, const std::vector<Message>& history = {},
                      const std::string& npc = "wx_anna", const std::string& speaker = "Anna",
                      const std::string& location = "", const Presence* present = nullptr) {
        return execute_command(world, npc, speaker, c, history, soul, gate, location, present);
    }
    // Built from the sample world for each test, so every case sees the same people, places and
    // schedules.
    WorldDb world{sample_world()};
    // Left empty, so the NPC knows nobody by key; the locate test builds its own record to show
    // what knowing changes.
    SoulRecord soul;
};

TEST_F(Execution, FollowMeIsGatedByAnyTrustButOpen) {
    // Kind 2 is a follow; "me" resolves to the speaker, so the target is the NPC's own key.
    const DirectorReply open = run(command(2, "me"));
    EXPECT_EQ(open.status, 1);
    EXPECT_EQ(open.turn_command, "@follow wx_anna");
    EXPECT_EQ(open.target_id, "wx_anna");
    EXPECT_EQ(open.target_name, "Anna");
    EXPECT_EQ(open.score, 1.0);
    EXPECT_EQ(open.note, "[Henry asks you to follow him. Agree briefly in your own voice.]");
    EXPECT_EQ(open.log, "follow_npc -> speaker (wx_anna)");
    // Other wordings for the speaker, in any letter case, resolve the same way.
    for (const char* words : {"Myself", "with me", "along with me"}) EXPECT_EQ(run(command(2, words)).status, 1) << words;

    // A nonzero gate stops a follow of the speaker: gate 2 leaves no note and no turn command,
    // only the log line.
    const DirectorReply gated = run(command(2, "me"), 2);
    EXPECT_EQ(gated.status, 4);
    EXPECT_EQ(gated.note, "");
    EXPECT_EQ(gated.turn_command, "");
    EXPECT_EQ(gated.log, "follow_npc gated by trust");
}

TEST_F(Execution, TheNpcItselfEndsALocateButNotAFollow) {
    for (const char* words : {"you", "Yourself", "Anna", "the Anna"}) {
        // Kind 1 is a locate; asking after the NPC itself ends with kind and status 0 and hands
        // the words back unchanged as the mention.
        const DirectorReply r = run(command(1, words));
        EXPECT_EQ(r.kind, 0) << words;
        EXPECT_EQ(r.status, 0) << words;
        EXPECT_EQ(r.mention, words) << words;
    }
    // In a follow, "you" is not taken as the NPC and finds nobody.
    const DirectorReply follow = run(command(2, "you"));
    EXPECT_EQ(follow.kind, 2);
    EXPECT_EQ(follow.status, 5);
}

TEST_F(Execution, TravelFindsThePlaceByNameOrAlias) {
    struct Case {
        const char* target;
        int32_t gate;
        int32_t status;
        const char* place_key;
        const char* target_name;
    };
    // Rows cover a name and an alias ("Rabstein" keeps its own display name but maps to prenzlau),
    // gates 3 and 1 that stop the trip yet still name the place, and an unknown place with no key.
    const Case cases[] = {
        {"Kutna Hora", 0, 2, "kuttenberg", "Kuttenberg"},
        {"Rabstein", 0, 2, "prenzlau", "Rabstein"},
        {"Kutna Hora", 3, 4, "kuttenberg", "Kuttenberg"},
        {"Kutna Hora", 1, 4, "kuttenberg", "Kuttenberg"},
        {"Zanzibar Quorx", 0, 5, "", ""},
    };
    for (const Case& c : cases) {
        const DirectorReply r = run(command(3, c.target), c.gate);
        EXPECT_EQ(r.kind, 3);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(r.place_key, c.place_key) << c.target;
        EXPECT_EQ(r.target_name, c.target_name) << c.target;
    }
    const DirectorReply agreed = run(command(3, "Kutna Hora"));
    EXPECT_EQ(agreed.turn_command, "@travel kuttenberg");
    EXPECT_EQ(agreed.note, "[Henry asks to travel to Kuttenberg. Answer briefly in character as you prepare for the road.]");
    EXPECT_EQ(agreed.log, "travel_to -> kuttenberg");
    EXPECT_EQ(run(command(3, "Kutna Hora"), 3).log, "travel gated by trust (kuttenberg)");
    const DirectorReply lost = run(command(3, "Zanzibar Quorx"));
    // An unknown place gets a note forbidding made-up directions instead of a turn command.
    EXPECT_EQ(lost.note,
              "[Henry names a place ('Zanzibar Quorx') you cannot travel to right now; say so plainly and briefly in "
              "character, without inventing directions, roads or landmarks.]");
    EXPECT_EQ(lost.log, "travel_to unresolved ('Zanzibar Quorx')");
}

TEST_F(Execution, TrustGatesFollowAtAnyValueAndLocateOnlyAtOneAndTwo) {
    struct Case {
        int32_t kind;
        int32_t gate;
        int32_t status;
    };
    // Each row is kind, gate and expected status: a locate is stopped at gates 1 and 2 but goes
    // through at 0 and 3, while a follow goes through only at 0.
    const Case cases[] = {{1, 0, 1}, {1, 1, 4}, {1, 2, 4}, {1, 3, 1}, {2, 0, 1}, {2, 3, 4}};
    for (const Case& c : cases) {
        const DirectorReply r = run(command(c.kind, "Zdena Mala"), c.gate);
        EXPECT_EQ(r.status, c.status) << c.kind << " " << c.gate;
        EXPECT_EQ(r.target_id, "wx_zdena");
        EXPECT_EQ(r.target_name, "Zdena Mala");
        // A gated command still resolves the person but carries no note, so the NPC is told
        // nothing of the request.
        EXPECT_EQ(r.note.empty(), c.status == 4);
        if (c.status == 4) {
            EXPECT_EQ(r.log, "command gated by trust (wx_zdena)");
        }
    }
    const DirectorReply follow = run(command(2, "Zdena Mala"));
    EXPECT_EQ(follow.turn_command, "@follow wx_zdena");
    EXPECT_EQ(follow.note, "[Henry asks to follow Zdena Mala. Reply briefly and naturally in character.]");
    EXPECT_EQ(follow.log, "follow_npc -> wx_zdena");
}

TEST_F(Execution, ALocateCarriesTheScheduleAndTheParticulars) {
    SoulRecord knows_her;
    // Keys match whole and case-sensitively, so this record marks Zdena as known.
    knows_her.known = {"wx_zdena"};
    const DirectorReply r = run(command(1, "Zdena Mala"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.score, 1.0);
    EXPECT_TRUE(r.turn_command.starts_with("@locate wx_zdena ")) << r.turn_command;
    // The line is built from Zdena's stored schedule, with no live presence.
    EXPECT_EQ(r.turn_command, locate_line("wx_zdena", schedule_of(world, "wx_zdena", nullptr)));
    // With an empty soul the located key is reported as newly heard of.
    EXPECT_EQ(r.heard_key, "wx_zdena");
    EXPECT_EQ(r.log, "locate_npc -> wx_zdena (Zdena Mala)");
    EXPECT_TRUE(r.note.starts_with("[Henry asks where to find Zdena Mala. You know Zdena Mala")) << r.note;
    EXPECT_NE(r.note.find(" What you know of who they are and where to find them: Zdena Mala is a spinner"),
              std::string::npos)
        << r.note;
    // A soul that already knows the key reports nothing as heard.
    EXPECT_EQ(execute_command(world, "wx_anna", "Anna", command(1, "Zdena Mala"), {}, knows_her, 0, "", nullptr)
                  .heard_key,
              "");
}

TEST_F(Execution, KinWordsAndOneWordNames) {
    // Petr's wife is Marie; "missus" is a word for a wife.
    const DirectorReply wife = run(command(1, "the missus"), 0, {}, "wx_petr", "Petr");
    // The kin word is resolved against the family of the asking NPC, here Petr.
    EXPECT_EQ(wife.status, 1);
    EXPECT_EQ(wife.target_id, "wx_petrsWife");
    EXPECT_EQ(wife.score, 1.0);
    // "Grandmother" has a one-word name: two words under it are capped below the floor.
    EXPECT_EQ(run(command(1, "Grandmother")).status, 3);
    EXPECT_EQ(run(command(1, "Grandmother Novakova")).status, 5);
}

TEST_F(Execution, AbsenteesAreNeverDirectedToEvenWhenGated) {
    for (int32_t gate : {0, 2}) {
        // Gate 2 would stop a locate, yet the absentee answer comes first, so an absent person
        // never gets a key or a turn command.
        const DirectorReply r = run(command(1, "Grandmother"), gate);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.target_id, "");
        EXPECT_EQ(r.note,
                  "[Henry asks where Grandmother is. Do not give directions as if they were standing nearby: "
                  "Grandmother is gone and cannot be met here.]");
        EXPECT_EQ(r.log, "absentee abstention (Grandmother)");
    }
}

TEST_F(Execution, NotFoundSpeaksAsTheNpcOrAsAGuard) {
    const DirectorReply own = run(command(1, "Quentin Zzyx"));
    EXPECT_EQ(own.status, 5);
    EXPECT_EQ(own.log, "unknown_to_npc ('Quentin Zzyx')");
    EXPECT_TRUE(own.note.find("You do not know anyone of that name") != std::string::npos) << own.note;
    // Given a location id the NPC answers as that place's guard, and the note names the place
    // instead of the NPC's own acquaintance.
    const DirectorReply guard = run(command(1, "Quentin Zzyx"), 0, {}, "wx_cornerMan", "Rohac", "location_kutnaHora");
    EXPECT_EQ(guard.note,
              "[Henry asks where to find 'Quentin Zzyx'. Nobody of that name or trade is here in Kuttenberg: say so "
              "plainly and briefly as a local guard, without guessing or inventing anyone.]");
}

TEST_F(Execution, AReferenceIsResolvedFromTheConversation) {
    // The third argument marks the target as a reference; with no history there is nothing to
    // resolve it against.
    const DirectorReply lost = run(command(1, "him", true));
    EXPECT_EQ(lost.status, 5);
    EXPECT_EQ(lost.log, "pronoun coreference unresolved");
    EXPECT_EQ(lost.note,
              "[Henry asks after 'him', and you are not sure whom he means; ask him plainly whom he is looking for, "
              "without guessing or inventing any name or place.]");

    const std::vector<Message> history = {{"user", "I met Karel Cech on the road."}, {"assistant", "Did you now."}};
    // The full name from the player's earlier line is taken, at 0.95 rather than the 1.0 of a
    // direct name.
    const DirectorReply found = run(command(1, "him", true), 0, history);
    EXPECT_EQ(found.status, 1);
    EXPECT_EQ(found.target_id, "wx_karel");
    EXPECT_EQ(found.score, 0.95);
    // A woman is not taken for "him".
    const std::vector<Message> her = {{"user", "I met Zdena Mala on the road."}};
    // The pronoun's gender filters the candidates: "him" skips Zdena, "her" takes her.
    EXPECT_EQ(run(command(1, "him", true), 0, her).status, 5);
    EXPECT_EQ(run(command(1, "her", true), 0, her).target_id, "wx_zdena");
}

TEST_F(Execution, SeveralFittingPeopleAtAGuardsPlaceAreNamed) {
    // The Sedletz monks all answer to "Brother".
    const DirectorReply guard =
        run(command(1, "Brother"), 0, {}, "wx_lay_1", "Frantisek", "location_sedleckyKlaster_dlc3");
    // Status 6 asks which one is meant, each match listed with their trade.
    EXPECT_EQ(guard.status, 6);
    EXPECT_TRUE(guard.note.starts_with("[Henry asks where to find 'Brother' in Sedletz Monastery, and more than one "
                                       "person here fits: Brother "))
        << guard.note;
    EXPECT_NE(guard.note.find(" (monk); Brother "), std::string::npos) << guard.note;
    EXPECT_TRUE(guard.note.ends_with(". Briefly name these people and ask which one he is looking for.]"));
    EXPECT_TRUE(guard.log.starts_with("ambiguous_guard_lookup ('Brother' -> Brother ")) << guard.log;
}

TEST_F(Execution, TwoJakubsAskWhichAtTheGuardsPlaceAndOtherwiseTheFirstIsTaken) {
    const DirectorReply guard = run(command(1, "Jakub"), 0, {}, "wx_rabsteinGuard", "Radek", "location_rabstejnka");
    EXPECT_EQ(guard.status, 6);
    EXPECT_EQ(guard.score, 1.0);
    EXPECT_EQ(guard.note,
              "[Henry asks where to find 'Jakub' in Rabstein, and more than one person here fits: Jakub Sud (cooper); "
              "Jakub Sip (fletcher). Briefly name these people and ask which one he is looking for.]");
    EXPECT_EQ(guard.log, "ambiguous_guard_lookup ('Jakub' -> Jakub Sud (cooper); Jakub Sip (fletcher))");

    // Without a location the pair is found around the player, and the first stands.
    Presence present;
    // Puts the player near both Jakubs, at the position that reappears in the locate line below.
    present.x = 987;
    present.y = 1052;
    const DirectorReply around = run(command(1, "Jakub"), 0, {}, "wx_rabsteinGuard", "Radek", "", &present);
    // Away from a guard's place the first match, the cooper, is taken instead of asking.
    EXPECT_EQ(around.status, 1);
    EXPECT_EQ(around.target_id, "wx_jakubCooper");

    // A guard names the one asked for, from its place's schedule.
    const DirectorReply one = run(command(1, "Jakub Sip"), 0, {}, "wx_rabsteinGuard", "Radek", "location_rabstejnka");
    EXPECT_EQ(one.status, 1);
    // A single row from 0 to 1440 at 987.0, 1052.0, 0.0, whose 23 characters give the prefix.
    EXPECT_EQ(one.turn_command, "@locate wx_jakubFletcher 23:0,1440,987.0,1052.0,0.0");
    EXPECT_NE(one.note.find("As a guard here in Rabstein, you know everyone currently in Rabstein, including Jakub Sip"),
              std::string::npos)
        << one.note;
    EXPECT_NE(one.note.find("Jakub Sip is a fletcher here in Rabstein."), std::string::npos) << one.note;
}

TEST(LocateLine, WritesTheScheduleWithItsByteLength) {
    // 1234.56 and 800.04 are written to one decimal; the rows take 24 and 25 bytes plus the
    // semicolon between them, 50 in all, the number before the colon.
    EXPECT_EQ(locate_line("example_soul", {{0, 1440, 1234.56, 789.0, 12.3}, {480, 1200, 1300.0, 800.04, 0.0}}),
              "@locate example_soul 50:0,1440,1234.6,789.0,12.3;480,1200,1300.0,800.0,0.0");
    // An empty schedule still writes the length and the colon.
    EXPECT_EQ(locate_line("example_soul", {}), "@locate example_soul 0:");
}

TEST(ScheduleOf, ALivePositionComesFirst) {
    WorldDb world(sample_world());
    const auto stored = schedule_of(world, "wx_busy", nullptr);
    ASSERT_EQ(stored.size(), 8u);
    Presence present;
    // A guard position and a nearby position for one key; while both are present the nearby one
    // wins.
    present.guards["wx_busy"] = {10, 20, 3};
    present.nearby["wx_busy"] = {11, 21, 4};
    const auto live = schedule_of(world, "wx_busy", &present);
    ASSERT_EQ(live.size(), 8u);
    // The live row goes first and spans the whole day, 0 to 1440; the stored rows move down one
    // while the count stays eight.
    EXPECT_EQ(live[0].x, 11);
    EXPECT_EQ(live[0].start_min, 0);
    EXPECT_EQ(live[0].end_min, 1440);
    EXPECT_EQ(live[1].x, stored[0].x);
    present.nearby.clear();
    // Without a nearby entry the guard position is used.
    EXPECT_EQ(schedule_of(world, "wx_busy", &present)[0].x, 10);
    // A world built from empty text has no schedules.
    WorldDb closed("");
    EXPECT_TRUE(schedule_of(closed, "wx_busy", nullptr).empty());
}

TEST(ScheduleInPlace, KeepsTheEntriesInsideTheLocation) {
    WorldDb world(sample_world());
    // Monk 5's two rows stand at one spot of the monastery.
    const auto inside = schedule_in_place(world, "wx_monk_1", "location_sedleckyKlaster_dlc3", nullptr);
    ASSERT_FALSE(inside.empty());
    EXPECT_EQ(inside[0].x, 1397.5);
    // Nothing of wx_busy lies in Kuttenberg: the whole schedule stands.
    EXPECT_EQ(schedule_in_place(world, "wx_busy", "location_kutnaHora", nullptr).size(), 8u);
}

TEST(SoulRecordKnows, MatchesWholeKeysOnly) {
    SoulRecord soul;
    // Matching is exact: "Wx_Petr" does not answer "wx_petr", and neither a prefix nor the empty
    // key matches.
    soul.known = {"wx_zdena", "Wx_Petr"};
    EXPECT_TRUE(soul.knows("wx_zdena"));
    EXPECT_FALSE(soul.knows("wx_petr"));
    EXPECT_FALSE(soul.knows("wx_zden"));
    EXPECT_FALSE(soul.knows(""));
}

}  // namespace
}  // namespace wexhollow
