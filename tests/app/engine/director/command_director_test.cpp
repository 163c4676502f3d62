// The director's passes over a scripted command model and a counting
// embedder on the sample world: what is asked, what is skipped, and when a
// spoken line is heard a second time.
#include "engine/director/command_director.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/engine/session/scripted_llm.hpp"
#include "engine/director/command_extraction.hpp"
#include "engine/session/session.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

using test::sample_world;
using test::ScriptedLlm;

// Returns the same vector for every text and counts the calls. queries stays true only while every
// call asks for a query embedding.
class FixedEmbedder : public Embedder {
public:
    std::vector<float> embed(std::string_view, bool is_query) override {
        ++calls;
        queries = queries && is_query;
        return vector;
    }
    int32_t dims() override { return static_cast<int32_t>(vector.size()); }
    std::string describe() override { return "fixed"; }

    std::vector<float> vector;
    int calls = 0;
    bool queries = true;
};

// A gate over two-dimensional vectors: {1, 1} is rejected, while {1, 0} and an empty vector let
// the line through.
CommandGate two_dimensional_gate() {
    return {2, 0.5f, {4, 4, 4, 0, 0, 4, 0, 0}, {0, 0, 0, 0}};
}

// Records every re-hearing and answers with a fixed line.
struct Rehearing {
    // The returned function captures this, so the Rehearing must outlive every call made through
    // it.
    Rehear function() {
        return [this](std::string_view terms) {
            asked.emplace_back(terms);
            return heard;
        };
    }
    std::string heard;
    std::vector<std::string> asked;
};

class Director : public ::testing::Test {
protected:
    // with_model false passes a null model, so only the no-model paths can answer.
    CommandDirector director(CommandGate gate = {}, Options options = {}, bool with_model = true) {
        return CommandDirector(&embedder, with_model ? &llm : nullptr, &world, std::move(gate), std::move(options));
    }
    DirectorReply direct(CommandDirector& d, std::string_view line, const Rehear& rehear = {},
                         std::string_view location = "", int32_t gate = 0) {
        return d.direct("wx_anna", "Anna", "", line, {}, soul, gate, rehear, location, nullptr);
    }

    FixedEmbedder embedder;
    ScriptedLlm llm;
    WorldDb world{sample_world()};
    SoulRecord soul;
};

// The options given are overridden for the command call: temperature 0, thinking off, 32 reply
// tokens and the command grammar.
TEST_F(Director, AsksTheModelUnderItsOwnOptions) {
    Options given;
    given.reply_tokens = 0;
    given.temperature = 0.9;
    given.disable_thinking = false;
    CommandDirector d = director({}, given);
    llm.say("LOCATE: Zdena Mala\n");
    const DirectorReply r = direct(d, "Where is Zdena?");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.target_id, "wx_zdena");
    ASSERT_EQ(llm.calls.size(), 1u);
    const Options& used = llm.calls[0].options;
    EXPECT_EQ(used.grammar, command_grammar);
    EXPECT_EQ(used.temperature, 0);
    EXPECT_TRUE(used.disable_thinking);
    EXPECT_EQ(used.reply_tokens, 32);
    EXPECT_EQ(llm.calls[0].messages, extractor_messages("Anna", "", "Where is Zdena?", {}));
    // With no gate, the embedder is never called.
    EXPECT_EQ(embedder.calls, 0);  // no gate configured
}

TEST_F(Director, SkipsTheModelForEmptyLinesAndRejectedOnes) {
    CommandDirector d = director(two_dimensional_gate());
    embedder.vector = {1, 1};
    // An empty line returns before either the embedder or the model is asked.
    EXPECT_EQ(direct(d, "").status, 0);
    EXPECT_EQ(embedder.calls, 0);
    // A rejected line costs one query embedding and no model call.
    EXPECT_EQ(direct(d, "Nice weather.").status, 0);
    EXPECT_EQ(embedder.calls, 1);
    EXPECT_TRUE(embedder.queries);
    EXPECT_TRUE(llm.calls.empty());

    // Both passing vectors reach the model, whose "NONE" gives kind 0, so two calls in all.
    for (std::vector<float> passing : {std::vector<float>{1, 0}, std::vector<float>{}}) {
        embedder.vector = passing;
        llm.say("NONE");
        EXPECT_EQ(direct(d, "Follow me.").kind, 0);
    }
    EXPECT_EQ(llm.calls.size(), 2u);
}

TEST_F(Director, WithoutAModelOnlyTheNameRequestWorks) {
    CommandDirector d = director({}, {}, false);
    // direct with no model gives status 0. direct_without_model still finds a full name inside a
    // sentence and reports it as kind 1, while "?!" gives kind 0.
    EXPECT_EQ(direct(d, "Follow me.").status, 0);
    const DirectorReply r = d.direct_without_model("wx_anna", "Anna", "", "I'm looking for Zdena Mala, please.", {},
                                                   soul, {}, nullptr);
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.target_id, "wx_zdena");
    EXPECT_EQ(d.direct_without_model("wx_anna", "Anna", "", "?!", {}, soul, {}, nullptr).kind, 0);
}

TEST_F(Director, ANameRequestIsNeverGatedByTrust) {
    CommandDirector d = director();
    // direct_without_model has no gate argument: a guard always looks the name up.
    const DirectorReply r = d.direct_without_model("wx_anna", "Anna", "", "Zdena Mala", {}, soul, {}, nullptr);
    EXPECT_EQ(r.status, 1);
    llm.say("LOCATE: Zdena Mala");
    EXPECT_EQ(direct(d, "Where is Zdena Mala?", {}, "", 2).status, 4);
}

TEST_F(Director, HearsAWeakSpokenLineASecondTime) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;  // of the command model
        std::string heard;
        bool spoken;
        size_t rehearings;
        size_t model_calls;
        int32_t status;
        bool reheard;
    };
    // A second hearing happens only for a spoken line whose first reply names someone unknown
    // (status 5). A reference such as "him" is not reheard. Heard words equal to the typed ones
    // once case, spaces and punctuation are set aside, heard words that are blank, and a second
    // "NONE" all keep the first reply. Only a second reply that finds the person sets reheard.
    const Case cases[] = {
        {"typed, unknown", {"LOCATE: Quentin Zzyx"}, "where is Zdena Mala", false, 0, 1, 5, false},
        {"spoken, unknown, then found", {"LOCATE: Quentin Zzyx", "LOCATE: Zdena Mala"}, "where is Zdena Mala", true,
         1, 2, 1, true},
        {"spoken, found at once", {"LOCATE: Zdena Mala"}, "where is Zdena Mala", true, 0, 1, 1, false},
        {"spoken, a reference", {"FOLLOW: him"}, "follow Zdena Mala", true, 0, 1, 5, false},
        {"heard the same words", {"LOCATE: Quentin Zzyx"}, "Where is  QUENTIN zzyx?", true, 1, 1, 5, false},
        {"heard nothing", {"LOCATE: Quentin Zzyx"}, "  ", true, 1, 1, 5, false},
        {"heard no command", {"LOCATE: Quentin Zzyx", "NONE"}, "where is Zdena Mala", true, 1, 2, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLlm model;
        for (const auto& reply : c.replies) model.say(reply);
        CommandDirector d(nullptr, &model, &world, {}, {});
        Rehearing rehearing;
        rehearing.heard = c.heard;
        const DirectorReply r = d.direct("wx_anna", "Anna", "", "Where is Quentin Zzyx?", {}, soul, 0,
                                         c.spoken ? rehearing.function() : Rehear{}, "", nullptr);
        EXPECT_EQ(rehearing.asked.size(), c.rehearings);
        EXPECT_EQ(model.calls.size(), c.model_calls);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.reheard, c.reheard);
        // When a second model call is made, the last line of its user message is "Player: "
        // followed by the reheard words.
        if (c.model_calls == 2 && c.rehearings == 1) {
            const std::string& asked = model.calls[1].messages[1].content;
            EXPECT_EQ(asked.substr(asked.rfind('\n') + 1), "Player: " + c.heard);
        }
    }
}

// What the heed throws ends the command model's call in either hearing and
// comes out of the pass as it was thrown.
TEST_F(Director, TheHeedEndsEitherHearing) {
    struct Stop {};
    // heed throws once the model has been called hearing times, and the exception leaves direct
    // unchanged with no further model call.
    for (size_t hearing : {1u, 2u}) {
        SCOPED_TRACE(hearing);
        ScriptedLlm model;
        model.say("LOCATE: Quentin Zzyx");
        model.say("LOCATE: Zdena Mala");
        CommandDirector d(nullptr, &model, &world, {}, {});
        Rehearing rehearing;
        rehearing.heard = "where is Zdena Mala";
        auto heed = [&] {
            if (model.calls.size() == hearing) throw Stop{};
        };
        EXPECT_THROW(d.direct("wx_anna", "Anna", "", "Where is Quentin Zzyx?", {}, soul, 0, rehearing.function(), "",
                              nullptr, heed),
                     Stop);
        EXPECT_EQ(model.calls.size(), hearing);
    }
}

// The reheard text is an empty string, so neither line gets a second model call; only the key
// terms asked for are checked.
TEST_F(Director, TheSecondHearingsKeyTermsComeFromThePlaceOrThePeople) {
    CommandDirector d = director();
    Rehearing rehearing;
    rehearing.heard = "";
    llm.say("LOCATE: Quentin Zzyx");
    direct(d, "Where is Quentin?", rehearing.function(), "location_kutnaHora");
    llm.say("TRAVEL: Zanzibar");
    direct(d, "Take me to Zanzibar", rehearing.function(), "location_kutnaHora");
    ASSERT_EQ(rehearing.asked.size(), 2u);
    // For a person, the key terms come from the place and the name mentioned. For a TRAVEL to an
    // unknown place, they come from the NPC and its place, which include Kuttenberg.
    EXPECT_EQ(rehearing.asked[0], d.location_key_terms("location_kutnaHora", 95, "Quentin Zzyx", nullptr));
    EXPECT_EQ(rehearing.asked[1], d.npc_and_place_key_terms("wx_anna", {}, soul, 95, nullptr));
    EXPECT_NE(rehearing.asked[1].find("Kuttenberg"), std::string::npos);
}

TEST_F(Director, TheBetterOfTwoHearingsIsKept) {
    // direct: an unresolved first reply gives way to an ambiguous second one,
    // though its score is lower.
    CommandDirector d = director();
    Rehearing rehearing;
    rehearing.heard = "Where is Brother?";
    llm.say("LOCATE: Quentin Zzyx");
    llm.say("LOCATE: Brother");
    const DirectorReply taken = d.direct("wx_lay_1", "Frantisek", "", "Where is Quentin?", {}, soul, 0,
                                         rehearing.function(), "location_sedleckyKlaster_dlc3", nullptr);
    // status 6 is an ambiguous match, kept over the first reply's unknown person.
    EXPECT_EQ(taken.status, 6);
    EXPECT_TRUE(taken.reheard);

    // direct_without_model: an ambiguous first reply stays when the second
    // finds nobody.
    rehearing.heard = "Quentin Zzyx";
    const DirectorReply kept = d.direct_without_model("wx_lay_1", "Frantisek", "location_sedleckyKlaster_dlc3",
                                                      "Brother", {}, soul, rehearing.function(), nullptr);
    EXPECT_EQ(kept.status, 6);
    EXPECT_FALSE(kept.reheard);
    EXPECT_EQ(rehearing.asked.size(), 2u);

    // A second name that finds the person replaces an ambiguous first one.
    rehearing.heard = "Brother Cyprian";
    const DirectorReply found = d.direct_without_model("wx_lay_1", "Frantisek", "location_sedleckyKlaster_dlc3",
                                                       "Brother", {}, soul, rehearing.function(), nullptr);
    EXPECT_EQ(found.status, 1);
    EXPECT_EQ(found.target_id, "wx_monk_3");
    EXPECT_TRUE(found.reheard);
}

// After the model throws, a second pass on the same director runs normally.
TEST_F(Director, AModelThatThrowsLeavesThePassAndTheLockFree) {
    CommandDirector d = director();
    llm.fail("the command model broke");
    EXPECT_THROW(direct(d, "Where is Zdena?"), std::runtime_error);
    llm.say("LOCATE: Zdena Mala");
    EXPECT_EQ(direct(d, "Where is Zdena?").status, 1);
}

TEST_F(Director, ASecondHearingTheModelFailsOnKeepsTheFirstCommand) {
    ScriptedLlm model;
    model.say("LOCATE: Quentin Zzyx");
    model.fail("the command model broke");
    CommandDirector d(nullptr, &model, &world, {}, {});
    Rehearing rehearing;
    rehearing.heard = "where is Zdena Mala";
    DirectorReply r;
    // The second call fails, but direct does not throw. It keeps the first reply's unknown mention
    // and adds the error to the log.
    ASSERT_NO_THROW(r = d.direct("wx_anna", "Anna", "", "Where is Quentin Zzyx?", {}, soul, 0, rehearing.function(), "",
                                 nullptr));
    EXPECT_EQ(model.calls.size(), 2u);
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.mention, "Quentin Zzyx");
    EXPECT_FALSE(r.reheard);
    EXPECT_TRUE(r.log.ends_with("; the second hearing could not be read: the command model broke")) << r.log;
}

}  // namespace
}  // namespace wexhollow
