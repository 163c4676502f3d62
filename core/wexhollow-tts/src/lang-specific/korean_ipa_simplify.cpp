/*
 * Reduces Korean IPA to a smaller phone set through a fixed sequence of text substitutions. Marked
 * tense and unreleased stops are first swapped for placeholders so that the folds, the mark
 * stripping and the optional voicing pass leave them alone. At the end they are restored as plain
 * letters. strip_combining_marks removes every nonspacing mark through an NFD round trip, which is
 * why tied affricates are rewritten before it runs.
 */
#include "wexhollow-tts/src/lang-specific/korean_ipa_simplify.hpp"

#include <optional>
#include <utility>

#include <utf8proc.h>

#include "wexhollow-tts/src/g2p/unicode_forms.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Left to right; the inserted text is not scanned again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

// Pairs run in list order over the whole text, so later pairs see earlier output: "tɕʰ" becomes
// "tʃh" before the bare "ʰ" pair could turn it into "tɕh".
void replace_each(std::string& text, std::initializer_list<Pair> pairs) {
    for (const auto& [from, to] : pairs) replace_all(text, from, to);
}

// The stops protected from the folds and the voicing ("\x01" and a digit:
// no letter that a later step rewrites).
constexpr Pair kMarkedStops[] = {
    {"k\u0348", "\x01" "0"}, {"t\u0348", "\x01" "1"}, {"p\u0348", "\x01" "2"}, {"s\u0348", "\x01" "3"},
    {"k\u031A", "\x01" "4"}, {"t\u031A", "\x01" "5"}, {"p\u031A", "\x01" "6"},
};
// Index-aligned with kMarkedStops: placeholder i is restored as kPlainStops[i], which drops the
// tense or unreleased mark.
constexpr std::string_view kPlainStops[] = {"k", "t", "p", "s", "k", "t", "p"};
constexpr Pair kVoiceless[] = {
    {"kh", "\x02" "0"}, {"ph", "\x02" "1"}, {"th", "\x02" "2"}, {"tʃ", "\x02" "3"},
    {"tɕ", "\x02" "4"}, {"t-", "\x02" "5"}, {"ts", "\x02" "6"}, {"p-", "\x02" "7"},
};

}  // namespace

std::string strip_combining_marks(std::string_view text) {
    // When NFD fails, the text comes back unchanged, marks included.
    const std::optional<std::string> decomposed = try_nfd_normalize_text(text);
    if (!decomposed) return std::string(text);
    std::string kept;
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t at = 0; utf8_decode(*decomposed, at, cp, len); at += len)
        if (utf8proc_category(static_cast<utf8proc_int32_t>(cp)) != UTF8PROC_CATEGORY_MN)
            kept.append(*decomposed, at, len);
    return nfc_normalize_text(kept);
}

std::string simplify_korean_ipa(std::string ipa, bool voicing) {
    std::string text = trim_ascii_whitespace(ipa);
    if (text.empty()) return text;
    // Without these placeholders, stripping would leave a bare "k", "t" or "p" that the voicing
    // pass would then turn into "ɡ", "d" or "b".
    for (const auto& [from, to] : kMarkedStops) replace_all(text, from, to);
    replace_each(text, {{"t͡ʃh", "tʃh"}, {"t͡ɕʰ", "tʃh"}, {"d͡ʑʰ", "tʃh"}, {"t͡ʃ", "tʃ"}, {"t͡ɕ", "tɕ"}, {"d͡ʑ", "dʑ"},
                        {"t͡s", "ts"}, {"p͡ɸ", "ph"}, {"k͡x", "kh"}, {"ç", "h"}});
    // Tie bars and other nonspacing marks disappear here, so the tied forms above must already be
    // untied.
    text = strip_combining_marks(text);
    replace_each(text, {{"sʰ", "s"}, {"tɕʰ", "tʃh"}, {"ɕʰ", "tʃh"}, {"ʃʰ", "tʃh"}, {"ʰ", "h"}, {"tɕh", "tʃh"},
                        {"ɭ", "ɫ"}, {"ɰ", "ɯ"}, {"ɲ", "n"}, {"β", "b"}, {"ɦ", "h"}, {"ɟ", "tʃ"}, {"ʝ", "j"},
                        {"ɸ", "h"}, {"ø", "we"}, {"ɘ", "ʌ"}, {"c", "tɕ"}, {"\uFFFD", ""}, {"ː", ""}, {"a", "ɐ"}});
    if (voicing) {
        // Aspirates and affricates are hidden first so that only plain stops are voiced: "kh"
        // stays "kh" while a lone "k" becomes "ɡ".
        for (const auto& [from, to] : kVoiceless) replace_all(text, from, to);
        replace_each(text, {{"k", "ɡ"}, {"p", "b"}, {"t", "d"}});
        // Reverse mapping: each placeholder goes back to the sequence it hid.
        for (const auto& [from, to] : kVoiceless) replace_all(text, to, from);
    }
    for (size_t i = 0; i < std::size(kMarkedStops); ++i) replace_all(text, kMarkedStops[i].second, kPlainStops[i]);
    return text;
}

}  // namespace wexhollow_tts
