// French text to IPA beside espeak-ng (-v fr-fr), one thread, in one run:
// - speed: 20,000 words spread over the whole alphabet of the forms in the
//   build's part-of-speech lists, in lines of 12, converted line by line
//   through the front, and the same lines through one espeak-ng run over a
//   file of them;
// - agreement: every 50th lexicon headword (byte order, among those whose IPA
//   came without stress marks, at most 2,000) held out of the lexicon so that
//   the letter rules read it, compared after a simple normalisation with the
//   dictionary's IPA and with espeak-ng's.
//
//   bench_g2p_french
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/g2p_agreement.hpp"
#include "common/stopwatch.hpp"
#include "wexhollow-tts/src/wexhollow_g2p.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using wexhollow::bench::G2pEntry;
using wexhollow::bench::seconds_since;
using wexhollow_tts::WexhollowG2P;
using wexhollow_tts::WexhollowG2POptions;

// The first field of every line but the header, unquoted as the lists are written.
std::set<std::string> list_forms(const fs::path& folder) {
    std::set<std::string> forms;
    for (const char* tag : {"adj", "adv", "conj", "det", "noun", "prep", "pron", "verb"}) {
        std::ifstream in(folder / (std::string(tag) + ".csv"));
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            if (!line.empty() && line.front() == '"') {
                std::string form;
                for (size_t i = 1; i < line.size(); ++i) {
                    if (line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"') form += line[i++];
                    else if (line[i] == '"') break;
                    else form += line[i];
                }
                line = form;
            }
            if (!line.empty() && line.find(' ') == std::string::npos) forms.insert(line);
        }
    }
    return forms;
}

}  // namespace

int main() {
    const fs::path root = WEXHOLLOW_G2P_ROOT;
    const std::set<std::string> forms = list_forms(root / "fr");
    if (forms.size() < 20000) {
        std::fprintf(stderr, "French: only %zu forms in %s\n", forms.size(), (root / "fr").c_str());
        return 1;
    }
    std::printf("French (fr-FR, espeak-ng -v fr-fr): %zu forms in the part-of-speech lists\n", forms.size());

    // Speed: 20,000 forms at an even stride across the sorted list.
    WexhollowG2POptions options;
    options.g2p_root = root.string();
    const auto load_start = Clock::now();
    const WexhollowG2P g2p("fr-FR", options);
    const double load_s = seconds_since(load_start);
    const std::vector<std::string> all(forms.begin(), forms.end());
    std::vector<std::string> lines;
    const size_t words = 20000;
    for (size_t i = 0; i < words; ++i) {
        if (i % 12 == 0) lines.emplace_back();
        else lines.back() += ' ';
        lines.back() += all[i * all.size() / words];
    }
    const auto ours_start = Clock::now();
    size_t bytes = 0;
    for (const std::string& line : lines) bytes += g2p.text_to_ipa(line).size();
    const double ours_s = seconds_since(ours_start);
    const double peer_s = wexhollow::bench::espeak_seconds("fr-fr", lines);
    if (peer_s < 0) {
        std::fprintf(stderr, "French: espeak-ng failed\n");
        return 1;
    }
    wexhollow::bench::print_speed(load_s, words, lines.size(), bytes, ours_s, peer_s);

    // Agreement on held-out headwords, read by the letter rules.
    const std::vector<G2pEntry> entries = wexhollow::bench::read_g2p_source(root / "fr/dict.tsv");
    std::set<std::string> stressed;
    {
        std::ifstream in(fs::path(WEXHOLLOW_G2P_BENCH_DIR) / "fr/stressed.txt");
        for (std::string line; std::getline(in, line);) stressed.insert(line);
    }
    std::vector<G2pEntry> sorted;
    for (const G2pEntry& e : entries)
        if (!stressed.count(e.word)) sorted.push_back(e);
    std::sort(sorted.begin(), sorted.end(), [](const G2pEntry& a, const G2pEntry& b) { return a.word < b.word; });
    std::set<std::string> held_words;
    std::vector<std::string> words_only, dictionary;
    for (size_t i = 0; i < sorted.size() && words_only.size() < 2000; i += 50) {
        held_words.insert(sorted[i].word);
        words_only.push_back(sorted[i].word);
        dictionary.push_back(sorted[i].ipa);
    }
    std::string lexicon;
    for (const G2pEntry& e : entries)
        if (!held_words.count(e.word)) lexicon += e.word + "\t" + e.ipa + "\n";
    WexhollowG2POptions held_options;
    held_options.g2p_root = root.string();
    wexhollow::add_memory_file(held_options.files, "fr/dict.tsv", reinterpret_cast<const uint8_t*>(lexicon.data()),
                               lexicon.size());
    const WexhollowG2P rules("fr-FR", held_options);
    std::vector<std::string> ours;
    for (const std::string& word : words_only) ours.push_back(rules.text_to_ipa(word));
    const std::vector<std::string> peer = wexhollow::bench::espeak_words("fr-fr", words_only);
    if (peer.empty()) return 1;
    wexhollow::bench::print_agreement("the dictionary", ours, dictionary);
    wexhollow::bench::print_agreement("espeak-ng", ours, peer);
    return 0;
}
