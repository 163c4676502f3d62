// Build tool of the Brazilian Portuguese and Dutch lexicons: words on standard
// input, one a line, are cut into syllables and given their stressed syllable
// by the converter's own letter rules, so that a lexicon entry without a mark
// gets it where the rules would put theirs.
//
//   lexicon_stress pt-br|nl < words > syllables
//
// One line out per line in: the word's syllables as "begin-end" ranges of code
// points, a "*" before each stressed one (Portuguese: one per hyphen piece,
// ranges in the word; Dutch: one, ranges in the rules' letters); "-" for a
// function word the converter writes without a mark; empty when the rules
// find no syllable, or a Portuguese word holds characters they do not read.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/dutch_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/dutch_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/portuguese_fixed_words.hpp"
#include "wexhollow-tts/src/lang-specific/portuguese_letter_rules.hpp"

namespace {

using namespace wexhollow_tts;

void append_range(std::string& out, size_t begin, size_t end, bool stressed) {
    if (!out.empty()) out += ' ';
    if (stressed) out += '*';
    out += std::to_string(begin) + '-' + std::to_string(end);
}

size_t code_points(std::string_view text) { return utf8_to_u32(text).size(); }

// Each hyphen piece has its own stressed syllable when there are two or more,
// as the letter rules convert them.
std::string portuguese_stress(const std::string& word) {
    const auto it = portuguese_function_words_br().find(portuguese_word_key(word));
    if (it != portuguese_function_words_br().end() && it->second.find("ˈ") == std::string::npos) return "-";
    const std::u32string letters = portuguese_letters(word);
    if (letters.size() != code_points(word)) return {};
    std::vector<std::pair<size_t, std::u32string>> parts;
    for (size_t start = 0; start <= letters.size();) {
        size_t hyphen = letters.find(U'-', start);
        if (hyphen == std::u32string::npos) hyphen = letters.size();
        if (hyphen > start) parts.emplace_back(start, letters.substr(start, hyphen - start));
        start = hyphen + 1;
    }
    if (parts.size() < 2) parts.assign(1, {0, letters});
    std::string out;
    for (const auto& [at, part] : parts) {
        const auto syllables = portuguese_syllables(part);
        if (syllables.empty()) return {};
        const size_t stressed = portuguese_stress_syllable(syllables, part);
        for (size_t k = 0; k < syllables.size(); ++k) {
            const size_t begin = at + syllables[k].offset;
            append_range(out, begin, begin + syllables[k].letters.size(), k == stressed);
        }
    }
    return out;
}

std::string dutch_stress(const std::string& word) {
    if (dutch_weak_forms().count(dutch_lexicon_key(word))) return "-";
    const std::u32string letters = dutch_rule_letters(word);
    const auto syllables = dutch_syllables(letters);
    if (syllables.empty()) return {};
    const size_t stressed = dutch_stress_syllable(syllables, letters);
    std::string out;
    size_t begin = 0;
    for (size_t k = 0; k < syllables.size(); ++k) {
        append_range(out, begin, begin + syllables[k].size(), k == stressed);
        begin += syllables[k].size();
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string language = argc == 2 ? argv[1] : "";
    if (language != "pt-br" && language != "nl") {
        std::cerr << "lexicon_stress: usage: lexicon_stress pt-br|nl < words\n";
        return 2;
    }
    std::ios::sync_with_stdio(false);
    std::string word;
    while (std::getline(std::cin, word))
        std::cout << (language == "nl" ? dutch_stress(word) : portuguese_stress(word)) << '\n';
    return std::cout.good() ? 0 : 1;
}
