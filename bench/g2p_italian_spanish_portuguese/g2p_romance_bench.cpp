// Italian, Spanish (es-ES and es-MX), Brazilian and European Portuguese text to
// IPA beside espeak-ng, one thread each, in one run:
// - speed: at least 20,000 words of the language's source, in lines of 12,
//   converted line by line through the front, and the same lines through one
//   espeak-ng run over a file of them;
// - agreement: every 50th headword (byte order, at most 2,000) held out of the
//   lexicon so that the letter rules read it, compared after a simple
//   normalisation with the dictionary's IPA (where it does not come from
//   espeak-ng) and with espeak-ng's.
//
//   bench_g2p_italian_spanish_portuguese
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/g2p_agreement.hpp"
#include "common/stopwatch.hpp"
#include "wexhollow-tts/src/wexhollow_g2p.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using wexhollow_tts::WexhollowG2P;
using wexhollow_tts::WexhollowG2POptions;

using wexhollow::bench::G2pEntry;
using wexhollow::bench::espeak_seconds;
using wexhollow::bench::espeak_words;
using wexhollow::bench::print_agreement;
using wexhollow::bench::read_g2p_source;
using wexhollow::bench::seconds_since;

struct Language {
    const char* name;
    const char* dialect;
    const char* voice;
    fs::path source;
    const char* lexicon_key;  // null: no lexicon
    bool independent;         // the source's IPA is not the peer's
};

bool run(const Language& lang) {
    const std::vector<G2pEntry> entries = read_g2p_source(lang.source);
    if (entries.empty()) {
        std::fprintf(stderr, "%s: no entries in %s\n", lang.name, lang.source.c_str());
        return false;
    }
    std::printf("%s (%s, espeak-ng -v %s), source %s: %zu headwords\n", lang.name, lang.dialect, lang.voice,
                lang.source.c_str(), entries.size());

    // Speed over the full lexicon.
    WexhollowG2POptions options;
    options.g2p_root = WEXHOLLOW_G2P_ROOT;
    const auto load_start = Clock::now();
    const WexhollowG2P g2p(lang.dialect, options);
    const double load_s = seconds_since(load_start);
    std::vector<std::string> lines;
    size_t words = 0;
    for (size_t i = 0; words < 20000; ++i, ++words) {
        if (words % 12 == 0) lines.emplace_back();
        else lines.back() += ' ';
        lines.back() += entries[i % entries.size()].word;
    }
    const auto ours_start = Clock::now();
    size_t bytes = 0;
    for (const std::string& line : lines) bytes += g2p.text_to_ipa(line).size();
    const double ours_s = seconds_since(ours_start);
    const double peer_s = espeak_seconds(lang.voice, lines);
    if (peer_s < 0) {
        std::fprintf(stderr, "%s: espeak-ng failed\n", lang.name);
        return false;
    }
    wexhollow::bench::print_speed(load_s, words, lines.size(), bytes, ours_s, peer_s);

    // Agreement on held-out words, read by our letter rules.
    std::vector<G2pEntry> sorted = entries;
    std::sort(sorted.begin(), sorted.end(), [](const G2pEntry& a, const G2pEntry& b) { return a.word < b.word; });
    std::vector<G2pEntry> held;
    std::set<std::string> held_words;
    for (size_t i = 0; i < sorted.size() && held.size() < 2000; i += 50) {
        held.push_back(sorted[i]);
        held_words.insert(sorted[i].word);
    }
    WexhollowG2POptions held_options;
    held_options.g2p_root = WEXHOLLOW_G2P_ROOT;
    std::string lexicon;
    if (lang.lexicon_key) {
        for (const G2pEntry& e : entries)
            if (!held_words.count(e.word)) lexicon += e.word + "\t" + e.ipa + "\n";
        wexhollow::add_memory_file(held_options.files, lang.lexicon_key,
                                   reinterpret_cast<const uint8_t*>(lexicon.data()), lexicon.size());
    }
    const WexhollowG2P rules(lang.dialect, held_options);
    std::vector<std::string> ours, dictionary, words_only;
    for (const G2pEntry& e : held) {
        ours.push_back(rules.text_to_ipa(e.word));
        dictionary.push_back(e.ipa);
        words_only.push_back(e.word);
    }
    const std::vector<std::string> peer_lines = espeak_words(lang.voice, words_only);
    if (peer_lines.empty()) return false;
    if (lang.independent) print_agreement("the dictionary", ours, dictionary);
    print_agreement("espeak-ng", ours, peer_lines);
    return true;
}

}  // namespace

int main() {
    const fs::path root = WEXHOLLOW_G2P_ROOT;
    const Language languages[] = {
        {"Italian", "it", "it", root / "it/dict.tsv", "it/dict.tsv", true},
        {"Spanish (Spain)", "es-ES", "es", fs::path(WEXHOLLOW_G2P_BENCH_DIR) / "es/words.tsv", nullptr, false},
        {"Spanish (Mexico)", "es-MX", "es-419", fs::path(WEXHOLLOW_G2P_BENCH_DIR) / "es/words.tsv", nullptr, false},
        {"Brazilian Portuguese", "pt-BR", "pt-br", root / "pt_br/dict.tsv", "pt_br/dict.tsv", true},
        {"European Portuguese", "pt-PT", "pt", root / "pt_pt/dict.tsv", "pt_pt/dict.tsv", false},
    };
    bool ok = true;
    for (const Language& lang : languages) ok = run(lang) && ok;
    return ok ? 0 : 1;
}
