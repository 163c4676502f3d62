// Line keys, lip file names and the text of the lip blocks.
#include <gtest/gtest.h>

#include <string>

#include "engine/voice/lip_cues.hpp"

namespace wexhollow {
namespace {

TEST(LineKey, HashOfActorAndWords) {
    // The expected key is a fixed number for this actor and text; the next checks show which
    // changes in the text move it.
    EXPECT_EQ(line_key("npc", "Hello there"), 191367u);
    // Leading and trailing whitespace is dropped and inner runs of space, tab, CR and LF become
    // one space.
    EXPECT_EQ(line_key("npc", " \tHello \r\n\n there \n"), line_key("npc", "Hello there"));
    EXPECT_NE(line_key("henry", "Hello there"), line_key("npc", "Hello there"));
    // The empty text: the actor word and one space.
    std::uint32_t h = 0;
    // Recomputes the key by hand: for each byte of "npc ", h becomes h*31 + byte, reduced modulo
    // 524287 (2^19 - 1).
    for (char c : std::string("npc ")) h = (h * 31 + static_cast<unsigned char>(c)) % 524287;
    EXPECT_EQ(line_key("npc", ""), h);
    EXPECT_EQ(line_key("npc", " \t\r\n"), h);
    // Vertical tab and form feed are ordinary bytes.
    EXPECT_NE(line_key("npc", "a\vb"), line_key("npc", "a b"));
    EXPECT_NE(line_key("npc", "a\fb"), line_key("npc", "a b"));
    // Bytes above 0x7F count as unsigned, and every key stays below 2^19 - 1.
    const std::uint32_t high = line_key("\xff\xff\xff\xff", "\xff\xfe\xfd");
    EXPECT_LT(high, 524287u);
    EXPECT_NE(high, line_key("\x7f\x7f\x7f\x7f", "\x7f\x7e\x7d"));
}

TEST(LipFiles, NamesAndBlocks) {
    EXPECT_EQ(lip_file_name(7, 1), "lip_7_1.txt");
    EXPECT_EQ(lip_file_name(524286, -2), "lip_524286_-2.txt");

    LipPlan plan;
    // Each cue is clip, speed, seconds; an empty clip is written as a rest with its seconds only,
    // and numbers are rounded to two decimals (2.345 gives 2.35).
    plan.cues = {{"talk_a", 1.0, 2.345}, {"", 1.0, 0.5}, {"talk_b", 0.6, 1.0 / 3}};
    EXPECT_EQ(write_lip_cues("Hans", 42, plan),
              "lip Hans 42\nplay talk_a 1.00 2.35\nrest 0.50\nplay talk_b 0.60 0.33\n");
    // The from and shut lines appear only when set, and always before the cues.
    plan.from = 1.234;
    plan.shut = "idle_shut";
    EXPECT_EQ(write_lip_cues("Hans", 42, plan),
              "lip Hans 42\nfrom 1.23\nshut idle_shut\nplay talk_a 1.00 2.35\nrest 0.50\nplay talk_b 0.60 0.33\n");
    // An empty plan writes only the header line.
    EXPECT_EQ(write_lip_cues("Hans", 42, LipPlan{}), "lip Hans 42\n");

    // Mouth times are written with three decimals.
    EXPECT_EQ(write_mouth_line("Hans", 42, {{0.0, "PBM"}, {0.12345, "AA"}, {1.5, "SIL"}}),
              "lip Hans 42\nmouth 0.000 PBM\nmouth 0.123 AA\nmouth 1.500 SIL\n");
    EXPECT_EQ(write_lip_stop("Hans", 42), "lip Hans 42\nstop\n");
}

TEST(LipFiles, LongNamesAndNumbersNeverOverflow) {
    const std::string name(5000, 'n');
    const std::string clip(3000, 'c');
    LipPlan plan;
    plan.shut = std::string(1000, 's');
    plan.cues = {{clip, 1.5, 1e300}};
    const std::string block = write_lip_cues(name, 7, plan);
    EXPECT_EQ(block.rfind("lip " + name + " 7\nshut " + plan.shut + "\nplay " + clip + " 1.50 1", 0), 0u);
    EXPECT_EQ(block.size(), 4 + 5000 + 3 + 5 + 1000 + 1 + 5 + 3000 + 6 + 301 + 3 + 1);
    const std::string mouth = write_mouth_line(name, 7, {{-1e20, std::string(500, 'X')}});
    // A very large negative time is written in full, not in exponent form.
    EXPECT_EQ(mouth, "lip " + name + " 7\nmouth -100000000000000000000.000 " + std::string(500, 'X') + "\n");
    EXPECT_EQ(write_lip_stop(name, 7), "lip " + name + " 7\nstop\n");
}

}  // namespace
}  // namespace wexhollow
