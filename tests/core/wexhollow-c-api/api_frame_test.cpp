// The frame every export stands in: option pairs, the call-log switch, the
// diagnostic line byte for byte, and the guard that keeps exceptions inside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "wexhollow-c-api/api_frame.hpp"

namespace wexhollow {
namespace {

// Records every write that reaches std::cerr, one entry per write.
class StderrWrites : public std::streambuf {
public:
    // Swaps itself in as the buffer of std::cerr and keeps the previous one, which the destructor
    // puts back. Nested captures therefore have to end in the reverse order they began, and scoped
    // objects do that.
    StderrWrites() : previous_(std::cerr.rdbuf(this)) {}
    ~StderrWrites() override { std::cerr.rdbuf(previous_); }
    std::vector<std::string> writes;
    std::string text() const {
        std::string all;
        for (const auto& w : writes) all += w;
        return all;
    }

protected:
    // With no put area set up, each multi-character insertion arrives here whole. So writes gets
    // one entry per insertion, which lets the tests see the line end as a separate write.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        writes.emplace_back(s, static_cast<size_t>(n));
        return n;
    }
    // Single characters, such as a lone '\n', come through overflow. An eof argument carries no
    // character, so nothing is stored for it.
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) writes.emplace_back(1, static_cast<char>(c));
        return c;
    }

private:
    std::streambuf* previous_;
};

// Leaves the switch off for the next test.
struct CallLogOff {
    // Runs even when a fatal assertion leaves the test early, so the global switch never leaks
    // into the tests that follow.
    ~CallLogOff() { set_call_logging(false); }
};

// Builds the prefix that api_log writes on the calling thread: the kernel thread id from gettid, a
// fixed tag, the line and the function. For example, prefix(5, "f") on thread 1234 gives "Thread
// 1234:wexhollow-c-api:5:f(): ".
std::string prefix(int line, const std::string& function) {
    return "Thread " + std::to_string(gettid()) + ":wexhollow-c-api:" + std::to_string(line) + ":" + function +
           "(): ";
}

TEST(ApiFrame, LogLineByteForByte) {
    StderrWrites err;
    // api_log formats like printf, so %d takes 7 and -1. The prefix and the message come out as
    // one write.
    api_log(123, "wexhollow_create_stream", "wexhollow_create_stream(transcriber_handle=%d, flags=%d)", 7, -1);
    const std::vector<std::string> expected = {
        prefix(123, "wexhollow_create_stream") + "wexhollow_create_stream(transcriber_handle=7, flags=-1)", "\n"};
    EXPECT_EQ(err.writes, expected);  // the line end is a write of its own
}

TEST(ApiFrame, LogLineNamesTheCallingThread) {
    StderrWrites err;
    std::string expected;
    // The expected text is built inside the worker, so gettid there returns the worker's id. The
    // final check proves that this id differs from the main thread's.
    std::thread([&] {
        expected = prefix(9, "f") + "from a thread";
        api_log(9, "f", "from a thread");
    }).join();
    EXPECT_EQ(err.text(), expected + "\n");
    EXPECT_NE(expected, prefix(9, "f") + "from a thread");  // another thread id than this one's
}

TEST(ApiFrame, GetVersionWritesItsNameOnlyWhileTheCallLogIsOn) {
    CallLogOff off;
    StderrWrites err;
    // With the switch off, the version query writes nothing at all.
    EXPECT_EQ(wexhollow_get_version(), 30000);
    EXPECT_TRUE(err.writes.empty());

    set_call_logging(true);
    EXPECT_EQ(wexhollow_get_version(), 30000);
    // With the switch on, there is one line and then its newline. The line number in the prefix is
    // not fixed by this test, so the line is split into a known head and tail, and only the digits
    // between them are checked.
    ASSERT_EQ(err.writes.size(), 2u);
    const std::string& line = err.writes[0];
    const std::string head = "Thread " + std::to_string(gettid()) + ":wexhollow-c-api:";
    const std::string tail = ":wexhollow_get_version(): wexhollow_get_version";
    ASSERT_EQ(line.substr(0, head.size()), head);
    ASSERT_GT(line.size(), head.size() + tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    const std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    EXPECT_EQ(err.writes[1], "\n");
}

TEST(ApiFrame, OptionLinesShowThePairsAsPassed) {
    StderrWrites err;
    // A null key or value prints as (null), and keys keep the case the caller gave. Each pair gets
    // its own prefixed line.
    const option_t options[] = {{"Log_API_Calls", "TRUE"}, {nullptr, "x"}, {"voice", nullptr}};
    log_option_lines(5, "wexhollow_text_to_speech", options, 3);
    const std::string p = prefix(5, "wexhollow_text_to_speech");
    EXPECT_EQ(err.text(), p + "  option[0] = Log_API_Calls=TRUE\n" + p + "  option[1] = (null)=x\n" + p +
                              "  option[2] = voice=(null)\n");
}

TEST(ApiFrame, OptionsFromC) {
    // options_from_c lowers keys but leaves the bytes of É alone, and keeps values as given. A
    // null key or value becomes an empty string. The count bounds how many pairs are read, so a
    // count of 1 yields only the first pair.
    const option_t options[] = {{"VAD_Threshold", "0.5 X"}, {nullptr, "v"}, {"n\xC3\x89", nullptr}, {"a", "B"}};
    const OptionPairs expected = {{"vad_threshold", "0.5 X"}, {"", "v"}, {"n\xC3\x89", ""}, {"a", "B"}};
    EXPECT_EQ(options_from_c(options, 4), expected);
    EXPECT_TRUE(options_from_c(nullptr, 0).empty());
    EXPECT_EQ(options_from_c(options, 1).size(), 1u);
}

TEST(ApiFrame, TakeLogApiCalls) {
    CallLogOff off;
    struct Case {
        OptionPairs pairs;
        bool logging_before;
        bool logging_after;
        OptionPairs rest;
    };
    // take_log_api_calls removes every log_api_calls pair and keeps the other pairs in order. It
    // sets the switch from the last such pair and leaves the switch untouched when there is none.
    const Case cases[] = {
        {{{"a", "1"}, {"log_api_calls", "TRUE"}, {"b", "2"}}, false, true, {{"a", "1"}, {"b", "2"}}},
        {{{"log_api_calls", "0"}}, true, false, {}},
        {{{"log_api_calls", "true"}, {"log_api_calls", "false"}}, false, false, {}},  // the last wins
        {{{"log-api-calls", "1"}}, false, false, {{"log-api-calls", "1"}}},          // only the exact name
        {{}, true, true, {}},
    };
    for (const auto& c : cases) {
        // Each case starts from its own switch state, so the empty case can show that the switch
        // stays on.
        set_call_logging(c.logging_before);
        EXPECT_EQ(take_log_api_calls(c.pairs), c.rest);
        EXPECT_EQ(call_logging(), c.logging_after);
    }
    try {
        // A value that is not a recognised boolean throws runtime_error with the value quoted. No
        // pairs are returned in that case.
        take_log_api_calls({{"log_api_calls", "yes"}});
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid boolean string: 'yes'");
    }
    // Capitals from the caller, lowered on the way in, switch it on as well.
    set_call_logging(false);
    const option_t upper[] = {{"LOG_API_CALLS", "TRUE"}};
    // The upper-case key only matches after options_from_c lowers it. The hyphenated case above
    // shows that take_log_api_calls itself matches only the exact name.
    take_log_api_calls(options_from_c(upper, 1));
    EXPECT_TRUE(call_logging());
}

TEST(ApiFrame, NormalizeLanguageCode) {
    struct Case {
        const char* code;
        std::string expected;
    };
    // Letters are lowered and hyphens become underscores. Both null and empty give "".
    const Case cases[] = {{"en-US", "en_us"}, {nullptr, ""}, {"", ""}, {"ZH-Hans-CN", "zh_hans_cn"}, {"pt_BR", "pt_br"}};
    for (const auto& c : cases) EXPECT_EQ(normalize_language_code(c.code), c.expected) << (c.code ? c.code : "null");
}

TEST(ApiFrame, ParseIntOption) {
    struct Case {
        std::string text;
        std::optional<int32_t> expected;
    };
    // Spaces and tabs around the number are trimmed and one sign is allowed; the rest must be
    // digits within int32. "2147483648" is one past INT32_MAX and fails. A leading newline is not
    // trimmed, so "\n5" fails, and "4.0" fails too.
    const Case cases[] = {
        {"5", 5},          {" \t-7\t ", -7},        {"+3", 3},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt}, {"99999999999999999999", std::nullopt}, {"", std::nullopt},
        {" \t ", std::nullopt}, {"abc", std::nullopt}, {"1x", std::nullopt},
        {"x1", std::nullopt}, {"-", std::nullopt}, {"+-1", std::nullopt},
        {"1 2", std::nullopt}, {"\n5", std::nullopt}, {"4.0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_int_option(c.text), c.expected) << "[" << c.text << "]";
}

TEST(ApiFrame, GuardTurnsExceptionsIntoMinusOne) {
    struct Case {
        std::function<int32_t()> work;
        int32_t result;
        std::string line;  // "" when none
    };
    // guarded_call returns what the work returns. If the work throws, it returns -1 after writing
    // one prefixed line: what() goes into %s for std exceptions, and "unknown exception" is used
    // for anything else.
    const Case cases[] = {
        {[] { return 4; }, 4, ""},
        {[]() -> int32_t { throw std::runtime_error("boom"); }, -1, "Failed to create stream: boom\n"},
        {[]() -> int32_t { throw std::out_of_range("range"); }, -1, "Failed to create stream: range\n"},
        {[]() -> int32_t { throw 42; }, -1, "Failed to create stream: unknown exception\n"},
    };
    for (const auto& c : cases) {
        StderrWrites err;
        // The format already ends in \n and api_log appends its own, hence the extra "\n" in the
        // expected text.
        EXPECT_EQ(guarded_call(77, "wexhollow_create_stream", "Failed to create stream: %s\n", c.work), c.result);
        // A failure message with its own line end leaves an empty line after it.
        EXPECT_EQ(err.text(), c.line.empty() ? "" : prefix(77, "wexhollow_create_stream") + c.line + "\n");
    }
}

TEST(ApiFrame, MissingArray) {
    int x = 0;
    // missing_array is true only for a null pointer with a nonzero count. A null pointer with a
    // zero count stands for an empty array and is accepted.
    EXPECT_TRUE(missing_array(nullptr, 1));
    EXPECT_FALSE(missing_array(nullptr, 0));
    EXPECT_FALSE(missing_array(&x, 3));
}

}  // namespace
}  // namespace wexhollow
