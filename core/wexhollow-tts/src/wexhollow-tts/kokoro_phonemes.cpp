/*
 * Converts G2P IPA into Kokoro's symbol set and then into token ids. kokoro_normalize_ipa trims
 * the input and applies NFC, then rewrites affricates and diphthongs, with extra steps for the 'h'
 * and 'z' letters. It keeps only characters found in the symbol table plus single blank code
 * points, and collapses whitespace. kokoro_token_ids maps the result through a vocabulary, and
 * split_phoneme_chunks breaks long phoneme strings at spaces into pieces no longer than a
 * code-point limit. Each rule table is applied in order with replace_all_in_place, so earlier
 * rules change the text seen by later ones.
 */
#include "wexhollow-tts/src/wexhollow-tts/kokoro_phonemes.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <utility>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

struct Rule {
    std::string_view from;
    std::string_view to;
};

// Tie-bar forms first, so that "t͡ʃ" is not read as "t" and "ʃ" apart.
constexpr Rule kAffricateRules[] = {
    {"t\u0361\u0283", "\u02A7"}, {"d\u0361\u0292", "\u02A4"}, {"t\u0283", "\u02A7"}, {"d\u0292", "\u02A4"},
    {"e\u026A", "A"},            {"a\u026A", "I"},            {"a\u028A", "W"},      {"o\u028A", "O"},
    {"\u0259\u028A", "Q"},       {"\u0254\u026A", "Y"},       {"\u025D", "\u025C\u0279"},
    {"\u025A", "\u0259\u0279"},
};
constexpr size_t kRhoticRules = 2;  // the last two, English only

// Aspirated before plain, contour tones before single tone letters.
constexpr Rule kMandarinRules[] = {
    {"\u0288\u0282\u02B0", "\uAB67\u02B0"}, {"\u0288\u0282", "\uAB67"}, {"t\u0255\u02B0", "\u02A8\u02B0"},
    {"t\u0255", "\u02A8"},                  {"ts\u02B0", "\u02A6\u02B0"}, {"ts", "\u02A6"},
    {"t\u0361\u0255", "\u02A8"},            {"t\u0361s", "\u02A6"},     {"a\u027B", "\u025A"},
    {"\u026F", "\u0268"},                   {"u\u0254", "wo"},          {"\u0264\u014B", "\u0259\u014B"},
    {"\u02E8\u02E9\u02E6", "\u2193"},       {"\u02E5\u02E5", "\u2192"}, {"\u02E7\u02E5", "\u2197"},
    {"\u02E5\u02E9", "\u2198"},             {"\u02E9\u02E9", "\u2193"}, {"\u02E5\u02E7", "\u2198"},
    {"\u02E7\u02E9", "\u2193"},             {"\u02E8\u02E5", "\u2197"}, {"\u02E5", "\u2192"},
    {"\u02E6", "\u2192"},                   {"\u02E7", ""},             {"\u02E8", "\u2193"},
    {"\u02E9", "\u2193"},
};
constexpr std::string_view kToneArrows[] = {"\u2192", "\u2197", "\u2193", "\u2198"};

bool is_blank_code(uint32_t cp) {
    // ASCII uses the project's own space test. Values past the last Unicode code point are
    // rejected before reaching utf8proc.
    if (cp < 128) return is_ascii_space(static_cast<unsigned char>(cp));
    // Non-ASCII code points count as blank only in the space, line-separator and
    // paragraph-separator categories.
    if (cp > 0x10FFFF) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_ZS:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
            return true;
        default:
            return false;
    }
}

std::string utf8_of(std::u32string_view cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t cp : cps) utf8_append(out, cp);
    return out;
}

std::u32string_view strip_spaces(std::u32string_view cps) {
    while (!cps.empty() && cps.front() == U' ') cps.remove_prefix(1);
    while (!cps.empty() && cps.back() == U' ') cps.remove_suffix(1);
    return cps;
}

void append_piece(std::vector<std::string>& pieces, std::u32string_view cps) {
    // Pieces that are empty after trimming are dropped, so a run of spaces never yields an empty
    // chunk.
    std::string piece = trim_ascii_whitespace(utf8_of(strip_spaces(cps)));
    if (!piece.empty()) pieces.push_back(std::move(piece));
}

std::string nfc(const std::string& text) {
    utf8proc_uint8_t* out = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(text.c_str()));
    // A null result from utf8proc returns the input unchanged. The buffer utf8proc allocates is
    // released with free.
    if (!out) return text;
    std::string result(reinterpret_cast<const char*>(out));
    std::free(out);
    return result;
}

}  // namespace

namespace kokoro {

void adapt_ipa_affricates(std::string& phonemes, char letter) {
    const bool english = letter == 'a' || letter == 'b';
    // For non-English letters, the last two rules are skipped, so the count drops by kRhoticRules.
    const size_t count = std::size(kAffricateRules) - (english ? 0 : kRhoticRules);
    for (size_t i = 0; i < count; ++i) replace_all_in_place(phonemes, kAffricateRules[i].from, kAffricateRules[i].to);
}

void adapt_mandarin_ipa(std::string& phonemes) {
    for (const Rule& rule : kMandarinRules) replace_all_in_place(phonemes, rule.from, rule.to);
    // After tones become arrows, a nasal directly followed by an arrow is swapped so that the
    // arrow comes first.
    for (std::string_view arrow : kToneArrows) {
        for (std::string_view nasal : {std::string_view("n"), std::string_view("\u014B")}) {
            replace_all_in_place(phonemes, std::string(nasal) + std::string(arrow),
                                 std::string(arrow) + std::string(nasal));
        }
    }
}

std::string collapse_whitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending = false;
    // Blanks before the first kept character are dropped because out is still empty. Trailing
    // blanks are dropped because a pending space is written only before the next character. For
    // example, "\t a  \n b " becomes "a b".
    for (char32_t cp : utf8_to_u32(text)) {
        if (is_blank_code(cp)) {
            if (!out.empty()) pending = true;
            continue;
        }
        if (pending) out.push_back(' ');
        pending = false;
        utf8_append(out, cp);
    }
    return out;
}

std::vector<std::string> split_phoneme_chunks(std::string_view text, size_t max_length) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    const std::u32string cps = utf8_to_u32(text);
    if (cps.size() <= max_length) {
        pieces.push_back(trim_ascii_whitespace(text));
        return pieces;
    }
    std::u32string_view rest(cps);
    while (!rest.empty()) {
        if (rest.size() <= max_length) {
            append_piece(pieces, rest);
            break;
        }
        // The window is one code point wider than the limit, so a space exactly at max_length
        // still gives a full-length head. A space at index 0 is ignored, and without a usable
        // space the text is cut hard at max_length.
        const std::u32string_view span = rest.substr(0, max_length + 1);
        size_t cut = max_length;
        const size_t space = span.rfind(U' ');
        // For example, max_length 5 and "abc defgh ij" give "abc", then "defgh" (cut at the space
        // at index 5), then "ij".
        if (space != std::u32string_view::npos && space > 0) cut = space;
        const std::u32string_view head = rest.substr(0, cut);
        rest.remove_prefix(cut);
        while (!rest.empty() && rest.front() == U' ') rest.remove_prefix(1);
        append_piece(pieces, head);
    }
    return pieces;
}

}  // namespace kokoro

std::string kokoro_normalize_ipa(std::string_view ipa, char letter, const KokoroSymbols& symbols) {
    std::string text = nfc(trim_ascii_whitespace(ipa));
    kokoro::adapt_ipa_affricates(text, letter);
    // For the 'h' letter, periods are removed and the mark after t and d is dropped.
    if (letter == 'h') {
        replace_all_in_place(text, ".", "");
        replace_all_in_place(text, "t\u032A", "t");
        replace_all_in_place(text, "d\u032A", "d");
    } else if (letter == 'z') {
        kokoro::adapt_mandarin_ipa(text);
    }
    std::string kept;
    kept.reserve(text.size());
    for (const std::string& character : utf8_chars(text)) {
        if (symbols.count(character)) {
            kept += character;
            continue;
        }
        const std::u32string cps = utf8_to_u32(character);
        // A single blank code point is kept even when it is not a symbol, so word gaps survive
        // until collapse_whitespace turns them into single spaces.
        if (cps.size() == 1 && is_blank_code(cps[0])) kept += character;
    }
    return kokoro::collapse_whitespace(kept);
}

std::vector<int64_t> kokoro_token_ids(std::string_view phonemes, const KokoroVocab& vocab) {
    std::vector<int64_t> ids;
    ids.reserve(phonemes.size() + 2);
    // A 0 is placed at both ends of the ids. Characters missing from the vocabulary are skipped
    // silently, so two known characters give four ids.
    ids.push_back(0);
    for (const std::string& character : utf8_chars(phonemes)) {
        const auto found = vocab.find(character);
        if (found != vocab.end()) ids.push_back(found->second);
    }
    ids.push_back(0);
    return ids;
}

}  // namespace wexhollow_tts
