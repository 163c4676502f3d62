#pragma once
// The French pronunciation lexicon ("word TAB IPA") and the part-of-speech
// word lists (one CSV file per word class, forms in the first column).
#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace wexhollow_tts {

using FrenchLexicon = std::unordered_map<std::string, std::string>;
using FrenchPosForms = std::unordered_map<std::string, std::unordered_set<std::string>>;

// Replaces the map's content. The first line of a key wins, except that the
// first spelling without capitals displaces an earlier capitalised one.
void parse_french_lexicon(std::istream& in, FrenchLexicon& lexicon);
std::string csv_first_field(std::string_view line);
// One list; the tag's set is replaced only when the list yields a form.
void parse_french_pos_csv(std::istream& in, const std::string& tag, FrenchPosForms& pos_forms);
// Every "*.csv" regular file of the directory, in path order. A missing
// directory gives no lists; other filesystem errors propagate.
void load_french_pos_dir(const std::filesystem::path& dir, FrenchPosForms& pos_forms);
void parse_french_pos_lists(const std::unordered_map<std::string, std::string>& lists, FrenchPosForms& pos_forms);
// The key, else the key without a final apostrophe.
std::optional<std::string> french_lexicon_lookup(const FrenchLexicon& lexicon, const std::string& key);

}  // namespace wexhollow_tts
