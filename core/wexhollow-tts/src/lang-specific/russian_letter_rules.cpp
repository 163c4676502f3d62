/*
 * Turns a Russian word that the lexicon lacks into IPA by letter rules. russian_letter_rules
 * lowers the token and keeps only rule letters, hyphens and combining marks, which gives the
 * marked form, then strips the marks to get the plain form and converts each hyphen piece with
 * russian_convert_piece. Each piece is cut into syllables that end at a vowel letter, and its
 * stressed syllable is chosen from ё or from an acute accent in the marked form.
 * russian_letters_to_ipa emits one sound per letter and records the byte offset where the stressed
 * syllable begins; russian_mark_stress then puts the primary mark before the first vowel at or
 * after that offset.
 */
#include "wexhollow-tts/src/lang-specific/russian_letter_rules.hpp"

#include <algorithm>

#include "wexhollow-tts/src/g2p/stress_marks.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/russian_rule_g2p.hpp"

namespace wexhollow_tts {
namespace {

constexpr char32_t kHardSign = U'ъ';
constexpr char32_t kSoftSign = U'ь';
constexpr char32_t kAcute = 0x301;

// Rule letters are the lower-case range 0x430–0x44F, 0x451 and the hyphen; upper case and
// combining marks fail, so callers lower first.
bool is_rule_letter(char32_t c) { return (c >= 0x430 && c <= 0x44F) || c == 0x451 || c == U'-'; }

bool is_softening_vowel(char32_t c) { return c == U'е' || c == U'ё' || c == U'и' || c == U'ю' || c == U'я'; }

// These letters take the palatal mark ʲ when softened; ж, ц, ш, ч, щ and й are in the sound table
// but not here, so they never gain it.
bool is_softenable(char32_t c) { return std::u32string_view(U"бвгдзклмнпрстфх").find(c) != std::u32string_view::npos; }

// These consonants stay unsoftened even before е, ё, и, ю or я.
bool stays_hard(char32_t c) { return std::u32string_view(U"жцшчщ").find(c) != std::u32string_view::npos; }

bool is_ipa_vowel(uint32_t cp) { return std::u32string_view(U"aeiouəɛɨɪʊ").find(static_cast<char32_t>(cp)) != std::u32string_view::npos; }

// Lower-cased rule letters only.
std::u32string rule_letters(std::string_view text) {
    // Combining marks are dropped here, so indices into the result match between
    // russian_letter_syllables and russian_letters_to_ipa, which both rebuild this string from the
    // same piece.
    std::u32string out;
    for (char32_t c : utf8_to_u32(text)) {
        c = static_cast<char32_t>(russian_lower_code_point(c));
        if (is_rule_letter(c)) out += c;
    }
    return out;
}

std::string encode(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) utf8_append(out, c);
    return out;
}

// The non-empty pieces between hyphens.
std::vector<std::string_view> pieces_of(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    // The loop runs while start is at most the size, so text after the last hyphen is still taken;
    // "a--b" gives "a" and "b", and empty text gives no pieces.
    while (start <= text.size()) {
        size_t hyphen = text.find('-', start);
        if (hyphen == std::string_view::npos) hyphen = text.size();
        if (hyphen > start) pieces.push_back(text.substr(start, hyphen - start));
        start = hyphen + 1;
    }
    return pieces;
}

// Each syllable ends at a vowel letter, so consonants join the syllable of the vowel after them;
// consonants after the last vowel join the final syllable, and a piece with no vowel is one
// syllable. Example: "молоко" gives "мо", "ло", "ко"; "стол" first gives "сто", then "л" is
// appended, making the single syllable "стол".
void append_piece_syllables(std::u32string_view piece, std::vector<std::string>& syllables) {
    size_t start = 0;
    bool any_vowel = false;
    for (size_t i = 0; i < piece.size(); ++i) {
        if (!is_russian_vowel_letter(piece[i])) continue;
        any_vowel = true;
        syllables.push_back(encode(piece.substr(start, i + 1 - start)));
        start = i + 1;
    }
    if (!any_vowel) {
        syllables.push_back(encode(piece));
    } else if (start < piece.size()) {
        syllables.back() += encode(piece.substr(start));
    }
}

}  // namespace

// Combining marks are kept where they stand and are not lowered, right after the letter they
// follow, so russian_stress_syllable can find an acute after its vowel; every other character is
// lowered and kept only if it is a rule letter.
std::string russian_marked_form(std::string_view token) {
    std::string out;
    for (char32_t c : utf8_to_u32(trim_ascii_whitespace(token))) {
        if (is_russian_combining_mark(c)) {
            utf8_append(out, c);
            continue;
        }
        c = static_cast<char32_t>(russian_lower_code_point(c));
        if (is_rule_letter(c)) utf8_append(out, c);
    }
    return out;
}

// Expects the already lowered marked form: it drops marks and non-rule characters but does not
// lower, so upper-case letters passed in directly are dropped rather than converted.
std::string russian_plain_form(std::string_view marked) {
    std::string out;
    for (char32_t c : utf8_to_u32(marked))
        if (!is_russian_combining_mark(c) && is_rule_letter(c)) utf8_append(out, c);
    return out;
}

// Splits on hyphens as pieces_of does and appends every piece's syllables to one list, so indices
// run across the whole text; russian_convert_piece passes a hyphen-free piece, for which this
// equals a single append_piece_syllables call.
std::vector<std::string> russian_syllables(std::string_view text) {
    const std::u32string letters = rule_letters(text);
    std::vector<std::string> syllables;
    size_t start = 0;
    while (start <= letters.size()) {
        size_t hyphen = letters.find(U'-', start);
        if (hyphen == std::u32string::npos) hyphen = letters.size();
        if (hyphen > start) append_piece_syllables(std::u32string_view(letters).substr(start, hyphen - start), syllables);
        start = hyphen + 1;
    }
    return syllables;
}

// Each letter gets the number of vowels before it, capped at the last syllable so trailing
// consonants join it, which matches append_piece_syllables. Example: "стол" gives 0, 0, 0, 0 and
// "молоко" gives 0, 0, 1, 1, 2, 2; with no vowel every letter gets 0.
std::vector<size_t> russian_letter_syllables(std::string_view piece) {
    const std::u32string letters = rule_letters(piece);
    const size_t vowels = static_cast<size_t>(std::count_if(letters.begin(), letters.end(), is_russian_vowel_letter));
    std::vector<size_t> numbers;
    numbers.reserve(letters.size());
    size_t before = 0;
    for (char32_t c : letters) {
        numbers.push_back(vowels == 0 ? 0 : std::min(before, vowels - 1));
        if (is_russian_vowel_letter(c)) ++before;
    }
    return numbers;
}

size_t russian_stress_syllable(const std::vector<std::string>& syllables, std::string_view marked) {
    if (syllables.empty()) return 0;
    // ё outranks an acute: the first syllable holding ё is stressed even when an accent marks
    // another vowel.
    for (size_t k = 0; k < syllables.size(); ++k)
        if (syllables[k].find("ё") != std::string::npos) return k;
    // The vowel count of the syllables bounds the accent's position; when the marked text is the
    // whole word but the syllables are one piece's, an accent beyond them falls back to syllable
    // 0.
    size_t vowels_in_syllables = 0;
    for (const std::string& syllable : syllables)
        for (char32_t c : utf8_to_u32(syllable)) vowels_in_syllables += is_russian_vowel_letter(c) ? 1 : 0;
    const std::u32string text = utf8_to_u32(marked);
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!is_russian_vowel_letter(text[i])) continue;
        // Only the run of marks directly after a vowel is scanned, so an acute counts for the
        // vowel it follows; with no acute anywhere the first syllable is stressed. Example:
        // "моло́ко" finds the acute after the second о, which gives syllable 1, "ло".
        for (size_t j = i + 1; j < text.size() && is_russian_combining_mark(text[j]); ++j) {
            // Each syllable holds one vowel letter, so the count is the syllable's number.
            if (text[j] == kAcute) return count < vowels_in_syllables ? count : 0;
        }
        ++count;
    }
    return 0;
}

// stressed picks between the full and the reduced vowel, and у, ы and э ignore it. For е, ю and я
// the previous sound decides: at the start or after a vowel they take j, after a softened
// consonant they do not, and after a hard one е becomes ɛ. Example: stressed е gives "ɛ" after "ʂ"
// and "e" after "mʲ". A non-vowel gives an empty string.
std::string russian_vowel_ipa(char32_t letter, bool stressed, bool soft, bool hard, bool initial) {
    const auto pick = [stressed](const char* yes, const char* no) { return std::string(stressed ? yes : no); };
    switch (letter) {
        case U'ё': return pick("o", "ə");
        case U'а': return pick("a", "ə");
        case U'о': return pick("o", "ə");
        case U'у': return "u";
        case U'ы': return "ɨ";
        case U'э': return "ɛ";
        case U'и': return pick("i", "ɪ");
        case U'е':
            if (initial) return pick("je", "jɪ");
            if (soft) return pick("e", "ɪ");
            if (hard) return pick("ɛ", "ɪ");
            return pick("je", "jɪ");
        case U'ю':
            if (initial) return "ju";
            if (soft) return "u";
            return pick("u", "ʊ");
        case U'я':
            if (initial) return pick("ja", "jə");
            if (soft || hard) return pick("a", "ə");
            return pick("a", "jə");
        default: return {};
    }
}

// An empty result means the letter has no entry in the table; russian_letters_to_ipa relies on
// this to skip hyphens and other such letters.
std::string russian_consonant_ipa(char32_t letter, bool softened) {
    static constexpr std::pair<char32_t, const char*> kSounds[] = {
        {U'б', "b"}, {U'в', "v"}, {U'г', "ɡ"}, {U'д', "d"}, {U'з', "z"}, {U'к', "k"},   {U'л', "l"},
        {U'м', "m"}, {U'н', "n"}, {U'п', "p"}, {U'р', "r"}, {U'с', "s"}, {U'т', "t"},   {U'ф', "f"},
        {U'х', "x"}, {U'ж', "ʐ"}, {U'ц', "ts"}, {U'ч', "tɕ"}, {U'ш', "ʂ"}, {U'щ', "ɕː"}, {U'й', "j"},
    };
    for (const auto& [c, ipa] : kSounds) {
        if (c != letter) continue;
        std::string out = ipa;
        // ʲ is added only for softenable letters, so a softened ч stays "tɕ".
        if (softened && is_softenable(c)) out += "ʲ";
        return out;
    }
    return {};
}

// Walks the letters and emits one token per sound, keeping the previous token and whether it came
// from a vowel so that the next vowel can choose its form. A piece with no rule letters returns an
// empty string and 0, and if no letter falls in the stressed syllable the offset stays 0.
std::pair<std::string, size_t> russian_letters_to_ipa(std::string_view piece, size_t stressed) {
    const std::u32string letters = rule_letters(piece);
    if (letters.empty()) return {};
    const std::vector<size_t> syllable_of = russian_letter_syllables(piece);
    std::string ipa;
    size_t stress_at = 0;
    bool stress_seen = false;
    std::string last;  // the previous token
    bool have_last = false;
    bool last_from_vowel = false;
    for (size_t i = 0; i < letters.size(); ++i) {
        const char32_t c = letters[i];
        // The offset is taken before the first letter of the stressed syllable is emitted, so it
        // points at that syllable's first byte, consonants included.
        if (!stress_seen && syllable_of[i] == stressed) {
            stress_seen = true;
            stress_at = ipa.size();
        }
        std::string token;
        bool from_vowel = false;
        // A ъ or ь that reaches this point was not consumed by a consonant; it is skipped and
        // leaves last unchanged.
        if (c == kHardSign || c == kSoftSign) {
            continue;
        } else if (c == U'й') {
            token = "j";
        } else if (is_russian_vowel_letter(c)) {
            // soft means the previous sound ended in ʲ. hard means a previous non-empty token that
            // ends neither in ʲ nor in an IPA vowel, such as "ʂ" or "j". initial means there is no
            // sound yet or a vowel came just before.
            const bool soft = have_last && ends_with_palatal_mark(last);
            const auto last_cp = codepoint_before(last, last.size());
            const bool hard = have_last && !last.empty() && !soft && !(last_cp && is_ipa_vowel(*last_cp));
            const bool initial = !have_last || last_from_vowel;
            token = russian_vowel_ipa(c, syllable_of[i] == stressed, soft, hard, initial);
            from_vowel = true;
        } else if (russian_consonant_ipa(c, false).empty()) {
            continue;
        } else {
            bool softened = false;
            // The right neighbour decides softening: ь softens and is consumed, ъ is consumed
            // without softening, and a softening vowel softens unless the consonant stays hard.
            // Example: "мя" gives "mʲ", then "a" when stressed.
            if (i + 1 < letters.size()) {
                const char32_t next = letters[i + 1];
                if (next == kSoftSign) {
                    softened = true;
                    ++i;
                } else if (next == kHardSign) {
                    ++i;
                } else if (is_russian_vowel_letter(next)) {
                    softened = !stays_hard(c) && is_softening_vowel(next);
                }
            }
            token = russian_consonant_ipa(c, softened);
        }
        ipa += token;
        last = std::move(token);
        have_last = true;
        last_from_vowel = from_vowel;
    }
    return {std::move(ipa), stress_at};
}

// Existing marks are erased first, so the result holds exactly one primary mark, placed before the
// earliest anchor vowel at or after from (clamped to the length), or at the start if there is
// none. Example: for "молоко́" the IPA is "mələko" and from is 6 because ə takes two bytes; "o" is
// found at 7 and the mark goes there.
std::string russian_mark_stress(std::string ipa, size_t from) {
    erase_stress_marks(ipa);
    static constexpr std::string_view kAnchors[] = {"a", "e", "i", "o", "u", "ə", "ɛ", "ɨ", "ɪ", "ʊ", "ɵ", "ø"};
    size_t best = std::string::npos;
    for (std::string_view anchor : kAnchors) best = std::min(best, ipa.find(anchor, std::min(from, ipa.size())));
    ipa.insert(best == std::string::npos ? 0 : best, kPrimaryStress);
    return ipa;
}

// The syllable list and the per-letter syllable numbers are both built from the same plain text,
// so the stressed index names the same syllable in each.
std::string russian_convert_piece(std::string_view plain, std::string_view marked, bool with_stress) {
    const std::vector<std::string> syllables = russian_syllables(plain);
    const size_t stressed = russian_stress_syllable(syllables, marked);
    auto [ipa, at] = russian_letters_to_ipa(plain, stressed);
    if (with_stress && !ipa.empty()) return russian_mark_stress(std::move(ipa), at);
    return std::move(ipa);
}

// When plain and marked split into the same number of pieces, each piece is paired with its own
// marked piece; otherwise every piece sees the whole marked word and counts its accent from the
// word's start. Empty pieces are dropped, so "a--b" comes out joined by one hyphen.
std::string russian_letter_rules(std::string_view token, bool with_stress) {
    const std::string marked = russian_marked_form(token);
    const std::string plain = russian_plain_form(marked);
    if (plain.empty()) return {};
    if (plain.find('-') == std::string::npos) return russian_convert_piece(plain, marked, with_stress);
    const auto plain_pieces = pieces_of(plain);
    const auto marked_pieces = pieces_of(marked);
    const bool paired = plain_pieces.size() == marked_pieces.size();
    std::string out;
    for (size_t k = 0; k < plain_pieces.size(); ++k) {
        if (k > 0) out += '-';
        out += russian_convert_piece(plain_pieces[k], paired ? marked_pieces[k] : std::string_view(marked), with_stress);
    }
    return out;
}

}  // namespace wexhollow_tts
