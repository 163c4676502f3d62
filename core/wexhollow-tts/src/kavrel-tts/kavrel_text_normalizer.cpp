/*
 * Turns UTF-8 text into plain spoken-English text in two passes over UTF-32. CharacterPass works
 * one code point at a time: it makes quotes, apostrophes and hyphens ASCII, removes accents using
 * a decomposition table built lazily, writes symbols, degrees and `~`, `=` as words, turns `;`,
 * `(` and `)` into commas, and collapses marks, pictographs, controls and whitespace into single
 * spaces. The word pass splits that output at spaces and rewrites runs of digit groups, ranges,
 * numbers and `@`/`+`. kavrel_normalize_text chains the two passes, trims closing quotes and
 * encodes the result back to UTF-8.
 */
#include "wexhollow-tts/src/kavrel-tts/kavrel_text_normalizer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <utf8proc.h>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

using Text = std::u32string;
using View = std::u32string_view;

// Both bounds are inclusive.
bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }
bool is_digit(char32_t c) { return in(c, U'0', U'9'); }
bool is_upper(char32_t c) { return in(c, U'A', U'Z'); }
bool is_ascii_letter(char32_t c) { return is_upper(c) || in(c, U'a', U'z'); }

// ASCII tab through carriage return, the ASCII space, and four further Unicode space code points.
bool is_whitespace(char32_t c) {
    return in(c, 0x09, 0x0D) || c == 0x20 || c == 0xA0 || c == 0x2007 || c == 0x202F || c == 0x3000;
}

constexpr View kTrailingPunctuation = U"!?.:,;\u2026";
bool is_trailing_punctuation(char32_t c) { return kTrailingPunctuation.find(c) != View::npos; }

bool ends_in_whitespace(const Text& out) { return !out.empty() && is_whitespace(out.back()); }

void trim_trailing_whitespace(Text& out) {
    while (ends_in_whitespace(out)) out.pop_back();
}

// Returns false for an empty view, so callers that test lengths never treat "" as a number.
bool all_digits(View s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// Widens each byte to its own code point, which is only correct for ASCII; every caller passes
// ASCII literals or std::to_string output.
Text ascii(std::string_view s) { return Text(s.begin(), s.end()); }

// ---- character pass

constexpr std::array<char32_t, 18> kDoubleQuotes = {0x00AB, 0x00BB, 0x201C, 0x201D, 0x201E, 0x201F,
                                                    0x2033, 0x2036, 0x2039, 0x203A, 0x275D, 0x275E,
                                                    0x2760, 0x2E42, 0x301D, 0x301E, 0x301F, 0xFF02};
// step maps every member of this set to an ASCII apostrophe. One of these sets overlaps the
// pictograph range in becomes_space_pictograph_or_control, but step tests the sets first, so those
// code points become quotes rather than spaces.
constexpr std::array<char32_t, 15> kApostrophes = {0x0060, 0x00B4, 0x02B9, 0x02BB, 0x02BC, 0x2018, 0x2019, 0x201A,
                                                   0x201B, 0x2032, 0x2035, 0x275B, 0x275C, 0x275F, 0xFF07};
constexpr std::array<char32_t, 4> kHyphens = {0x2010, 0x2011, 0x2012, 0x2015};

template <size_t N>
bool one_of(const std::array<char32_t, N>& set, char32_t c) {
    return std::find(set.begin(), set.end(), c) != set.end();
}

// step looks symbols up with a linear find_if, and word() surrounds the spoken name with spaces.
struct SymbolWord {
    char32_t symbol;
    std::string_view word;
};
constexpr SymbolWord kSymbolWords[] = {
    {0x00B1, "plus or minus"}, {0x00D7, "times"},         {0x00F7, "divided by"},
    {0x2030, "per mille"},     {0x2211, "sigma"},         {0x221A, "square root of"},
    {0x221E, "infinity"},      {0x2248, "approximately"}, {0x2260, "is not equal to"},
    {0x2264, "less than or equal to"}, {0x2265, "greater than or equal to"},
};

// These code points become a word break. Parentheses are not in this list because step turns them
// into commas.
bool becomes_space_mark(char32_t c) {
    switch (c) {
        case 0x2013: case 0x2014: case U'*': case U'[': case U']': case U'{': case U'}':
        case 0x00B7: case 0x2022: case 0x2023: case 0x25E6: case 0x279C: case 0x27A1:
            return true;
        default:
            return in(c, 0x2190, 0x2193);
    }
}

// step tests this last, so a code point in these ranges that matched an earlier branch (a quote,
// apostrophe or arrow) keeps that earlier treatment.
bool becomes_space_pictograph_or_control(char32_t c) {
    return in(c, 0x1F000, 0x1FAFF) || in(c, 0x2600, 0x27BF) || in(c, 0x2B00, 0x2BFF) || c == 0xFE0F ||
           c == 0x200D || in(c, 0x0000, 0x001F) || in(c, 0x007F, 0x009F) || is_whitespace(c);
}

// Latin-1 letters that keep their accents.
constexpr View kKeptLatin1 = U"ÀÁÂÃÄÅÇÈÉÊËÍÎÏÑÓÔÕÖÙÚÛÜàáâãäåçèéêëíîïñóôõöùúûü";

// Scans 0xC0..0x1EFF in ascending order, so pairs are appended already sorted, which the
// lower_bound in kavrel_accent_base depends on. Letters listed in kKeptLatin1 are left out, so the
// lookup finds nothing for them and they pass through unchanged.
struct AccentTable {
    std::vector<std::pair<char32_t, char32_t>> pairs;  // sorted by letter
    AccentTable() {
        for (char32_t c = 0xC0; c <= 0x1EFF; ++c) {
            if (kKeptLatin1.find(c) != View::npos) continue;
            utf8proc_int32_t decomposed[8];
            int last_boundclass = 0;
            utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), decomposed, 8,
                                                         UTF8PROC_DECOMPOSE, &last_boundclass);
            // A result of 1 means the code point decomposes to itself. A negative result is an
            // error. A result above 8 means the buffer was too small to hold the decomposition.
            if (n < 2 || n > 8) continue;  // no decomposition
            char32_t base = static_cast<char32_t>(decomposed[0]);
            // Only an ASCII base letter counts: a letter that decomposes to `e` plus a combining
            // mark maps to `e`, while one whose base is not ASCII gets no entry.
            if (is_ascii_letter(base)) pairs.emplace_back(c, base);
        }
    }
};

// The function-local static builds the table once, on the first lookup, and every later call
// reuses it.
const AccentTable& accent_table() {
    static const AccentTable table;
    return table;
}

class CharacterPass {
public:
    explicit CharacterPass(View in) : in_(in) {}

    // step returns the last index it consumed, so the loop's ++i moves past that one; this is how
    // the C or F after a degree sign gets skipped. space() never writes a leading space, so only
    // trailing ones need trimming.
    Text run() {
        for (size_t i = 0; i < in_.size(); ++i) i = step(i);
        trim_trailing_whitespace(out_);
        return std::move(out_);
    }

private:
    // Writes no space at the start and never two in a row, so the word pass sees single ASCII
    // spaces only.
    void space() {
        if (!out_.empty() && !ends_in_whitespace(out_)) out_ += U' ';
    }
    // Pulls the comma back onto the previous word. For "a ; b" the output "a " is trimmed to "a",
    // becomes "a, ", and the following input space is a no-op, giving "a, b".
    void comma() {
        trim_trailing_whitespace(out_);
        out_ += U',';
        space();
    }
    void word(std::string_view w) {
        space();
        out_ += ascii(w);
        space();
    }

    // Handles the code point at i; returns the index of the last one used.
    size_t step(size_t i) {
        // The branches are tested in order, and the first match wins.
        const char32_t c = in_[i];
        const bool has_next = i + 1 < in_.size();
        const char32_t next = has_next ? in_[i + 1] : 0;
        if (one_of(kDoubleQuotes, c)) {
            out_ += U'"';
        } else if (one_of(kApostrophes, c)) {
            out_ += U'\'';
        } else if (one_of(kHyphens, c)) {
            out_ += U'-';
        } else if (c == 0x00B0 && !out_.empty() && is_digit(out_.back())) {
            // Singular only for a lone 1: "1°" gives "1 degree", but "21°" gives "21 degrees"
            // because the digit before the 1 is also a digit.
            const bool one = out_.back() == U'1' && (out_.size() == 1 || !is_digit(out_[out_.size() - 2]));
            out_ += U' ';
            out_ += ascii(one ? "degree" : "degrees");
            space();
            // The unit is read only when no alphanumeric follows it. "20°C" becomes "20 degrees
            // Celsius" and returns i+1 to consume the C, while in "20°Ca" the C is left for the
            // next step.
            if (has_next && (next == U'C' || next == U'F') &&
                (i + 2 >= in_.size() || !kavrel_is_alphanumeric(in_[i + 2]))) {
                out_ += ascii(next == U'C' ? "Celsius" : "Fahrenheit");
                return i + 1;
            }
        } else if (auto base = kavrel_accent_base(c)) {
            out_ += *base;
        } else if (auto symbol = std::find_if(std::begin(kSymbolWords), std::end(kSymbolWords),
                                              [c](const SymbolWord& s) { return s.symbol == c; });
                   symbol != std::end(kSymbolWords)) {
            word(symbol->word);
        } else if (c == U'~' && has_next && is_digit(next)) {
            word("about");
        } else if (becomes_space_mark(c)) {
            space();
        } else if (c == 0x2026) {
            out_ += U'.';
        } else if (c == U'=') {
            word("equals");
        } else if (c == U':') {
            // The neighbours tested are the input's, not the output's. A colon between two
            // non-space characters, as in "10:30", is kept, while "Note: x" becomes "Note, x".
            if (i > 0 && !is_whitespace(in_[i - 1]) && has_next && !is_whitespace(next))
                out_ += U':';
            else
                comma();
        } else if (c == U';' || c == U'(' || c == U')') {
            // "a (b) c" becomes "a, b, c": each comma trims the space before it, and the input
            // spaces after it add nothing.
            comma();
        } else if (becomes_space_pictograph_or_control(c)) {
            space();
        } else {
            out_ += c;
        }
        return i;
    }

    View in_;
    Text out_;
};

// ---- word pass

constexpr std::array<std::string_view, 10> kDigitNames = {"zero", "one", "two",   "three", "four",
                                                          "five", "six", "seven", "eight", "nine"};

// word pass uses this to refuse a run of groups that are all years, such as "1999 2000 2001".
bool is_year(View group) {
    return group.size() == 4 && all_digits(group) && (group.substr(0, 2) == U"19" || group.substr(0, 2) == U"20");
}

// Four digits beginning "1" or "20".
bool is_range_year(View s) {
    // Accepts any 1xxx value as well, so "1500-20" can also be read as a range.
    return s.size() == 4 && all_digits(s) && (s[0] == U'1' || s.substr(0, 2) == U"20");
}

// Two or three digits with no leading zero, so for equal lengths a lexicographic compare gives the
// same order as a numeric one.
bool is_short_range_number(View s) { return (s.size() == 2 || s.size() == 3) && all_digits(s) && s[0] != U'0'; }

// Each space is a separator, so adjacent spaces would give empty words, and empty text gives one
// empty word. The character pass never emits such spacing.
std::vector<Text> split_at_spaces(View text) {
    std::vector<Text> words;
    size_t start = 0;
    while (true) {
        size_t space = text.find(U' ', start);
        words.emplace_back(text.substr(start, space == View::npos ? View::npos : space - start));
        if (space == View::npos) break;
        start = space + 1;
    }
    return words;
}

void append_decimal(Text& out, uint64_t value) { out += ascii(std::to_string(value)); }

}  // namespace

// Used by the degree-sign branch to decide whether a C or F stands alone.
bool kavrel_is_alphanumeric(char32_t c) {
    return is_digit(c) || is_ascii_letter(c) || in(c, 0x00C0, 0x00D6) || in(c, 0x00D8, 0x00F6) ||
           in(c, 0x00F8, 0x024F) || in(c, 0x0370, 0x04FF) || in(c, 0x0900, 0x097F) || in(c, 0x3040, 0x30FF) ||
           in(c, 0x3400, 0x9FFF) || in(c, 0xAC00, 0xD7AF);
}

// Binary search over the pairs that AccentTable built in sorted order.
std::optional<char32_t> kavrel_accent_base(char32_t c) {
    const auto& pairs = accent_table().pairs;
    auto it = std::lower_bound(pairs.begin(), pairs.end(), c,
                               [](const std::pair<char32_t, char32_t>& p, char32_t key) { return p.first < key; });
    if (it == pairs.end() || it->first != c) return std::nullopt;
    return it->second;
}

size_t kavrel_accent_table_size() { return accent_table().pairs.size(); }

std::u32string kavrel_normalize_characters(std::u32string_view text) { return CharacterPass(text).run(); }

// Hyphens are dropped, the other characters are separated by spaces, and digits are named: "A7-0"
// gives "A seven zero".
std::u32string kavrel_spell_characters(std::u32string_view word) {
    Text out;
    for (char32_t c : word) {
        if (c == U'-') continue;
        if (!out.empty()) out += U' ';
        if (is_digit(c))
            out += ascii(kDigitNames[c - U'0']);
        else
            out += c;
    }
    return out;
}

// Consumes words from the front while each word is 1 to 8 characters of digits or uppercase
// letters and contains a digit. Only the first word may start with `+`. A word that ends in
// punctuation is taken as the last group, and its punctuation is kept for the end.
std::optional<KavrelDigitGroups> kavrel_read_digit_groups(const std::u32string* words, size_t count) {
    if (count == 0) return std::nullopt;
    const bool plus = !words[0].empty() && words[0][0] == U'+';
    std::vector<View> groups;
    View punctuation;
    for (size_t j = 0; j < count; ++j) {
        View w = words[j];
        size_t end = w.size();
        while (end > 0 && is_trailing_punctuation(w[end - 1])) --end;
        View tail = w.substr(end);
        View group = w.substr(0, end);
        if (j == 0 && plus) group.remove_prefix(1);
        // Tests the word with its punctuation removed, so "0134," qualifies, with "," as its tail.
        const bool qualifies = !group.empty() && group.size() <= 8 &&
                               std::all_of(group.begin(), group.end(),
                                           [](char32_t c) { return is_digit(c) || is_upper(c); }) &&
                               std::any_of(group.begin(), group.end(), is_digit);
        if (!qualifies) break;
        groups.push_back(group);
        if (!tail.empty()) {
            punctuation = tail;
            break;
        }
    }
    // Three or more groups match unless every one is a year. Exactly two match only with a leading
    // plus or a group starting with 0, and a single group never does. "555 0134 2200" gives "five
    // five five, zero one three four, two two zero zero", while "12 34" gives nothing.
    bool matches = false;
    if (groups.size() >= 3)
        matches = !std::all_of(groups.begin(), groups.end(), is_year);
    else if (groups.size() == 2)
        matches = plus || std::any_of(groups.begin(), groups.end(), [](View g) { return g[0] == U'0'; });
    if (!matches) return std::nullopt;

    KavrelDigitGroups result;
    if (plus) result.replacement = ascii("plus ");
    for (size_t g = 0; g < groups.size(); ++g) {
        if (g > 0) result.replacement += ascii(", ");
        result.replacement += kavrel_spell_characters(groups[g]);
    }
    result.replacement += punctuation;
    // Tells kavrel_normalize_words how many words to skip.
    result.words = groups.size();
    return result;
}

// Splits only at the first dash. Examples: "10-20" and "5-12" give "10 to 20" and "5 to 12",
// "20-10" gives none, "1990-2005" gives "1990 to 2005", "1990-95" compares "90" < "95" and gives
// "1990 to 95", and "1990-85" gives none.
std::optional<std::u32string> kavrel_expand_range(std::u32string_view core) {
    size_t dash = core.find(U'-');
    if (dash == View::npos) return std::nullopt;
    View left = core.substr(0, dash);
    View right = core.substr(dash + 1);
    auto joined = [&] { return Text(left) + ascii(" to ") + Text(right); };
    if (is_short_range_number(left) && is_short_range_number(right) &&
        (right.size() > left.size() || (right.size() == left.size() && left < right)))
        return joined();
    if (is_range_year(left)) {
        if (is_range_year(right) && left < right) return joined();
        if (right.size() == 2 && all_digits(right) && left.substr(2) < right) return joined();
    }
    return std::nullopt;
}

std::optional<std::pair<std::u32string, std::u32string>> kavrel_format_number(std::u32string_view word) {
    View w = word;
    // Numbers with a leading zero are not numbers here; kavrel_expand_word spells them digit by
    // digit instead.
    if (w.size() >= 2 && w[0] == U'0' && is_digit(w[1])) return std::nullopt;
    const bool negative = !w.empty() && w[0] == U'-';
    if (negative) w.remove_prefix(1);

    size_t run = 0;
    while (run < w.size() && (is_digit(w[run]) || w[run] == U',')) ++run;
    size_t integer_end = run;
    while (integer_end > 0 && w[integer_end - 1] == U',') --integer_end;
    View integer = w.substr(0, integer_end);
    if (integer.empty()) return std::nullopt;

    size_t pos = integer_end;
    View fraction;
    if (pos < w.size() && w[pos] == U'.') {
        size_t digits_end = pos + 1;
        while (digits_end < w.size() && is_digit(w[digits_end])) ++digits_end;
        // A point counts only when a digit follows it, so in "5." the point stays in the
        // remainder.
        if (digits_end > pos + 1) {
            fraction = w.substr(pos + 1, digits_end - pos - 1);
            pos = digits_end;
        }
    }
    View remainder = w.substr(pos);
    // Anything other than closing punctuation after the number, as in "5kg", rejects the whole
    // word.
    if (!std::all_of(remainder.begin(), remainder.end(), is_trailing_punctuation)) return std::nullopt;

    // Digits past the twelfth significant one exceed the limit: no wrap-around.
    constexpr uint64_t kLargest = 999999999999ULL;
    uint64_t value = 0;
    for (char32_t c : integer) {
        if (c == U',') continue;
        value = value * 10 + (c - U'0');
        // The value is checked after each digit, so it stays at most 12 digits long and the
        // multiply cannot overflow uint64_t.
        if (value > kLargest) return std::nullopt;
    }

    Text out;
    // Values 0-999 and 1900-2099 stay as plain digits. Any other value is grouped by scale:
    // 1234567 skips billion, gives "1 million", "234 thousand", then " 567". 5000 gives just "5
    // thousand".
    if ((value >= 1000 && value <= 1899) || value >= 2100) {
        for (auto [scale, name] : {std::pair<uint64_t, std::string_view>{1000000000, "billion"},
                                   {1000000, "million"},
                                   {1000, "thousand"}}) {
            uint64_t e = value / scale % 1000;
            if (e == 0) continue;
            if (!out.empty()) out += U' ';
            append_decimal(out, e);
            out += U' ';
            out += ascii(name);
        }
        if (value % 1000 != 0) {
            out += U' ';
            append_decimal(out, value % 1000);
        }
    } else {
        append_decimal(out, value);
    }
    // The fractional digits stay as written: "3.14" gives "3 point 14".
    if (!fraction.empty()) out += ascii(" point ") + Text(fraction);
    if (negative) out = ascii("minus ") + out;
    return std::make_pair(std::move(out), Text(remainder));
}

// Digit-only words with a leading zero are spelled, then ranges are tried, then plain numbers.
// Both of the first two strip closing punctuation and put it back afterwards, while
// kavrel_format_number handles the punctuation itself. "007." gives "zero zero seven.".
std::optional<std::u32string> kavrel_expand_word(std::u32string_view word) {
    size_t core_end = word.size();
    while (core_end > 0 && is_trailing_punctuation(word[core_end - 1])) --core_end;
    View core = word.substr(0, core_end);
    View tail = word.substr(core_end);
    if (core.size() >= 2 && core[0] == U'0' && all_digits(core)) return kavrel_spell_characters(core) + Text(tail);
    if (auto range = kavrel_expand_range(core)) return *range + Text(tail);
    if (auto number = kavrel_format_number(word)) return number->first + number->second;
    size_t dash = word.find(U'-');
    // A numeric prefix before a dash is read when some dash is followed by a letter: "1500-page"
    // gives "1 thousand 500-page". The prefix must leave no remainder of its own.
    if (dash != View::npos) {
        bool letter_follows = false;
        for (size_t i = dash; i + 1 < word.size(); ++i)
            if (word[i] == U'-' && is_ascii_letter(word[i + 1])) letter_follows = true;
        if (letter_follows) {
            auto number = kavrel_format_number(word.substr(0, dash));
            if (number && number->second.empty()) return number->first + Text(word.substr(dash));
        }
    }
    return std::nullopt;
}

std::u32string kavrel_expand_at_plus(std::u32string_view word) {
    // Words with neither character come back unchanged without going through kavrel_expand_word,
    // since the caller has already tried that.
    if (word.find(U'@') == View::npos && word.find(U'+') == View::npos) return Text(word);
    Text rebuilt;
    for (char32_t c : word) {
        if (c == U'@' || c == U'+') {
            if (!rebuilt.empty() && !ends_in_whitespace(rebuilt)) rebuilt += U' ';
            rebuilt += ascii(c == U'@' ? "at" : "plus");
            if (!ends_in_whitespace(rebuilt)) rebuilt += U' ';
        } else {
            rebuilt += c;
        }
    }
    trim_trailing_whitespace(rebuilt);
    Text out;
    bool first = true;
    // Each resulting piece then gets the single-word expansions, so the "1" pieces of "1+1" can
    // still be rewritten as numbers.
    for (const Text& piece : split_at_spaces(rebuilt)) {
        if (!first) out += U' ';
        first = false;
        auto expanded = kavrel_expand_word(piece);
        out += expanded ? *expanded : piece;
    }
    return out;
}

std::u32string kavrel_normalize_words(std::u32string_view text) {
    const std::vector<Text> words = split_at_spaces(text);
    Text out;
    size_t k = 0;
    while (k < words.size()) {
        Text replacement;
        size_t used = 1;
        // Digit groups are tried first because they can consume several words. The single-word
        // rules and the `@`/`+` rewrite consume one word each.
        if (auto groups = kavrel_read_digit_groups(words.data() + k, words.size() - k)) {
            replacement = std::move(groups->replacement);
            used = groups->words;
        } else if (auto expanded = kavrel_expand_word(words[k])) {
            replacement = std::move(*expanded);
        } else {
            replacement = kavrel_expand_at_plus(words[k]);
        }
        if (!out.empty()) out += U' ';
        out += replacement;
        k += used;
    }
    return out;
}

std::string kavrel_normalize_text(std::string_view text) {
    const std::u32string decoded = utf8_to_u32(text);
    Text out = kavrel_normalize_words(kavrel_normalize_characters(View(decoded.data(), decoded.size())));
    while (!out.empty() && out.back() == U'"') out.pop_back();
    // A final apostrophe is removed only after sentence or clause punctuation: "'Stop!'" ends as
    // "'Stop!".
    if (out.size() > 1 && out.back() == U'\'') {
        const char32_t before = out[out.size() - 2];
        if (View(U".!,;?").find(before) != View::npos) out.pop_back();
    }
    std::string result;
    // The code-point count is a lower bound on the UTF-8 byte length.
    result.reserve(out.size());
    for (char32_t c : out) utf8_append(result, static_cast<uint32_t>(c));
    return result;
}

}  // namespace wexhollow_tts
