// Reading a Chat Completions answer: event framing, the "<think>" filter,
// usage and the events that end a reply with an error.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/llm/api_error.hpp"
#include "engine/llm/chat_completions_reading.hpp"
#include "engine/llm/logprobs_cut.hpp"

namespace wexhollow {
namespace {

using Strings = std::vector<std::string>;

// Feeds the chunks in order, then calls finish, so an event still open at the end of the stream is
// kept.
Strings split_all(const Strings& chunks) {
    SseSplitter splitter("api.example");
    Strings events;
    for (const auto& c : chunks)
        for (auto& e : splitter.feed(c)) events.push_back(e);
    for (auto& e : splitter.finish()) events.push_back(e);
    return events;
}

TEST(SseSplitter, FramesEventsByTheirDataLines) {
    struct Case {
        Strings chunks, events;
    };
    // An event ends at a blank line, with LF or CRLF. The space after data: is optional. Several
    // data lines join with a newline. Comments and other fields such as event or id are ignored. A
    // bare data line gives an empty event. At the end, an unterminated event is kept without its
    // carriage return, and blank lines alone give nothing.
    const Case cases[] = {
        {{"data: a\n\ndata: b\n\n"}, {"a", "b"}},
        {{"data: a\r\n\r\ndata:b\r\n\r\n"}, {"a", "b"}},
        {{"da", "ta: one\nda", "ta: two\n", "\n"}, {"one\ntwo"}},
        {{": keep-alive\nevent: x\nid: 3\ndata: c\n\n"}, {"c"}},
        {{"data\n\n"}, {""}},
        {{"data: last"}, {"last"}},
        {{"data: last\r"}, {"last"}},
        {{"\n\n\n"}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_all(c.chunks), c.events) << c.chunks.front();
}

TEST(SseSplitter, ALineOrEventPast1MiBFails) {
    const std::string big(kMaxStreamLine + 1, 'x');
    // The first stream grows one line past the limit before any line end. In the second, each
    // 600000-byte line fits but the two together overflow one event.
    const Strings streams[] = {
        {"data: " + big.substr(0, 600000), big.substr(0, 600000)},  // no line end yet
        {"data: " + big.substr(0, 600000) + "\ndata: " + big.substr(0, 600000) + "\n"},  // one event
    };
    for (const auto& chunks : streams) {
        try {
            split_all(chunks);
            ADD_FAILURE();
        } catch (const ApiError& e) {
            // Overflow is kind 8 in both cases, and the message only needs to begin with the
            // host's stream sentence.
            EXPECT_EQ(e.kind, 8);
            EXPECT_EQ(std::string(e.what()).rfind("api.example sent a stream ", 0), 0u) << e.what();
        }
    }
    // Just at the limit is still a line.
    EXPECT_EQ(split_all({"data: " + std::string(kMaxStreamLine - 6, 'y') + "\n\n"}).size(), 1u);
}

TEST(ThinkFilter, HoldsBackOnlyWhatMayStartATag) {
    struct Case {
        Strings pieces;
        Strings out;  // per piece, then the flush
        bool saw;
    };
    // Text that may still begin a tag is held until the next piece settles it. A stray < is
    // released as text, even at the flush. Everything from an opening tag to its closing tag is
    // dropped, together with the whitespace after the close, across pieces. An unclosed tag
    // swallows the rest. A closing tag with no opening passes through, and saw_think stays false.
    const Case cases[] = {
        {{"<thi", "nk>reasoning</th", "ink>\n\nHello there."}, {"", "", "Hello there.", ""}, true},
        {{"<thi", "nk>hm", "m</thi", "nk>\n\nHi."}, {"", "", "", "Hi.", ""}, true},
        {{"a <", "b"}, {"a ", "<b", ""}, false},
        {{"tail <"}, {"tail ", "<"}, false},
        {{"x<think>never closed", " more"}, {"x", "", ""}, true},
        {{"<think>a</think>", "  ", " b"}, {"", "", "b", ""}, true},
        {{"one</think>two"}, {"one</think>two", ""}, false},
    };
    for (const auto& c : cases) {
        ThinkFilter f;
        Strings out;
        for (const auto& p : c.pieces) out.push_back(f.feed(p));
        out.push_back(f.flush());
        EXPECT_EQ(out, c.out) << c.pieces.front();
        EXPECT_EQ(f.saw_think(), c.saw);
    }
}

// state.on_piece points at this object's own member, and the callback captures this, so a Reading
// must not be copied or moved.
struct Reading {
    ReplyState state;
    std::string text;
    PieceCallback on_piece = [this](std::string_view p) { text.append(p); };
    Reading() {
        state.on_piece = &on_piece;
        state.host = "api.example";
        state.model = "gpt-x";
    }
};

TEST(ChatCompletionsReading, EventsUsageAndReasoning) {
    Reading r;
    // A null content adds nothing, and an empty reasoning field does not count as reasoning.
    parse_sse_event(r.state, R"({"choices":[{"delta":{"role":"assistant","content":null},"finish_reason":null}]})");
    parse_sse_event(r.state, R"({"choices":[{"delta":{"reasoning_content":""}}]})");
    EXPECT_FALSE(r.state.reasoning_seen);
    // Only the first choice is read, so "ignored" never reaches the text.
    parse_sse_event(r.state, R"({"choices":[{"delta":{"content":"Hi"}},{"delta":{"content":"ignored"}}]})");
    parse_sse_event(r.state, R"({"choices":[{"delta":{"reasoning":"hmm","content":" there"},"finish_reason":"stop"}]})");
    parse_sse_event(r.state, R"({"choices":[],"usage":{"prompt_tokens":900,"completion_tokens":7}})");
    EXPECT_EQ(r.text, "Hi there");
    // Two content pieces arrived. The reasoning text went to no piece, yet it marks
    // reasoning_seen, and a finish_reason marks the reply finished.
    EXPECT_EQ(r.state.pieces, 2);
    EXPECT_TRUE(r.state.reasoning_seen);
    EXPECT_EQ(r.state.finish_reason, "stop");
    EXPECT_TRUE(r.state.finished);
    EXPECT_EQ(r.state.timing.prompt_tokens, 900);
    EXPECT_EQ(r.state.completion_tokens, 7);
    // Usage without cache details leaves the cached count at -1.
    EXPECT_EQ(r.state.timing.cached_tokens, -1);
    parse_sse_event(r.state, "[DONE]");
    EXPECT_TRUE(r.state.event_seen);

    struct Usage {
        std::string json;
        int cached;
    };
    // cached_tokens inside prompt_tokens_details is preferred. A details object without that field
    // gives -1 even when prompt_cache_hit_tokens is present, which is read only when details are
    // absent. A string count gives -1, and whole floats such as 12.0 read as integers.
    const Usage usages[] = {
        {R"({"prompt_tokens":900,"prompt_tokens_details":{},"prompt_cache_hit_tokens":600})", -1},
        {R"({"prompt_tokens":900,"prompt_cache_hit_tokens":600})", 600},
        {R"({"prompt_tokens":900,"prompt_tokens_details":{"cached_tokens":850}})", 850},
        {R"({"prompt_tokens":900,"prompt_tokens_details":{"cached_tokens":"850"}})", -1},
        {R"({"prompt_tokens":900.0,"prompt_tokens_details":{"cached_tokens":12.0}})", 12},
    };
    for (const auto& u : usages) {
        Reading fresh;
        read_usage(fresh.state, nlohmann::json::parse(u.json));
        EXPECT_EQ(fresh.state.timing.cached_tokens, u.cached) << u.json;
        EXPECT_EQ(fresh.state.timing.prompt_tokens, 900);
    }
}

TEST(ChatCompletionsReading, EventsThatEndTheReply) {
    struct Case {
        std::string data;
        int kind, status;
        std::string message;
    };
    const std::string not_stream = "api.example sent something that is not a Chat Completions stream.";
    // Non-object JSON, a cut-off object, an out-of-range number in the content, and a lone
    // surrogate in the content are all kind 8. An error object follows the same integer-code rule
    // as stream_error.
    const Case cases[] = {
        {"[1,2]", 8, 0, not_stream},
        {"42", 8, 0, not_stream},
        {"{\"choices\":", 8, 0, not_stream},
        // The cut helps only where the log-probabilities alone were at fault.
        {R"({"choices":[{"delta":{"content":1e400}}]})", 8, 0, not_stream},
        {R"({"logprobs":{"content":[{"logprob":1e400}]},"choices":)", 8, 0, not_stream},
        {R"({"choices":[{"delta":{"content":"\ud800"},"logprobs":{"content":[]}}]})", 8, 0, not_stream},
        {R"({"error":{"message":"overloaded","code":529}})", 7, 529,
         "api.example has trouble of its own (HTTP 529). Try again in a moment. It said: overloaded"},
        {R"({"error":{"message":"overloaded","code":"529"}})", 7, 0,
         "api.example gave up part-way through. It said: overloaded"},
    };
    for (const auto& c : cases) {
        Reading r;
        try {
            parse_sse_event(r.state, c.data);
            ADD_FAILURE() << c.data;
        } catch (const ApiError& e) {
            EXPECT_EQ(e.kind, c.kind) << c.data;
            EXPECT_EQ(e.status, c.status);
            EXPECT_EQ(e.what(), c.message);
        }
    }
    Reading quiet;
    // An error member that is null is not an error, and the content is still read.
    parse_sse_event(quiet.state, R"({"error":null,"choices":[{"delta":{"content":"ok"}}]})");
    EXPECT_EQ(quiet.text, "ok");
}

// Log-probabilities the JSON parser refuses cost the share of a yes, never
// the reply: the text reading decides, as when no share comes back.
TEST(ChatCompletionsReading, LogProbabilitiesThatDoNotParseCostOnlyTheShare) {
    // Well-formed alternatives for a YES token, sent in a later event to show they cannot supply
    // the missing share.
    const std::string good_logprobs =
        R"("logprobs":{"content":[{"token":"YES","logprob":-0.1,"top_logprobs":[{"token":"YES","logprob":-0.1}]}]})";
    struct Case {
        const char* name;
        std::string event;
    };
    const Case cases[] = {
        {"a log-probability out of range",
         R"({"choices":[{"delta":{"content":"YES"},"logprobs":{"content":[{"token":"YES","logprob":1e400,)"
         R"("top_logprobs":[]}]},"finish_reason":null}]})"},
        {"a lone surrogate in a token",
         R"({"choices":[{"delta":{"content":"YES"},"logprobs":{"content":[{"token":"\ud800","logprob":-0.1}]}}]})"},
        {"the member first, with a blank before its comma",
         R"({"choices":[{"logprobs" : {"content":[{"logprob":-1e999}]} , "delta":{"content":"YES"}}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reading r;
        // Despite the bad log-probabilities, the event parses and its content is kept.
        parse_sse_event(r.state, c.event);
        EXPECT_EQ(r.text, "YES");
        // A later token's alternatives are not the first token's.
        parse_sse_event(r.state, R"({"choices":[{"delta":{"content":"."},)" + good_logprobs + "}]}");
        EXPECT_EQ(r.text, "YES.");
        EXPECT_FALSE(r.state.timing.yes_share.has_value());
    }
}

TEST(LogprobsCut, CutsEachMemberWithOneCommaInOnePass) {
    struct Case {
        std::string in;
        std::optional<std::string> out;  // nullopt: nothing to cut, or no end found
    };
    // Each exact logprobs key is removed with its value and one comma, at any depth and in one
    // pass. Brackets and escaped quotes inside strings are skipped over. In the fourth case the
    // comma after null goes, but its following space stays, which gives "{ ".
    const Case cases[] = {
        {R"({"a":1,"logprobs":[1e400],"b":2})", R"({"a":1,"b":2})"},
        {R"({"a":1,"logprobs":{"x":"]}"}})", R"({"a":1})"},
        {R"({"logprobs":1e400})", "{}"},
        {R"({"logprobs" : null , "a":[{"logprobs":"\"}{"}]})", R"({ "a":[{}]})"},
        {R"([{"logprobs":1},{"logprobs":2}])", "[{},{}]"},
        // A value or another key that only reads "logprobs" is left.
        {R"({"a":"logprobs","logprobs2":1})", std::nullopt},
        {R"({"a":"\"logprobs\":1"})", std::nullopt},
        {"", std::nullopt},
        // No end to the member or to a string: nothing is guessed.
        {R"({"logprobs":[1,2)", std::nullopt},
        {R"({"logprobs":)", std::nullopt},
        {R"({"logprobs":"open)", std::nullopt},
        {R"({"a":"open)", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(without_logprobs(c.in), c.out) << c.in;
    // As deep as it goes, without recursion.
    const std::string deep = R"({"logprobs":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"a":1})";
    // A hundred thousand nested brackets as the value are skipped whole, leaving only the a
    // member.
    EXPECT_EQ(without_logprobs(deep), R"({"a":1})");
}

}  // namespace
}  // namespace wexhollow
