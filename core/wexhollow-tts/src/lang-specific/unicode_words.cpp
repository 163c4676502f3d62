/*
 * Classifies code points by Unicode general category through utf8proc, and gives NFC and NFD forms
 * that fall back to the input text when mapping fails. walk_traced_words binds a language's span
 * and word functions to walk_words, with is_space_or_zs as the white space, and records a trace
 * row per token when asked.
 */
#include "wexhollow-tts/src/lang-specific/unicode_words.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include "wexhollow-tts/src/lang-specific/word_walk.hpp"

namespace wexhollow_tts {
namespace {

utf8proc_category_t category(uint32_t cp) {
    // Code points beyond U+10FFFF are treated as unassigned (Cn), so every category test is false
    // for them.
    if (cp > 0x10FFFF) return UTF8PROC_CATEGORY_CN;
    return utf8proc_category(static_cast<utf8proc_int32_t>(cp));
}

std::string map_or_unchanged(std::string_view text, int options) {
    utf8proc_uint8_t* out = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                     &out, static_cast<utf8proc_option_t>(options));
    // Unlike the optional-returning variant, a mapping error returns the input text unchanged.
    if (length < 0) return std::string(text);
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
}

}  // namespace

bool is_space_or_zs(uint32_t cp) {
    // ASCII is answered without a lookup: space plus TAB through CR. U+00A0 and other non-ASCII
    // spaces pass through the Zs test.
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
    return category(cp) == UTF8PROC_CATEGORY_ZS;
}

bool is_letter_or_decimal_digit(uint32_t cp) {
    switch (category(cp)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
            return true;
        default:
            return false;
    }
}

bool is_cased_letter(uint32_t cp) {
    const utf8proc_category_t c = category(cp);
    return c == UTF8PROC_CATEGORY_LU || c == UTF8PROC_CATEGORY_LL || c == UTF8PROC_CATEGORY_LT;
}

bool is_nonspacing_mark(uint32_t cp) { return category(cp) == UTF8PROC_CATEGORY_MN; }

uint32_t simple_lower(uint32_t cp) {
    // Out-of-range values are returned unchanged, without calling utf8proc.
    if (cp > 0x10FFFF) return cp;
    return static_cast<uint32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

std::string nfc_or_unchanged(std::string_view text) { return map_or_unchanged(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE); }

std::string nfd_or_unchanged(std::string_view text) { return map_or_unchanged(text, UTF8PROC_STABLE | UTF8PROC_DECOMPOSE); }

std::string walk_traced_words(std::string_view text, bool (*word_span)(std::string_view, size_t, size_t&),
                              std::string (*word_ipa)(bool, std::string_view), bool with_stress,
                              std::vector<G2pWordTrace>* trace) {
    return walk_words(text, is_space_or_zs, word_span, [&](std::string_view token) {
        std::string ipa = word_ipa(with_stress, token);
        // The row is pushed even when the word's IPA is empty, with the token as both of its first
        // two fields and 2 as its source.
        if (trace) trace->push_back({std::string(token), std::string(token), 2, ipa});
        return ipa;
    });
}

}  // namespace wexhollow_tts
