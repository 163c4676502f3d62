#pragma once
// What the grapheme-to-phoneme benchmarks share: reading "word TAB ipa"
// sources, line files for espeak-ng and its runs, the speed lines, the
// held-out words, and the agreement figures (exact share and character error
// rate after one simple normalisation of both sides).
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
#include <string_view>
#include <vector>

#include "common/command_output.hpp"
#include "common/stopwatch.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/g2p/wexhollow_g2p.hpp"

namespace wexhollow::bench {

struct G2pEntry {
    std::string word, ipa;
};

inline std::vector<G2pEntry> read_g2p_source(const std::filesystem::path& path) {
    std::vector<G2pEntry> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) entries.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return entries;
}

// A file of the lines under the temporary folder; empty path when it cannot be made.
inline std::string g2p_temp_file(const std::vector<std::string>& lines) {
    std::string path = (std::filesystem::temp_directory_path() / "wexhollow-g2p-bench-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0) return {};
    close(fd);
    std::ofstream out(path);
    for (const std::string& line : lines) out << line << '\n';
    return path;
}

// NFC and espeak-ng's language marks such as "(en)" dropped; then each code
// point through keep, which gives what stands for it (0: nothing).
template <typename Keep>
std::u32string normalise_ipa(const std::string& ipa, Keep keep) {
    utf8proc_uint8_t* nfc = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(ipa.c_str()));
    const std::u32string cps = wexhollow_tts::utf8_to_u32(nfc ? reinterpret_cast<const char*>(nfc) : ipa.c_str());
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
        if (const char32_t kept = keep(c)) out += kept;
    }
    return out;
}

// No stress marks, syllable dots, hyphens, spaces, tie bars, U+032F or
// U+0329; "g" as "ɡ".
inline std::u32string normalise_ipa_for_agreement(const std::string& ipa) {
    return normalise_ipa(ipa, [](char32_t c) -> char32_t {
        if (std::u32string_view(U"ˈˌ.- \u0361\u035C\u032F\u0329\t").find(c) != std::u32string_view::npos) return 0;
        return c == U'g' ? U'ɡ' : c;
    });
}

// For the tone languages: no stress marks, dots, hyphens, spaces, tie bars,
// tone letters or tone digits, nor the further signs given.
inline std::u32string normalise_toneless_ipa(const std::string& ipa, std::u32string_view further = {}) {
    return normalise_ipa(ipa, [further](char32_t c) -> char32_t {
        if (std::u32string_view(U"ˈˌ.- \t\u0361\u035C").find(c) != std::u32string_view::npos) return 0;
        if (further.find(c) != std::u32string_view::npos) return 0;
        if ((c >= 0x02E5 && c <= 0x02E9) || (c >= U'0' && c <= U'9')) return 0;
        return c;
    });
}

inline size_t edit_distance(const std::u32string& a, const std::u32string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

using IpaNormaliser = std::u32string (*)(const std::string&);

// The exact share and the character error rate of ours against the references, pair by pair.
inline void print_agreement(const char* against, const std::vector<std::string>& ours,
                            const std::vector<std::string>& refs,
                            IpaNormaliser normalise = normalise_ipa_for_agreement,
                            const char* words = "held-out words") {
    size_t exact = 0, edits = 0, length = 0;
    for (size_t i = 0; i < ours.size() && i < refs.size(); ++i) {
        const std::u32string a = normalise(ours[i]), b = normalise(refs[i]);
        exact += a == b;
        edits += edit_distance(a, b);
        length += b.size();
    }
    std::printf("  agreement with %s on %zu %s: %.1f%% exact, character error rate %.3f\n", against, ours.size(),
                words, ours.empty() ? 0.0 : 100.0 * static_cast<double>(exact) / static_cast<double>(ours.size()),
                length ? static_cast<double>(edits) / static_cast<double>(length) : 0.0);
}

// espeak-ng's output lines for the words (one clause a line), as it wrote them.
inline std::vector<std::string> espeak_lines(const std::string& voice, const std::vector<std::string>& words) {
    const std::string path = g2p_temp_file(words);
    const std::string peer = command_output("espeak-ng -q -x --ipa -l 100 -v " + voice + " -f " + path + " 2>/dev/null");
    unlink(path.c_str());
    std::vector<std::string> lines;
    std::istringstream in(peer);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// espeak-ng's IPA of each word alone (one clause a line); empty when the peer
// failed or gave another number of lines.
inline std::vector<std::string> espeak_words(const std::string& voice, const std::vector<std::string>& words) {
    std::vector<std::string> lines = espeak_lines(voice, words);
    if (lines.size() != words.size()) {
        std::fprintf(stderr, "espeak-ng -v %s gave %zu lines for %zu words\n", voice.c_str(), lines.size(), words.size());
        return {};
    }
    return lines;
}

// Seconds of one espeak-ng run over the lines as a file (in its default voice
// when the voice is empty); negative when it failed.
inline double espeak_seconds(const std::string& voice, const std::vector<std::string>& lines) {
    const std::string path = g2p_temp_file(lines);
    if (path.empty()) return -1.0;
    const std::string command =
        "espeak-ng -q -x --ipa" + (voice.empty() ? std::string() : " -v " + voice) + " -f " + path + " > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = seconds_since(start);
    unlink(path.c_str());
    return status == 0 ? seconds : -1.0;
}

// The speed lines: load time, both rates and their ratio to the goal of ten.
inline void print_speed(double load_s, size_t words, size_t lines, size_t bytes, double ours_s, double peer_s) {
    const double ours_rate = static_cast<double>(words) / ours_s, peer_rate = static_cast<double>(words) / peer_s;
    std::printf("  converter load: %.3f s\n", load_s);
    std::printf("  wexhollow: %zu words in %zu lines, %.3f s, %.0f words/s (%zu bytes of IPA)\n", words, lines, ours_s,
                ours_rate, bytes);
    std::printf("  espeak-ng: %.3f s, %.0f words/s\n", peer_s, peer_rate);
    std::printf("  ratio: %.1fx espeak-ng's rate (goal: 10x or better)\n", ours_rate / peer_rate);
}

// Lines of twelve words, word_at(i) the i-th of the count, with a space
// between words unless the script writes none.
template <typename WordAt>
std::vector<std::string> twelve_word_lines(size_t count, WordAt word_at, bool spaced = true) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) {
        if (i % 12 == 0) lines.emplace_back();
        else if (spaced) lines.back() += ' ';
        lines.back() += word_at(i);
    }
    return lines;
}

// Seconds of convert over every line, and the bytes of IPA it gave.
template <typename Convert>
double seconds_converting(const std::vector<std::string>& lines, Convert convert, size_t& bytes) {
    const auto start = std::chrono::steady_clock::now();
    bytes = 0;
    for (const std::string& line : lines) bytes += convert(line).size();
    return seconds_since(start);
}

// Our converter and one espeak-ng run over the same lines, and the speed
// lines; false when espeak-ng failed.
inline bool print_speed_beside_espeak(const char* name, const wexhollow_tts::WexhollowG2P& g2p, double load_s,
                                      const std::string& voice, const std::vector<std::string>& lines,
                                      size_t words) {
    size_t bytes = 0;
    const double ours_s =
        seconds_converting(lines, [&](const std::string& line) { return g2p.text_to_ipa(line); }, bytes);
    const double peer_s = espeak_seconds(voice, lines);
    if (peer_s < 0) {
        std::fprintf(stderr, "%s: espeak-ng failed\n", name);
        return false;
    }
    print_speed(load_s, words, lines.size(), bytes, ours_s, peer_s);
    return true;
}

inline std::set<std::string> read_word_set(const std::filesystem::path& path) {
    std::set<std::string> words;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) words.insert(line);
    return words;
}

// Every 50th entry in the byte order of the words, at most 2,000, none of
// the words left out.
inline std::vector<G2pEntry> held_out_entries(std::vector<G2pEntry> entries,
                                              const std::set<std::string>& left_out = {}) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const G2pEntry& e) { return left_out.count(e.word) > 0; }),
                  entries.end());
    std::sort(entries.begin(), entries.end(), [](const G2pEntry& a, const G2pEntry& b) { return a.word < b.word; });
    std::vector<G2pEntry> held;
    for (size_t i = 0; i < entries.size() && held.size() < 2000; i += 50) held.push_back(entries[i]);
    return held;
}

// The "word TAB ipa" lines of the entries whose words are not held out.
inline std::string lexicon_without(const std::vector<G2pEntry>& entries, const std::vector<G2pEntry>& held) {
    std::set<std::string> held_words;
    for (const G2pEntry& e : held) held_words.insert(e.word);
    std::string text;
    for (const G2pEntry& e : entries)
        if (!held_words.count(e.word)) text += e.word + "\t" + e.ipa + "\n";
    return text;
}

// A language whose words and references come from a "word TAB ipa" source.
struct G2pLexiconLanguage {
    const char* name;
    const char* dialect;
    const char* voice;
    std::filesystem::path source;
    const char* lexicon_key;                    // null: no lexicon
    bool independent;                           // the source's IPA is not the peer's
    std::string (*finish)(const std::string&);  // the converter's last step, for the references; null: none
    std::filesystem::path stressed_list;        // entries that came with marks, kept out of the held-out list
};

// The held-out entries read by the letter rules (the lexicon in memory
// without them), against the source's IPA where it is independent and
// against espeak-ng's; false when espeak-ng failed.
inline bool print_held_out_agreement(const G2pLexiconLanguage& lang, const std::vector<G2pEntry>& entries,
                                     const std::string& g2p_root) {
    const std::vector<G2pEntry> held = held_out_entries(
        entries, lang.stressed_list.empty() ? std::set<std::string>{} : read_word_set(lang.stressed_list));
    wexhollow_tts::WexhollowG2POptions options;
    options.g2p_root = g2p_root;
    std::string lexicon;
    if (lang.lexicon_key) {
        lexicon = lexicon_without(entries, held);
        wexhollow::add_memory_file(options.files, lang.lexicon_key, reinterpret_cast<const uint8_t*>(lexicon.data()),
                                   lexicon.size());
    }
    const wexhollow_tts::WexhollowG2P rules(lang.dialect, options);
    const auto finish = [&](const std::string& ipa) { return lang.finish ? lang.finish(ipa) : ipa; };
    std::vector<std::string> ours, dictionary, words;
    for (const G2pEntry& e : held) {
        ours.push_back(rules.text_to_ipa(e.word));
        dictionary.push_back(finish(e.ipa));
        words.push_back(e.word);
    }
    std::vector<std::string> peer = espeak_words(lang.voice, words);
    if (peer.empty()) return false;
    for (std::string& line : peer) line = finish(line);
    if (lang.independent) print_agreement("the dictionary", ours, dictionary);
    print_agreement("espeak-ng", ours, peer);
    return true;
}

// Speed on at least 20,000 words of the source in lines of 12, then the
// held-out agreement.
inline bool run_lexicon_language(const G2pLexiconLanguage& lang, const std::string& g2p_root) {
    const std::vector<G2pEntry> entries = read_g2p_source(lang.source);
    if (entries.empty()) {
        std::fprintf(stderr, "%s: no entries in %s\n", lang.name, lang.source.c_str());
        return false;
    }
    std::printf("%s (%s, espeak-ng -v %s), source %s: %zu headwords\n", lang.name, lang.dialect, lang.voice,
                lang.source.c_str(), entries.size());
    wexhollow_tts::WexhollowG2POptions options;
    options.g2p_root = g2p_root;
    const auto load_start = std::chrono::steady_clock::now();
    const wexhollow_tts::WexhollowG2P g2p(lang.dialect, options);
    const double load_s = seconds_since(load_start);
    const size_t words = 20000;
    const std::vector<std::string> lines =
        twelve_word_lines(words, [&](size_t i) -> const std::string& { return entries[i % entries.size()].word; });
    return print_speed_beside_espeak(lang.name, g2p, load_s, lang.voice, lines, words) &&
           print_held_out_agreement(lang, entries, g2p_root);
}

}  // namespace wexhollow::bench
