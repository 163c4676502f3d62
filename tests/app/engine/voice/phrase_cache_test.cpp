// The phrase cache: line files that decode back to exactly their samples,
// the header as written, damaged files that miss without harm, and the
// folder's files and index.
#include <gtest/gtest.h>
#include <opus.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/voice/phrase_cache.hpp"
#include "support/process.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr std::int32_t kRates[] = {8000, 12000, 16000, 24000, 48000};

std::vector<std::int16_t> voice_like(std::size_t n, std::int32_t rate) {
    std::vector<std::int16_t> s(n);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        // A linear congruential step; unsigned arithmetic wraps modulo 2^32, and the top 16 bits
        // (0..65535) become noise in about -1..1.
        noise = noise * 1103515245u + 12345u;
        const double v = 0.4 * std::sin(2 * M_PI * 180 * t) + 0.2 * std::sin(2 * M_PI * 720 * t) +
                         0.05 * (static_cast<double>(noise >> 16) / 32768.0 - 1.0);
        s[i] = static_cast<std::int16_t>(v * 32767);
    }
    return s;
}

// Reads an unsigned little-endian field of 1 to 4 bytes by shifting in from the highest byte down:
// bytes 0x80 0xBB give 0xBB80 = 48000. The caller must keep at + bytes within the buffer.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

// Writes the low bytes of v, lowest first; bits above the field width are dropped.
void set_le(std::vector<std::uint8_t>& b, std::size_t at, int bytes, std::uint32_t v) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Builds an encoder with mono VOIP, 16 kbit/s, constant bitrate and the voice signal type, and
// returns its lookahead, which the round trip expects as the pre-skip at header offset 16. At 16
// kbit/s a 20 ms packet is 320 bits, which is the fixed 40 bytes checked below.
int encoder_lookahead(std::int32_t rate) {
    int error = 0;
    OpusEncoder* e = opus_encoder_create(rate, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(e, OPUS_SET_BITRATE(16000));
    opus_encoder_ctl(e, OPUS_SET_VBR(0));
    opus_encoder_ctl(e, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_int32 lookahead = -1;
    opus_encoder_ctl(e, OPUS_GET_LOOKAHEAD(&lookahead));
    opus_encoder_destroy(e);
    return lookahead;
}

// Returns the runtime_error message from decode_phrase, or "(decoded)" when it succeeds, so a
// damaged file that still decodes shows up as a wrong message. Other exception types escape.
std::string decode_error(const std::vector<std::uint8_t>& bytes) {
    try {
        decode_phrase(bytes.data(), bytes.size());
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(decoded)";
}

TEST(PhraseCodec, RoundTripKeepsTheExactSampleCountAndHeader) {
    for (std::int32_t rate : kRates) {
        const int lookahead = encoder_lookahead(rate);
        const int frame = opus_frame_samples(rate);
        ASSERT_EQ(frame, rate / 50);
        // At 24 kHz a frame is 480 samples, so 479, 480 and 481 sit on either side of a packet
        // boundary. 24000 samples is one second at that rate.
        for (std::size_t n : {1u, 479u, 480u, 481u, 24000u}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(n) + " samples");
            const auto line = voice_like(n, rate);
            const auto file = encode_phrase(line.data(), n, rate);
            // The encoder must also be fed the lookahead samples before the last real sample comes
            // out, so packets = ceil((n + lookahead) / frame). With frame 480 and n = 481, any
            // lookahead below 479 gives 2 packets.
            const std::uint32_t packets = static_cast<std::uint32_t>((n + lookahead + frame - 1) / frame);
            // The 24-byte header: magic at 0, version at 4, rate at 6, sample count at 10, frame
            // at 14, pre-skip at 16, kbit/s at 18, packet count at 20.
            ASSERT_EQ(std::memcmp(file.data(), "WXOP", 4), 0);
            EXPECT_EQ(le(file, 4, 2), 1u);
            EXPECT_EQ(le(file, 6, 4), static_cast<std::uint32_t>(rate));
            EXPECT_EQ(le(file, 10, 4), n);
            EXPECT_EQ(le(file, 14, 2), static_cast<std::uint32_t>(frame));
            EXPECT_EQ(le(file, 16, 2), static_cast<std::uint32_t>(lookahead));
            EXPECT_EQ(le(file, 18, 2), 16u);
            EXPECT_EQ(le(file, 20, 4), packets);
            // The packets follow the header, each a 2-byte length and then its payload.
            std::size_t at = 24;
            for (std::uint32_t p = 0; p < packets; ++p) {
                ASSERT_EQ(le(file, at, 2), 40u) << "packet " << p;
                at += 2 + 40;
            }
            EXPECT_EQ(at, file.size());

            // Decoding drops the pre-skip and the padded tail, which gives back exactly n samples.
            const PcmLine back = decode_phrase(file.data(), file.size());
            EXPECT_EQ(back.sample_rate, rate);
            ASSERT_EQ(back.samples.size(), n);
            if (n == 24000u) {
                // Lossy, but the same signal in the same place: the pre-skip is right.
                double dot = 0, a2 = 0, b2 = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    dot += double(line[i]) * back.samples[i];
                    a2 += double(line[i]) * line[i];
                    b2 += double(back.samples[i]) * back.samples[i];
                }
                EXPECT_GT(dot / std::sqrt(a2 * b2), 0.8);
            }
        }
    }
}

// A null pointer, a zero count and a rate of zero or below share one message. 22050 and 44100 are
// common audio rates, but Opus does not take them.
TEST(PhraseCodec, EncodeRefusals) {
    const auto line = voice_like(100, 24000);
    struct Case {
        const std::int16_t* samples;
        std::uint64_t count;
        std::int32_t rate;
        std::string message;
    } cases[] = {
        {nullptr, 100, 24000, "phrase cache: nothing to encode"},
        {line.data(), 0, 24000, "phrase cache: nothing to encode"},
        {line.data(), 100, 0, "phrase cache: nothing to encode"},
        {line.data(), 100, -8000, "phrase cache: nothing to encode"},
        {line.data(), 100, 22050, "phrase cache: Opus has no 20 ms frame at 22050 Hz"},
        {line.data(), 100, 44100, "phrase cache: Opus has no 20 ms frame at 44100 Hz"},
    };
    for (const auto& c : cases) {
        try {
            encode_phrase(c.samples, c.count, c.rate);
            ADD_FAILURE() << "encoded " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// At 8000 Hz a frame is 160 samples, so 100000 packets carry 16,000,000 samples. One sample more,
// plus the lookahead, needs packet 100001. The inner catch checks the text and rethrows so that
// EXPECT_THROW still sees the exception.
TEST(PhraseCodec, LineTooLongForTheReaderIsRefused) {
    // 100000 packets is the reader's limit: a longer line would never play.
    std::vector<std::int16_t> silence(16'000'001);
    EXPECT_THROW(
        {
            try {
                encode_phrase(silence.data(), silence.size(), 8000);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "phrase cache: line too long for a cache file");
                throw;
            }
        },
        std::runtime_error);
}

// Any zero argument, or a negative rate, gives 0.0.
TEST(PhraseCodec, CompressionRatio) {
    EXPECT_EQ(compression_ratio(0, 24000, 24000), 0.0);
    EXPECT_EQ(compression_ratio(1000, 0, 24000), 0.0);
    EXPECT_EQ(compression_ratio(1000, 24000, 0), 0.0);
    EXPECT_EQ(compression_ratio(1000, 24000, -1), 0.0);
    EXPECT_DOUBLE_EQ(compression_ratio(2000, 24000, 24000), 16.0);
    EXPECT_DOUBLE_EQ(compression_ratio(2000, 8000, 16000), 8.0);
}

// A valid file of 960 samples at 24 kHz and its damaged forms.
struct Damage {
    const char* what;
    std::vector<std::uint8_t> bytes;
    // The message decode_phrase throws, which the cache also prints when a lookup reads the file.
    std::string message;
};

// 960 samples at 24 kHz is two 480-sample frames. Each case copies the good file through `with`
// and changes only one thing, so it fails at one check.
std::vector<Damage> damaged_files() {
    const auto line = voice_like(960, 24000);
    const auto good = encode_phrase(line.data(), line.size(), 24000);
    auto with = [&](auto change) {
        auto b = good;
        change(b);
        return b;
    };
    // Taken from the good file, so "more packets than there are" is exactly one past the real
    // count.
    const std::size_t packets = le(good, 20, 4);
    const std::string not_cache = "phrase cache: not a cache file";
    const std::string header = "phrase cache: truncated header";
    const std::string range = "phrase cache: header out of range";
    const std::string packet = "phrase cache: truncated packet";
    const std::string short_line = "phrase cache: decoded short of the line";
    // 24 + 42 is the length field of the second packet, since the first takes 2 + 40 bytes. Byte
    // 26 is the first payload byte, the Opus TOC. Keeping its low 3 bits and setting the top 5 to
    // config 3 makes the packet a 60 ms SILK packet, more than a 20 ms buffer holds. A rate of
    // 0xFFFFFFFF is negative as a signed 32-bit value. A 22050 Hz rate with a 441-sample frame is
    // a consistent 20 ms, but it is still refused.
    return {
        {"three bytes", {'W', 'X', 'O'}, not_cache},
        {"wrong magic", with([](auto& b) { b[3] = 'Q'; }), not_cache},
        {"magic only", {'W', 'X', 'O', 'P'}, header},
        {"cut inside the header", with([](auto& b) { b.resize(23); }), header},
        {"version 2", with([](auto& b) { set_le(b, 4, 2, 2); }), header},
        {"rate 0", with([](auto& b) { set_le(b, 6, 4, 0); }), range},
        {"sample count 0", with([](auto& b) { set_le(b, 10, 4, 0); }), range},
        {"frame 0", with([](auto& b) { set_le(b, 14, 2, 0); }), range},
        {"packets 0", with([](auto& b) { set_le(b, 20, 4, 0); }), range},
        {"packets 100001", with([](auto& b) { set_le(b, 20, 4, 100001); }), range},
        {"frame not 20 ms", with([](auto& b) { set_le(b, 14, 2, 960); }), range},
        {"rate without a 20 ms frame", with([](auto& b) { set_le(b, 6, 4, 22050), set_le(b, 14, 2, 441); }), range},
        {"rate past 32 bits signed", with([](auto& b) { set_le(b, 6, 4, 0xFFFFFFFFu); }), range},
        {"cut inside a packet", with([](auto& b) { b.resize(24 + 42 + 20); }), packet},
        {"cut before a length", with([](auto& b) { b.resize(24 + 42 + 1); }), packet},
        {"packet of length 0", with([](auto& b) { set_le(b, 24 + 42, 2, 0); }), packet},
        {"length past the end", with([](auto& b) { set_le(b, 24, 2, 65535); }), packet},
        {"more packets than there are", with([&](auto& b) { set_le(b, 20, 4, packets + 1); }), packet},
        {"a 60 ms packet", with([](auto& b) { b[26] = static_cast<std::uint8_t>((b[26] & 0x07) | 0x18); }),
         "phrase cache: buffer too small"},
        {"more samples than packets", with([](auto& b) { set_le(b, 10, 4, 0xFFFFFFFFu); }), short_line},
        {"pre-skip past the packets", with([](auto& b) { set_le(b, 16, 2, 65535); }), short_line},
    };
}

TEST(PhraseCodec, DamagedFilesGiveTheirMessage) {
    for (const auto& d : damaged_files()) {
        EXPECT_EQ(decode_error(d.bytes), d.message) << d.what;
    }
    // Bytes after the last packet are not looked at.
    const auto line = voice_like(960, 24000);
    auto extra = encode_phrase(line.data(), line.size(), 24000);
    extra.insert(extra.end(), {1, 2, 3});
    // The reader stops after the packet count from the header, so the three extra bytes change
    // nothing.
    EXPECT_EQ(decode_phrase(extra.data(), extra.size()).samples.size(), 960u);
}

// The same file is overwritten with each damaged form. Every lookup must miss and print one stderr
// line with the message and the file name only.
TEST(PhraseCache, DamagedFileMissesAndSaysWhichFile) {
    TempDir dir;
    PhraseCache cache(dir.path());
    const auto line = voice_like(960, 24000);
    const auto stored = cache.store("npc", "Good day to you", line.data(), line.size(), 24000);
    for (const auto& d : damaged_files()) {
        test::write_file(stored.file, std::string(d.bytes.begin(), d.bytes.end()));
        testing::internal::CaptureStderr();
        const auto found = cache.lookup("npc", "Good day to you");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(found) << d.what;
        EXPECT_EQ(err, "voice: " + d.message + " (" + stored.file.filename().string() + ")\n") << d.what;
    }
}

// Runs of space, tab, CR and LF become one space and the ends are trimmed. \v, \f and control
// bytes such as \x01 are kept as they are.
TEST(PhraseCache, NormalizeWords) {
    const std::pair<std::string, std::string> cases[] = {
        {"a \t b\r\n", "a b"},
        {"  \t\r\n ", ""},
        {"", ""},
        {"one\t\ttwo", "one two"},
        {"a\vb\fc", "a\vb\fc"},
        {" \x01x ", "\x01x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_words(in), out) << in;
}

TEST(PhraseCache, KeysOfActorAndWords) {
    EXPECT_EQ(hex_digest(sha256("abc", 3)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The digest of empty input is computed here from a null pointer with length zero.
    EXPECT_EQ(hex_digest(sha256(nullptr, 0)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(phrase_key("npc", "Hello there"), "bd43ad7040a7227f9c269328fccd175a0b1e6bc0bbdd939fc461e0d02a780fc0");
    // The words are normalized before hashing, so surrounding and repeated whitespace do not
    // change the key.
    EXPECT_EQ(phrase_key("npc", " \tHello \r\n there\n"), phrase_key("npc", "Hello there"));
    EXPECT_NE(phrase_key("henry", "Hello there"), phrase_key("npc", "Hello there"));
    EXPECT_NE(phrase_key(" npc", "Hello there"), phrase_key("npc", "Hello there"));  // the actor is taken as given
}

TEST(PhraseCache, StoreLookupAndIndex) {
    TempDir dir;
    const fs::path folder = dir / "nested" / "cache";
    PhraseCache cache;
    EXPECT_TRUE(cache.folder.empty());
    // open fails on a missing folder but still keeps the path, and the first store then writes
    // into it, nested folders included.
    EXPECT_FALSE(cache.open(folder));  // not there yet, but remembered
    EXPECT_EQ(cache.folder, folder);
    EXPECT_EQ(cache.count, 0u);

    const auto line = voice_like(4800, 24000);
    const auto a = cache.store("npc", " Hello \t there ", line.data(), line.size(), 24000);
    EXPECT_EQ(a.file, folder / (phrase_key("npc", "Hello there") + ".opus"));
    EXPECT_EQ(a.bytes, fs::file_size(a.file));
    cache.store("henry", "Farewell", line.data(), 480, 16000);
    // Storing the same actor and words again replaces the file with the 2400-sample line. The
    // count and the index keep one entry for that key.
    const auto again = cache.store("npc", "Hello there", line.data(), 2400, 24000);
    EXPECT_EQ(again.file, a.file);
    EXPECT_EQ(cache.count, 2u);

    const std::string key_a = phrase_key("npc", "Hello there");
    const std::string key_b = phrase_key("henry", "Farewell");
    EXPECT_EQ(test::read_file(folder / "index.tsv"),
              "# hash, actor, words. Opus at 16 kbit/s beside this file, one line each.\n" + key_b +
                  "\thenry\tFarewell\n" + key_a + "\tnpc\tHello there\n");
    // Each line file is written as a .part and then renamed, so no temporary file is left behind.
    for (const auto& e : fs::directory_iterator(folder)) EXPECT_NE(e.path().extension(), ".part");

    // Only whitespace is normalized, so a change in letter case gives another key and a miss.
    const auto found = cache.lookup("npc", "hello there");  // words are compared as bytes
    EXPECT_FALSE(found);
    // The hit returns the second store's 2400 samples, not the first 4800.
    const auto hit = cache.lookup("npc", "\nHello   there\r\n");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->samples.size(), 2400u);
    EXPECT_EQ(hit->sample_rate, 24000);
    EXPECT_FALSE(cache.lookup("henry", "Hello there"));
    EXPECT_FALSE(cache.lookup("npc", " \t "));

    // Opening counts the entries whose extension is .opus. note.opus.txt ends in .txt and is
    // skipped, while the sub.opus folder counts.
    PhraseCache reopened(folder);
    EXPECT_EQ(reopened.count, 2u);
    fs::create_directory(folder / "sub.opus");
    test::write_file(folder / "note.opus.txt", "x");
    EXPECT_TRUE(reopened.open(folder));
    EXPECT_EQ(reopened.count, 3u);  // every entry named *.opus, folders too
}

// The rewrite strips CR and drops comment and blank lines. It keeps every other line, even one
// without tabs, removes the old line for the stored key and writes the new one last.
TEST(PhraseCache, IndexRewriteDropsCommentsAndBlankLines) {
    TempDir dir;
    PhraseCache cache(dir.path());
    const std::string key = phrase_key("npc", "Aye");
    test::write_file(dir / "index.tsv", "# old header\r\n\r\nkeep\tnpc\tthis\r\n" + key + "\tnpc\tAye\n\n#x\nalso\n");
    const auto line = voice_like(480, 24000);
    cache.store("npc", "Aye", line.data(), line.size(), 24000);
    EXPECT_EQ(test::read_file(dir / "index.tsv"),
              "# hash, actor, words. Opus at 16 kbit/s beside this file, one line each.\nkeep\tnpc\tthis\nalso\n" +
                  key + "\tnpc\tAye\n");
}

// A missing cache folder, an absent file, an empty file and a folder named like a line file all
// miss without writing anything to stderr. A damaged non-empty file, by contrast, is reported.
TEST(PhraseCache, LookupMissesSilently) {
    TempDir dir;
    PhraseCache none;
    PhraseCache cache(dir.path());
    test::write_file(dir / (phrase_key("npc", "empty") + ".opus"), "");
    fs::create_directory(dir / (phrase_key("npc", "folder") + ".opus"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(none.lookup("npc", "anything"));
    EXPECT_FALSE(cache.lookup("npc", "not stored"));
    EXPECT_FALSE(cache.lookup("npc", "empty"));
    EXPECT_FALSE(cache.lookup("npc", "folder"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PhraseCache, StoreRefusals) {
    const auto line = voice_like(480, 24000);
    PhraseCache none;
    auto message = [&](PhraseCache& c, const char* words, std::int32_t rate) -> std::string {
        try {
            c.store("npc", words, line.data(), line.size(), rate);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(stored)";
    };
    // The words are checked first, then the rate, then the folder, so each refusal shows the
    // earliest failing check.
    EXPECT_EQ(message(none, " \r\n", 24000), "phrase cache: nothing to store");
    EXPECT_EQ(message(none, "Hi", 22050), "phrase cache: Opus has no 20 ms frame at 22050 Hz");
    EXPECT_EQ(message(none, "Hi", 24000), "phrase cache: no directory");

    TempDir dir;
    PhraseCache cache(dir.path());
    // A folder where the line file would go: the rename fails, nothing is left.
    const fs::path blocked = dir / (phrase_key("npc", "Hi") + ".opus");
    fs::create_directory(blocked);
    // The message names the target path, and the .part written for it is removed after the rename
    // fails.
    EXPECT_EQ(message(cache, "Hi", 24000), "phrase cache: cannot write " + blocked.string());
    EXPECT_FALSE(fs::exists(blocked.string() + ".part"));
    EXPECT_EQ(cache.count, 0u);

    // An index that cannot be read is not replaced: the line file stays and is counted.
    fs::create_directory(dir / "index.tsv");
    EXPECT_EQ(message(cache, "Ho", 24000),
              "phrase cache: cannot read " + (dir / "index.tsv").string() + ": Is a directory");
    EXPECT_TRUE(fs::is_regular_file(dir / (phrase_key("npc", "Ho") + ".opus")));
    EXPECT_FALSE(fs::exists(dir / "index.tsv.part"));
    // The line file was renamed into place before the index failed, so it counts and can be found
    // even without an index entry.
    EXPECT_EQ(cache.count, 1u);
    ASSERT_TRUE(cache.lookup("npc", "Ho"));
}

}  // namespace
}  // namespace wexhollow
