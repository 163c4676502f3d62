#pragma once
// The English pronunciation dictionary (word TAB IPA per line, variants such
// as "read(2)" folded onto the plain word) and the two word-key helpers that
// turn a token of running text into a lookup key.
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wexhollow_tts {

// Key -> its pronunciations, distinct and in ascending byte order.
using EnglishDictionary = std::unordered_map<std::string, std::vector<std::string>>;

// Throws "failed to open dictionary: <path>", and "failed to read dictionary:
// <path>" when reading breaks off.
EnglishDictionary load_english_dictionary(const std::filesystem::path& path);
EnglishDictionary load_english_dictionary_text(std::string_view bytes);
// Empties the dictionary first. A byte-order mark before the first word is skipped.
void parse_english_dictionary(std::istream& in, EnglishDictionary& dictionary);

// ASCII lower-cased and cut to the span between the first and last letter,
// digit or multi-byte character. Curly quotation marks at the edges count as
// punctuation, and a typographic apostrophe inside reads as "'".
std::string normalize_english_word(std::string_view word);
// ASCII lower-cased, a trailing "(<digits>)" variant marker cut.
std::string fold_lexicon_word(std::string_view word);

}  // namespace wexhollow_tts
