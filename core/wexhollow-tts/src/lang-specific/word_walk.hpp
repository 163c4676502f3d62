#pragma once
// What the converters share around their words: the walk over a text (white
// space, word tokens, other runs copied), single spaces in the result, hyphen
// pieces looked up in a lexicon, and the syllables cut around vowel nuclei.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace wexhollow_tts {

// Whether a word starts at pos: a word character, or an apostrophe ("'" or
// U+2019) followed by a word character that is not one.
bool word_starts_at(std::string_view text, size_t pos, bool (*is_word_char)(uint32_t));
// When a word starts at pos, end is set past its run of word characters.
bool word_span_at(std::string_view text, size_t pos, size_t& end, bool (*is_word_char)(uint32_t));
// When a word character starts at pos, end is set past it and the word
// characters and marks (is_mark) after it: a mark written after a letter
// belongs to its word.
bool word_span_with_marks_at(std::string_view text, size_t pos, size_t& end, bool (*is_word_char)(uint32_t),
                             bool (*is_mark)(uint32_t));

// The thirteen two-letter onsets that stay together at the start of a
// syllable: bl br cl cr dr fl fr gl gr pl pr tr ch.
bool is_onset_pair(char32_t first, char32_t second);

// Runs of spaces as one, none at either end.
std::string squeeze_spaces(std::string_view buffer);

// Each run of white space (is_space) becomes one space; each token that
// word_span finds gives word_ipa(token); any other run up to the next white
// space or token start is copied unchanged.
std::string walk_words(std::string_view text, bool (*is_space)(uint32_t),
                       bool (*word_span)(std::string_view, size_t, size_t&),
                       const std::function<std::string(std::string_view)>& word_ipa);
// The same with space, TAB, LF and CR as the white space.
std::string walk_words(std::string_view text, bool (*word_span)(std::string_view, size_t, size_t&),
                       const std::function<std::string(std::string_view)>& word_ipa);

// The non-empty pieces of a key cut at every hyphen.
std::vector<std::string_view> hyphen_pieces(std::string_view key);
// The pieces' IPA joined with "-" when every piece is in the lexicon.
std::optional<std::string> lexicon_pieces_ipa(const std::unordered_map<std::string, std::string>& lexicon,
                                              const std::vector<std::string_view>& pieces);

// Letters before the first nucleus, each nucleus, and the consonants between
// two nuclei split by split_cluster into the coda of one syllable and the
// onset of the next; without nuclei the whole word is one syllable.
template <class SplitCluster>
std::vector<std::u32string> syllables_around_nuclei(std::u32string_view word,
                                                    const std::vector<std::pair<size_t, size_t>>& nuclei,
                                                    SplitCluster split_cluster) {
    std::vector<std::u32string> syllables;
    if (nuclei.empty()) {
        if (!word.empty()) syllables.emplace_back(word);
        return syllables;
    }
    std::u32string current(word.substr(0, nuclei[0].first));
    for (size_t k = 0; k < nuclei.size(); ++k) {
        current += word.substr(nuclei[k].first, nuclei[k].second - nuclei[k].first);
        if (k + 1 < nuclei.size()) {
            auto [coda, onset] =
                split_cluster(std::u32string(word.substr(nuclei[k].second, nuclei[k + 1].first - nuclei[k].second)));
            current += coda;
            if (!current.empty()) syllables.push_back(std::move(current));
            current = std::move(onset);
        } else {
            current += word.substr(nuclei[k].second);
            if (!current.empty()) syllables.push_back(std::move(current));
        }
    }
    return syllables;
}

}  // namespace wexhollow_tts
