#pragma once
// Unicode classes by general category (utf8proc, never the process locale)
// for the converters that cut words by category (the Turkish and Ukrainian)
// and the letter test of the Latin-script ones (latin_letters.hpp).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"

namespace wexhollow_tts {

// ASCII white space (space, TAB to CR) and category Zs.
bool is_space_or_zs(uint32_t cp);
// Categories Lu, Ll, Lt, Lm, Lo and Nd.
bool is_letter_or_decimal_digit(uint32_t cp);
// Categories Lu, Ll and Lt.
bool is_cased_letter(uint32_t cp);
// Category Mn.
bool is_nonspacing_mark(uint32_t cp);
// The simple lower-case mapping; the code point itself when it has none.
uint32_t simple_lower(uint32_t cp);
// NFC; the text unchanged when it is not valid UTF-8.
std::string nfc_or_unchanged(std::string_view text);
// NFD; the text unchanged when it is not valid UTF-8.
std::string nfd_or_unchanged(std::string_view text);

// The walk over the text with is_space_or_zs as its white space; each token
// word_span finds is read by word_ipa(with_stress, token), with a trace row
// (source 2: the rules) when trace is given.
std::string walk_traced_words(std::string_view text, bool (*word_span)(std::string_view, size_t, size_t&),
                              std::string (*word_ipa)(bool, std::string_view), bool with_stress,
                              std::vector<G2pWordTrace>* trace);

}  // namespace wexhollow_tts
