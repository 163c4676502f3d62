/*
 * Finds ASCII digit runs and hyphenated digit ranges that stand between word boundaries with a
 * forward scan, and rewrites text by splicing a callback's output over each match. One generic
 * splicer serves both kinds of match, taking accessors for a match's start and end; it needs the
 * matches in increasing, non-overlapping order, which is how the finders produce them. The
 * spelling helpers run two passes: ranges first, then single runs over the result of that first
 * pass. Further helpers test token shapes, read a digit string as a 64-bit value and turn short
 * numbers into words.
 */
#include "wexhollow-tts/src/g2p/digit_runs.hpp"

#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

bool is_word_byte(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool boundary_before(std::string_view text, size_t pos) { return pos == 0 || !is_word_byte(text[pos - 1]); }
bool boundary_after(std::string_view text, size_t end) { return end >= text.size() || !is_word_byte(text[end]); }

size_t next_digit(std::string_view text, size_t pos) {
    while (pos < text.size() && !is_ascii_digit(text[pos])) ++pos;
    return pos;
}

size_t digits_end(std::string_view text, size_t pos) {
    while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
    return pos;
}

std::string_view span_text(std::string_view text, ByteSpan span) { return text.substr(span.begin, span.end - span.begin); }

// The text with each match replaced; begin and end give a match's whole span.
template <class Match, class Begin, class End, class Spell>
std::string replace_matches(std::string_view text, const std::vector<Match>& matches, Begin begin, End end,
                            const Spell& spell) {
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (const Match& match : matches) {
        out.append(text, copied, begin(match) - copied);
        out += spell(match);
        copied = end(match);
    }
    out.append(text, copied);
    return out;
}

}  // namespace

std::vector<ByteSpan> find_number_runs(std::string_view text) {
    std::vector<ByteSpan> runs;
    // next_digit skips non-digits; after a run, pos rests on the byte that ends it, which is not a
    // digit, so the loop steps to the next run.
    for (size_t pos = next_digit(text, 0); pos < text.size(); pos = next_digit(text, pos)) {
        const size_t end = digits_end(text, pos);
        // Positions inside a run follow a digit, so no later match starts there.
        if (boundary_before(text, pos) && boundary_after(text, end)) runs.push_back({pos, end});
        pos = end;
    }
    return runs;
}

std::vector<DigitRange> find_digit_ranges(std::string_view text) {
    std::vector<DigitRange> ranges;
    for (size_t pos = next_digit(text, 0); pos < text.size(); pos = next_digit(text, pos)) {
        const size_t end = digits_end(text, pos);
        if (boundary_before(text, pos) && end < text.size() && text[end] == '-') {
            const size_t second_end = digits_end(text, end + 1);
            // With an empty second number ("4-") or one followed by a word byte ("4-5a") there is
            // no range, and the scan resumes at the hyphen.
            if (second_end > end + 1 && boundary_after(text, second_end)) {
                ranges.push_back({{pos, end}, {end + 1, second_end}});
                pos = second_end;
                continue;
            }
        }
        pos = end;
    }
    return ranges;
}

std::string replace_number_runs(std::string_view text, const std::function<std::string(ByteSpan)>& spell) {
    return replace_matches(
        text, find_number_runs(text), [](ByteSpan run) { return run.begin; }, [](ByteSpan run) { return run.end; },
        spell);
}

std::string replace_digit_ranges(std::string_view text,
                                 const std::function<std::string(const DigitRange&)>& spell) {
    return replace_matches(
        text, find_digit_ranges(text), [](const DigitRange& range) { return range.first.begin; },
        [](const DigitRange& range) { return range.second.end; }, spell);
}

std::string spell_digit_ranges_and_runs(std::string_view text,
                                        const std::function<std::string(std::string_view)>& spell) {
    const std::string ranges = replace_digit_ranges(text, [&](const DigitRange& range) {
        return spell(span_text(text, range.first)) + " - " + spell(span_text(text, range.second));
    });
    // pass views the first pass's output, so the run spans and span_text below index that string,
    // not text.
    const std::string_view pass = ranges;
    return replace_number_runs(pass, [&](ByteSpan run) { return spell(span_text(pass, run)); });
}

std::string spell_whole_word_ranges_and_runs(std::string_view text, std::string_view joiner,
                                             const std::function<std::string(std::string_view)>& spell) {
    const std::string ranges = replace_digit_ranges(text, [&](const DigitRange& range) {
        // A range whose numbers are not both whole words by is_whole_word_span is copied
        // unchanged, from the first number's start through the second's end, hyphen included.
        if (!is_whole_word_span(text, range.first.begin, range.first.end) ||
            !is_whole_word_span(text, range.second.begin, range.second.end))
            return std::string(text.substr(range.first.begin, range.second.end - range.first.begin));
        std::string out = spell(span_text(text, range.first));
        out += joiner;
        out += spell(span_text(text, range.second));
        return out;
    });
    const std::string_view pass = ranges;
    return replace_number_runs(pass, [&](ByteSpan run) {
        if (!is_whole_word_span(pass, run.begin, run.end)) return std::string(span_text(pass, run));
        return spell(span_text(pass, run));
    });
}

std::string join_with_spaces(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

bool is_digit_token(std::string_view token) { return !token.empty() && digits_end(token, 0) == token.size(); }

bool is_digit_group_token(std::string_view token) {
    size_t pos = 0;
    while (true) {
        const size_t end = digits_end(token, pos);
        if (end == pos) return false;
        if (end == token.size()) return true;
        if (token[end] != '-') return false;
        pos = end + 1;
    }
}

std::optional<uint64_t> digits_value(std::string_view digits) {
    uint64_t value = 0;
    for (const char c : digits) {
        const auto d = static_cast<uint64_t>(c - '0');
        // The check comes before multiplying: value * 10 + d fits only when value <= (2^64 - 1 -
        // d) / 10. For example, 1844674407370955161 with d = 5 fits exactly, while d = 6 returns
        // none. An empty string gives 0.
        if (value > (UINT64_MAX - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

std::string six_digit_number_words(std::string_view digits, const char* const* units,
                                   void (*spell)(uint32_t value, std::vector<std::string>& words)) {
    if (!is_digit_token(digits)) return std::string(digits);
    std::vector<std::string> words;
    // A multi-digit token with a leading zero is read digit by digit, so "007" becomes the unit
    // words for 0, 0 and 7 joined by spaces; a lone "0" takes the value path.
    if (digits.size() > 1 && digits[0] == '0') {
        for (char c : digits) words.emplace_back(units[c - '0']);
        return join_with_spaces(words);
    }
    // Decided by the length, so a run of any size is never parsed.
    if (digits.size() > 6) return std::string(digits);
    uint32_t value = 0;
    // There are at most six digits here, so the value stays below 10^6 and cannot overflow
    // uint32_t.
    for (char c : digits) value = value * 10 + static_cast<uint32_t>(c - '0');
    spell(value, words);
    return join_with_spaces(words);
}

}  // namespace wexhollow_tts
