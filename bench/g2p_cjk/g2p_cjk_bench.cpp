// Mandarin, Japanese and Korean text to IPA beside espeak-ng, one thread, in
// one run:
// - speed: 20,000 words of each source in lines of 12 (written without spaces
//   for Mandarin and Japanese), converted line by line, and the same lines
//   through one espeak-ng run over a file of them; the tagged converters run
//   on the fixture taggers, which stand in for a real model;
// - agreement: every 50th word held out of the lexicon, each word alone,
//   against the dictionary's reading and espeak-ng's, after a simple
//   normalisation (NFC; no stress marks, dots, hyphens, spaces, tie bars,
//   tone letters or tone digits; espeak-ng's language marks dropped).
//
//   bench_g2p_cjk
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/g2p_agreement.hpp"
#include "common/stopwatch.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/chinese_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/japanese_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/korean_rule_g2p.hpp"
#include "support/build_folders.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using wexhollow::bench::seconds_since;
using Entry = wexhollow::bench::G2pEntry;
using namespace wexhollow_tts;

// Lines "word TAB ipa"; a word's first line only; comments skipped.
std::vector<Entry> read_lexicon(const fs::path& path, size_t min_chars) {
    // min_chars counts code points, not bytes: Mandarin passes 2, so a single Han character, three
    // bytes in UTF-8, is left out.
    std::vector<Entry> entries;
    std::set<std::string> seen;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        // A line without a tab has no reading and is skipped.
        if (tab == std::string::npos) continue;
        std::string word = line.substr(0, tab);
        // The length test comes first, so short words never enter seen; insert(...).second is
        // false for a repeat, so only a word's first reading is kept as its reference.
        if (utf8_to_u32(word).size() < min_chars || !seen.insert(word).second) continue;
        entries.push_back({std::move(word), line.substr(tab + 1)});
    }
    return entries;
}

// Without a ':' on the line, find returns npos and the whole line becomes the word. The reading is
// left empty, so these words serve only for speed and for agreement with espeak-ng.
std::vector<Entry> read_hanja_words() {
    std::vector<Entry> entries;
    std::set<std::string> seen;
    std::ifstream in(WEXHOLLOW_HANJA_TXT);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::string word = line.substr(0, line.find(':'));
        if (!word.empty() && seen.insert(word).second) entries.push_back({std::move(word), ""});
    }
    return entries;
}

std::u32string normalise(const std::string& ipa) { return wexhollow::bench::normalise_toneless_ipa(ipa); }

void print_agreement(const char* against, const std::vector<std::string>& ours, const std::vector<std::string>& refs) {
    wexhollow::bench::print_agreement(against, ours, refs, normalise);
}

// The result always holds 20,000 words, taken from entries in order and wrapping with i % size:
// with 8,000 entries, each word appears two or three times.
std::vector<std::string> lines_of(const std::vector<Entry>& entries, bool spaced) {
    return wexhollow::bench::twelve_word_lines(
        20000, [&](size_t i) -> const std::string& { return entries[i % entries.size()].word; }, spaced);
}

// Code points, not bytes, so the characters/s figures do not depend on UTF-8 length: a Han
// character counts once even though it takes three bytes.
size_t characters_of(const std::vector<std::string>& lines) {
    size_t n = 0;
    for (const std::string& line : lines) n += utf8_to_u32(line).size();
    return n;
}

// espeak-ng's lines for the words, trimmed, the empty ones left out.
std::vector<std::string> espeak_lines(const char* voice, const std::vector<std::string>& words) {
    std::vector<std::string> lines;
    for (const std::string& line : wexhollow::bench::espeak_lines(voice, words)) {
        std::string trimmed = trim_ascii_whitespace(line);
        // Blank lines are dropped so the result can be matched one-to-one with the words; japanese
        // and korean give a figure only when the counts match.
        if (!trimmed.empty()) lines.push_back(std::move(trimmed));
    }
    return lines;
}

// Speed of one converter beside espeak-ng on the same lines.
template <typename Convert>
void speed(const char* what, const char* voice, const std::vector<std::string>& lines, double load_s,
           Convert convert) {
    // The characters are counted before timing starts, so only the conversion itself falls inside
    // ours_s.
    const size_t chars = characters_of(lines);
    size_t bytes = 0;
    const double ours_s = wexhollow::bench::seconds_converting(lines, convert, bytes);
    const double peer_s = wexhollow::bench::espeak_seconds(voice, lines);
    const double ours_rate = static_cast<double>(chars) / ours_s, peer_rate = static_cast<double>(chars) / peer_s;
    std::printf("  %s: load %.3f s; %zu lines, %zu characters, %.3f s, %.0f characters/s (%zu bytes of IPA)\n", what,
                load_s, lines.size(), chars, ours_s, ours_rate, bytes);
    // A negative time means espeak-ng failed; our own figures have already been printed either
    // way.
    if (peer_s < 0) {
        std::printf("  espeak-ng -v %s failed\n", voice);
        return;
    }
    // The ratio is ours over espeak-ng's characters per second, so 2.0 means ours converted twice
    // as fast.
    std::printf("  espeak-ng -v %s: %.3f s, %.0f characters/s; ratio %.1fx (goal: 10x or better)\n", voice, peer_s,
                peer_rate, ours_rate / peer_rate);
}

void mandarin() {
    const fs::path dict = fs::path(build_g2p_root()) / "zh_hans/dict.tsv";
    const std::vector<Entry> words = read_lexicon(dict, 2);
    std::printf("Mandarin (espeak-ng -v cmn), %zu words of two or more characters\n", words.size());
    const std::vector<std::string> lines = lines_of(words, false);
    // Each load time runs from just before its constructor; start is reset before the second
    // converter so the first load is not counted again.
    auto start = Clock::now();
    ChineseRuleG2p rules(dict);
    speed("ChineseRuleG2p", "cmn", lines, seconds_since(start), [&](const std::string& l) { return rules.text_to_ipa(l, nullptr); });
    start = Clock::now();
    ChineseOnnxRuleG2p tagged(fs::path(build_fixtures_dir()) / "token-classifier/zh", dict, false);
    speed("ChineseOnnxRuleG2p on the stand-in fixture tagger", "cmn", lines, seconds_since(start),
          [&](const std::string& l) { return tagged.text_to_ipa(l, nullptr); });

    // Held out: every 50th word, read character by character.
    std::ifstream in(dict);
    // The whole dictionary text is read so that the held-out words can be filtered out of it.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> held;
    std::vector<Entry> held_entries;
    // i steps by 50 from 0: with 1,000 words, 20 are held out (0, 50, ..., 950).
    for (size_t i = 0; i < words.size(); i += 50) {
        held.insert(words[i].word);
        held_entries.push_back(words[i]);
    }
    std::string kept;
    std::istringstream lines_in(text);
    std::string line;
    while (std::getline(lines_in, line))
        if (!held.count(line.substr(0, line.find('\t')))) kept += line + "\n";
    ChineseRuleG2p without(std::move(kept));
    std::vector<std::string> ours, refs;
    for (const Entry& e : held_entries) {
        // The reference is the word's first reading in the full dictionary, the one read_lexicon
        // kept.
        ours.push_back(without.text_to_ipa(e.word, nullptr));
        refs.push_back(e.ipa);
    }
    print_agreement("the dictionary's reading", ours, refs);
    std::printf("  (no agreement with espeak-ng 1.51 -v cmn: it spells Han characters as pinyin read in English)\n");
}

void japanese() {
    const fs::path dict = fs::path(build_g2p_root()) / "ja/dict.tsv";
    const fs::path bundle = fs::path(build_fixtures_dir()) / "token-classifier/ja";
    // A minimum of 1 keeps every non-empty surface.
    const std::vector<Entry> words = read_lexicon(dict, 1);
    std::printf("Japanese (espeak-ng -v ja), %zu IPADIC surfaces\n", words.size());
    const std::vector<std::string> lines = lines_of(words, false);
    auto start = Clock::now();
    JapaneseRuleG2p g2p(bundle, dict, false);
    speed("JapaneseRuleG2p on the stand-in fixture tagger", "ja", lines, seconds_since(start),
          [&](const std::string& l) { return g2p.text_to_ipa(l, nullptr); });

    std::vector<Entry> held_entries;
    for (size_t i = 0; i < words.size(); i += 50) held_entries.push_back(words[i]);
    // The held-out converter is built from the lexicon minus the held entries, and token_to_ipa
    // then converts each held word as a single token.
    const JapaneseOnnxG2p without(bundle, wexhollow::bench::lexicon_without(words, held_entries), false);
    std::vector<std::string> ours, refs, surfaces;
    for (const Entry& e : held_entries) {
        ours.push_back(without.token_to_ipa(e.word));
        refs.push_back(e.ipa);
        surfaces.push_back(e.word);
    }
    print_agreement("the IPADIC pronunciation", ours, refs);
    const std::vector<std::string> peer = espeak_lines("ja", surfaces);
    if (peer.size() == surfaces.size()) print_agreement("espeak-ng", ours, peer);
    else std::printf("  espeak-ng gave %zu lines for %zu words: no agreement figure\n", peer.size(), surfaces.size());
}

void korean() {
    const std::vector<Entry> words = read_hanja_words();
    std::printf("Korean (espeak-ng -v ko), %zu Hangul words of hanja.txt\n", words.size());
    // The early return keeps lines_of from taking i % entries.size() with no entries.
    if (words.empty()) return;
    const std::vector<std::string> lines = lines_of(words, true);
    auto start = Clock::now();
    // This one converter is both timed and used for agreement; nothing is held out for Korean,
    // since the hanja words carry no reading to compare against.
    KoreanRuleG2p g2p(fs::path(build_g2p_root()) / "ko/dict.tsv", KoreanRuleG2pOptions{"", true, false});
    speed("KoreanRuleG2p (per-token lines off)", "ko", lines, seconds_since(start),
          [&](const std::string& l) { return g2p.text_to_ipa(l, nullptr); });
    std::vector<std::string> ours, surfaces;
    for (size_t i = 0; i < words.size(); i += 50) {
        ours.push_back(g2p.text_to_ipa(words[i].word, nullptr));
        surfaces.push_back(words[i].word);
    }
    const std::vector<std::string> peer = espeak_lines("ko", surfaces);
    if (peer.size() == surfaces.size()) print_agreement("espeak-ng", ours, peer);
    else std::printf("  espeak-ng gave %zu lines for %zu words: no agreement figure\n", peer.size(), surfaces.size());
}

}  // namespace

int main() {
    mandarin();
    japanese();
    korean();
    // Always returns 0: a failure of espeak-ng only changes what is printed.
    return 0;
}
