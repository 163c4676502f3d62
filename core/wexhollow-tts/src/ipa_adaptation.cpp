/*
 * Rewrites IPA strings from the language converters to suit particular voices and phoneme sets.
 * The rewrites are literal byte patterns, so text is first put in NFC through
 * normalize_ipa_unicode. German and Russian adaptation apply ordered string tables, and Russian
 * also turns combining acute accents into stress marks and restores a standalone vowel.
 * adapt_ipa_for_voice picks the Korean, German or Mandarin pass by language tag.
 * fit_ipa_to_phoneme_set keeps, drops or substitutes each character, so that apart from white
 * space the output holds only members of a given set.
 */
#include "wexhollow-tts/src/ipa_adaptation.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <memory>
#include <string_view>
#include <utility>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-utils/string_utils.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow_tts::ipa_adaptation {
using wexhollow::replace_all_in_place;
namespace {

struct Rewrite {
    std::string pattern;
    std::string replacement;
};

// Entries run in table order, each over the text left by the ones before it, so an entry sees what
// earlier entries produced but never the reverse.
void apply(std::string& text, const std::vector<Rewrite>& table) {
    for (const Rewrite& rewrite : table) text = wexhollow::replace_all(std::move(text), rewrite.pattern, rewrite.replacement);
}

const std::vector<Rewrite>& german_table() {
    // Order matters: '.: ' comes before '.:', so '.: x' becomes '. x'; in the other order it would
    // become '.  x', with two spaces.
    static const std::vector<Rewrite> table = {
        {"t\u0361\u0283", "t\u0283"},
        {"t\u0361s", "ts"},
        {"d\u0361\u0292", "d\u0292"},
        {"d\u0361z", "dz"},
        {"p\u0361f", "pf"},
        {"\u0250\u032F", "\u027E"},
        {"\u0281", "\u027E"},
        {".: ", ". "},
        {".:", ". "},
    };
    return table;
}

const std::vector<Rewrite>& russian_table_a() {
    static const std::vector<Rewrite> table = {
        {"t\u0255t\u02C8o", "\u0283to"},
        {"t\u0255t\u02C8\u0254", "\u0283to"},
        {"t\u0255to", "\u0283to"},
        {"t\u0255t\u028C", "\u0283to"},
        {"t\u0361\u0255", "t\u0283\u02B2"},
        {"d\u0361\u0290", "d\u0290"},
        {"t\u0361s", "ts"},
        {"d\u0361z", "dz"},
        {"t\u0255", "t\u0283\u02B2"},
        {"\u0282", "\u0283"},
        {"\u0250", "\u028C"},
        {"\u0259", "\u028C"},
    };
    return table;
}

const std::vector<Rewrite>& russian_table_b() {
    static const std::vector<Rewrite> table = {
        {"\u026B", "\u026D"},
        {"\u0268", "y"},
        {"\u0289", "u"},
        {"\u028C", "a"},
        {"\u026A", "i"},
        {"\u028A", "u"},
    };
    return table;
}

// Each of these is two bytes in UTF-8, which accents_to_stress_marks relies on when it reads
// exactly two bytes before a character to find a stress mark.
constexpr std::string_view kAcute = "\u0301";
constexpr std::string_view kPrimary = "\u02C8";
constexpr std::string_view kSecondary = "\u02CC";
constexpr std::string_view kPalatal = "\u02B2";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The start of the code point that ends at end (end > 0).
size_t start_of_previous(std::string_view text, size_t end) {
    // Steps back over at most three continuation bytes, the most a UTF-8 sequence has, and never
    // goes below 0.
    size_t at = end - 1;
    while (at > 0 && is_continuation(static_cast<unsigned char>(text[at])) && end - at < 4) --at;
    return at;
}

// Each combining acute becomes a primary mark before its vowel, or before the
// consonant that carries a palatal mark; one already marked just loses it.
void accents_to_stress_marks(std::string& text) {
    // Worked example: 'xa' plus the accent is four bytes with the accent at 2. q is 1, the 'a',
    // which is too close to the start to hold a mark, so bytes 1 to 4 become the primary mark plus
    // 'a' and the search resumes at 4.
    size_t from = 0;
    for (size_t accent = text.find(kAcute, from); accent != std::string::npos; accent = text.find(kAcute, from)) {
        // An accent at the very start has no character to stress, so it is only removed.
        if (accent == 0) {
            text.erase(0, kAcute.size());
            from = 0;
            continue;
        }
        size_t q = start_of_previous(text, accent);
        // When the palatal mark precedes the accent, q moves back once more so the stress mark
        // goes before the consonant.
        if (q > 0 && std::string_view(text).substr(q, accent - q) == kPalatal) q = start_of_previous(text, q);
        if (q >= 2) {
            const std::string_view before = std::string_view(text).substr(q - 2, 2);
            if (before == kPrimary || before == kSecondary) {
                text.erase(accent, kAcute.size());
                from = q;
                continue;
            }
        }
        std::string stressed(kPrimary);
        stressed.append(text, q, accent - q);
        text.replace(q, accent + kAcute.size() - q, stressed);
        from = q + stressed.size();
    }
}

// "ʐ" stays only in "dʐ".
void retroflex_to_postalveolar(std::string& text) {
    constexpr std::string_view retroflex = "\u0290";
    constexpr std::string_view postalveolar = "\u0292";
    // Both characters are two bytes, so a replacement keeps the offsets and the search can go on
    // from at + 1; only the single byte before is checked for 'd'.
    for (size_t at = text.find(retroflex); at != std::string::npos; at = text.find(retroflex, at + 1)) {
        if (at == 0 || text[at - 1] != 'd') text.replace(at, retroflex.size(), postalveolar);
    }
}

// The conjunction "i" standing alone keeps the vowel the table turned into "i".
void conjunction_vowel(std::string& text) {
    for (const char* lead : {" ", ")", "\u00AB", ", "}) {
        text = wexhollow::replace_all(std::move(text), std::string(lead) + "i ", std::string(lead) + "\u026A ");
    }
    if (text.size() > 1 && text.compare(0, 2, "i ") == 0) text.replace(0, 2, "\u026A ");
    for (const char punctuation : {',', ';', ':'}) {
        const std::string lead(1, punctuation);
        text = wexhollow::replace_all(std::move(text), lead + " i ", lead + " \u026A ");
    }
}

}  // namespace

std::string normalize_ipa_unicode(const std::string& text) {
    utf8proc_uint8_t* out = nullptr;
    const utf8proc_ssize_t length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                                 static_cast<utf8proc_ssize_t>(text.size()), &out,
                                                 static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // A negative length is a utf8proc error, and the input is then returned unchanged; otherwise
    // the malloc'd buffer is freed through the guard after the copy.
    if (length < 0) return text;
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
}

// No normalization here; finish_german_ipa and adapt_ipa_for_voice put the text in NFC first.
void adapt_german_ipa(std::string& text) { apply(text, german_table()); }

void adapt_russian_ipa(std::string& text) {
    text = normalize_ipa_unicode(text);
    apply(text, russian_table_a());
    accents_to_stress_marks(text);
    apply(text, russian_table_b());
    retroflex_to_postalveolar(text);
    conjunction_vowel(text);
}

std::string finish_german_ipa(const std::string& text) {
    std::string result = normalize_ipa_unicode(text);
    adapt_german_ipa(result);
    return result;
}

std::string finish_russian_ipa(const std::string& text) {
    std::string result = text;
    adapt_russian_ipa(result);
    return result;
}

// ---- voice adaptation

namespace {

bool is_mandarin_tone(uint32_t cp) { return (cp >= '1' && cp <= '5') || cp == 0x025C; }

bool is_mandarin_vowel(uint32_t cp) {
    switch (cp) {
        case 'a': case 'e': case 'i': case 'o': case 'u': case 'y':
        case 0x00E6: case 0x0251: case 0x0259: case 0x025A: case 0x025B: case 0x025C:
            return true;
        default:
            return false;
    }
}

bool is_fit_whitespace(uint32_t cp) {
    // ASCII space and the controls 0x09 to 0x0D count, as do the Unicode space, line and paragraph
    // separator categories; values past 0x10FFFF are never handed to utf8proc.
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
    if (cp > 0x10FFFF) return false;
    const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

utf8proc_category_t category_of(uint32_t cp) {
    return cp > 0x10FFFF ? UTF8PROC_CATEGORY_CN : utf8proc_category(static_cast<utf8proc_int32_t>(cp));
}

bool is_letter_category(utf8proc_category_t c) {
    return c == UTF8PROC_CATEGORY_LU || c == UTF8PROC_CATEGORY_LL || c == UTF8PROC_CATEGORY_LT ||
           c == UTF8PROC_CATEGORY_LM || c == UTF8PROC_CATEGORY_LO;
}

bool is_dropped_category(utf8proc_category_t c) {
    // Characters in these categories are removed by fit_ipa_to_phoneme_set even when substitution
    // is on.
    switch (c) {
        case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_ME:
        case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
        case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
        case UTF8PROC_CATEGORY_PO: case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC:
        case UTF8PROC_CATEGORY_SK: case UTF8PROC_CATEGORY_SO:
            return true;
        default:
            return false;
    }
}

// The code point a string holds when it is exactly one.
std::optional<uint32_t> single_codepoint(std::string_view s) {
    uint32_t cp = 0;
    size_t len = 0;
    // A stray byte decodes as one code point of its own value; an empty string or 'ab' gives
    // nothing.
    if (!utf8_decode(s, 0, cp, len) || len != s.size()) return std::nullopt;
    return cp;
}

void apply_table(std::string& text, std::initializer_list<std::pair<std::string_view, std::string_view>> table) {
    for (const auto& [what, by] : table) replace_all_in_place(text, what, by);
}

// A tone mark's byte length at pos, or 0.
size_t tone_mark_at(std::string_view text, size_t pos) {
    uint32_t cp = 0;
    size_t len = 0;
    if (!utf8_decode(text, pos, cp, len) || !is_mandarin_tone(cp)) return 0;
    return len;
}

bool vowel_before(std::string_view text, size_t end) {
    const std::optional<uint32_t> cp = codepoint_before(text, end);
    return cp && is_mandarin_vowel(*cp);
}

}  // namespace

std::string adapt_ipa_for_voice(std::string_view ipa, std::string_view language) {
    std::string text = normalize_ipa_unicode(std::string(ipa));
    replace_all_in_place(text, "\u025D", "\u025C\u02D0");
    // Called for every tag; adapt_korean_ipa itself returns unless the tag is a Korean one.
    adapt_korean_ipa(text, language);
    // Only 'de_de' and 'german' are aliased; any other value passes through as given, so 'de' also
    // selects the German pass and 'zh_cn' the Mandarin one.
    const std::string_view tag = (language == "de_de" || language == "german") ? std::string_view("de") : language;
    if (tag == "de") adapt_german_ipa(text);
    if (tag == "zh" || tag == "zh_hans" || tag == "zh_cn" || tag == "zt") text = adapt_mandarin_ipa(text);
    return text;
}

void adapt_korean_ipa(std::string& text, std::string_view language) {
    const std::string_view tag = (language == "ko_kr" || language == "korean") ? std::string_view("ko") : language;
    if (tag != "ko") return;
    apply_table(text, {
                          {"kams\u02B0ahamnida", "\u0261\u02C8\u0250ms\u0250h\u02CC\u0250pnid\u02CC\u0250"},
                          {"has\u02B0ejo", "h\u02CC\u0250sej\u02CCo"},
                          {"t\u025Bhanminkuk\u031A", "d\u025Bh\u02C8\u0250nminq\u02CCuq"},
                          {"an\u0272j\u028C\u014B", "\u02C8\u0250nnj\u028C\u014B"},
                          {"s\u02B0ejo", "s\u02CCejo"},
                          {"s\u02B0e", "s\u02CCe"},
                          {"s\u02B0", "s"},
                      });
    if (text.size() >= 3 && text.compare(0, 3, "j\u028C") == 0) text.replace(0, 3, "j\u02C8\u028C");
    replace_all_in_place(text, " j\u028C", " j\u02C8\u028C");
}

std::string adapt_mandarin_ipa(std::string_view input) {
    std::string text = normalize_ipa_unicode(std::string(input));
    apply_table(text, {
                          {"\u02E8\u02E9\u02E6", "214"}, {"\u02E5\u02E5", "55"}, {"\u02E7\u02E5", "35"},
                          {"\u02E5\u02E9", "51"}, {"\u02E9\u02E9", "11"}, {"\u02E5\u02E7", "53"},
                          {"\u02E7\u02E9", "31"}, {"\u02E8\u02E5", "25"}, {"\u02E5", "5"},
                          {"\u02E6", "4"}, {"\u02E7", "3"}, {"\u02E8", "2"}, {"\u02E9", "1"},
                          {"\u0288\u0282\u02B0", "ts.h"}, {"\u0288\u0282", "ts."}, {"\u0282", "s."},
                          {"\u02B0", "h"}, {"x", "\u03C7"}, {"\u027B", "\u025A"}, {"a\u025A", "\u0259r"},
                          {"\u025A", "i."}, {"\u026F", "\u0268"}, {"\u0268", "i\u032A"}, {"\u026A", "i"},
                          {"\u028A", "u"}, {"\u0265\u0153n", "y\u00E6n"}, {"\u0265\u0153", "y\u025B"},
                          {"\u0264\u014B", "\u0259\u014B"}, {"\u0264", "o-"}, {"u\u014B", "on\u0261"},
                          {"u\u0254", "uo"}, {"t\u0361\u0255", "t\u0255"}, {"t\u0361s", "ts"},
                          {"d\u0361z", "dz"}, {"214", "2"}, {"55", "5"}, {"35", "\u025C"}, {"51", "5"},
                          {"53", "5"}, {"11", "1"}, {"31", "2"}, {"25", "\u025C"}, {"3", "1"},
                      });
    // A tone written after a nasal coda moves in front of it.
    static const std::string_view g = "\u0261";
    for (size_t i = 0; i + 1 < text.size();) {
        const size_t tone = text[i] == 'n' && i > 0 ? tone_mark_at(text, i + 1) : 0;
        if (tone && vowel_before(text, i) && text.compare(i + 1 + tone, g.size(), g) != 0) {
            const std::string mark = text.substr(i + 1, tone);
            text.replace(i, tone + 1, mark + "n");
            i += tone + 1;
        } else {
            ++i;
        }
    }
    static const std::string_view eng = "\u014B";
    for (size_t i = 0; i + 1 < text.size();) {
        const bool at_eng = i > 0 && text.compare(i, eng.size(), eng) == 0;
        const size_t tone = at_eng ? tone_mark_at(text, i + eng.size()) : 0;
        if (tone && vowel_before(text, i)) {
            const std::string mark = text.substr(i + eng.size(), tone);
            text.replace(i, eng.size() + tone, mark + std::string(eng));
            i += tone + eng.size();
        } else {
            ++i;
        }
    }
    // Stress before the first vowel of every word that carries a tone above 1.
    std::string result;
    size_t start = 0;
    // Words are split on ASCII spaces only; the empty words between repeated spaces are kept, so
    // the spacing comes out unchanged.
    while (true) {
        const size_t space = text.find(' ', start);
        const std::string_view word =
            std::string_view(text).substr(start, space == std::string::npos ? std::string::npos : space - start);
        bool toned = false;
        for (size_t pos = 0; pos < word.size();) {
            uint32_t cp = 0;
            size_t len = 0;
            utf8_decode(word, pos, cp, len);
            // Tone 1 does not count: 'ma5' becomes 'm', the primary mark, 'a5', while 'ma1' is
            // left as it is.
            if ((cp >= '2' && cp <= '5') || cp == 0x025C) toned = true;
            pos += len;
        }
        bool marked = !toned;
        for (size_t pos = 0; pos < word.size();) {
            uint32_t cp = 0;
            size_t len = 0;
            utf8_decode(word, pos, cp, len);
            if (!marked && is_mandarin_vowel(cp)) {
                result += "\u02C8";
                marked = true;
            }
            result.append(word.substr(pos, len));
            pos += len;
        }
        if (space == std::string::npos) break;
        result += ' ';
        start = space + 1;
    }
    return result;
}

std::string fit_ipa_to_phoneme_set(std::string_view ipa, const std::unordered_set<std::string>& phoneme_set,
                                   bool substitute_nearest) {
    const std::string text = normalize_ipa_unicode(std::string(ipa));
    std::vector<uint32_t> candidates;
    std::vector<uint32_t> any_single;
    for (const std::string& member : phoneme_set) {
        const std::optional<uint32_t> cp = single_codepoint(member);
        if (!cp) continue;
        any_single.push_back(*cp);
        // Candidates are letters or values in 0x250 to 0x36F or 0x1D00 to 0x1D7F; a member that is
        // not a single code point never serves as a substitute.
        if (is_letter_category(category_of(*cp)) || (*cp >= 0x0250 && *cp <= 0x036F) ||
            (*cp >= 0x1D00 && *cp <= 0x1D7F))
            candidates.push_back(*cp);
    }
    // If no member qualifies, every single-code-point member may serve; sorting and deduplication
    // prepare the binary search below.
    if (candidates.empty()) candidates = std::move(any_single);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    std::string result;
    // Each piece is one character, so a set member of several code points never matches a piece.
    for (const std::string& piece : utf8_chars(text)) {
        const std::optional<uint32_t> single = single_codepoint(piece);
        if (single && is_fit_whitespace(*single)) {
            result += piece;
            continue;
        }
        if (phoneme_set.count(piece)) {
            result += piece;
            continue;
        }
        uint32_t c = 0;
        size_t len = 0;
        utf8_decode(piece, 0, c, len);
        // NUL and the dropped categories vanish even with substitution on; without substitution,
        // or with no candidates, anything not in the set vanishes too.
        if (c == 0 || is_dropped_category(category_of(c))) continue;
        if (!substitute_nearest || candidates.empty()) continue;
        // The nearest candidate; of two as near, the lower.
        auto above = std::lower_bound(candidates.begin(), candidates.end(), c);
        // Worked example: with candidates 0x61 and 0x65 and c = 0x63, lower_bound points at 0x65
        // and both lie 2 away, so the lower one, 0x61, wins; past the last candidate or before the
        // first, the end one is taken.
        uint32_t chosen = 0;
        if (above == candidates.end()) {
            chosen = candidates.back();
        } else if (above == candidates.begin()) {
            chosen = *above;
        } else {
            const uint32_t low = *(above - 1);
            chosen = (c - low) <= (*above - c) ? low : *above;
        }
        utf8_append(result, chosen);
    }
    return result;
}

}  // namespace wexhollow_tts::ipa_adaptation
