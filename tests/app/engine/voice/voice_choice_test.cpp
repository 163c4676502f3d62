// A soul's Kavrel voice and its voice actor's code.
#include <gtest/gtest.h>

#include <vector>

#include "engine/voice/clones.hpp"
#include "engine/voice/voice_choice.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"

namespace wexhollow {
namespace {

// Capitalized gender or age values do not match their lower-case forms and pick differently, while
// an empty age or seed still picks a voice.
TEST(VoiceChoice, PickKavrelVoice) {
    struct Case {
        const char* gender;
        const char* age;
        const char* seed;
        const char* voice;
    };
    // "abc" hashes to 440920331: index 3 of four, 440920331 % 5 = 1, % 6 = 5, % 2 = 1, % 3 = 2.
    for (const Case& c : std::vector<Case>{{"male", "adult", "abc", "fennick"},
                                           {"male", "old", "abc", "kestin"},
                                           {"male", "Adult", "abc", "kestin"},
                                           {"Female", "young", "abc", "benlow"},
                                           {"female", "young", "abc", "tamsey"},
                                           {"female", "", "abc", "tamsey"},
                                           {"female", "elderly", "abc", "kessa"},
                                           {"female", "adult", "", "kessa"},
                                           {"", "elderly", "", "benlow"}})
        EXPECT_EQ(pick_kavrel_voice(c.gender, c.age, c.seed), c.voice) << c.gender << " " << c.age << " " << c.seed;
    // The same inputs give the same voice on each call.
    EXPECT_EQ(pick_kavrel_voice("male", "adult", "sw_havel"), pick_kavrel_voice("male", "adult", "sw_havel"));
}

TEST(VoiceChoice, VoiceCodes) {
    // 108 and 0 have no code and give the empty string.
    EXPECT_EQ(voice_code_for_number(200), "M29");
    EXPECT_EQ(voice_code_for_number(219), "F48");
    EXPECT_EQ(voice_code_for_number(261), "F50");
    EXPECT_EQ(voice_code_for_number(108), "");  // one of the game's own codes, not known here
    EXPECT_EQ(voice_code_for_number(0), "");
}


// Alone, henry gives orwick unless a henry voice is passed, and capitalized Henry is not matched.
// male ignores the npc voice and gives benlow, female gives kessa, and npc takes its voice when
// one is given, else benlow.
TEST(VoiceChoice, VoiceForActorAndTheSexDefaults) {
    struct Case {
        const char* actor;
        const char* npc;
        const char* henry;
        const char* voice;
    } cases[] = {{"henry", "", "", "orwick"},      {"henry", "x", "hv", "hv"},     {"Henry", "", "hv", "benlow"},
                 {"male", "kessa", "", "benlow"},  {"female", "x", "", "kessa"},   {"npc", "", "", "benlow"},
                 {"npc", "quilla", "", "quilla"}};
    for (const auto& c : cases) EXPECT_EQ(voice_for_actor(c.actor, c.npc, c.henry), c.voice) << c.actor;
    EXPECT_EQ(default_voice_for_sex(""), "benlow");
    // Capitalized Female is not matched either, so it gets the same default as the empty string.
    EXPECT_EQ(default_voice_for_sex("Female"), "benlow");
    EXPECT_EQ(fnv1a32("a"), 0xE40C292Cu);
    // Empty input mixes in no byte, so the result is the hash's starting value.
    EXPECT_EQ(fnv1a32(""), 0x811C9DC5u);
}

TEST(VoiceChoice, KokoroVoiceName) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{" \tkokoro_af_bella \t", "af_bella"}, {"kokoro_", ""}, {"kokoro", "kokoro"}, {"  ", ""},
                 {"bm_p286", "bm_p286"}};
    // Whitespace is trimmed and a kokoro_ prefix removed. kokoro without the underscore is kept
    // whole, and whitespace alone gives empty.
    for (const auto& c : cases) EXPECT_EQ(kokoro_voice_name(c.in), c.out) << c.in;
}

TEST(VoiceChoice, ImportedVoicesFromTheListThenTheVoiceFiles) {
    test::TempDir dir;
    // The list skips the comment and blank lines, splits id from description at the tab, strips
    // kokoro_, and drops lines whose id ends up empty.
    test::write_file(dir / "voices.txt", "# imported\n\nx\tA voice\nkokoro_y\n\tno id\nkokoro_\n");
    test::write_file(dir / "x.kokorovoice", "");
    test::write_file(dir / "z.kokorovoice", "");
    test::write_file(dir / "w.kokorovoice.bak", "");
    // x is both listed and a file yet appears once, z is added from its file after the list, and
    // the .bak file is not read as a voice file.
    auto voices = list_imported_voices(dir.path());
    ASSERT_EQ(voices.size(), 3u);
    EXPECT_EQ(voices[0].id, "x");
    EXPECT_EQ(voices[0].description, "A voice");
    EXPECT_EQ(voices[1].id, "y");
    EXPECT_EQ(voices[1].description, "");
    EXPECT_EQ(voices[2].id, "z");
    // A missing folder gives an empty list.
    EXPECT_TRUE(list_imported_voices(dir / "missing").empty());
}

TEST(VoiceChoice, TtsRootIsTheFirstCandidateWithTheAssets) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    auto assets = [](const fs::path& root, bool en_gb) {
        fs::create_directories(root / "kokoro");
        test::write_file(root / "kokoro" / "prosody.model.ort", "");
        if (en_gb) fs::create_directories(root / "en_gb");
        return root;
    };
    test::ScopedEnv root_env("WEXHOLLOW_TTS_ROOT", nullptr);
    test::ScopedEnv home("HOME", (dir / "home").c_str());
    test::ScopedEnv local("LOCALAPPDATA", nullptr);
    fs::path here = fs::current_path();
    fs::create_directories(dir / "work" / "a" / "b");
    fs::current_path(dir / "work" / "a" / "b");
    // With nothing found anywhere, the result is an empty path.
    EXPECT_EQ(tts_root(""), fs::path());
    fs::path beside = assets(dir / "work" / "wexhollow" / "core" / "wexhollow-tts" / "data", true);
    // Found by looking up from the working directory, two levels above it.
    EXPECT_EQ(tts_root(""), beside);
    fs::path cached = assets(dir / "home" / ".cache" / "wexhollow_voice" / WEXHOLLOW_DOWNLOAD_HOST / "tts", true);
    // The home cache wins over the folder beside the working directory.
    EXPECT_EQ(tts_root(""), cached);
    fs::path named = assets(dir / "named", true);
    {
        test::ScopedEnv env("WEXHOLLOW_TTS_ROOT", named.c_str());
        // The variable wins over both.
        EXPECT_EQ(tts_root(""), named);
        fs::path half = assets(dir / "half", false);
        // half lacks en_gb, so it is not a full asset set, and the variable's root is used
        // instead.
        EXPECT_EQ(tts_root(half), named);
        EXPECT_FALSE(has_kokoro_assets(half));
        // A path with ".." in it still compares equal to named.
        EXPECT_EQ(tts_root(dir / "work" / ".." / "named"), named);
    }
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(here);
}

}  // namespace
}  // namespace wexhollow
