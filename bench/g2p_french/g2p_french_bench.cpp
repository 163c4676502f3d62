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
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/g2p_agreement.hpp"
#include "common/stopwatch.hpp"
#include "wexhollow-tts/src/g2p/wexhollow_g2p.hpp"
#include "support/build_folders.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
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
    const fs::path root = build_g2p_root();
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
    const size_t words = 20000;
    const std::vector<std::string> lines = wexhollow::bench::twelve_word_lines(
        words, [&](size_t i) -> const std::string& { return all[i * all.size() / words]; });
    if (!wexhollow::bench::print_speed_beside_espeak("French", g2p, load_s, "fr-fr", lines, words)) return 1;

    // Agreement on held-out headwords, read by the letter rules.
    const wexhollow::bench::G2pLexiconLanguage french{"French", "fr-FR", "fr-fr", root / "fr/dict.tsv",
                                                      "fr/dict.tsv", true, nullptr,
                                                      fs::path(build_binary_dir()) / G2P_BENCH_DIR / "fr/stressed.txt"};
    const auto entries = wexhollow::bench::read_g2p_source(french.source);
    if (!wexhollow::bench::print_held_out_agreement(french, entries, root.string())) return 1;
    return 0;
}
