// The synthesizer front on stand-in engines: engine choice and construction,
// asset routing, profiling lines, dispatch, per-call overrides that are always
// restored, and the refusals.
#include "wexhollow-tts/src/wexhollow-tts/wexhollow_tts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/ort-utils/ort_test_support.hpp"
#include "core/wexhollow-tts/src/wexhollow-tts/tts_stand_ins.hpp"
#include "support/stderr_capture.hpp"

namespace wexhollow_tts {
namespace {

using stand_ins::Settings;
using wexhollow::test::stderr_of;
using stand_ins::StandIns;
// tts_with turns a list of string key/value pairs into WexhollowTTSOptions, so each case below can
// give its settings in the same form as the per-call overrides.
constexpr auto tts_with = stand_ins::options_from;

// Runs the call and returns the what() text of a std::exception it throws, or "no failure" if it
// returns normally, so that refusals can be compared as whole strings; other thrown types still
// escape.
std::string wexhollow_failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// No StandIns object is created here, so each engine choice goes to its own loader and must fail
// with exactly one message, naming the absolute path under the working folder that it could not
// use.
TEST(WexhollowTts, EnginesWithoutTheirAssetsSayEachInOneLine) {
    const struct {
        const char* engine;
        std::string message;
    } cases[] = {
        {"kokoro", "FileInformation::load: cannot open " +
                       (std::filesystem::current_path() / "kokoro/config.json").string()},
        {"piper", "PiperTTS: voices_dir is not a directory: " +
                      (std::filesystem::current_path() / "en_us/piper-voices").string()},
        {"zipvoice", "ZipVoiceTTS: missing asset " + (std::filesystem::current_path() / "zipvoice/tokens.txt").string()},
        {"kavrel", "KavrelTTS: missing model.json " + (std::filesystem::current_path() / "kavrel/model.json").string()},
    };
    // The temporary synthesizer is never kept; only the message its construction throws is
    // compared.
    for (const auto& c : cases)
        EXPECT_EQ(wexhollow_failure_of([&] { WexhollowTTS("en_us", tts_with({{"vocoder_engine", c.engine}})); }), c.message);
}

// Each row checks which engine received options, and exactly one flag is true per row. The
// language picks the default (en_us and es-MX give kokoro, de gives piper). A padded
// vocoder_engine is trimmed and overrides the language. A voice starting with kavrel or ZipVoice
// wins over vocoder_engine, and "engine" is accepted as a key too.
TEST(WexhollowTts, EngineChoiceOnStandIns) {
    StandIns engines;
    const struct {
        const char* language;
        TtsOptionPairs options;
        bool kokoro, piper, zipvoice, kavrel;
    } cases[] = {
        {"en_us", {}, true, false, false, false},
        {"es-MX", {}, true, false, false, false},
        {"de", {}, false, true, false, false},
        {"de", {{"vocoder_engine", " kokoro\t"}}, true, false, false, false},
        {"en_us", {{"voice", "kavrel_X"}, {"vocoder_engine", "piper"}}, false, false, false, true},
        {"en_us", {{"voice", "ZipVoice"}}, false, false, true, false},
        {"en_us", {{"engine", "piper"}}, false, true, false, false},
    };
    for (const auto& c : cases) {
        // Resetting the record before each row makes has_value reflect this construction alone;
        // without it, options recorded by an earlier row would still be present.
        engines.script = {};
        WexhollowTTS tts(c.language, tts_with(c.options));
        EXPECT_EQ(engines.script.kokoro_options.has_value(), c.kokoro) << c.language;
        EXPECT_EQ(engines.script.piper_options.has_value(), c.piper) << c.language;
        EXPECT_EQ(engines.script.zipvoice_options.has_value(), c.zipvoice) << c.language;
        EXPECT_EQ(engines.script.kavrel_options.has_value(), c.kavrel) << c.language;
    }
    // After the loop the record holds the last row (engine piper, en_us), so the Piper options
    // carry the constructor's language even though en_us would otherwise choose kokoro.
    EXPECT_EQ(engines.script.piper_options->language, "en_us");
    // The rejected name is trimmed and lower-cased before it is quoted, so " Foo " is reported as
    // "foo".
    EXPECT_EQ(wexhollow_failure_of([] { WexhollowTTS("en_us", tts_with({{"vocoder_engine", " Foo "}})); }),
              "WexhollowTTS: vocoder_engine must be kokoro, piper, zipvoice, kavrel, or auto (got \"foo\")");
}

// Keys under a lower-case kokoro/ go to the engine's own files, while de/, clone_asr/ and a
// capitalised Kokoro/ go to g2p_options.files, so the prefix match is case-sensitive.
TEST(WexhollowTts, AssetFilesAreRoutedAndTheRootDefaultsToTheWorkingFolder) {
    StandIns engines;
    WexhollowTTSOptions options;
    for (const char* key : {"kokoro/voices/x.kokorovoice", "de/dict.tsv", "Kokoro/model.ort", "clone_asr/x", "",
                            "kokoro/model.ort"})
        options.asset_files.emplace_back(key);
    // This 2-byte memory entry repeats the de/dict.tsv key; the memory_size check below shows it
    // replaced the earlier path-only entry.
    options.asset_files.emplace_back("de/dict.tsv", reinterpret_cast<const uint8_t*>("ab"), 2);  // the later wins
    options.log_profiling = true;
    // With log_profiling on, construction prints timing lines; stderr_of captures them so the test
    // output stays quiet, and the text itself is not checked here.
    stderr_of([&] { WexhollowTTS("en_us", options); });
    // The options the kokoro engine was built with; dereferencing relies on en_us choosing kokoro
    // by default.
    const WexhollowTTSOptions& seen = *engines.script.kokoro_options;
    EXPECT_TRUE(seen.files.count("kokoro/voices/x.kokorovoice"));
    EXPECT_EQ(seen.files.count("de/dict.tsv"), 0u);
    EXPECT_EQ(seen.g2p_options.files.at("de/dict.tsv").memory_size, 2u);
    EXPECT_TRUE(seen.g2p_options.files.count("Kokoro/model.ort"));
    EXPECT_TRUE(seen.g2p_options.files.count("clone_asr/x"));
    // A path-only entry uses its key as its path.
    EXPECT_EQ(seen.files.at("kokoro/model.ort").path, "kokoro/model.ort");
    EXPECT_EQ(seen.g2p_options.g2p_root, std::filesystem::current_path());
    EXPECT_TRUE(seen.g2p_options.log_profiling);
    EXPECT_EQ(engines.script.kokoro_language, "en_us");
    // Six keys plus the memory entry make seven, so routing fills the engine's copy of the options
    // and leaves the caller's list unchanged.
    EXPECT_EQ(options.asset_files.size(), 7u);  // the caller's record is untouched
}

TEST(WexhollowTts, ProfilingLines) {
    StandIns engines;
    WexhollowTTSOptions options;
    options.log_profiling = true;
    options.vocoder_engine = "zipvoice";
    // The piper_ voice prefix wins over vocoder_engine zipvoice. The expected line shows this as
    // resolved=piper with voice 'x', the prefix stripped, and the language still logged untrimmed
    // as 'de '.
    options.voice = "piper_x";
    std::string lines = stderr_of([&] {
        WexhollowTTS tts("de ", options);
        tts.synthesize("Hallo");
        tts.synthesize_phonemes("halo");
    });
    EXPECT_NE(lines.find(":Impl(): WexhollowTTS: language='de ', vocoder_engine='zipvoice' (resolved=piper), "
                         "voice='x'\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("piper_init took "), std::string::npos);
    EXPECT_NE(lines.find("tts_init took "), std::string::npos);
    // Five samples for the five letters of "Hallo"; 5 samples at 24000 Hz print as 0.00s.
    EXPECT_NE(lines.find(":synthesize_unlocked(): PiperTTS::synthesize: 5 samples (0.00s at 24000Hz)\n"),
              std::string::npos)
        << lines;
    // find and rfind give the same position only if the phrase occurs once, so synthesize_phonemes
    // logged no piper_synthesize timing; the next line checks that this one occurrence exists.
    EXPECT_EQ(lines.find("piper_synthesize took "), lines.rfind("piper_synthesize took "));  // text only
    EXPECT_NE(lines.find("piper_synthesize took "), std::string::npos);

    // log_profiling given as the string "true" in the pairs turns profiling on just as the field
    // does.
    lines = stderr_of([] { WexhollowTTS("en", tts_with({{"log_profiling", "true"}, {"voice", "kavrel"}})); });
    EXPECT_NE(lines.find("kavrel_init took "), std::string::npos);
    lines = stderr_of([] { WexhollowTTS("en", tts_with({{"voice", "kavrel"}})); });
    // Without log_profiling, construction writes nothing at all to stderr.
    EXPECT_EQ(lines, "");
}

TEST(WexhollowTts, PhonemeDispatch) {
    StandIns engines;
    {
        // The inner scope ends the kokoro synthesizer before the kavrel one is built. Kokoro takes
        // phonemes directly, recorded as "ipa:" plus the string, with one sample per character.
        WexhollowTTS kokoro("en_us", tts_with({}));
        EXPECT_EQ(kokoro.synthesize_phonemes("abc").size(), 3u);
        EXPECT_EQ(engines.script.calls.back(), "ipa:abc");
    }
    WexhollowTTS kavrel("en_us", tts_with({{"voice", "kavrel"}}));
    EXPECT_EQ(wexhollow_failure_of([&] { kavrel.synthesize_phonemes("abc"); }),
              "WexhollowTTS: the Kavrel engine reads text, not phonemes");
    EXPECT_EQ(wexhollow_failure_of([&] { kavrel.synthesize_phonemes_with_options("abc", {{"speed", "2"}}); }),
              "WexhollowTTS: the Kavrel engine reads text, not phonemes");
    // With an invalid speed, Kavrel's own speed message appears instead of the phoneme refusal, so
    // the override is checked before that refusal is reached.
    EXPECT_EQ(wexhollow_failure_of([&] { kavrel.synthesize_phonemes_with_options("abc", {{"speed", "-1"}}); }),
              "KavrelTTS: speed must be a positive finite number");
    // Text still works after the failed calls and runs at speed 1.0.
    EXPECT_EQ(kavrel.synthesize("ok").size(), 2u);
    EXPECT_EQ(engines.script.seen.back().speed, 1.0);
}

TEST(WexhollowTts, OverridesHoldForOneCall) {
    StandIns engines;
    // The constructed speed 1.25 is the value every check below expects back after each call,
    // whether that call succeeded or failed.
    WexhollowTTS tts("en_us", tts_with({{"speed", "1.25"}}));
    const std::vector<float> samples =
        tts.synthesize_with_options("abcd", {{"Output-Volume", " 0.5\t"}, {"speed", "3"}, {"SPEED", "2"}});
    ASSERT_EQ(samples.size(), 4u);
    // 2 × 0.5 = 1.0; had speed 3 won, the first sample would be 1.5.
    EXPECT_FLOAT_EQ(samples[0], 1.0f);  // speed 2 times volume 0.5
    tts.synthesize("x");
    const Settings after = engines.script.seen.back();
    EXPECT_EQ(after.speed, 1.25);
    EXPECT_EQ(after.output_volume, 1.0f);

    // When both keys are given, the engine sees piper_normalize_audio's false, even on the kokoro
    // engine.
    tts.synthesize_with_options("x", {{"normalize_audio", "TRUE"}, {"piper_normalize_audio", "false"}});
    EXPECT_FALSE(engines.script.seen.back().normalize_audio);
    // "TRUE", "false" and "0" parse as booleans elsewhere in this file, but "yes" does not.
    EXPECT_EQ(wexhollow_failure_of([&] { tts.synthesize_with_options("x", {{"normalize_audio", "yes"}}); }),
              "Invalid boolean string: 'yes'");
    EXPECT_EQ(wexhollow_failure_of([&] { tts.synthesize_with_options("x", {{"output_volume", "nan"}}); }),
              "WexhollowTTS: output_volume must be a finite number (got 'nan')");
    EXPECT_EQ(wexhollow_failure_of([&] { tts.synthesize_with_options("x", {{"speed", "fast"}}); }),
              "Invalid float string: 'fast': invalid stof argument");
    // Every bad speed is refused before the engine runs, so the recorded call count stays the
    // same.
    for (const char* bad : {"0", "-1", "inf", "nan"}) {
        const size_t calls = engines.script.calls.size();
        EXPECT_EQ(wexhollow_failure_of([&] { tts.synthesize_with_options("x", {{"speed", bad}}); }),
                  "WexhollowTTS: speed must be a positive finite number")
            << bad;
        EXPECT_EQ(engines.script.calls.size(), calls) << bad;  // nothing synthesized
    }
    // Text "FAIL" makes the engine throw after the overrides were applied. The checks that follow
    // show speed, volume and normalize_audio back at their constructed values.
    EXPECT_EQ(wexhollow_failure_of([&] { tts.synthesize_with_options("FAIL", {{"speed", "2"}, {"output_volume", "0.1"}}); }),
              "stand-in failure");
    tts.synthesize("x");
    EXPECT_EQ(engines.script.seen.back().speed, 1.25);
    EXPECT_EQ(engines.script.seen.back().output_volume, 1.0f);
    EXPECT_TRUE(engines.script.seen.back().normalize_audio);
}

// On Kavrel, speed is passed to the engine as 1.0 at all times. A speed override shows up as a
// duration_delta change, and a call without speed leaves the constructed 0.3 in place.
TEST(WexhollowTts, KavrelOverridesKeepItsDurationDelta) {
    StandIns engines;
    WexhollowTTS tts("en_us", tts_with({{"voice", "kavrel_x"}, {"duration_delta", "0.3"}}));
    tts.synthesize_with_options("x", {{"output_volume", "0.5"}});
    EXPECT_EQ(engines.script.seen.back().speed, 1.0);
    EXPECT_FLOAT_EQ(engines.script.seen.back().duration_delta, 0.3f);  // untouched without a speed
    EXPECT_EQ(engines.script.seen.back().output_volume, 0.5f);
    tts.synthesize_with_options("x", {{"speed", "2.0"}});
    // Speed 2.0 is seen as duration_delta -1.25, replacing 0.3 for this call only; the plain call
    // after it sees 0.3 again.
    EXPECT_FLOAT_EQ(engines.script.seen.back().duration_delta, -1.25f);
    tts.synthesize("x");
    EXPECT_EQ(engines.script.seen.back().speed, 1.0);
    EXPECT_FLOAT_EQ(engines.script.seen.back().duration_delta, 0.3f);
    EXPECT_EQ(engines.script.seen.back().output_volume, 1.0f);
}

TEST(WexhollowTts, ZipVoiceOverridesWithoutASpeedStillSetIt) {
    StandIns engines;
    WexhollowTTS tts("en_us", tts_with({{"voice", "zipvoice"}, {"speed", "0.75"}}));
    // On ZipVoice, an override call without a speed still passes the constructed 0.75 to the
    // engine, and "0" reads as false.
    tts.synthesize_with_options("x", {{"normalize_audio", "0"}});
    EXPECT_EQ(engines.script.seen.back().speed, 0.75);
    EXPECT_FALSE(engines.script.seen.back().normalize_audio);
    tts.synthesize("x");
    EXPECT_TRUE(engines.script.seen.back().normalize_audio);
}

TEST(WexhollowTts, OptionsWithoutOverridesArePlainSynthesis) {
    StandIns engines;
    WexhollowTTS tts("en_us", tts_with({}));
    // An options list holding only lang behaves like plain synthesis, and the streaming refusal
    // below applies to it as well.
    EXPECT_EQ(tts.synthesize_with_options("ab", {{"lang", "fr"}}).size(), 2u);
    // push_text opens a stream, and direct synthesis without an override is refused while it is
    // open.
    tts.push_text("Hello");
    const std::string refusal =
        "WexhollowTTS: a streaming generation is in progress. Finish it, or call cancel_stream(), before "
        "synthesizing directly.";
    EXPECT_EQ(wexhollow_failure_of([&] { tts.synthesize("x"); }), refusal);
    EXPECT_EQ(wexhollow_failure_of([&] { tts.synthesize_phonemes("x"); }), refusal);
    EXPECT_EQ(wexhollow_failure_of([&] { tts.synthesize_with_options("x", {{"lang", "fr"}}); }), refusal);
    // With an override the call runs between chunks and leaves the stream alone.
    EXPECT_EQ(tts.synthesize_with_options("abc", {{"speed", "1.5"}}).size(), 3u);
    EXPECT_EQ(tts.synthesize_phonemes_with_options("ab", {{"speed", "1.5"}}).size(), 2u);
    EXPECT_TRUE(tts.is_streaming());
    tts.end_input();
    SpeechChunk chunk;
    // After end_input, next_chunk returns 0 with the pushed "Hello", so the override calls left
    // the stream's text intact.
    ASSERT_EQ(tts.next_chunk(chunk), 0);
    EXPECT_EQ(chunk.text, "Hello");
}

TEST(WexhollowTts, SplitUtterancesUsesTheLanguage) {
    StandIns engines;
    // For German, "Nr." followed by a number does not end a sentence, so the only split comes
    // after "hier.".
    EXPECT_EQ(WexhollowTTS("de", tts_with({})).split_utterances("Siehe Nr. 5 hier. Dann"),
              (std::vector<std::string>{"Siehe Nr. 5 hier.", "Dann"}));
}

}  // namespace
}  // namespace wexhollow_tts
