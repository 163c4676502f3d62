/*
 * Loads the French data the converter reads: the word-to-IPA lexicon, through the shared parser
 * with French word normalisation, and part-of-speech lists, where each CSV becomes a set of
 * lower-cased forms under a tag. Lists come from a directory, the tag being the upper-cased file
 * stem, or from an in-memory map of tag to text. Both loaders clear the output first and read the
 * lists in sorted order. french_lexicon_lookup then reads the lexicon with an apostrophe fallback.
 */
#include "wexhollow-tts/src/lang-specific/french_lexicon.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/french_text.hpp"
#include "wexhollow-tts/src/lang-specific/latin_letters.hpp"

namespace wexhollow_tts {

namespace fs = std::filesystem;

namespace {

// ASCII-only, so UTF-8 bytes of accented letters pass unchanged; "adj" becomes "ADJ", matching the
// tags in french_pos_tags.
std::string ascii_upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return text;
}

}  // namespace

void parse_french_lexicon(std::istream& in, FrenchLexicon& lexicon) {
    // Only A-Z count as capitals here: "Été" is a lower-case spelling.
    parse_word_ipa_lexicon(in, lexicon, french_normalize_word,
                           [](std::string_view word) { return ascii_lower(word) == word; });
}

// A leading UTF-8 byte order mark is dropped. In a quoted field, commas are kept, a doubled quote
// yields one quote and the next lone quote ends the field; an unclosed quote runs to the line's
// end. Example: "l'été, ""x""",NOUN gives l'été, "x".
std::string csv_first_field(std::string_view line) {
    if (line.empty()) return {};
    if (line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    std::string field;
    if (!line.empty() && line[0] == '"') {
        for (size_t i = 1; i < line.size(); ++i) {
            if (line[i] != '"') {
                field += line[i];
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                break;
            }
        }
    } else {
        field = line.substr(0, line.find(','));
    }
    return trim_ascii_whitespace(field);
}

void parse_french_pos_csv(std::istream& in, const std::string& tag, FrenchPosForms& pos_forms) {
    std::string line;
    // Without a header of at least 4 bytes containing "form", the whole list is ignored.
    if (!std::getline(in, line) || line.size() < 4 || line.find("form") == std::string::npos) return;
    std::unordered_set<std::string> forms;
    while (std::getline(in, line)) {
        const std::string form = csv_first_field(line);
        // Empty cells, "-" placeholders and multi-word forms are skipped; kept forms are
        // lower-cased in ASCII only.
        if (form.empty() || form == "-" || form.find(' ') != std::string::npos) continue;
        forms.insert(ascii_lower(form));
    }
    if (!forms.empty()) pos_forms[tag] = std::move(forms);
}

void load_french_pos_dir(const fs::path& dir, FrenchPosForms& pos_forms) {
    pos_forms.clear();
    const fs::file_status status = fs::status(dir);  // throws on errors other than "does not exist"
    if (!fs::is_directory(status)) return;
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".csv") files.push_back(entry.path());
    }
    // Sorting fixes the order, so when two files map to the same tag (say "ADJ.csv" and "adj.csv")
    // the later one that yields forms wins.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file);
        // An unreadable file is skipped without error.
        if (!in) continue;
        parse_french_pos_csv(in, ascii_upper(file.stem().string()), pos_forms);
    }
}

void parse_french_pos_lists(const std::unordered_map<std::string, std::string>& lists, FrenchPosForms& pos_forms) {
    pos_forms.clear();
    const std::map<std::string, std::string> ordered(lists.begin(), lists.end());
    for (const auto& [tag, text] : ordered) {
        std::istringstream in(text);
        parse_french_pos_csv(in, tag, pos_forms);
    }
}

// Example: "l'" misses, then "l" is tried. A key that is only "'" is not shortened to empty.
std::optional<std::string> french_lexicon_lookup(const FrenchLexicon& lexicon, const std::string& key) {
    if (auto it = lexicon.find(key); it != lexicon.end()) return it->second;
    if (key.size() >= 2 && key.back() == '\'') {
        if (auto it = lexicon.find(key.substr(0, key.size() - 1)); it != lexicon.end()) return it->second;
    }
    return std::nullopt;
}

}  // namespace wexhollow_tts
