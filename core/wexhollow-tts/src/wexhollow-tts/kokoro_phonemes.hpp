#pragma once
// From the G2P front's IPA to what the Kokoro network reads: its own single
// symbols for affricates and diphthongs, Mandarin tones as arrows, only the
// symbols of its vocabulary, pieces of at most 510 code points, token ids.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow_tts {

using KokoroVocab = std::unordered_map<std::string, int32_t>;
using KokoroSymbols = std::unordered_set<std::string>;

using wexhollow::replace_all_in_place;

namespace kokoro {

// Affricates and diphthongs to Kokoro's single symbols; for the English
// letters 'a' and 'b' also the rhotic vowels spelled out.
void adapt_ipa_affricates(std::string& phonemes, char letter);
// Mandarin affricates to single symbols, tone letters to arrows, and an arrow
// after a nasal coda moved in front of it.
void adapt_mandarin_ipa(std::string& phonemes);
// No white at either end and every inner run of white one U+0020.
std::string collapse_whitespace(std::string_view text);
// Pieces of at most max_length code points, cut at the last space that fits.
std::vector<std::string> split_phoneme_chunks(std::string_view text, size_t max_length);

}  // namespace kokoro

// The IPA rewritten for the language letter and filtered to the vocabulary.
std::string kokoro_normalize_ipa(std::string_view ipa, char letter, const KokoroSymbols& symbols);
// 0, the id of every character the vocabulary has, 0.
std::vector<int64_t> kokoro_token_ids(std::string_view phonemes, const KokoroVocab& vocab);

}  // namespace wexhollow_tts
