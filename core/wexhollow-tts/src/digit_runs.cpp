/*
 * Finds ASCII digit runs and hyphenated digit ranges that stand between word boundaries by
 * scanning bytes left to right. It then rebuilds a text with each match replaced by a callback's
 * string. The finders return ordered, non-overlapping spans, and the replacers depend on that:
 * each copies the gap from the previous match's end to the next match's begin.
 */
#include "wexhollow-tts/src/digit_runs.hpp"

namespace wexhollow_tts {
namespace {

bool is_word_byte(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Bytes of 0x80 and above fall outside every range in is_word_byte, so the bytes of a UTF-8 letter
// count as boundaries.
bool boundary_before(std::string_view text, size_t pos) { return pos == 0 || !is_word_byte(text[pos - 1]); }
bool boundary_after(std::string_view text, size_t end) { return end >= text.size() || !is_word_byte(text[end]); }

size_t digits_end(std::string_view text, size_t pos) {
    while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
    return pos;
}

}  // namespace

std::vector<ByteSpan> find_number_runs(std::string_view text) {
    std::vector<ByteSpan> runs;
    size_t pos = 0;
    while (pos < text.size()) {
        if (!is_ascii_digit(text[pos])) {
            ++pos;
            continue;
        }
        const size_t end = digits_end(text, pos);
        // Positions inside a run follow a digit, so no later match starts there.
        if (boundary_before(text, pos) && boundary_after(text, end)) runs.push_back({pos, end});
        pos = end;
    }
    return runs;
}

std::vector<DigitRange> find_digit_ranges(std::string_view text) {
    std::vector<DigitRange> ranges;
    size_t pos = 0;
    while (pos < text.size()) {
        if (!is_ascii_digit(text[pos])) {
            ++pos;
            continue;
        }
        const size_t end = digits_end(text, pos);
        // A range needs a boundary before its first number and a hyphen right after it; in "a12-3"
        // the letter blocks it, so no range is found.
        if (boundary_before(text, pos) && end < text.size() && text[end] == '-') {
            const size_t second_end = digits_end(text, end + 1);
            // An empty second number ("1-") or one followed by a word byte ("1-2x") gives no
            // range, and the scan resumes at the hyphen.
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
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (const ByteSpan& run : find_number_runs(text)) {
        // Matches are ordered and disjoint, so run.begin is never below copied and the count
        // cannot wrap.
        out.append(text, copied, run.begin - copied);
        out += spell(run);
        copied = run.end;
    }
    out.append(text, copied);
    return out;
}

std::string replace_digit_ranges(std::string_view text,
                                 const std::function<std::string(const DigitRange&)>& spell) {
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (const DigitRange& range : find_digit_ranges(text)) {
        out.append(text, copied, range.first.begin - copied);
        out += spell(range);
        copied = range.second.end;
    }
    out.append(text, copied);
    return out;
}

bool is_digit_token(std::string_view token) { return !token.empty() && digits_end(token, 0) == token.size(); }

bool is_digit_group_token(std::string_view token) {
    size_t pos = 0;
    while (true) {
        const size_t end = digits_end(token, pos);
        // An empty group fails, so "", "-1", "1--2" and "1-" are rejected while "1-22-3" passes.
        if (end == pos) return false;
        if (end == token.size()) return true;
        if (token[end] != '-') return false;
        pos = end + 1;
    }
}

}  // namespace wexhollow_tts
