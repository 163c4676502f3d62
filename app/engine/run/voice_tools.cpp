/*
 * Implements four command-line tool modes over the voice. run_voices lists imported voices.
 * run_speak says one line or renders it to a WAV file. run_render and run_bake_phrases read
 * tab-separated job files, skipping blank and "#" lines through job_line. Each returns 0 on
 * success and 1 after a message on stderr, while a malformed job line throws.
 */
#include "engine/run/voice_tools.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "engine/run/open_voice.hpp"
#include "engine/voice/phrase_cache.hpp"
#include "engine/voice/sound_effect.hpp"
#include "engine/voice/voice_choice.hpp"

namespace wexhollow {

namespace {

// Streaming a std::filesystem::path quotes it, so a path with spaces shows its bounds in messages.
std::string quoted_path(const std::filesystem::path& p) {
    std::ostringstream s;
    s << p;
    return s.str();
}

// The lines of a batch file that hold a job: no empty lines (after one
// trailing CR is dropped) and no "#" lines.
bool job_line(std::string& line) {
    // Only one trailing CR is removed, which covers CR LF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return !line.empty() && line[0] != '#';
}

// One digit after the point, for example 3.14159 becomes "3.1".
std::string one_decimal(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

}  // namespace

void render_to_wav(Speaker& speaker, const std::string& words, const std::filesystem::path& wav,
                   const std::string& actor) {
    KavrelEngine::Audio audio = speaker.render(words, actor);
    write_wav(wav, audio.samples, audio.sample_rate);
}

int run_voices(const Args& args) {
    std::vector<ImportedVoice> voices = list_imported_voices(args.voices_dir);
    if (voices.empty()) {
        std::cerr << ("wexhollow_app: no imported voices in " + quoted_path(args.voices_dir) + "\n");
        return 1;
    }
    std::string out;
    // One line per voice: the id, then a tab and the description when there is one.
    for (const auto& v : voices) out += v.id + (v.description.empty() ? "" : "\t" + v.description) + "\n";
    std::cout << out;
    std::cout.flush();
    return 0;
}

int run_speak(const Args& args) {
    if (args.no_voice) {
        std::cerr << "wexhollow_app: --speak needs the voice; leave off --no-voice\n";
        return 1;
    }
    std::unique_ptr<Speaker> speaker = open_voice(args);
    if (!speaker) return 1;
    // With --out the line is rendered to the WAV file and its path printed, and nothing is played.
    if (!args.out.empty()) {
        render_to_wav(*speaker, args.speak, args.out, args.actor);
        std::cout << (args.out.string() + "\n");
        std::cout.flush();
        return 0;
    }
    speaker->say(args.speak, args.actor);
    // Waiting until the speaker is idle lets the spoken count include this line before it is
    // checked.
    speaker->wait_idle();
    // A preview that nobody heard is no success.
    if (speaker->spoken_line_count() == 0) {
        speaker.reset();
        std::cerr << "wexhollow_app: the line was not spoken\n";
        return 1;
    }
    return 0;
}

int run_render(const Args& args) {
    std::ifstream in(args.render);
    if (!in) {
        std::cerr << ("wexhollow_app: cannot read " + quoted_path(args.render) + "\n");
        return 1;
    }
    // The asset root is checked once, before any job line opens a voice.
    std::filesystem::path root = tts_root(args.tts_root);
    if (root.empty()) {
        std::cerr << "voice: no Wexhollow Voice assets found. Pass --tts-root, or set\n"
                     "  WEXHOLLOW_TTS_ROOT to the directory that holds kokoro/ and en_gb/.\n";
        return 1;
    }
    std::unique_ptr<Speaker> speaker;
    std::string current_voice;
    uint64_t rendered = 0;
    for (std::string line; std::getline(in, line);) {
        if (!job_line(line)) continue;
        size_t first = line.find('\t');
        // The second tab is searched for only after a first one; with no first tab, both stay npos
        // and the line is rejected.
        size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        // For "v\ta.wav\tHello", first is 1 and second is 7, giving voice "v", wav "a.wav" and
        // words "Hello". The text must not be empty, but the voice and path may be.
        if (second == std::string::npos || second + 1 >= line.size())
            throw std::runtime_error("--render lines are voice, tab, wav path, tab, text");
        std::string voice = line.substr(0, first);
        std::filesystem::path wav = line.substr(first + 1, second - first - 1);
        std::string words = line.substr(second + 1);
        // A speaker is opened for the first line and again whenever the voice changes; an empty
        // voice reopens it on every line. The old speaker is released before the new one opens.
        if (!speaker || voice != current_voice || voice.empty()) {
            speaker.reset();
            speaker = open_voice_by_id(voice, args.voices_dir, root);
            current_voice = voice;
            std::cerr << ("voice: " + speaker->voice_name() + "\n");
        }
        // Each line in the voice it names: the speaker's own.
        render_to_wav(*speaker, words, wav, speaker->voice_name());
        std::cout << (wav.string() + "\n");
        std::cout.flush();
        ++rendered;
    }
    // A file holding only blank or "#" lines is a failure.
    if (rendered > 0) return 0;
    std::cerr << ("wexhollow_app: no lines in " + quoted_path(args.render) + "\n");
    return 1;
}

int run_bake_phrases(const Args& args) {
    if (args.no_voice) {
        std::cerr << "wexhollow_app: --bake-phrases needs the voice; leave off --no-voice\n";
        return 1;
    }
    std::unique_ptr<Speaker> speaker = open_voice(args);
    if (!speaker) return 1;
    const std::filesystem::path folder = phrase_dir(args, true);
    PhraseCache cache(folder);
    std::ifstream in(args.bake_phrases);
    if (!in) {
        std::cerr << ("wexhollow_app: cannot read " + quoted_path(args.bake_phrases) + "\n");
        return 1;
    }
    uint64_t baked = 0, failed = 0;
    double ratios = 0;
    for (std::string line; std::getline(in, line);) {
        if (!job_line(line)) continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos || tab + 1 >= line.size())
            throw std::runtime_error("--bake-phrases lines are actor, tab, text");
        std::string actor = line.substr(0, tab), words = line.substr(tab + 1);
        try {
            // The echo shows at most the first 72 bytes of the text, followed by "...".
            std::string shown = words.size() > 72 ? words.substr(0, 72) + "..." : words;
            std::cout << ("baking: " + actor + "  " + shown + "\n");
            std::cout.flush();
            KavrelEngine::Audio audio = speaker->render(words, actor);
            StoredPhrase stored =
                cache.store(actor, words, audio.samples.data(), audio.samples.size(), audio.sample_rate);
            // Length in seconds is samples over rate, so 48000 samples at 24000 Hz is 2.0 s. A
            // zero rate gives 0 instead of dividing by zero.
            double seconds = audio.sample_rate > 0 ? static_cast<double>(audio.samples.size()) / audio.sample_rate : 0;
            double ratio = compression_ratio(stored.bytes, audio.samples.size(), audio.sample_rate);
            std::cout << ("  " + one_decimal(seconds) + "s, " + std::to_string(stored.bytes) + " bytes, " +
                          one_decimal(ratio) + "x versus 16 kHz PCM\n");
            std::cout.flush();
            ++baked;
            ratios += ratio;
        } catch (const std::exception& e) {
            std::cerr << (std::string("voice: ") + e.what() + "\n");
            ++failed;
        }
    }
    // Exits with 1 when nothing was baked, even if lines failed rather than being absent.
    if (baked == 0) {
        std::cerr << ("wexhollow_app: no lines baked from " + quoted_path(args.bake_phrases) + "\n");
        return 1;
    }
    std::cout << ("cached " + std::to_string(baked) + " lines in " + folder.string() + ", mean " +
                  one_decimal(ratios / static_cast<double>(baked)) + "x versus 16 kHz PCM\n");
    std::cout.flush();
    // Any failed line makes the exit code 1, although the lines that did bake stay in the cache.
    return failed > 0 ? 1 : 0;
}

}  // namespace wexhollow
