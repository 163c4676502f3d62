// Who-is-where answers over the sample world: the person asked about, the
// note the reply model is given, and what withholds it.
#include <gtest/gtest.h>

#include <string>

#include "engine/director/command_director.hpp"
#include "engine/session/session.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

using test::sample_world;

// The director has only the sample world, with no embedder and no model. ask defaults to Anna;
// gate is the trust level passed with the question.
class AskAboutPerson : public ::testing::Test {
protected:
    DirectorReply ask(const std::string& line, int32_t gate = 0, const std::string& npc = "wx_anna",
                      const std::string& speaker = "Anna") {
        return director.ask_about_person(npc, speaker, line, {}, soul, gate, nullptr);
    }
    WorldDb world{sample_world()};
    CommandDirector director{nullptr, nullptr, &world, {}, {}};
    SoulRecord soul;
};

// status 1 is a known person. heard_key is the target id in lower case, the form used in
// soul.known.
TEST_F(AskAboutPerson, APriestKnownDirectly) {
    const DirectorReply r = ask("Do you know Father Martin?", 0, "wx_sexton", "Vaclav");
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.mention, "Father Martin");
    EXPECT_EQ(r.target_id, "wx_fatherMartin");
    EXPECT_EQ(r.target_settlement, "Kuttenberg");
    EXPECT_EQ(r.heard_key, "wx_fathermartin");
    EXPECT_EQ(r.note,
              "[Henry asks about Father Martin. You know Father Martin \u2014 do not say you do not know them. What you "
              "know of them: Father Martin is a priest here in Kuttenberg. Answer in your own voice in a sentence or "
              "two using only these particulars; do not invent any other rumour, secret or backstory.]");
    EXPECT_EQ(r.log, "acquaintance -> wx_fatherMartin (Father Martin)");
    // Once the person is in the soul's known list, no heard_key is reported again.
    soul.known = {"wx_fathermartin"};
    EXPECT_EQ(ask("Do you know Father Martin?", 0, "wx_sexton", "Vaclav").heard_key, "");
}

TEST_F(AskAboutPerson, TrustWithholdsOnlyAtOneAndTwo) {
    // Only trust gates 1 and 2 withhold, with status 4, an empty note and a "gated by trust" log.
    // Gates 0 and 3 answer.
    for (int32_t gate : {0, 1, 2, 3}) {
        const DirectorReply r = ask("Tell me about Zdena Mala.", gate);
        const bool withheld = gate == 1 || gate == 2;
        EXPECT_EQ(r.status, withheld ? 4 : 1) << gate;
        EXPECT_EQ(r.target_id, "wx_zdena");
        EXPECT_EQ(r.note.empty(), withheld) << gate;
        if (withheld) {
            EXPECT_EQ(r.log, "acquaintance gated by trust (wx_zdena)");
        }
    }
}

TEST_F(AskAboutPerson, AbsenteesAreGoneWithOrWithoutAReason) {
    // Even at gate 2, an absentee gets status 3 and the "gone" note, not a withheld reply.
    const DirectorReply grandmother = ask("What do you know about Grandmother?", 2);
    EXPECT_EQ(grandmother.status, 3);
    EXPECT_EQ(grandmother.note, "[Henry asks about Grandmother. Grandmother is gone and cannot be met here.]");
    EXPECT_EQ(grandmother.log, "acquaintance absentee (Grandmother)");
}

TEST_F(AskAboutPerson, NamesInsideAnUnframedLine) {
    // Spans of two or three words find a full name; a single word never.
    EXPECT_EQ(ask("I was talking to Zdena Mala yesterday").target_id, "wx_zdena");
    // A lone first name, an empty line or a line with no name all give status 0.
    EXPECT_EQ(ask("Zdena?").status, 0);
    EXPECT_EQ(ask("").status, 0);
    EXPECT_EQ(ask("Tell me about the weather.").status, 0);
    // An NPC that knows nobody answers nothing.
    EXPECT_EQ(ask("Tell me about Zdena Mala.", 0, "wx_nobody_here", "Nobody").status, 0);
}

}  // namespace
}  // namespace wexhollow
