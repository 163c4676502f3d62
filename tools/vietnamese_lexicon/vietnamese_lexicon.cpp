// Writes the Vietnamese lexicon from the syllables of hunspell-vi's word list:
// each lower-case syllable with the IPA of the converter's own syllable rules,
// and for a syllable without diacritics its capitalised and upper-case forms
// too, so that such a word at the start of a sentence is read, not passed
// through as letters. The lexicon adds coverage, not knowledge of its own.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/vietnamese_syllables.hpp"

namespace {

std::string ascii_upper(std::string s, size_t count) {
    for (size_t i = 0; i < s.size() && i < count; ++i)
        if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 'a' + 'A');
    return s;
}

bool all_ascii_letters(const std::string& s) {
    for (const char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return !s.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: vietnamese_lexicon vi_VN.dic dict.tsv\n";
        return 2;
    }
    const std::filesystem::path out_path = argv[2];
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "vietnamese_lexicon: cannot open " << argv[1] << "\n";
        return 1;
    }
    std::string line;
    std::getline(in, line);  // the entry count
    size_t entries = 0, capitalised = 0, unread = 0, written = 0;
    std::set<std::string> seen;
    std::string text = "# Vietnamese syllables of hunspell-vi 1:7.5.0-1 (GPL-2), read by the converter's syllable rules\n";
    const auto add = [&](const std::string& key, const std::string& ipa) {
        if (!seen.insert(key).second) return;
        text += key + "\t" + ipa + "\n";
        ++written;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string word = wexhollow_tts::trim_ascii_whitespace(line.substr(0, line.find('/')));
        if (word.empty()) continue;
        ++entries;
        if (wexhollow_tts::vietnamese_lowercase(word) != word) {
            ++capitalised;
            continue;
        }
        const std::string ipa = wexhollow_tts::vietnamese_syllable_to_ipa(word);
        if (ipa.empty()) {
            ++unread;
            continue;
        }
        add(word, ipa);
        if (all_ascii_letters(word)) {
            add(ascii_upper(word, 1), ipa);
            add(ascii_upper(word, word.size()), ipa);
        }
    }
    std::filesystem::create_directories(out_path.parent_path());
    const std::filesystem::path part = out_path.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::cerr << "vietnamese_lexicon: cannot write " << part << "\n";
            std::filesystem::remove(part);
            return 1;
        }
    }
    std::filesystem::rename(part, out_path);
    std::cout << "vietnamese_lexicon: " << entries << " entries, " << capitalised << " with capitals left out, "
              << unread << " without IPA, " << written << " lines written\n";
    return 0;
}
