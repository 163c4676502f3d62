/*
 * Converts kana text to IPA by rule. Two literal row tables are expanded once into a flat vector
 * of KanaEntry records. The converter trims the input, applies NFKC and maps it to hiragana, then
 * walks it left to right. At each position it takes the first table entry whose key matches there.
 * The long-vowel mark lengthens the previous piece, a small tsu doubles the onset of the next
 * entry, and characters with no entry are dropped.
 */
#include "wexhollow-tts/src/lang-specific/japanese_kana.hpp"

#include "wexhollow-tts/src/g2p/unicode_forms.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

// One line of the table: its i-th space-separated key reads as the onset followed by the i-th
// rest, so rests must hold at least as many pieces as keys.
struct Row {
    const char* keys;  // kana separated by spaces
    const char* onset;
    const char* rests;  // separated by spaces, in key order
};

// These rows go into the built table ahead of kOneKana, and entry_at returns the first key that
// matches. A pair such as きゃ is therefore read as one mora before き alone can match.
constexpr Row kTwoKana[] = {
    {"きゃ きゅ きょ", "k", "ja jɯ jo"},   {"ぎゃ ぎゅ ぎょ", "g", "ja jɯ jo"},  {"しゃ しゅ しょ", "ɕ", "a ɯ o"},
    {"じゃ じゅ じょ", "dʑ", "a ɯ o"},     {"ちゃ ちゅ ちょ", "tɕ", "a ɯ o"},    {"にゃ にゅ にょ", "n", "ja jɯ jo"},
    {"ひゃ ひゅ ひょ", "ç", "a ɯ o"},      {"びゃ びゅ びょ", "b", "ja jɯ jo"},  {"ぴゃ ぴゅ ぴょ", "p", "ja jɯ jo"},
    {"みゃ みゅ みょ", "m", "ja jɯ jo"},   {"りゃ りゅ りょ", "ɾ", "ja jɯ jo"},
    {"ふぁ ふぃ ふぇ ふぉ ふゃ ふゅ ふょ", "ɸ", "a i e o ja jɯ jo"},
    {"ヴぁ ヴぃ ヴぇ ヴぉ ヴゃ ヴゅ ヴょ", "v", "a i e o ja jɯ jo"},
    {"てぃ てゅ", "t", "i jɯ"},            {"でぃ でゅ", "d", "i jɯ"},           {"とぅ", "t", "ɯ"},
    {"どぅ", "d", "ɯ"},                    {"つぁ つぃ つぇ つぉ", "ts", "a i e o"}, {"うぃ うぇ うぉ", "ɰ", "i e o"},
};

constexpr Row kOneKana[] = {
    {"あ い う え お", "", "a i ɯ e o"}, {"か き く け こ", "k", "a i ɯ e o"}, {"が ぎ ぐ げ ご", "g", "a i ɯ e o"},
    {"さ す せ そ", "s", "a ɯ e o"},     {"し", "ɕ", "i"},                    {"ざ ず ぜ ぞ", "z", "a ɯ e o"},
    {"じ", "dʑ", "i"},                   {"た て と", "t", "a e o"},          {"ち", "tɕ", "i"},
    {"つ", "ts", "ɯ"},                   {"だ で ど", "d", "a e o"},          {"ぢ", "dʑ", "i"},
    {"づ", "dz", "ɯ"},                   {"な に ぬ ね の", "n", "a i ɯ e o"}, {"は へ ほ", "h", "a e o"},
    {"ひ", "ç", "i"},                    {"ふ", "ɸ", "ɯ"},                    {"ば び ぶ べ ぼ", "b", "a i ɯ e o"},
    {"ぱ ぴ ぷ ぺ ぽ", "p", "a i ɯ e o"}, {"ま み む め も", "m", "a i ɯ e o"}, {"や ゆ よ", "j", "a ɯ o"},
    {"ら り る れ ろ", "ɾ", "a i ɯ e o"}, {"わ", "ɰ", "a"},                    {"を", "", "o"},
    {"ん", "", "ɴ"},                     {"ぁ ぃ ぅ ぇ ぉ", "", "a i ɯ e o"}, {"ゎ", "ɰ", "a"},
    {"ヴ", "v", "ɯ"},                    {"ゐ ゑ", "j", "i e"},
};

// Splits on each single space and keeps empty pieces: "a b" gives {"a", "b"}, a trailing space
// adds a final empty piece, and an empty text gives one empty piece.
std::vector<std::string> split_spaces(std::string_view text) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find(' ', at), text.size());
        parts.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

void add_rows(std::vector<KanaEntry>& table, const Row* rows, size_t count) {
    for (size_t r = 0; r < count; ++r) {
        const std::vector<std::string> keys = split_spaces(rows[r].keys);
        const std::vector<std::string> rests = split_spaces(rows[r].rests);
        for (size_t i = 0; i < keys.size(); ++i) table.push_back({keys[i], rows[r].onset, rests[i]});
    }
}

// Linear scan in table order; the first key equal to the bytes at position at wins, and nullptr
// means no kana key starts there.
const KanaEntry* entry_at(std::string_view text, size_t at) {
    for (const KanaEntry& entry : japanese_kana_table())
        if (text.compare(at, entry.kana.size(), entry.kana) == 0) return &entry;
    return nullptr;
}

// Compares one decoded code point as bytes; lengthen passes single characters, so a
// multi-character piece never counts as a vowel.
bool is_ipa_vowel(std::string_view piece) {
    return piece == "a" || piece == "e" || piece == "i" || piece == "o" || piece == "u" || piece == "ɯ";
}

// Directly after the last vowel character of the piece, else at its end.
void lengthen(std::string& piece) {
    static const std::string kLongVowelMark = "ː";
    // Every code point is scanned and the end of the last vowel is kept, so "kja" becomes "kjaː",
    // and "ɴ", which has no vowel, becomes "ɴː".
    size_t after_vowel = std::string::npos;
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t at = 0; utf8_decode(piece, at, cp, len); at += len)
        if (is_ipa_vowel(std::string_view(piece).substr(at, len))) after_vowel = at + len;
    piece.insert(after_vowel == std::string::npos ? piece.size() : after_vowel, kLongVowelMark);
}

// Trims, applies NFKC, then maps katakana onto hiragana, so table keys written in hiragana match
// text in either script.
std::string shifted(std::string_view text) {
    const std::u32string hiragana = katakana_to_hiragana(utf8_to_u32(nfkc_normalize_text(trim_ascii_whitespace(text))));
    std::string out;
    for (const char32_t cp : hiragana) utf8_append(out, cp);
    return out;
}

}  // namespace

// The static is initialized once, on first call, and every caller gets the same vector, so
// KanaEntry pointers returned by entry_at stay valid for the program's life.
const std::vector<KanaEntry>& japanese_kana_table() {
    static const std::vector<KanaEntry> table = [] {
        std::vector<KanaEntry> rows;
        add_rows(rows, kTwoKana, std::size(kTwoKana));
        add_rows(rows, kOneKana, std::size(kOneKana));
        return rows;
    }();
    return table;
}

std::u32string katakana_to_hiragana(std::u32string text) {
    for (char32_t& cp : text)
        if (cp >= 0x30A1 && cp <= 0x30FF && cp != 0x30FC && cp != 0x30F4) cp -= 0x60;
    return text;
}

bool has_japanese_script(std::string_view text) {
    for (const char32_t cp : utf8_to_u32(nfkc_normalize_text(trim_ascii_whitespace(text))))
        if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3040 && cp <= 0x30FF)) return true;
    return false;
}

bool is_kana_text(std::string_view text) {
    const std::string normalized = nfkc_normalize_text(trim_ascii_whitespace(text));
    if (normalized.empty()) return false;
    // The test runs after the katakana shift, so mixed hiragana and katakana text passes; any
    // other code point, punctuation included, makes the result false.
    for (const char32_t cp : katakana_to_hiragana(utf8_to_u32(normalized)))
        if (!(cp == 0x09 || cp == 0x0A || cp == 0x20 || (cp >= 0x3041 && cp <= 0x309F) || (cp >= 0x30A1 && cp <= 0x30FF)))
            return false;
    return true;
}

std::string japanese_kana_to_ipa(std::string_view text) {
    static const std::string kLongVowel = "ー";
    static const std::string kSmallTsu = "っ";
    static const std::string kGeminationMark = "ː";
    const std::string k = shifted(text);
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < k.size()) {
        // At the very start there is no piece to lengthen, so a lone length mark is emitted.
        if (k.compare(at, kLongVowel.size(), kLongVowel) == 0) {
            if (pieces.empty()) pieces.emplace_back("ː");
            else lengthen(pieces.back());
            at += kLongVowel.size();
        } else if (k.compare(at, kSmallTsu.size(), kSmallTsu) == 0) {
            at += kSmallTsu.size();
            if (const KanaEntry* entry = entry_at(k, at)) {
                pieces.push_back(entry->onset.empty() ? entry->rest : entry->onset + kGeminationMark + entry->rest);
                at += entry->kana.size();
            }
        } else if (const KanaEntry* entry = entry_at(k, at)) {
            pieces.push_back(entry->onset + entry->rest);
            at += entry->kana.size();
        } else {
            uint32_t cp = 0;
            size_t len = 1;
            utf8_decode(k, at, cp, len);
            at += len;
        }
    }
    std::string out;
    for (const std::string& piece : pieces) out += piece;
    return out;
}

}  // namespace wexhollow_tts
