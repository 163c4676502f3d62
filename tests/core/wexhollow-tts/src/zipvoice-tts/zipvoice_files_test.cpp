// The ZipVoice engine's readers of outside files, tokens.txt and model.json,
// and of the synthesizer's language tag. Apart from the engine's tests, so that
// the sanitizer builds run them over these readers alone.
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_files.hpp"

#include <cstdint>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace wexhollow_tts {
namespace {

// Each row is a complete tokens.txt held in memory. A line is a token, a tab, then an integer that
// may have leading white space, a sign and trailing text. Lines with no tab, no digits or a value
// outside int32 are skipped. "f\tg\t5" is skipped because "g\t5" after the first tab is not a
// number.
TEST(ZipVoiceTables, TokenLines) {
    using Map = std::map<std::string, int32_t>;
    const struct {
        const char* name;
        std::string bytes;
        Map expected;
    } cases[] = {
        {"CR before LF dropped", "a\t7\r\n", {{"a", 7}}},
        {"later line wins", "a\t7\na\t9\n", {{"a", 9}}},
        {"space token, last line without LF", " \t3", {{" ", 3}}},
        {"empty token, sign, white space and trailing text", "\t-4\nb\t +12x\n", {{"", -4}, {"b", 12}}},
        {"no tab, nothing after it, a letter, too large", "a 7\nb\t\nc\tx\nd\t2147483648\ne\t-2147483649\n", {}},
        {"token keeps a later tab", "f\tg\t5\n", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        const ZipVoiceTokenMap read = read_zipvoice_tokens(c.bytes);
        // Copying into std::map makes the comparison independent of the order in which
        // ZipVoiceTokenMap iterates.
        EXPECT_EQ(Map(read.begin(), read.end()), c.expected) << c.name;
    }
}

// The value is taken only from model.feat_dim. A string, null, wrong nesting or unparsable text
// gives 100. Numbers are truncated toward zero (100.9 gives 100, -99.9 gives -99) and true gives
// 1. Magnitudes beyond the 32-bit range, such as 1e20 or 4294967396, give -1.
TEST(ZipVoiceTables, FeatDimAndDialect) {
    const struct {
        const char* json;
        int64_t expected;
    } dims[] = {
        {R"({"model": {"feat_dim": 100}})", 100}, {R"({"model": {"feat_dim": 80}})", 80},
        {R"({"model": {"feat_dim": "80"}})", 100}, {R"({"model": {"feat_dim": 100.9}})", 100},
        {R"({"model": {"feat_dim": -99.9}})", -99}, {R"({"model": {"feat_dim": true}})", 1},
        {R"({"model": {"feat_dim": 1e20}})", -1}, {R"({"model": {"feat_dim": 4294967396}})", -1},
        {R"({"model": {"feat_dim": -4294967196}})", -1}, {R"({"model": {"feat_dim": null}})", 100},
        {R"({"model": 80})", 100}, {R"({"feat_dim": 80})", 100}, {"feat_dim = 80", 100}, {"", 100}, {"[80]", 100},
    };
    for (const auto& c : dims) EXPECT_EQ(read_zipvoice_feat_dim(c.json), c.expected) << c.json;

    // Tags are trimmed and lower-cased, with '-' or a space read as '_'. Only en_gb is kept;
    // anything else, including en_au, en_gbx and the empty tag, falls back to en_us.
    const struct {
        const char* tag;
        const char* dialect;
    } tags[] = {{"en-GB", "en_gb"}, {"en_GB", "en_gb"}, {" EN GB\t", "en_gb"}, {"en_au", "en_us"},
                {"fr", "en_us"},    {"", "en_us"},      {"en_gbx", "en_us"}};
    for (const auto& c : tags) EXPECT_EQ(zipvoice_g2p_dialect(c.tag), c.dialect) << c.tag;
}

}  // namespace
}  // namespace wexhollow_tts
