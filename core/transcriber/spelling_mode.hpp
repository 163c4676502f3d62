#pragma once
// Spelling mode: a complete line read as one spelled symbol (a letter, a
// digit, a number up to a thousand, a sign name) or a command word, and
// combined with the spelling model's answer for the line's audio.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "spelling-model/spelling_model.hpp"

namespace wexhollow {

enum class SpelledWordKind : int32_t { none = 0, symbol = 1, finish = 2, clear = 3, undo = 4 };

struct SpelledWord {
    SpelledWordKind kind = SpelledWordKind::none;
    std::string text;  // the symbol or symbols, for `symbol` only
};

// The process-wide word tables, built on first use; the record owns nothing.
struct SpellingVocabulary {
    const std::unordered_map<std::string, std::string>* letter_name_words = nullptr;
    const std::vector<std::string>* case_prefixes = nullptr;  // longest first
    const std::unordered_set<std::string>* undo_words = nullptr;
    const std::unordered_set<std::string>* clear_words = nullptr;
    const std::unordered_set<std::string>* finish_words = nullptr;
    const std::unordered_set<std::string>* okay_words = nullptr;
};

SpellingVocabulary spelling_vocabulary();
// Lower-case ASCII, without . , ! ? " ' and curly quotes, single spaces.
std::string strip_spelling_punctuation(const std::string& text);
SpelledWord parse_spelled_words(const SpellingVocabulary& vocabulary, const std::string& text);
SpelledWord resolve_spelling(const std::string& text, const SpelledWord& parsed,
                             const std::optional<SpellingPrediction>& prediction,
                             const SpellingVocabulary& vocabulary);
std::optional<std::string> spelled_word_symbol(const SpellingVocabulary& vocabulary, const std::string& utterance);
std::optional<std::string> letter_by_example(const SpellingVocabulary& vocabulary, const std::string& utterance);
std::optional<int32_t> number_phrase_value(const std::string& utterance);

}  // namespace wexhollow
