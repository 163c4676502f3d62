#pragma once
// Kana read by rule, mora by mora: hiragana and katakana (halfwidth too,
// through NFKC), with the long-vowel mark and the small tsu lengthening.
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow_tts {

struct KanaEntry {
    std::string kana;   // one or two hiragana (ヴ stays katakana)
    std::string onset;  // may be empty
    std::string rest;
};

// The 60 keys of two kana first, then the 80 of one kana.
const std::vector<KanaEntry>& japanese_kana_table();

std::u32string katakana_to_hiragana(std::u32string text);
std::string japanese_kana_to_ipa(std::string_view text);
// Some code point of U+4E00-U+9FFF or U+3040-U+30FF after NFKC.
bool has_japanese_script(std::string_view text);
// Kana only (with TAB, LF and space), after NFKC; false when empty.
bool is_kana_text(std::string_view text);

}  // namespace wexhollow_tts
