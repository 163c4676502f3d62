// Hindi, Vietnamese and Arabic text to IPA beside espeak-ng, one thread, in
// one run:
// - speed: Hindi on the words of hunspell-hi's hi_IN.dic, Vietnamese on 20,000
//   syllables drawn in turn from hunspell-vi's vi_VN.dic, Arabic on 20,000
//   FreeDict headwords through the fixture diacritizer (a stand-in model with
//   scripted labels: its speed is the pipeline's, not a real model's), in
//   lines of 12 words, converted line by line through the front, and the same
//   lines through one espeak-ng run over a file of them;
// - agreement, each word alone: every 50th Hindi word by the letter rules,
//   every 50th Vietnamese syllable by the syllable rules (the Vietnamese
//   lexicon is the rules' own output, so nothing is held out) and every 50th
//   Arabic headword (not meaningful: the vowels come from the stand-in),
//   against espeak-ng after a simple normalisation.
//
//   bench_g2p_arabic_hindi_vietnamese
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/g2p_agreement.hpp"
#include "common/stopwatch.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/g2p/wexhollow_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/vietnamese_syllables.hpp"
#include "support/build_folders.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using wexhollow::bench::seconds_since;
using wexhollow_tts::WexhollowG2P;
using wexhollow_tts::WexhollowG2POptions;

// The words of a hunspell .dic: its first line is the count, flags after "/".
std::vector<std::string> read_dic(const char* path, bool lower_case_only) {
    std::vector<std::string> words;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::string word = wexhollow_tts::trim_ascii_whitespace(line.substr(0, line.find('/')));
        if (word.empty()) continue;
        if (lower_case_only && wexhollow_tts::vietnamese_lowercase(word) != word) continue;
        words.push_back(std::move(word));
    }
    return words;
}

// No U+02C0 either, beside the tone marks.
std::u32string normalise(const std::string& ipa) { return wexhollow::bench::normalise_toneless_ipa(ipa, U"\u02C0"); }

// The headwords of a dictd index that hold an Arabic letter.
std::vector<std::string> read_arabic_headwords(const char* path) {
    std::vector<std::string> words;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const std::string word = line.substr(0, line.find('\t'));
        for (const char32_t cp : wexhollow_tts::utf8_to_u32(word)) {
            if (cp >= 0x0621 && cp <= 0x064A) {
                words.push_back(word);
                break;
            }
        }
    }
    return words;
}

WexhollowG2POptions root_options() {
    WexhollowG2POptions options;
    options.g2p_root = build_g2p_root();
    wexhollow::add_path_file(options.files, "ar_msa/arabertv02_tashkeel_fadel_onnx",
                             fs::path(build_fixtures_dir()) / "token-classifier/ar");
    return options;
}

struct Language {
    const char* name;
    const char* dialect;
    const char* voice;
    std::vector<std::string> words;
    size_t speed_words;                                // 0: each word once
    std::function<std::string(const std::string&)> rules;  // one word by the rules alone
    const char* caveat;                                // printed with the figures, or null
};

bool run(const Language& lang) {
    if (lang.words.empty()) {
        std::fprintf(stderr, "%s: no words\n", lang.name);
        return false;
    }
    std::printf("%s (%s, espeak-ng -v %s): %zu words in the list\n", lang.name, lang.dialect, lang.voice,
                lang.words.size());
    if (lang.caveat) std::printf("  (%s)\n", lang.caveat);
    const WexhollowG2POptions options = root_options();
    const auto load_start = Clock::now();
    const WexhollowG2P g2p(lang.dialect, options);
    const double load_s = seconds_since(load_start);

    const size_t total = lang.speed_words ? lang.speed_words : lang.words.size();
    const std::vector<std::string> lines = wexhollow::bench::twelve_word_lines(
        total, [&](size_t i) -> const std::string& { return lang.words[i % lang.words.size()]; });
    if (!wexhollow::bench::print_speed_beside_espeak(lang.name, g2p, load_s, lang.voice, lines, total)) return false;

    std::vector<std::string> sample, ours;
    for (size_t i = 0; i < lang.words.size(); i += 50) {
        sample.push_back(lang.words[i]);
        ours.push_back(lang.rules(lang.words[i]));
    }
    const std::vector<std::string> refs = wexhollow::bench::espeak_words(lang.voice, sample);
    if (refs.empty()) return false;
    wexhollow::bench::print_agreement("espeak-ng", ours, refs, normalise, "words (every 50th)");
    return true;
}

}  // namespace

int main() {
    // Hindi's and Arabic's lexicons are a comment line each, so their
    // converters are the letter rules (Arabic's after the diacritizer).
    const auto hindi_rules = std::make_shared<WexhollowG2P>("hi", root_options());
    const auto arabic_rules = std::make_shared<WexhollowG2P>("ar", root_options());
    std::vector<std::string> arabic = read_arabic_headwords(FREEDICT_ARA_INDEX);
    if (arabic.size() > 20000) arabic.resize(20000);
    const Language languages[] = {
        {"Hindi", "hi", "hi", read_dic(HUNSPELL_HI_DIC, false), 0,
         [hindi_rules](const std::string& word) { return hindi_rules->text_to_ipa(word); }, nullptr},
        {"Vietnamese", "vi", "vi", read_dic(HUNSPELL_VI_DIC, true), 20000,
         [](const std::string& word) { return wexhollow_tts::vietnamese_syllable_to_ipa(word); }, nullptr},
        {"Arabic", "ar-MSA", "ar", std::move(arabic), 0,
         [arabic_rules](const std::string& word) { return arabic_rules->text_to_ipa(word); },
         "run on a stand-in diacritizer with scripted labels; agreement not meaningful"},
    };
    bool ok = true;
    for (const Language& lang : languages) ok = run(lang) && ok;
    return ok ? 0 : 1;
}
