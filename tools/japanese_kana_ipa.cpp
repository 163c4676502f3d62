// Build tool of the Japanese lexicon: lines "surface TAB kana" on standard
// input become "surface TAB ipa" through the converter's own kana reader, so
// the dictionary holds the symbols the converter joins its readings with.
// Lines whose kana read to nothing are left out.
#include <iostream>
#include <string>

#include "wexhollow-tts/src/lang-specific/japanese_kana.hpp"

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string ipa = wexhollow_tts::japanese_kana_to_ipa(std::string_view(line).substr(tab + 1));
        if (ipa.empty()) continue;
        std::cout.write(line.data(), static_cast<std::streamsize>(tab + 1));
        std::cout << ipa << '\n';
    }
    return std::cout.good() ? 0 : 1;
}
