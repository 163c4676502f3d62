#pragma once
// Digit runs in a text found by a linear scan instead of std::regex, whose
// matcher recurses once per character and overflows the stack on a long run.
// The matches are those of the ECMAScript patterns over bytes ("\b\d+\b",
// "\b(\d+)-(\d+)\b"): ASCII digits, a boundary between a word byte (ASCII
// letter, digit, '_') and any other byte; leftmost, non-overlapping.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow_tts {

struct ByteSpan {
    size_t begin = 0;
    size_t end = 0;  // excluded
    bool operator==(const ByteSpan&) const = default;
};

struct DigitRange {
    ByteSpan first;
    ByteSpan second;
    bool operator==(const DigitRange&) const = default;
};

// Matches of "\b\d+\b".
std::vector<ByteSpan> find_number_runs(std::string_view text);
// Matches of "\b(\d+)-(\d+)\b"; the whole match runs from first.begin to second.end.
std::vector<DigitRange> find_digit_ranges(std::string_view text);

// Copies the text with each match replaced by what the callback writes for it.
std::string replace_number_runs(std::string_view text, const std::function<std::string(ByteSpan)>& spell);
std::string replace_digit_ranges(std::string_view text, const std::function<std::string(const DigitRange&)>& spell);
// Each range's two numbers as spell(first) + " - " + spell(second), then each
// number run left in that result as spell(run).
std::string spell_digit_ranges_and_runs(std::string_view text,
                                        const std::function<std::string(std::string_view)>& spell);
// The same passes, but a match is spelled only when each of its numbers stands
// as a whole word (is_whole_word_span), and a range's numbers are joined by
// joiner; any other match is copied as it stands.
std::string spell_whole_word_ranges_and_runs(std::string_view text, std::string_view joiner,
                                             const std::function<std::string(std::string_view)>& spell);
// The words with one space between each two.
std::string join_with_spaces(const std::vector<std::string>& words);

// "^[0-9]+$"
bool is_digit_token(std::string_view token);
// "^[0-9]+(?:-[0-9]+)*$"
bool is_digit_group_token(std::string_view token);

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a run of ASCII digits; none when it passes 2^64 - 1.
std::optional<uint64_t> digits_value(std::string_view digits);

// The words of a token for the converters that spell up to six digits: the
// token as it stands when it is not all digits or, without a leading zero,
// longer than six; each digit's unit word when it starts with a zero; else
// the words spell(value) appends. One space between each two.
std::string six_digit_number_words(std::string_view digits, const char* const* units,
                                   void (*spell)(uint32_t value, std::vector<std::string>& words));

}  // namespace wexhollow_tts
