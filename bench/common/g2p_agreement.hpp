#pragma once
// What the grapheme-to-phoneme benchmarks share: reading "word TAB ipa"
// sources, line files for espeak-ng, and the agreement figures (exact share and
// character error rate after one simple normalisation of both sides).
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_output.hpp"
#include "common/stopwatch.hpp"
#include "wexhollow-tts/src/utf8_text.hpp"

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

// NFC; no stress marks, syllable dots, hyphens, spaces, tie bars, U+032F or
// U+0329; "g" as "ɡ"; espeak-ng's language marks such as "(en)" dropped.
inline std::u32string normalise_ipa_for_agreement(const std::string& ipa) {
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
        if (std::u32string_view(U"ˈˌ.- \u0361\u035C\u032F\u0329\t").find(c) != std::u32string_view::npos) continue;
        out += c == U'g' ? U'ɡ' : c;
    }
    return out;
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

inline void print_agreement(const char* against, const std::vector<std::string>& ours,
                            const std::vector<std::string>& refs) {
    size_t exact = 0, edits = 0, length = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const std::u32string a = normalise_ipa_for_agreement(ours[i]), b = normalise_ipa_for_agreement(refs[i]);
        exact += a == b;
        edits += edit_distance(a, b);
        length += b.size();
    }
    std::printf("  agreement with %s on %zu held-out words: %.1f%% exact, character error rate %.3f\n", against,
                ours.size(), ours.empty() ? 0.0 : 100.0 * static_cast<double>(exact) / static_cast<double>(ours.size()),
                length ? static_cast<double>(edits) / static_cast<double>(length) : 0.0);
}

// espeak-ng's IPA of each word alone (one clause a line); empty when the peer
// failed or gave another number of lines.
inline std::vector<std::string> espeak_words(const std::string& voice, const std::vector<std::string>& words) {
    const std::string path = g2p_temp_file(words);
    const std::string peer = command_output("espeak-ng -q -x --ipa -l 100 -v " + voice + " -f " + path + " 2>/dev/null");
    unlink(path.c_str());
    std::vector<std::string> lines;
    std::istringstream in(peer);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() != words.size()) {
        std::fprintf(stderr, "espeak-ng -v %s gave %zu lines for %zu words\n", voice.c_str(), lines.size(), words.size());
        return {};
    }
    return lines;
}

// Seconds of one espeak-ng run over the lines as a file; negative when it failed.
inline double espeak_seconds(const std::string& voice, const std::vector<std::string>& lines) {
    const std::string path = g2p_temp_file(lines);
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(("espeak-ng -q -x --ipa -v " + voice + " -f " + path + " > /dev/null").c_str());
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

}  // namespace wexhollow::bench
