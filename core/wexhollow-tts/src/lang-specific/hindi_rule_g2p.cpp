/*
 * Converts Hindi text to IPA. The lexicon, read from a string or a file, maps NFC words to IPA.
 * text_to_ipa can spell ASCII digits and then Devanagari digits as Hindi words.
 * hindi_convert_words then normalizes the text, splits it on whitespace and sends each Devanagari
 * token to hindi_word_to_ipa. That function tries the lexicon, then syllabifies, deletes inherent
 * schwas and renders the syllables. Remaining digit tokens are spelled and converted word by word,
 * and every other token is dropped.
 */
#include "wexhollow-tts/src/lang-specific/hindi_rule_g2p.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"
#include "wexhollow-tts/src/lang-specific/devanagari_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/hindi_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/g2p/unicode_forms.hpp"
#include "wexhollow-tts/src/g2p/subword_tokenizer.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;

// Both constructors share one parser, so text and file lexicons follow the same line format.
std::unordered_map<std::string, std::string> lexicon_from_text(std::string text) {
    std::unordered_map<std::string, std::string> lexicon;
    std::istringstream in(std::move(text));
    parse_hindi_lexicon(in, lexicon);
    return lexicon;
}

}  // namespace

bool dialect_is_hindi(std::string_view id) { return dialect_in(id, {"hi", "hi-in", "hindi"}); }

std::vector<std::string> hindi_dialect_ids() { return {"hi", "hi-IN", "hindi"}; }

HindiRuleG2p::HindiRuleG2p(std::string lexicon_text, bool stress, bool expand)
    : with_stress(stress), expand_cardinal_digits(expand), lexicon(lexicon_from_text(std::move(lexicon_text))) {}

// A missing path or a directory is reported as "not found" before any open is tried. Binary mode
// keeps the CR of CRLF lines, which parse_hindi_lexicon then strips.
HindiRuleG2p::HindiRuleG2p(const fs::path& lexicon_path, bool stress, bool expand)
    : with_stress(stress), expand_cardinal_digits(expand) {
    if (!fs::is_regular_file(fs::status(lexicon_path)))
        throw std::runtime_error("Hindi G2P: lexicon not found at " + lexicon_path.string());
    std::ifstream in(lexicon_path, std::ios::binary);
    if (!in) throw std::runtime_error("Hindi G2P: cannot open " + lexicon_path.string());
    parse_hindi_lexicon(in, lexicon);
}

std::string HindiRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>*) {
    // ASCII digits are spelled first, then Devanagari digits. With the flag off, neither is
    // spelled, and hindi_convert_words later drops digit tokens.
    if (expand_cardinal_digits) text = devanagari_digits_to_words(expand_hindi_cardinal_digits(std::move(text)));
    return hindi_convert_words(std::move(text));
}

std::string HindiRuleG2p::hindi_convert_words(std::string text) const {
    const std::string normalized = nfc_normalize_text(trim_ascii_whitespace(text));
    // Empty or whitespace-only text yields an empty string.
    if (normalized.empty()) return {};
    std::vector<std::string> pieces;
    std::istringstream tokens(normalized);
    std::string token;
    while (tokens >> token) {
        // A token with any Devanagari code point goes whole to hindi_word_to_ipa; an empty result,
        // such as a word the syllabifier rejects, adds nothing.
        if (contains_devanagari(token)) {
            std::string ipa = hindi_word_to_ipa(token);
            if (!ipa.empty()) pieces.push_back(std::move(ipa));
            continue;
        }
        // Other tokens are kept only when expansion is on and they are all digits once edge
        // punctuation is gone, so "(42)," is read as 42.
        if (!expand_cardinal_digits) continue;
        const std::string key = strip_edge_punctuation(token);
        if (!is_digit_token(key)) continue;
        // The spelled number is split again, and each word is converted separately, so each number
        // word can be found in the lexicon.
        std::istringstream words(hindi_number_words(key));
        std::string word;
        while (words >> word) {
            std::string ipa = hindi_word_to_ipa(word);
            if (!ipa.empty()) pieces.push_back(std::move(ipa));
        }
    }
    return join_with_spaces(pieces);
}

std::string HindiRuleG2p::hindi_word_to_ipa(std::string_view word) const {
    const std::string stripped = strip_edge_punctuation(word);
    // A token of punctuation only gives nothing.
    if (stripped.empty()) return {};
    // The key is NFC, matching how parse_hindi_lexicon stores words.
    const std::string key = nfc_normalize_text(stripped);
    // A lexicon entry is returned as stored, without schwa deletion and whatever with_stress says.
    if (const auto it = lexicon.find(key); it != lexicon.end()) return it->second;
    auto syllables = hindi_syllabify(key);
    if (!syllables) return {};
    // Schwas are deleted on the syllables before rendering, so stress is placed on the reduced
    // form.
    delete_inherent_schwas(*syllables);
    return render_hindi_syllables(*syllables, with_stress);
}

void parse_hindi_lexicon(std::istream& in, std::unordered_map<std::string, std::string>& lexicon) {
    std::string line;
    while (std::getline(in, line)) {
        // Strips one trailing CR so CRLF files give the same keys.
        if (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        // Lines without a tab are skipped, as are empty and '#' lines.
        if (tab == std::string::npos) continue;
        const std::string word = trim_ascii_whitespace(std::string_view(line).substr(0, tab));
        if (word.empty()) continue;
        // emplace keeps the first line of a repeated word; the key is trimmed and put in NFC.
        lexicon.emplace(nfc_normalize_text(word), trim_ascii_whitespace(std::string_view(line).substr(tab + 1)));
    }
}

// Works on code points, so a multi-byte punctuation mark is removed whole; punctuation inside the
// word is kept.
std::string strip_edge_punctuation(std::string_view word) {
    const std::u32string cps = utf8_to_u32(word);
    size_t begin = 0;
    size_t end = cps.size();
    while (begin < end && is_unicode_punctuation(cps[begin])) ++begin;
    while (end > begin && is_unicode_punctuation(cps[end - 1])) --end;
    std::string out;
    out.reserve(word.size());
    for (size_t i = begin; i < end; ++i) utf8_append(out, cps[i]);
    return out;
}

bool contains_devanagari(std::string_view token) {
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(token, pos, cp, len); pos += len)
        if (cp >= 0x0900 && cp <= 0x097F) return true;
    return false;
}

// Resolved against the working directory, so the result depends on where the process runs.
fs::path default_hindi_lexicon_path() { return fs::current_path() / "hi" / "dict.tsv"; }

fs::path hindi_lexicon_path_under(const fs::path& root) { return root / "hi" / "dict.tsv"; }

// Builds a new converter and reads the lexicon on every call.
std::string hindi_text_to_ipa(std::string text, bool with_stress, std::vector<G2pWordTrace>* trace,
                              bool expand_cardinal_digits, const fs::path& lexicon_path) {
    HindiRuleG2p g2p(lexicon_path.empty() ? default_hindi_lexicon_path() : lexicon_path, with_stress,
                     expand_cardinal_digits);
    return g2p.text_to_ipa(std::move(text), trace);
}

}  // namespace wexhollow_tts
