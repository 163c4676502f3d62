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
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/command_output.hpp"
#include "common/g2p_agreement.hpp"
#include "common/stopwatch.hpp"
#include "wexhollow-tts/src/lang-specific/chinese_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/japanese_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/korean_rule_g2p.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using wexhollow::bench::command_output;
using wexhollow::bench::seconds_since;
using namespace wexhollow_tts;

struct Entry {
    std::string word, ipa;
};

// Lines "word TAB ipa"; a word's first line only; comments skipped.
std::vector<Entry> read_lexicon(const fs::path& path, size_t min_chars) {
    std::vector<Entry> entries;
    std::set<std::string> seen;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string word = line.substr(0, tab);
        if (utf8_to_u32(word).size() < min_chars || !seen.insert(word).second) continue;
        entries.push_back({std::move(word), line.substr(tab + 1)});
    }
    return entries;
}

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

std::string temp_file(const std::vector<std::string>& lines) {
    std::string path = (fs::temp_directory_path() / "wexhollow-g2p-cjk-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0) return {};
    close(fd);
    std::ofstream out(path);
    for (const std::string& line : lines) out << line << '\n';
    return path;
}

std::u32string normalise(const std::string& ipa) {
    utf8proc_uint8_t* nfc = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(ipa.c_str()));
    const std::u32string cps = utf8_to_u32(nfc ? reinterpret_cast<const char*>(nfc) : ipa.c_str());
    std::free(nfc);
    std::u32string out;
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c == U'(') {
            size_t j = i + 1;
            while (j < cps.size() && cps[j] >= U'a' && cps[j] <= U'z') ++j;
            if (j < cps.size() && cps[j] == U')') {
                i = j;
                continue;
            }
        }
        if (std::u32string_view(U"ˈˌ.- \t\u0361\u035C").find(c) != std::u32string_view::npos) continue;
        if ((c >= 0x02E5 && c <= 0x02E9) || (c >= U'0' && c <= U'9')) continue;
        out += c;
    }
    return out;
}
void print_agreement(const char* against, const std::vector<std::string>& ours, const std::vector<std::string>& refs) {
    size_t exact = 0, edits = 0, length = 0;
    for (size_t i = 0; i < ours.size() && i < refs.size(); ++i) {
        const std::u32string a = normalise(ours[i]), b = normalise(refs[i]);
        exact += a == b;
        edits += wexhollow::bench::edit_distance(a, b);
        length += b.size();
    }
    std::printf("  agreement with %s on %zu held-out words: %.1f%% exact, character error rate %.3f\n", against,
                ours.size(), ours.empty() ? 0.0 : 100.0 * static_cast<double>(exact) / static_cast<double>(ours.size()),
                length ? static_cast<double>(edits) / static_cast<double>(length) : 0.0);
}

std::vector<std::string> lines_of(const std::vector<Entry>& entries, bool spaced) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < 20000; ++i) {
        if (i % 12 == 0) lines.emplace_back();
        else if (spaced) lines.back() += ' ';
        lines.back() += entries[i % entries.size()].word;
    }
    return lines;
}

size_t characters_of(const std::vector<std::string>& lines) {
    size_t n = 0;
    for (const std::string& line : lines) n += utf8_to_u32(line).size();
    return n;
}

std::vector<std::string> espeak_lines(const char* voice, const std::vector<std::string>& words) {
    const std::string path = temp_file(words);
    const std::string out = command_output("espeak-ng -q -x --ipa -l 100 -v " + std::string(voice) + " -f " + path +
                                           " 2>/dev/null");
    unlink(path.c_str());
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const std::string trimmed = trim_ascii_whitespace(line);
        if (!trimmed.empty()) lines.push_back(trimmed);
    }
    return lines;
}

// Speed of one converter beside espeak-ng on the same lines.
template <typename Convert>
void speed(const char* what, const char* voice, const std::vector<std::string>& lines, double load_s,
           Convert convert) {
    const size_t chars = characters_of(lines);
    const auto ours_start = Clock::now();
    size_t bytes = 0;
    for (const std::string& line : lines) bytes += convert(line).size();
    const double ours_s = seconds_since(ours_start);
    const std::string path = temp_file(lines);
    const auto peer_start = Clock::now();
    const int status = std::system(("espeak-ng -q -x --ipa -v " + std::string(voice) + " -f " + path + " > /dev/null").c_str());
    const double peer_s = seconds_since(peer_start);
    unlink(path.c_str());
    const double ours_rate = static_cast<double>(chars) / ours_s, peer_rate = static_cast<double>(chars) / peer_s;
    std::printf("  %s: load %.3f s; %zu lines, %zu characters, %.3f s, %.0f characters/s (%zu bytes of IPA)\n", what,
                load_s, lines.size(), chars, ours_s, ours_rate, bytes);
    if (status != 0) {
        std::printf("  espeak-ng -v %s failed (status %d)\n", voice, status);
        return;
    }
    std::printf("  espeak-ng -v %s: %.3f s, %.0f characters/s; ratio %.1fx (goal: 10x or better)\n", voice, peer_s,
                peer_rate, ours_rate / peer_rate);
}

std::string lexicon_without(const std::vector<Entry>& entries, const std::set<std::string>& held) {
    std::string text;
    for (const Entry& e : entries)
        if (!held.count(e.word)) text += e.word + "\t" + e.ipa + "\n";
    return text;
}

void mandarin() {
    const fs::path dict = fs::path(WEXHOLLOW_G2P_ROOT) / "zh_hans/dict.tsv";
    const std::vector<Entry> words = read_lexicon(dict, 2);
    std::printf("Mandarin (espeak-ng -v cmn), %zu words of two or more characters\n", words.size());
    const std::vector<std::string> lines = lines_of(words, false);
    auto start = Clock::now();
    ChineseRuleG2p rules(dict);
    speed("ChineseRuleG2p", "cmn", lines, seconds_since(start), [&](const std::string& l) { return rules.text_to_ipa(l, nullptr); });
    start = Clock::now();
    ChineseOnnxRuleG2p tagged(fs::path(WEXHOLLOW_FIXTURES_DIR) / "token-classifier/zh", dict, false);
    speed("ChineseOnnxRuleG2p on the stand-in fixture tagger", "cmn", lines, seconds_since(start),
          [&](const std::string& l) { return tagged.text_to_ipa(l, nullptr); });

    // Held out: every 50th word, read character by character.
    std::ifstream in(dict);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> held;
    std::vector<Entry> held_entries;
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
        ours.push_back(without.text_to_ipa(e.word, nullptr));
        refs.push_back(e.ipa);
    }
    print_agreement("the dictionary's reading", ours, refs);
    std::printf("  (no agreement with espeak-ng 1.51 -v cmn: it spells Han characters as pinyin read in English)\n");
}

void japanese() {
    const fs::path dict = fs::path(WEXHOLLOW_G2P_ROOT) / "ja/dict.tsv";
    const fs::path bundle = fs::path(WEXHOLLOW_FIXTURES_DIR) / "token-classifier/ja";
    const std::vector<Entry> words = read_lexicon(dict, 1);
    std::printf("Japanese (espeak-ng -v ja), %zu IPADIC surfaces\n", words.size());
    const std::vector<std::string> lines = lines_of(words, false);
    auto start = Clock::now();
    JapaneseRuleG2p g2p(bundle, dict, false);
    speed("JapaneseRuleG2p on the stand-in fixture tagger", "ja", lines, seconds_since(start),
          [&](const std::string& l) { return g2p.text_to_ipa(l, nullptr); });

    std::set<std::string> held;
    std::vector<Entry> held_entries;
    for (size_t i = 0; i < words.size(); i += 50) {
        held.insert(words[i].word);
        held_entries.push_back(words[i]);
    }
    const JapaneseOnnxG2p without(bundle, lexicon_without(words, held), false);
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
    if (words.empty()) return;
    const std::vector<std::string> lines = lines_of(words, true);
    auto start = Clock::now();
    KoreanRuleG2p g2p(fs::path(WEXHOLLOW_G2P_ROOT) / "ko/dict.tsv", KoreanRuleG2pOptions{"", true, false});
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
    return 0;
}
