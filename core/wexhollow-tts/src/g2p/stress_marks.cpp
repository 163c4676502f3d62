/*
 * Removes and repositions the two stress marks in IPA strings. move_stress_to_vowel walks forward
 * with step_over_ipa_unit, which never splits a listed affricate or a UTF-8 code point, and stops
 * each mark at the first vowel from kStressedVowels, so these two tables decide where a mark
 * lands.
 */
#include "wexhollow-tts/src/g2p/stress_marks.hpp"

#include <algorithm>
#include <array>

namespace wexhollow_tts {
namespace {

constexpr std::array<std::string_view, 37> kStressedVowels{
    "a\u026A\u032F", "a\u028A\u032F", "\u0254\u028F\u032F", "\u025B\u026A\u032F", "i\u02D0", "e\u02D0", "a\u02D0",
    "o\u02D0", "u\u02D0", "y\u02D0", "\u00F8\u02D0", "\u014B\u0329", "n\u0329", "m\u0329", "l\u0329", "r\u0329",
    "\u0259", "\u025B", "\u025C", "\u026A", "\u028A", "\u0250\u032F", "\u0250", "\u0268", "\u0275", "\u00F8",
    "\u0153", "\u028F", "y", "\u0254", "\u0251", "\u00E6", "a", "i", "e", "o", "u"};

// Each entry is stepped over as one unit, so a moved mark never lands inside it.
constexpr std::array<std::string_view, 6> kStressAffricates{"t\u0361s", "p\u0361f", "d\u0361\u0292",
                                                            "t\u0361\u0283", "t\u0283", "ts"};

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

void erase_all_occurrences(std::string& text, std::string_view what) {
    if (what.empty()) return;
    size_t from = 0;
    while (true) {
        const size_t at = text.find(what, from);
        if (at == std::string::npos) return;
        // For example, erasing "ab" from "aab" finds it at 1, leaves "ab", restarts the search at
        // 0 and ends with an empty string.
        text.erase(at, what.size());
        // Only an occurrence across the erased place can be new.
        from = at >= what.size() - 1 ? at - (what.size() - 1) : 0;
    }
}

void erase_stress_marks(std::string& ipa) {
    erase_all_occurrences(ipa, kPrimaryStress);
    erase_all_occurrences(ipa, kSecondaryStress);
}

bool starts_with_ipa_vowel(std::string_view text) {
    for (std::string_view vowel : kStressedVowels)
        if (starts_with(text, vowel)) return true;
    return false;
}

// Requires pos < text.size(). A continuation byte, or a lead byte whose sequence would run past
// the end, counts as one byte, so the result never exceeds text.size().
size_t step_over_ipa_unit(std::string_view text, size_t pos) {
    const std::string_view rest = text.substr(pos);
    for (std::string_view affricate : kStressAffricates)
        if (starts_with(rest, affricate)) return pos + affricate.size();
    const auto lead = static_cast<unsigned char>(rest[0]);
    const size_t left = rest.size() - 1;
    size_t length = 1;
    if ((lead & 0xE0) == 0xC0 && left >= 1) length = 2;
    else if ((lead & 0xF0) == 0xE0 && left >= 2) length = 3;
    else if ((lead & 0xF8) == 0xF0 && left >= 3) length = 4;
    return pos + length;
}

std::string move_stress_to_vowel(std::string ipa) {
    if (ipa.find(kPrimaryStress) == std::string::npos && ipa.find(kSecondaryStress) == std::string::npos) return ipa;
    const std::string_view text = ipa;
    std::string out;
    out.reserve(ipa.size());
    size_t pos = 0;
    // Example: a primary mark followed by "kat" copies nothing before the mark, steps over "k",
    // stops at the vowel "a" and yields "k", the mark, then "at". A mark followed only by
    // consonants ends up at the end of the text.
    while (pos < text.size()) {
        const size_t primary = text.find(kPrimaryStress, pos);
        const size_t secondary = text.find(kSecondaryStress, pos);
        const size_t mark = std::min(primary, secondary);
        if (mark == std::string_view::npos) break;
        const std::string_view which = mark == primary ? kPrimaryStress : kSecondaryStress;
        out.append(text, pos, mark - pos);
        size_t stop = mark + which.size();
        // The scan also stops at the next mark, so each mark in a run of marks is moved on its own
        // and their order is kept.
        while (stop < text.size() && !starts_with(text.substr(stop), kPrimaryStress) &&
               !starts_with(text.substr(stop), kSecondaryStress) && !starts_with_ipa_vowel(text.substr(stop)))
            stop = step_over_ipa_unit(text, stop);
        out.append(text, mark + which.size(), stop - mark - which.size());
        out += which;
        pos = stop;
    }
    out.append(text, pos);
    return out;
}

}  // namespace wexhollow_tts
