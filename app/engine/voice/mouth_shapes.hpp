#pragma once
// Mouth shapes from words: the pronunciation lexicon, spelling rules for the
// words it lacks, IPA phoneme units and their shapes, and the timed shapes of
// a line spread over its words' time spans.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wexhollow {

// (key, IPA) pairs, sorted by key; of equal keys the first read stays first.
using Lexicon = std::vector<std::pair<std::string, std::string>>;

struct WordSpan {
    std::string text;
    double start = 0.0;
    double end = 0.0;
};

struct TimedShape {
    double time = 0.0;
    std::string shape;
};

struct PhonemeShape {
    std::string_view shape;  // empty for a unit the table lacks
    double weight = 0.0;
};

// Reads "lexicon.tsv" (word, tab, IPA) into lexicon; false when the file
// cannot be opened (lexicon left as it was) or holds no entry.
bool read_lexicon(const std::string& path, Lexicon& lexicon);

// ASCII letters lower-cased, curly apostrophes made straight; only a to z and
// "'" are kept.
std::string normalize_word(std::string_view word);

// The word's IPA, with "z" added for a possessive of a known word; empty when
// the lexicon has neither.
std::string lexicon_lookup(const Lexicon& lexicon, std::string_view word);

// IPA guessed from the letters.
std::string spelling_to_phonemes(std::string_view word);

// Phoneme units of an IPA string; stress and length marks, spaces and
// combining marks are not units.
std::vector<std::string> split_ipa(std::string_view ipa);

PhonemeShape shape_of_phoneme(std::string_view unit);

// One shape per change of the mouth, with "SIL" where words are apart by at
// least shortest_pause and at the end; spans shorter than shortest_span are
// dropped unless they close the lips or touch the teeth.
std::vector<TimedShape> mouth_shapes_for_line(const std::vector<WordSpan>& words, const std::vector<std::string>& ipa,
                                              double shortest_span, double shortest_pause);

// Appends the word, with one space before it unless the text is empty.
void append_word(std::string& text, std::string_view word);

}  // namespace wexhollow
