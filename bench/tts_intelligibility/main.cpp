// How well an outside recognizer understands the real voices: forty lines an
// NPC might say, spoken through the C interface by Kokoro (bm_george as en_gb,
// af_heart as en_us) and by the Piper voice en_US-joe-medium (en_us), and
// beside them the same model files run by onnxruntime's Python API on
// espeak-ng's phonemes, and espeak-ng's own voice. Every clip goes through one
// sox command to 16 kHz and through Debian's pocketsphinx; the word error rate
// leaves the names of the sample world out and counts the recognizer's two
// spellings of a word as one. Prints seven word error rates and, per voice,
// ours over the peer's.
//
//   bench_tts_intelligibility [--sentences N] [--runs N] [--keep DIR]
//
// --runs (3 by default) speaks every sentence that many times with the Piper
// voice, ours and the peer's, which draw noise on each run; Kokoro draws none
// (a sentence comes out sample for sample the same each time), so its voices
// speak each sentence once: more runs would only repeat the same clips and
// leave every rate as it is. --keep leaves the clips and a
// transcripts.tsv (voice, sentence, run, text heard, phonemes) in DIR.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ort-utils/physical_cores.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-utils/wav_file.hpp"
#include "support/build_folders.h"

namespace {

namespace fs = std::filesystem;

const char* const kSentences[] = {
    "Good evening, traveller. The road to Rattay is long.",
    "Good morning to you. Have you come far today?",
    "Welcome to our village. Mind the mud by the well.",
    "God be with you, friend. What brings you here?",
    "The tavern is just past the church, on the left.",
    "Follow the river north until you reach the mill.",
    "If you want bread, the baker opens at first light.",
    "Dorota washes clothes down by the water every morning.",
    "Ask Father Dominic if you need a place to sleep.",
    "Havel keeps the best ale in town, but he watches his barrels.",
    "Turn right at the old stone cross and keep walking.",
    "The bridge over the Sazava was mended last spring.",
    "Sir Hanush holds the castle, and his men guard the gate.",
    "Do not go into the forest after dark. There are bandits about.",
    "I have not seen my son for three days. Have you seen him?",
    "Can you carry this letter to Matej in the next village?",
    "I will pay you ten groschen when the work is done.",
    "For twenty years we kept bees behind the house.",
    "Keep your sword in its sheath while you are in the market.",
    "The guards at the gate will ask you for your name.",
    "Marketa sells herbs at the stall beside the fountain.",
    "Thank you kindly. I shall not forget this.",
    "Be careful on the hill road, the horses slip on the stones.",
    "The miller says the water is too high to work today.",
    "Bartos digs the graves behind the church, and he talks to nobody.",
    "Would you like a cup of wine before you go?",
    "My husband went hunting in the woods and never came back.",
    "Lady Katerina is waiting for you in the great hall.",
    "My brother burned at Skalitz, and I still dream of the fire.",
    "You look tired. Sit down and rest your feet for a while.",
    "The road south leads to the mines, about half a day on foot.",
    "Somebody has been stealing chickens from the yard at night.",
    "Henry, is that you? I thought you were dead.",
    "Go straight ahead past the chapel and you will find the smith.",
    "Betka can tell you where her husband has gone.",
    "The priest rings the bell at noon and again at sunset.",
    "We do not trust strangers here, so keep your hands where we can see them.",
    "I am only a poor farmer, and I have nothing to give you.",
    "Come with us. We could use another pair of hands at the harvest.",
    "Safe travels, and may the Lord keep you on your way.",
};

// Names of the sample world: the recognizer's dictionary lacks most of them,
// so none is counted, and each may be heard as up to kNameWords words.
const std::set<std::string> kWorldNames = {"rattay", "dorota",   "dominic", "havel",  "sazava",
                                           "hanush", "matej",    "groschen", "marketa", "bartos",
                                           "katerina", "skalitz", "henry",   "betka"};
constexpr size_t kNameWords = 3;

// Words the recognizer's dictionary holds in two spellings, as one.
const std::map<std::string, std::string> kSpellings = {{"traveller", "traveler"}, {"travellers", "travelers"}};

const char* const kModel = "/usr/share/pocketsphinx/model/en-us";

struct Voice {
    const char* label;
    const char* language;
    const char* voice;   // the C interface's voice option
    const char* peer;    // the peer script's engine
    const char* espeak;  // espeak-ng's voice for the peer's phonemes
    bool noisy;          // draws noise, so each sentence is spoken --runs times
};

const Voice kVoices[] = {
    {"kokoro bm_george (en_gb)", "en_gb", "bm_george", "kokoro", "en-gb", false},
    {"kokoro af_heart (en_us)", "en_us", "af_heart", "kokoro", "en-us", false},
    {"piper joe (en_us)", "en_us", "piper_en_US-joe-medium", "piper", "en-us", true},
};

// One clip: which row it counts in, which sentence and run it is.
struct Clip {
    std::string row;
    std::string prefix;  // of its file name, and of its phonemes
    size_t sentence = 0;
    int run = 0;
    fs::path wav;
    std::string heard;
};

std::string clip_name(const std::string& prefix, size_t sentence, int run) {
    return prefix + "-" + std::to_string(sentence) + "-" + std::to_string(run) + ".wav";
}

// Lower-case words of letters and inner apostrophes, each spelling mapped.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        while (!word.empty() && word.back() == '\'') word.pop_back();
        if (!word.empty()) {
            const auto spelled = kSpellings.find(word);
            words.push_back(spelled == kSpellings.end() ? word : spelled->second);
        }
        word.clear();
    };
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u) || (c == '\'' && !word.empty())) {
            word.push_back(static_cast<char>(std::tolower(u)));
        } else {
            flush();
        }
    }
    flush();
    return words;
}

bool is_name(const std::string& word) {
    if (kWorldNames.count(word)) return true;
    return word.size() > 2 && word.compare(word.size() - 2, 2, "'s") == 0 &&
           kWorldNames.count(word.substr(0, word.size() - 2));
}

// Substitutions, deletions and insertions between the text and what was heard,
// and the text's words that count; a name matches any zero to kNameWords heard
// words at no cost.
std::pair<size_t, size_t> word_errors(const std::string& text, const std::string& heard) {
    const std::vector<std::string> ref = words_of(text), hyp = words_of(heard);
    std::vector<size_t> previous(hyp.size() + 1), current(hyp.size() + 1);
    for (size_t j = 0; j <= hyp.size(); ++j) previous[j] = j;
    size_t counted = 0;
    for (const std::string& word : ref) {
        const bool name = is_name(word);
        counted += name ? 0 : 1;
        for (size_t j = 0; j <= hyp.size(); ++j) {
            if (name) {
                size_t best = previous[j];
                for (size_t k = 1; k <= std::min(j, kNameWords); ++k) best = std::min(best, previous[j - k]);
                current[j] = best;
            } else {
                current[j] = previous[j] + 1;
                if (j > 0) {
                    current[j] = std::min(current[j], current[j - 1] + 1);
                    current[j] = std::min(current[j], previous[j - 1] + (hyp[j - 1] == word ? 0 : 1));
                }
            }
        }
        std::swap(previous, current);
    }
    return {previous[hyp.size()], counted};
}

// Runs each command (its standard output into the paired file, when one is
// named) with at most `width` running at once; false when one could not start
// or failed.
bool run_all(const std::vector<std::pair<std::vector<std::string>, fs::path>>& jobs, size_t width) {
    size_t next = 0, running = 0;
    bool ok = true;
    while (next < jobs.size() || running > 0) {
        while (ok && running < width && next < jobs.size()) {
            const auto& [argv, out] = jobs[next++];
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            if (!out.empty())
                posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                                 0644);
            pid_t pid = 0;
            const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0) {
                ok = false;
                break;
            }
            ++running;
        }
        if (running == 0) break;
        int status = 0;
        if (wait(&status) < 0) return false;
        --running;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
    }
    return ok && next == jobs.size();
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string one_line(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n' || c == '\r' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Ours through the C interface: every sentence `runs` times as WAV files, and
// the phonemes of each (through the converter of the same language).
bool speak_ours(const Voice& voice, size_t sentences, int runs, const fs::path& folder, const std::string& prefix,
                std::vector<std::string>& phonemes) {
    const option_t options[] = {{"voice", voice.voice}, {"g2p_root", build_g2p_root()}};
    const int32_t handle = wexhollow_create_tts_synthesizer_from_files(voice.language, nullptr, 0, options, 2,
                                                                       WEXHOLLOW_INTERFACE_VERSION);
    if (handle < 0) {
        std::fprintf(stderr, "bench_tts_intelligibility: no synthesizer for %s (%s)\n", voice.label,
                     wexhollow_error_to_string(handle));
        return false;
    }
    bool ok = true;
    for (int run = 0; run < runs && ok; ++run) {
        for (size_t i = 0; i < sentences && ok; ++i) {
            float* samples = nullptr;
            uint64_t count = 0;
            int32_t rate = 0;
            const int32_t rc = wexhollow_text_to_speech(handle, kSentences[i], nullptr, 0, &samples, &count, &rate);
            const fs::path wav = folder / clip_name(prefix, i, run);
            ok = rc == 0 && wexhollow::save_wav_file(wav.c_str(), samples, count, rate);
            if (rc != 0)
                std::fprintf(stderr, "bench_tts_intelligibility: %s: %s\n", voice.label, wexhollow_error_to_string(rc));
            wexhollow_free_buffer(samples);
        }
    }
    wexhollow_free_tts_synthesizer(handle);
    const option_t g2p_options[] = {{"g2p_root", build_g2p_root()}};
    const int32_t g2p =
        wexhollow_create_grapheme_to_phonemizer_from_files(voice.language, nullptr, 0, g2p_options, 1,
                                                           WEXHOLLOW_INTERFACE_VERSION);
    for (size_t i = 0; i < sentences && g2p >= 0; ++i) {
        char* out = nullptr;
        uint64_t size = 0;
        const bool spoke = wexhollow_text_to_phonemes(g2p, kSentences[i], nullptr, 0, &out, &size) == 0;
        phonemes.push_back(spoke ? std::string(out, size) : std::string());
        wexhollow_free_buffer(out);
    }
    if (g2p >= 0) wexhollow_free_grapheme_to_phonemizer(g2p);
    return ok;
}

// The peer script's clips for one voice; its standard output holds the
// phonemes it spoke, one sentence a line.
bool speak_peer(const Voice& voice, int runs, const fs::path& folder, const std::string& prefix,
                std::vector<std::string>& phonemes) {
    const fs::path kokoro = fs::path(build_g2p_root()) / "kokoro";
    std::vector<std::string> argv = {WEXHOLLOW_PYTHON, std::string(build_source_dir()) + "/" PEER_SCRIPT, voice.peer};
    if (std::strcmp(voice.peer, "kokoro") == 0) {
        argv.insert(argv.end(), {(kokoro / "model.ort").string(),
                                 (kokoro / "voices" / (std::string(voice.voice) + ".kokorovoice")).string(),
                                 (kokoro / "config.json").string()});
    } else {
        const fs::path single = fs::path(build_fixtures_dir()) / "piper-joe" / "single";
        argv.insert(argv.end(),
                    {(single / "en_US-joe-medium.ort").string(), (single / "en_US-joe-medium.onnx.json").string()});
    }
    argv.insert(argv.end(), {voice.espeak, (folder / "sentences.txt").string(), std::to_string(runs), folder.string(),
                             prefix});
    const fs::path out = folder / (prefix + ".phonemes");
    if (!run_all({{argv, out}}, 1)) {
        std::fprintf(stderr, "bench_tts_intelligibility: the peer of %s failed\n", voice.label);
        return false;
    }
    std::istringstream lines(read_file(out));
    for (std::string line; std::getline(lines, line);) phonemes.push_back(line);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    size_t sentences = std::size(kSentences);
    int runs = 3;
    fs::path keep;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sentences" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            sentences = std::min<size_t>(sentences, static_cast<size_t>(std::atoi(argv[++i])));
        } else if (arg == "--runs" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            runs = std::min(10, std::atoi(argv[++i]));
        } else if (arg == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else {
            std::fprintf(stderr, "usage: bench_tts_intelligibility [--sentences N] [--runs N] [--keep DIR]\n");
            return 2;
        }
    }
    // A folder to keep must be new or empty: the bench never deletes what it did not make.
    std::error_code error;
    if (!keep.empty() && fs::exists(keep) && !fs::is_empty(keep, error)) {
        std::fprintf(stderr, "bench_tts_intelligibility: %s is not empty\n", keep.c_str());
        return 2;
    }
    const fs::path folder = keep.empty() ? fs::temp_directory_path() / "wexhollow-tts-intelligibility" : keep;
    if (keep.empty()) fs::remove_all(folder);
    fs::create_directories(folder);
    {
        std::ofstream list(folder / "sentences.txt");
        for (size_t i = 0; i < sentences; ++i) list << kSentences[i] << '\n';
    }

    // Every clip, in the order of the rows printed: each voice ours, then its peer, then espeak-ng.
    std::vector<Clip> clips;
    std::vector<std::string> rows;
    std::map<std::string, std::vector<std::string>> phonemes;
    for (size_t v = 0; v < std::size(kVoices); ++v) {
        const Voice& voice = kVoices[v];
        const std::string ours = "ours-" + std::to_string(v), peer = "peer-" + std::to_string(v);
        const int voice_runs = voice.noisy ? runs : 1;
        if (!speak_ours(voice, sentences, voice_runs, folder, ours, phonemes[ours])) return 1;
        if (!speak_peer(voice, voice_runs, folder, peer, phonemes[peer])) return 1;
        for (const std::string& prefix : {ours, peer}) {
            const std::string row = std::string(prefix == ours ? "ours, " : "peer, ") + voice.label;
            rows.push_back(row);
            for (int run = 0; run < voice_runs; ++run) {
                for (size_t i = 0; i < sentences; ++i)
                    clips.push_back({row, prefix, i, run, folder / clip_name(prefix, i, run), {}});
            }
        }
    }
    const std::string espeak_row = "espeak-ng's own voice (en-us)";
    rows.push_back(espeak_row);
    std::vector<std::pair<std::vector<std::string>, fs::path>> jobs;
    for (size_t i = 0; i < sentences; ++i) {
        const fs::path wav = folder / clip_name("espeak", i, 0);
        jobs.push_back({{"espeak-ng", "-v", "en-us", "-w", wav.string(), kSentences[i]}, {}});
        clips.push_back({espeak_row, "espeak", i, 0, wav, {}});
    }
    const auto cpus = wexhollow::process_cpu_affinity();
    const size_t width = cpus && !cpus->empty() ? cpus->size() : 1;
    if (!run_all(jobs, width)) {
        std::fprintf(stderr, "bench_tts_intelligibility: espeak-ng failed\n");
        return 1;
    }

    // One resampling for every clip: sox's rate effect to 16 kHz, mono, 16-bit, peak at -1 dB; no
    // dither (-D), which would add fresh noise to each run and move the rates from run to run.
    jobs.clear();
    for (const Clip& clip : clips) {
        fs::path out = clip.wav;
        out.replace_extension(".16k.wav");
        jobs.push_back(
            {{"sox", "-G", "-D", clip.wav.string(), "-r", "16000", "-c", "1", "-b", "16", out.string(), "norm", "-1"},
             {}});
    }
    if (!run_all(jobs, width)) {
        std::fprintf(stderr, "bench_tts_intelligibility: sox failed (is the sox package installed?)\n");
        return 1;
    }

    std::vector<fs::path> transcript_of(clips.size());
    jobs.clear();
    const std::string model = kModel;
    for (size_t c = 0; c < clips.size(); ++c) {
        fs::path wav = clips[c].wav;
        wav.replace_extension(".16k.wav");
        fs::path text = wav;
        text.replace_extension(".txt");
        transcript_of[c] = text;
        jobs.push_back({{"pocketsphinx_continuous", "-infile", wav.string(), "-hmm", model + "/en-us", "-lm",
                         model + "/en-us.lm.bin", "-dict", model + "/cmudict-en-us.dict", "-logfn", "/dev/null"},
                        text});
    }
    if (!run_all(jobs, width)) {
        std::fprintf(stderr,
                     "bench_tts_intelligibility: pocketsphinx_continuous failed (are the pocketsphinx and "
                     "pocketsphinx-en-us packages installed?)\n");
        return 1;
    }

    std::map<std::string, std::pair<size_t, size_t>> totals;  // row -> (errors, words)
    for (size_t c = 0; c < clips.size(); ++c) {
        Clip& clip = clips[c];
        clip.heard = one_line(read_file(transcript_of[c]));
        const auto [errors, words] = word_errors(kSentences[clip.sentence], clip.heard);
        totals[clip.row].first += errors;
        totals[clip.row].second += words;
    }
    if (!keep.empty()) {
        std::ofstream out(folder / "transcripts.tsv");
        for (const Clip& clip : clips) {
            const auto found = phonemes.find(clip.prefix);
            const std::string said =
                found != phonemes.end() && clip.sentence < found->second.size() ? found->second[clip.sentence] : "";
            out << clip.row << '\t' << clip.sentence << '\t' << clip.run << '\t' << clip.heard << '\t' << said
                << '\n';
        }
    }

    std::printf("sentences: %zu, runs: %d of the Piper voice, 1 of each Kokoro voice; clips heard: %zu\n",
                sentences, runs, clips.size());
    auto rate_of = [&](const std::string& row) {
        const auto& [errors, words] = totals[row];
        return words == 0 ? 0.0 : static_cast<double>(errors) / static_cast<double>(words);
    };
    for (const std::string& row : rows) {
        std::printf("word error rate, %-40s %6.1f %% (%zu errors in %zu words)\n", (row + ":").c_str(),
                    100.0 * rate_of(row), totals[row].first, totals[row].second);
    }
    for (const Voice& voice : kVoices) {
        const double ours = rate_of(std::string("ours, ") + voice.label);
        const double peer = rate_of(std::string("peer, ") + voice.label);
        if (peer > 0)
            std::printf("ratio, %-34s ours / peer %.2f\n", (std::string(voice.label) + ":").c_str(), ours / peer);
        else
            std::printf("ratio, %-34s peer made no error (ours %.1f %%)\n", (std::string(voice.label) + ":").c_str(),
                        100.0 * ours);
    }
    if (keep.empty()) fs::remove_all(folder);
    return 0;
}
