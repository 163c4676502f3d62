// --soul as a mod author runs it: the print-out, the sheet JSON against its
// reviewed golden files, and every way the tool refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/build_folders.h"
#include "support/process.hpp"
#include "support/sample_world.hpp"
#include "support/engine_files.hpp"

namespace wexhollow {
namespace {

using test::lines_of;
using test::run_program;
using test::lines_of;
using test::sample_world;

using test::engine_files::kWorld;

// Puts "--personas" and the database ahead of the caller's arguments. In every case below, args[0]
// is then "--soul" and args[1] is the soul's name, which the loops print to label a failure.
test::ProcessResult soul(std::vector<std::string> args, const std::string& db = sample_world()) {
    args.insert(args.begin(), {"--personas", db});
    return run_program(test::bin_path("wexhollow_app"), args);
}

// Compares whole lines, so a line that only contains the wanted text, or has a trailing space,
// does not count.
bool has_line(const std::string& text, const std::string& line) {
    for (const auto& l : lines_of(text))
        if (l == line) return true;
    return false;
}

TEST(SoulTool, PrintOut) {
    auto r = soul({"--soul", "sw_dorota"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    // These first lines must come in this order at the very top of the output. The lines in the
    // loop below are only looked for somewhere in the output, in any order.
    const std::vector<std::string> head = {
        "soul:       sw_dorota",
        "name:       Dorota Kralova",
        "occupation: laundress (commoner)",
        "place:      Rattay, Sazava valley",
        "bio:        written",
        "card:       written",
        "kin:        3 named",
        "trust:      open",
        "help:       (the offer) You have the look of a man who can read.",
        "accept row: I'll write your letter down for you and take it to Matej.",
        "about:      You wash the linen of half the town at the ford, and you once told a lie that cost your son his "
        "bride.",
        "ask:        ford_washing (The washing at the ford) You wash at the ford below the mill, the water is cleanest "
        "there before noon.",
        "ask:        where_matej (Matej at the gate) [about sw_matej, once heard of] Matej stands at the lower gate "
        "from dawn to dusk.",
    };
    ASSERT_GE(lines.size(), head.size());
    for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]);
    for (const char* line : {
             "say:        tubs \"Those tubs look heavy.\" -> Heavier every year.",
             "quest:      sw_dorota_letter, asks for letter (Dorota -> Matej, 10 groschen, 'A Letter Home', link 1 of "
             "dorota_home)",
             "also:       sw_dorota_ring, asks for grandmother's ring (Dorota -> Matej, my thanks and a loaf every "
             "Sunday, 'The Grandmother's Ring', link 2 of dorota_home, waits on sw_dorota_letter)",
             "more:       (the offer)  answer:   Why will he not come? -> Because of what I did. The letter will tell "
             "him.",
             "accept_warn: (the offer)  answer:   I'll take it, but he may tear it up. -> Then let him tear it up after "
             "he has read it.",
             "opinion_2:  Do you think a mother can be forgiven?  answer:   Not for this. -> No. I know it.",
             "reconsider:2: I lied about Ludmila.  answer:   Are you sure you want him to know? -> Write it. I have "
             "been sure for three years.",
             "greet_owed: Did he read it? Tell me he read it.",
             "--- what they say first ---",
             "  to a stranger:            Mind the tubs, the water's scalding.",
             "  to somebody they have met: Back again? Then make yourself useful.",
         })
        EXPECT_TRUE(has_line(r.out, line)) << line;
    // at points at the blank line before the sheet's header. The header runs from at + 2 to the
    // next newline, and the sheet text runs from there to the blank line before "--- what they say
    // first".
    size_t at = r.out.find("\n\n--- character sheet, ");
    ASSERT_NE(at, std::string::npos);
    size_t sheet_start = r.out.find('\n', at + 2) + 1;
    size_t sheet_end = r.out.find("\n\n--- what they say first");
    std::string sheet = r.out.substr(sheet_start, sheet_end - sheet_start);
    // The header's length is sheet_start - 1 - (at + 2), which leaves out its newline. The number
    // it gives must be the sheet's own size; for a 2000-character sheet it reads "--- character
    // sheet, 2000 chars ---".
    EXPECT_EQ(r.out.substr(at + 2, sheet_start - at - 3), "--- character sheet, " + std::to_string(sheet.size()) +
                                                                " chars ---");
    EXPECT_EQ(sheet.rfind("You are Dorota Kralova, a laundress in Rattay.\n\nYou are a widow of forty", 0), 0u);
}

TEST(SoulTool, StoryOptions) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    // Each case lists lines that must appear and lines that must not. Naming sw_dorota_ring as the
    // quest makes it the "quest:" line and moves the letter to "also:". --before truth shows the
    // ring_story ask and --before lied hides it. --met raises trust to friendly. An accepted
    // errand at hour 12 drops the offer line and brings in the taken-errand answers.
    const Case cases[] = {
        {{"--soul", "sw_dorota", "--quest", "sw_dorota_ring", "--quest-state", "accepted"},
         {"quest:      sw_dorota_ring, asks for grandmother's ring (Dorota -> Matej, my thanks and a loaf every Sunday, "
          "'The Grandmother's Ring', link 2 of dorota_home, waits on sw_dorota_letter)",
          "also:       sw_dorota_letter, asks for letter (Dorota -> Matej, 10 groschen, 'A Letter Home', link 1 of "
          "dorota_home)"},
         {}},
        {{"--soul", "sw_dorota", "--quest", "sw_dorota_ring", "--before", "truth"},
         {"ask:        ring_story (Grandmother's ring) [about name:grandmother, once heard of] The ring was your "
          "mother's, and hers before that."},
         {}},
        {{"--soul", "sw_dorota", "--quest", "sw_dorota_ring", "--before", "lied"},
         {},
         {"ask:        ring_story (Grandmother's ring) [about name:grandmother, once heard of] The ring was your "
          "mother's, and hers before that."}},
        {{"--soul", "sw_dorota", "--met"}, {"trust:      friendly"}, {}},
        {{"--soul", "sw_dorota", "--quest-state", "accepted", "--hour", "12"},
         {"give_up:    (the errand taken)  answer:   I give up. I can't do what you asked of me. -> Then give it back. I "
          "will find another way.",
          "fast_travel: (the errand taken)  answer:   Let's go to the gate now, together. -> Now? Let me dry my hands.",
          "opens on:   (written for this visit) Have you got the paper out yet?"},
         {"help:       (the offer) You have the look of a man who can read."}},
        {{"--soul", "sw_dorota", "--generated-greetings"},
         {"--- what they say first (NOT SAID: written greetings are off) ---"},
         {}},
        {{"--soul", "sw_bartos--dead"},
         {"soul:       sw_bartos--dead",
          "quest:      sw_bartos_spade, wants grave spade looked for, and does not know where it went (Bartos -> , 3 "
          "groschen, no text written yet)"},
         {}},
        {{"--soul", "sw_ondrej"}, {"place:      (none that is a real place), Sazava valley"}, {}},
        {{"--soul", "sw_nameless"}, {"name:       (never renamed)", "occupation:  ()"}, {"--- what they say first ---"}},
        {{"--soul", "sw_havel"},
         {"quest:      sw_havel_debt, wants amends from Jira (Havel -> Jira, 15 groschen, 'My Brother's Slate', waits "
          "on sw_katerina--hoods, a dispute)"},
         {}},
    };
    for (const auto& c : cases) {
        auto r = soul(c.args);
        // Labels a failure with the soul and the option after it, e.g. "sw_dorota --quest"; a case
        // with only "--soul" and a name gives the name alone.
        std::string what = c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : "");
        EXPECT_EQ(r.exit_code, 0) << what << r.err;
        for (const auto& line : c.lines) EXPECT_TRUE(has_line(r.out, line)) << what << ": " << line << "\n" << r.out;
        for (const auto& line : c.absent) EXPECT_FALSE(has_line(r.out, line)) << what << ": " << line;
    }
}

TEST(SoulTool, MemoryDump) {
    test::TempDir dir;
    std::string dump = (dir / "dorota.txt").string();
    // A bridge dump for sw_dorota: one state line with met=2 and the letter accepted, then three
    // memory entries numbered 1/3 to 3/3, and an end line.
    test::write_file(dump,
                     "12:00 BRIDGE state npc=sw_dorota met=2 quest=sw_dorota_letter accepted=true "
                     "quests=sw_dorota_letter:aW3\n"
                     "BRIDGE memory npc=sw_dorota 1/3 k=gap t=100 s=hour=20\n"
                     "BRIDGE memory npc=sw_dorota 2/3 k=p t=110 s=Will you write for me?\n"
                     "BRIDGE memory npc=sw_dorota 3/3 k=gap t=200000 s=hour=9\n"
                     "BRIDGE memory npc=sw_dorota end\n");
    auto r = soul({"--soul", "sw_dorota", "--memory", dump});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The dump alone sets the standing and the errand. Trust is friendly without --met, the past
    // visit is told, and the offer line is gone because the letter was accepted.
    EXPECT_TRUE(has_line(r.out, "trust:      friendly"));
    EXPECT_TRUE(has_line(r.out, "You have spoken with Henry once before.")) << r.out;
    EXPECT_TRUE(has_line(r.out, "Two days ago, in the evening, Henry came to you:"));
    EXPECT_FALSE(has_line(r.out, "help:       (the offer) You have the look of a man who can read."));  // taken

    // The dump names its soul, so reading it for another soul is refused with exit 1 and both
    // names in the message.
    auto other = soul({"--soul", "sw_havel", "--memory", dump});
    EXPECT_EQ(other.exit_code, 1);
    EXPECT_EQ(other.err, "wexhollow_app: " + dump + " is a record of \"sw_dorota\", not sw_havel\n");
    auto missing = soul({"--soul", "sw_dorota", "--memory", dump + ".gone"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "wexhollow_app: cannot read " + dump + ".gone\n");
}

TEST(SoulTool, Refusals) {
    struct Case {
        std::vector<std::string> args;
        std::string db;
        std::string out;
        std::string err;
    };
    // Taken once, so the expected "not in" line quotes the same path the tool was given.
    const std::string db = sample_world();
    // Every case exits 1. A soul not in the database is told on stdout (as JSON with --json) with
    // nothing on stderr. Every other refusal leaves stdout empty and gives one line on stderr
    // prefixed "wexhollow_app: ".
    const Case cases[] = {
        {{"--soul", "nobody", "--json"}, db, "{\"found\":false,\"soul\":\"nobody\"}\n", ""},
        {{"--soul", "nobody"}, db, "nobody is not in \"" + db + "\"\n", ""},
        {{"--soul", "sw_dorota"}, sample_world("no-npc"), "",
         "wexhollow_app: cannot read \"" + sample_world("no-npc") + "\": not an NPC database: no npc table\n"},
        {{"--soul", "sw_dorota"}, "/nonexistent/npcs.sqlite", "",
         "wexhollow_app: cannot read \"/nonexistent/npcs.sqlite\": unable to open database file\n"},
        {{"--soul", "sw_dorota", "--quest", "sw_havel_debt"}, db, "",
         "wexhollow_app: sw_dorota is not party to quest sw_havel_debt\n"},
        {{"--soul", "sw_dorota", "--before", "truth"}, db, "",
         "wexhollow_app: quest sw_dorota_letter follows nothing; --before has no scene to speak of\n"},
        {{"--soul", "sw_dorota", "--json", "--world", "/nonexistent/setting.txt"}, db, "",
         "wexhollow_app: cannot read /nonexistent/setting.txt\n"},
    };
    for (const auto& c : cases) {
        auto r = soul(c.args, c.db);
        EXPECT_EQ(r.exit_code, 1) << c.args[1];
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
    }
}

TEST(SoulTool, SheetJsonGolden) {
    struct Case {
        std::vector<std::string> args;
        const char* golden;
    };
    // The whole of stdout is compared byte for byte with a golden file, so any change to the sheet
    // JSON shows up as a diff of that file. The second case adds the errand-state, --hour, --met,
    // --doing and --have options together.
    const Case cases[] = {
        {{"--soul", "sw_dorota", "--json", "--world", kWorld}, "soul-sw_dorota.json"},
        {{"--soul", "sw_dorota", "--json", "--world", kWorld, "--quest-state", "accepted,wrote:12", "--hour", "12",
          "--met", "--doing", "laundry_scrub", "--have", "0"},
         "soul-sw_dorota-letter-taken.json"},
    };
    for (const auto& c : cases) {
        auto r = soul(c.args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // build_source_dir() points at the source tree, so the golden files are found wherever the
        // test binary runs.
        EXPECT_EQ(r.out, test::read_file(std::string(build_source_dir()) + "/tests/app/engine/golden/" + c.golden))
            << c.golden;
    }
}

// The document's "quest" member, from its opening line to its closing one.
std::string quest_member(const std::string& json) {
    // Relies on top-level members being indented by two spaces: start is the newline before the
    // quest member, and end is the first "\n  },\n" after it. start + 1 skips that newline and end
    // + 6 takes in the closing "  },\n"; e.g. start 40 and end 300 give the 265 characters from 41
    // to 305. If quest is the last member, with no comma after its brace, "" comes back.
    size_t start = json.find("\n  \"quest\": {\n");
    if (start == std::string::npos) return "";
    size_t end = json.find("\n  },\n", start);
    if (end == std::string::npos) return "";
    return json.substr(start + 1, end + 6 - (start + 1));
}

TEST(SoulTool, QuestJsonGolden) {
    const std::string golden = std::string(build_source_dir()) + "/tests/app/engine/golden/";
    struct Case {
        std::vector<std::string> args;
        const char* golden;
    };
    // Only the quest member is compared, so these goldens stay the same when other parts of the
    // sheet change. --quest-state takes comma-separated steps such as "accepted,handed,how:truth".
    const Case cases[] = {
        {{"--soul", "sw_dorota", "--quest", "sw_dorota_ring", "--quest-state", "accepted,handed,how:truth"},
         "quest-deliver-thing-truth.json"},
        {{"--soul", "sw_ondrej", "--quest-state", "accepted,handed"}, "quest-deliver-thing-onward.json"},
        {{"--soul", "sw_radek", "--quest-state", "accepted"}, "quest-deliver-message.json"},
        {{"--soul", "sw_hedvika", "--quest-state", "rebuffed"}, "quest-get-rebuffed.json"},
        {{"--soul", "sw_fatherSimon"}, "quest-get-holder.json"},
        {{"--soul", "sw_kunhuta", "--quest-state", "accepted,handed"}, "quest-ambush.json"},
        {{"--soul", "sw_eliska", "--quest-state", "accepted,handed"}, "quest-ask.json"},
        {{"--soul", "sw_eliska", "--quest-state", "accepted,handed", "--memory", golden + "quest-ask-escaped.memory"},
         "quest-ask-escaped.json"},
        {{"--soul", "sw_havel"}, "quest-beat.json"},
        {{"--soul", "sw_stepan", "--quest-state", "accepted", "--have", "1"}, "quest-buy.json"},
        {{"--soul", "sw_kolar", "--quest-state", "accepted", "--hour", "12"}, "quest-duel.json"},
        {{"--soul", "sw_ladyKaterina", "--quest-state", "accepted", "--have", "2"}, "quest-find.json"},
        {{"--soul", "sw_johana", "--quest-state", "accepted,checked"}, "quest-mind.json"},
        {{"--soul", "sw_fatherDominic", "--quest-state", "accepted"}, "quest-pray.json"},
        {{"--soul", "sw_bartos--dead", "--quest-state", "seen"}, "quest-seek.json"},
        {{"--soul", "sw_tobias", "--quest-state", "left"}, "quest-leave.json"},
        {{"--soul", "sw_lida"}, "quest-return.json"},
        {{"--soul", "sw_matous", "--quest-state", "accepted"}, "quest-travel.json"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // Appended here rather than in each case, so every run is JSON over the same world file.
        args.insert(args.end(), {"--json", "--world", kWorld});
        auto r = soul(args);
        EXPECT_EQ(r.exit_code, 0) << c.golden << r.err;
        std::string expected = test::read_file(golden + c.golden);
        // Guards the comparison: an unreadable or empty golden would otherwise match the "" that
        // quest_member gives when it finds no quest member.
        EXPECT_FALSE(expected.empty()) << c.golden;
        EXPECT_EQ(quest_member(r.out), expected) << c.golden;
    }
}

// Each kind's giver, with nothing said: the errand on offer, its question
// listened for, and its paragraph in the sheet.
TEST(SoulTool, EveryKindOnOffer) {
    // For each giver: the question its "listening:" line asks after the fixed lead-in, and the
    // first words of its paragraph in the sheet.
    struct Case {
        const char* soul;
        const char* question;
        const char* opens;
    };
    const Case cases[] = {
        {"sw_radek", "go to Zbynek and tell him for you", "There is something you want Zbynek told"},
        {"sw_hedvika", "get your deed to the mill meadow back from Father Simon for you",
         "Nobody has yet agreed to get your deed to the mill meadow back from Father Simon;"},
        {"sw_kunhuta", "go to Bozek and find out the way to one who can lift the curse",
         "You believe a curse is on you, and have heard that Bozek"},
        {"sw_eliska", "go to Pavel and get the truth of it for you", "There is a thing Pavel has told you"},
        {"sw_stepan", "take your hood and your money to Vera and bring back the rowan charm",
         "You know now that Vera can lift the curse"},
        {"sw_johana", "look in on Mikulas for you and tell you how he is", "You are worried for Mikulas"},
        {"sw_tobias", "take your offering to the crossroads by the gallows for you",
         "You want somebody to carry your offering to the crossroads by the gallows"},
        {"sw_lida", "take your grave goods to the old crypt under the chapel for you",
         "You want somebody to put your grave goods back where you took them from"},
        {"sw_matous", "go and look at Klara for you and bring you word", "You want to know how things stand with Klara"},
    };
    for (const auto& c : cases) {
        auto r = soul({"--soul", c.soul});
        EXPECT_EQ(r.exit_code, 0) << c.soul << r.err;
        EXPECT_TRUE(has_line(r.out, std::string("listening:  Did this person just agree, offer or promise to ") +
                                        c.question + "? -> accept"))
            << c.soul << "\n" << r.out;
        // The paragraph must open right after a blank line, so the words have to start a
        // paragraph, not sit inside one.
        EXPECT_NE(r.out.find(std::string("\n\n") + c.opens), std::string::npos) << c.soul;
    }
    // The duel's listening question is not of the "agree, offer or promise to" form, so it is
    // checked on its own, together with its threat paragraph.
    auto duel = soul({"--soul", "sw_kolar"});
    EXPECT_TRUE(has_line(duel.out, "listening:  Did this person just agree to fight you in the yard, or to meet you for "
                                   "it? -> accept"));
    EXPECT_NE(duel.out.find("\n\nThis person has come to threaten you:"), std::string::npos);
}

}  // namespace
}  // namespace wexhollow
