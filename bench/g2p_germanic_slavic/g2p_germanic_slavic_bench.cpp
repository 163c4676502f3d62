// German, Dutch, Russian, Ukrainian and Turkish text to IPA beside espeak-ng,
// one thread each, in one run:
// - speed: at least 20,000 words of the language's source, in lines of 12,
//   converted line by line through the front, and the same lines through one
//   espeak-ng run over a file of them;
// - agreement: every 50th headword (byte order, at most 2,000) held out of the
//   lexicon so that the letter rules read it, compared after a simple
//   normalisation with the dictionary's IPA (where it does not come from
//   espeak-ng: Russian, and Dutch on a held-out list of its entries without
//   stress marks) and with espeak-ng's. The German and Russian converters end
//   in the voices' notation, so both references pass through the same finish.
//
//   bench_g2p_germanic_slavic
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/command_output.hpp"
#include "common/g2p_agreement.hpp"
#include "common/stopwatch.hpp"
#include "wexhollow-tts/src/ipa_adaptation.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"
#include "wexhollow-tts/src/wexhollow_g2p.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using wexhollow_tts::WexhollowG2P;
using wexhollow_tts::WexhollowG2POptions;

using wexhollow::bench::command_output;
using wexhollow::bench::seconds_since;

struct Entry {
    std::string word, ipa;
};

std::vector<Entry> read_source(const fs::path& path) {
    std::vector<Entry> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) entries.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return entries;
}

std::string temp_file(const std::vector<std::string>& lines) {
    std::string path = (fs::temp_directory_path() / "wexhollow-g2p-germanic-slavic-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0) return {};
    close(fd);
    std::ofstream out(path);
    for (const std::string& line : lines) out << line << '\n';
    return path;
}

void print_agreement(const char* against, const std::vector<std::string>& ours, const std::vector<std::string>& refs) {
    size_t exact = 0, edits = 0, length = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const std::u32string a = wexhollow::bench::normalise_ipa_for_agreement(ours[i]), b = wexhollow::bench::normalise_ipa_for_agreement(refs[i]);
        exact += a == b;
        edits += wexhollow::bench::edit_distance(a, b);
        length += b.size();
    }
    std::printf("  agreement with %s on %zu held-out words: %.1f%% exact, character error rate %.3f\n", against,
                ours.size(), 100.0 * static_cast<double>(exact) / static_cast<double>(ours.size()),
                length ? static_cast<double>(edits) / static_cast<double>(length) : 0.0);
}

struct Language {
    const char* name;
    const char* dialect;
    const char* voice;
    fs::path source;
    const char* lexicon_key;  // null: no lexicon
    bool independent;         // the source's IPA is not the peer's
    std::string (*finish)(const std::string&);  // the converter's last step, for the references
    fs::path stressed_list;   // entries that came with marks, kept out of the held-out list
};

std::set<std::string> read_words(const fs::path& path) {
    std::set<std::string> words;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) words.insert(line);
    return words;
}

std::string unchanged(const std::string& ipa) { return ipa; }

bool run(const Language& lang) {
    const std::vector<Entry> entries = read_source(lang.source);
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
    const std::string lines_path = temp_file(lines);
    const auto peer_start = Clock::now();
    const int status =
        std::system(("espeak-ng -q -x --ipa -v " + std::string(lang.voice) + " -f " + lines_path + " > /dev/null").c_str());
    const double peer_s = seconds_since(peer_start);
    unlink(lines_path.c_str());
    if (status != 0) {
        std::fprintf(stderr, "%s: espeak-ng failed (status %d)\n", lang.name, status);
        return false;
    }
    const double ours_rate = static_cast<double>(words) / ours_s, peer_rate = static_cast<double>(words) / peer_s;
    std::printf("  converter load: %.3f s\n", load_s);
    std::printf("  wexhollow: %zu words in %zu lines, %.3f s, %.0f words/s (%zu bytes of IPA)\n", words, lines.size(),
                ours_s, ours_rate, bytes);
    std::printf("  espeak-ng: %.3f s, %.0f words/s\n", peer_s, peer_rate);
    std::printf("  ratio: %.1fx espeak-ng's rate (goal: 10x or better)\n", ours_rate / peer_rate);

    // Agreement on held-out words, read by our letter rules.
    std::vector<Entry> sorted = entries;
    std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.word < b.word; });
    std::vector<Entry> held;
    std::set<std::string> held_words;
    if (!lang.stressed_list.empty()) {
        const std::set<std::string> stressed = read_words(lang.stressed_list);
        sorted.erase(std::remove_if(sorted.begin(), sorted.end(),
                                    [&](const Entry& e) { return stressed.count(e.word) > 0; }),
                     sorted.end());
    }
    for (size_t i = 0; i < sorted.size() && held.size() < 2000; i += 50) {
        held.push_back(sorted[i]);
        held_words.insert(sorted[i].word);
    }
    WexhollowG2POptions held_options;
    held_options.g2p_root = WEXHOLLOW_G2P_ROOT;
    std::string lexicon;
    if (lang.lexicon_key) {
        for (const Entry& e : entries)
            if (!held_words.count(e.word)) lexicon += e.word + "\t" + e.ipa + "\n";
        wexhollow::add_memory_file(held_options.files, lang.lexicon_key,
                                   reinterpret_cast<const uint8_t*>(lexicon.data()), lexicon.size());
    }
    const WexhollowG2P rules(lang.dialect, held_options);
    std::vector<std::string> ours, dictionary, words_only;
    for (const Entry& e : held) {
        ours.push_back(rules.text_to_ipa(e.word));
        dictionary.push_back(lang.finish(e.ipa));
        words_only.push_back(e.word);
    }
    const std::string words_path = temp_file(words_only);
    const std::string peer = command_output("espeak-ng -q -x --ipa -l 100 -v " + std::string(lang.voice) + " -f " +
                                            words_path + " 2>/dev/null");
    unlink(words_path.c_str());
    std::vector<std::string> peer_lines;
    std::istringstream in(peer);
    for (std::string line; std::getline(in, line);) peer_lines.push_back(lang.finish(line));
    if (peer_lines.size() != held.size()) {
        std::fprintf(stderr, "%s: espeak-ng gave %zu lines for %zu words\n", lang.name, peer_lines.size(), held.size());
        return false;
    }
    if (lang.independent) print_agreement("the dictionary", ours, dictionary);
    print_agreement("espeak-ng", ours, peer_lines);
    return true;
}

}  // namespace

int main() {
    namespace ipa = wexhollow_tts::ipa_adaptation;
    const fs::path root = WEXHOLLOW_G2P_ROOT;
    const fs::path bench = WEXHOLLOW_G2P_BENCH_DIR;
    const Language languages[] = {
        {"German", "de", "de", root / "de/dict.tsv", "de/dict.tsv", false, ipa::finish_german_ipa, {}},
        {"Dutch", "nl", "nl", root / "nl/dict.tsv", "nl/dict.tsv", true, unchanged, bench / "nl/stressed.txt"},
        {"Russian", "ru", "ru", root / "ru/dict.tsv", "ru/dict.tsv", true, ipa::finish_russian_ipa, {}},
        {"Ukrainian", "uk", "uk", bench / "uk/words.tsv", nullptr, false, unchanged, {}},
        {"Turkish", "tr", "tr", bench / "tr/words.tsv", nullptr, false, unchanged, {}},
    };
    bool ok = true;
    for (const Language& lang : languages) ok = run(lang) && ok;
    return ok ? 0 : 1;
}
