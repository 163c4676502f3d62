// The regular-expression readers of the built-in configuration texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "diarization/config_json.hpp"

namespace wexhollow {
namespace {

// Returns the text of any std::exception the call throws, or an empty string if none, so the cases
// can compare messages as strings.
std::string message_of(auto call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The key must appear in quotes before a colon, so "duration" does not match inside
// "chunk_duration_sec", and the first of two equal keys wins.
TEST(DiarizationConfigJson, NumbersByTable) {
    struct Case {
        const char* text;
        const char* key;
        double expected;
    } cases[] = {
        {R"({"sample_rate": 16000})", "sample_rate", 16000.0},
        {R"({"a":1.5, "a": 2.5})", "a", 1.5},                               // the first of two keys wins
        {R"({"chunk_duration_sec": 10.0, "duration": 0.06})", "duration", 0.06},  // quotes keep keys apart
        {R"({"x" :  -2e-3})", "x", -2e-3},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(json_number(c.text, c.key), c.expected) << c.text;
}

// null, a string and a capitalised True are treated the same as a missing key, each with the
// message for its reader.
TEST(DiarizationConfigJson, MissingKeysAndValuesThatAreNoNumberOrBool) {
    const std::string text = R"({"revision": null, "chunk_duration_sec": 10.0, "flag": True, "name": "x"})";
    struct Case {
        const char* key;
        bool as_bool;
        const char* message;
    } cases[] = {
        {"revision", false, "json missing \"revision\""},
        {"duration", false, "json missing \"duration\""},
        {"name", false, "json missing \"name\""},
        {"flag", true, "json missing bool \"flag\""},
        {"absent", true, "json missing bool \"absent\""},
    };
    for (const Case& c : cases) {
        const std::string message = c.as_bool ? message_of([&] { json_bool(text, c.key); })
                                              : message_of([&] { json_number(text, c.key); });
        EXPECT_EQ(message, c.message) << c.key;
    }
}

// The try readers return false and leave the output untouched. Keys are regular expressions, so a
// dot is escaped to match only itself.
TEST(DiarizationConfigJson, TryReadersWriteOnlyWhatTheyFind) {
    const std::string text = R"({"clustering.threshold": 0.6, "on": false, "clustering.lda_dimension": 64})";
    double number = 9.0;
    EXPECT_TRUE(json_try_number(text, "clustering\\.threshold", number));
    EXPECT_DOUBLE_EQ(number, 0.6);
    EXPECT_FALSE(json_try_number(text, "clustering\\.Fa", number));
    EXPECT_DOUBLE_EQ(number, 0.6);
    bool flag = true;
    EXPECT_TRUE(json_try_bool(text, "on", flag));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_FALSE(json_try_bool(text, "off", flag));
    EXPECT_TRUE(flag);
    int32_t dimension = 128;
    EXPECT_TRUE(json_int(text, "clustering\\.lda_dimension", dimension));
    EXPECT_EQ(dimension, 64);
    EXPECT_FALSE(json_int(text, "segmentation\\.x", dimension));
    EXPECT_EQ(dimension, 64);
}

// Values outside 32 bits, or text that is not a whole number such as "1-2", throw with the raw
// text quoted, and the output keeps its old value.
TEST(DiarizationConfigJson, WholeNumbersPastThirtyTwoBitsAreRefused) {
    struct Case {
        const char* text;
        int32_t expected;
        const char* message;  // empty when read
    } cases[] = {
        {R"({"d": 2147483647})", 2147483647, ""},
        {R"({"d": -2147483648})", INT32_MIN, ""},
        {R"({"d": 2147483648})", 0, "json \"d\" is not a whole number of 32 bits: 2147483648"},
        {R"({"d": 99999999999999999999999})", 0,
         "json \"d\" is not a whole number of 32 bits: 99999999999999999999999"},
        {R"({"d": 1-2})", 0, "json \"d\" is not a whole number of 32 bits: 1-2"},
    };
    for (const Case& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(message_of([&] { json_int(c.text, "d", value); }), c.message) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
    }
}

// The step is read when present. If it is missing or null it is a tenth of chunk_duration_sec (10
// gives 1.0, 5 gives 0.5), and a missing duration throws.
TEST(DiarizationConfigJson, ChunkStep) {
    EXPECT_DOUBLE_EQ(segmentation_chunk_step(R"({"chunk_duration_sec": 10.0, "chunk_step_sec": 2.5})"), 2.5);
    EXPECT_DOUBLE_EQ(segmentation_chunk_step(R"({"chunk_duration_sec": 10.0})"), 1.0);
    EXPECT_DOUBLE_EQ(segmentation_chunk_step(R"({"chunk_duration_sec": 5.0, "chunk_step_sec": null})"), 0.5);
    EXPECT_THROW(segmentation_chunk_step(R"({"chunk_step_sec": 1.0})"), std::runtime_error);
}

// The result is false only when "weights" appears before "fbank" in input_names. With no input
// list, or a "weights" key outside it, it stays true.
TEST(DiarizationConfigJson, FbankInputOrder) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {R"({"input_names": ["fbank", "weights"]})", true},
        {R"({"input_names": ["weights", "fbank"]})", false},
        {R"({"outputs": ["weights", "fbank"]})", true},            // no input list
        {R"({"weights": 1, "input_names": ["fbank"]})", true},     // no quoted "weights" after it
    };
    for (const Case& c : cases) EXPECT_EQ(detect_fbank_input_first(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace wexhollow
