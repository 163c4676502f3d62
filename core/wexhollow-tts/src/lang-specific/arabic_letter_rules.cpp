/*
 * Rules for vocalized Arabic text: classifying marks and letters, stripping marks for lexicon
 * keys, grouping text into letter-plus-marks clusters, and adding a default fatha to unvoiced
 * consonants. clusters_to_ipa turns clusters into an IPA string. vocalized_arabic_to_ipa wraps it,
 * giving the article before a sun letter special treatment and otherwise converting the word
 * directly. The file also builds the diacritizer's label-to-mark table and parses a tab-separated
 * lexicon into a word-to-pronunciation map.
 */
#include "wexhollow-tts/src/lang-specific/arabic_letter_rules.hpp"

#include <utf8proc.h>

#include "wexhollow-tts/src/g2p/unicode_forms.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

constexpr char32_t kAlef = 0x0627;
constexpr char32_t kLam = 0x0644;
constexpr char32_t kShadda = 0x0651;
constexpr char32_t kSukun = 0x0652;
constexpr char32_t kFatha = 0x064E;

// The block range is tested first, so utf8proc is queried only for code points in that block.
bool in_block_with_category(char32_t cp, utf8proc_category_t category) {
    return cp >= 0x0600 && cp <= 0x06FF && utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == category;
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char32_t cp : text) utf8_append(out, cp);
    return out;
}

std::u32string trimmed_nfc(std::string_view word) {
    return utf8_to_u32(nfc_normalize_text(trim_ascii_whitespace(word)));
}

bool has(std::u32string_view marks, char32_t mark) { return marks.find(mark) != std::u32string_view::npos; }

// The marks from 0x064B to 0x0650 and sukun count as vowel marks; callers check shadda separately.
bool is_vowel_mark(char32_t cp) { return (cp >= 0x064B && cp <= 0x0650) || cp == kSukun; }

bool is_default_fatha_consonant(char32_t cp) {
    return cp == 0x0621 || (cp >= 0x0623 && cp <= 0x0626) || cp == 0x0628 || (cp >= 0x062A && cp <= 0x063A) ||
           (cp >= 0x0641 && cp <= 0x0647) || (cp >= 0x0671 && cp <= 0x0673);
}

bool ends_in_short_vowel(const std::string& piece) {
    return !piece.empty() && (piece.back() == 'a' || piece.back() == 'i' || piece.back() == 'u');
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Calls sun_letters() once during static initialisation, so its function-local set is already
// built.
[[maybe_unused]] const bool sun_letters_built = !sun_letters().empty();

}  // namespace

bool is_arabic_mark(char32_t cp) {
    // Fixed mark ranges, plus any other nonspacing mark in the block.
    return (cp >= 0x064B && cp <= 0x065F) || cp == 0x0670 || in_block_with_category(cp, UTF8PROC_CATEGORY_MN);
}

bool is_arabic_letter(char32_t cp) {
    return (cp >= 0x0621 && cp <= 0x063A) || (cp >= 0x0641 && cp <= 0x064A) || (cp >= 0x0671 && cp <= 0x0673) ||
           in_block_with_category(cp, UTF8PROC_CATEGORY_LO);
}

const std::unordered_set<char32_t>& sun_letters() {
    static const std::unordered_set<char32_t> letters{0x062A, 0x062B, 0x062F, 0x0630, 0x0631, 0x0632, 0x0633,
                                                      0x0634, 0x0635, 0x0636, 0x0637, 0x0638, 0x0644, 0x0646};
    return letters;
}

std::u32string strip_arabic_diacritics(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (const char32_t cp : text)
        if (!is_arabic_mark(cp)) out += cp;
    return out;
}

std::u32string nfc_u32(std::u32string_view text) { return utf8_to_u32(nfc_normalize_text(to_utf8(text))); }

std::string arabic_lexicon_key(std::string_view word) {
    return to_utf8(strip_arabic_diacritics(utf8_to_u32(nfc_normalize_text(word))));
}

// Marks before the first letter are dropped. Characters that are neither letters nor marks are
// also dropped without closing the current cluster, so marks after them still join the previous
// letter.
std::vector<ArabicCluster> split_arabic_clusters(std::u32string_view text) {
    std::vector<ArabicCluster> clusters;
    for (const char32_t cp : nfc_u32(text)) {
        if (is_arabic_mark(cp)) {
            if (!clusters.empty()) clusters.back().marks += cp;
        } else if (is_arabic_letter(cp)) {
            clusters.push_back({cp, {}});
        }
    }
    return clusters;
}

// A consonant in the default-fatha set with no shadda and no vowel mark gets a fatha right after
// the letter, before its own marks; NFC then reorders the marks. For example, a bare 0x0628
// becomes 0x0628 0x064E.
std::string normalize_vocalized_arabic(std::string_view vocalized) {
    std::u32string out;
    for (const ArabicCluster& c : split_arabic_clusters(utf8_to_u32(vocalized))) {
        out += c.letter;
        bool voiced = has(c.marks, kShadda);
        for (const char32_t m : c.marks) voiced = voiced || is_vowel_mark(m);
        if (is_default_fatha_consonant(c.letter) && !voiced) out += kFatha;
        out += c.marks;
    }
    return nfc_normalize_text(to_utf8(out));
}

// The first vowel-bearing mark wins; sukun, shadda and any other mark give an empty string.
std::string cluster_vowel_ipa(std::u32string_view marks) {
    for (const char32_t m : marks) {
        switch (m) {
            case 0x064E: return "a";
            case 0x064F: return "u";
            case 0x0650: return "i";
            case 0x064B: return "an";
            case 0x064C: return "un";
            case 0x064D: return "in";
            default: break;
        }
    }
    return {};
}

std::string arabic_consonant_ipa(char32_t letter) {
    // Letters missing from the table give an empty string, which clusters_to_ipa treats as silent
    // unless a vowel follows.
    static const std::unordered_map<char32_t, std::string_view> table{
        {0x0621, "ʔ"}, {0x0622, "ʔaː"}, {0x0623, "ʔ"}, {0x0624, "ʔ"}, {0x0625, "ʔ"},  {0x0626, "ʔ"},
        {0x0628, "b"}, {0x062A, "t"},   {0x062B, "θ"}, {0x062C, "dʒ"}, {0x062D, "ħ"}, {0x062E, "x"},
        {0x062F, "d"}, {0x0630, "ð"},   {0x0631, "r"}, {0x0632, "z"},  {0x0633, "s"},  {0x0634, "ʃ"},
        {0x0635, "sˤ"}, {0x0636, "dˤ"}, {0x0637, "tˤ"}, {0x0638, "ðˤ"}, {0x0639, "ʕ"}, {0x063A, "ɣ"},
        {0x0641, "f"}, {0x0642, "q"},   {0x0643, "k"}, {0x0644, "l"},  {0x0645, "m"},  {0x0646, "n"},
        {0x0647, "h"}, {0x0648, "w"},   {0x064A, "j"}};
    const auto it = table.find(letter);
    return it == table.end() ? std::string() : std::string(it->second);
}

std::string clusters_to_ipa(std::u32string_view text) {
    std::vector<std::string> pieces;
    for (const ArabicCluster& cl : split_arabic_clusters(text)) {
        const char32_t L = cl.letter;
        const std::u32string& M = cl.marks;
        const std::string v = cluster_vowel_ipa(M);
        const std::string c = arabic_consonant_ipa(L);
        // A bare alef lengthens a preceding piece that ends in a short vowel, so "ba" becomes
        // "baː"; otherwise it stands alone as "aː".
        if (L == kAlef && M.empty()) {
            if (!pieces.empty() && ends_in_short_vowel(pieces.back())) pieces.back() += "ː";
            else pieces.emplace_back("aː");
            continue;
        }
        if (L == 0x0649 && M.empty()) {
            pieces.emplace_back("aː");
            continue;
        }
        // With sukun or any vowel mark this letter is spoken "t", otherwise "a".
        if (L == 0x0629) {
            pieces.emplace_back(has(M, kSukun) || !v.empty() ? "t" : "a");
            continue;
        }
        // A vowel mark matching the letter's own vowel gives the long vowel. A bare letter gives
        // the glide, and any other mark gives the glide plus its vowel; for example, 0x0648 with
        // fatha gives "wa", and with sukun gives "w".
        if (L == 0x0648 || L == 0x064A) {
            const char* glide = L == 0x0648 ? "w" : "j";
            const char* long_vowel = L == 0x0648 ? "uː" : "iː";
            if (v == (L == 0x0648 ? "u" : "i")) pieces.emplace_back(long_vowel);
            else if (M.empty()) pieces.emplace_back(glide);
            else pieces.push_back(glide + v);
            continue;
        }
        // A letter whose table entry already holds its vowel is emitted as it stands, and its
        // marks are ignored.
        if (c == "ʔaː") {
            pieces.push_back(c);
            continue;
        }
        if (c.empty() && L == kAlef) continue;
        // Shadda doubles the consonant unless it starts with a glottal stop; for example, "b" with
        // shadda and fatha gives "bba".
        const std::string t = has(M, kShadda) && !c.empty() && !starts_with(c, "ʔ") ? c + c : c;
        if (!v.empty()) pieces.push_back(t + v);
        else if (!t.empty()) pieces.push_back(t);
    }
    std::string out;
    for (const std::string& p : pieces) out += p;
    return out;
}

std::string vocalized_arabic_to_ipa(std::string_view vocalized, std::string_view plain) {
    const std::u32string word = trimmed_nfc(vocalized);
    if (word.empty()) return {};
    const std::u32string skeleton =
        strip_arabic_diacritics(trimmed_nfc(trim_ascii_whitespace(plain).empty() ? vocalized : plain));
    // The article is detected on the plain word's skeleton, or on the vocalized word when plain is
    // blank, so the vocalized marks do not affect the test.
    if (skeleton.size() >= 3 && skeleton[0] == kAlef && skeleton[1] == kLam && sun_letters().count(skeleton[2])) {
        // The article is the word's first two clusters, each with its marks
        // (a diacritizer may have marked the alef too).
        size_t letters = 0;
        size_t rest_start = word.size();
        // The rest begins at the third letter of the vocalized word; with fewer than three
        // letters, rest is empty.
        for (size_t i = 0; i < word.size(); ++i) {
            if (!is_arabic_mark(word[i]) && is_arabic_letter(word[i]) && ++letters == 3) {
                rest_start = i;
                break;
            }
        }
        const std::u32string_view rest = std::u32string_view(word).substr(rest_start);
        const std::string s = arabic_consonant_ipa(skeleton[2]);
        std::string r = clusters_to_ipa(rest);
        // The sun consonant is already doubled in the article, so its sound is removed from the
        // start of rest. When rest's first cluster has shadda and starts doubled, both copies go:
        // with s "ʃ" and r "ʃʃams", cut is 2 and the result is "aʃʃams".
        if (!s.empty() && starts_with(r, s)) {
            const std::vector<ArabicCluster> first = split_arabic_clusters(rest);
            const bool doubled = !first.empty() && has(first.front().marks, kShadda);
            size_t cut = doubled && starts_with(r, s + s) ? 2 * s.size() : s.size();
            r.erase(0, cut);
        }
        return "a" + s + s + r;
    }
    return clusters_to_ipa(word);
}

// Keys are the label names the diacritizer looks up from id2label; values are the mark sequences
// appended after a letter, and "X" maps to no mark.
std::unordered_map<std::string, std::string> build_arabic_diacritic_labels() {
    return {{"X", ""},
            {"تطويل", "\u0640"},
            {"سكون", "\u0652"},
            {"شدة", "\u0651"},
            {"شدة ضمة", "\u0651\u064F"},
            {"شدة ضمتان", "\u0651\u064C"},
            {"شدة فتحة", "\u0651\u064E"},
            {"شدة فتحتان", "\u0651\u064B"},
            {"شدة كسرة", "\u0651\u0650"},
            {"شدة كسرتان", "\u0651\u064D"},
            {"ضمة", "\u064F"},
            {"ضمتان", "\u064C"},
            {"فتحة", "\u064E"},
            {"فتحتان", "\u064B"},
            {"كسرة", "\u0650"},
            {"كسرتان", "\u064D"}};
}

// Each line holds a word, a tab and a pronunciation. CR endings are removed, blank and # lines
// skipped, and only the first whitespace-delimited field of the pronunciation is kept. A duplicate
// word keeps its first entry, because emplace does not replace an existing key.
std::unordered_map<std::string, std::string> parse_arabic_lexicon(std::istream& in) {
    std::unordered_map<std::string, std::string> lexicon;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string word = trim_ascii_whitespace(std::string_view(line).substr(0, tab));
        const std::string pron = trim_ascii_whitespace(std::string_view(line).substr(tab + 1));
        if (word.empty()) continue;
        size_t end = 0;
        while (end < pron.size() && !is_ascii_space(static_cast<unsigned char>(pron[end]))) ++end;
        // Lines with an empty word or an empty pronunciation are skipped.
        if (end == 0) continue;
        lexicon.emplace(word, pron.substr(0, end));
    }
    return lexicon;
}

}  // namespace wexhollow_tts
