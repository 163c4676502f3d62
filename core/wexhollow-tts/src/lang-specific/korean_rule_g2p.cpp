/*
 * Converts Korean text to IPA token by token. text_to_ipa normalizes the text, turns brackets into
 * spaces and splits on ASCII blanks. With expand_cardinal_digits on, it first tries each token as
 * a whole number, then as digits followed by Hangul, and feeds those readings back through
 * word_to_ipa. Otherwise the token's Hangul syllables are looked up in the lexicon, whose IPA was
 * simplified with voicing at load time. If they are not found, they are read by the syllable rules
 * and simplified without voicing. emit adds stress, optionally logs the path taken and collects
 * the words for a single-space join.
 */
#include "wexhollow-tts/src/lang-specific/korean_rule_g2p.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"
#include "wexhollow-tts/src/g2p/unicode_forms.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/korean_hangul_rules.hpp"
#include "wexhollow-tts/src/lang-specific/korean_ipa_simplify.hpp"
#include "wexhollow-tts/src/lang-specific/korean_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string> split_tokens(const std::string& text) {
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_ascii_space(static_cast<unsigned char>(text[at]))) ++at;
        size_t end = at;
        while (end < text.size() && !is_ascii_space(static_cast<unsigned char>(text[end]))) ++end;
        if (end > at) tokens.push_back(text.substr(at, end - at));
        at = end;
    }
    return tokens;
}

// Where the digit prefix ends and whether it is usable as it is: false when
// the token must skip the numeral paths ("," or "_" before any digit, or no
// digit at all).
struct DigitPrefix {
    size_t end = 0;
    bool digits_only = true;
};
// Commas and underscores are allowed only after a first digit. "1,000원" gives end 5 with
// digits_only false, "3개" gives end 1 with digits_only true, and ",5" returns false.
bool find_digit_prefix(std::string_view token, DigitPrefix& prefix) {
    bool seen = false;
    size_t i = 0;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        if (is_digit(c)) {
            seen = true;
        } else if (c == ',' || c == '_') {
            if (!seen) return false;
            prefix.digits_only = false;
        } else {
            break;
        }
    }
    prefix.end = i;
    return seen;
}

// The whole character at `at` must equal a listed vowel, so multi-byte vowels such as "ɐ" match
// only when len spans exactly their bytes.
bool is_korean_vowel_at(std::string_view text, size_t at, size_t len) {
    static constexpr std::string_view kVowels[] = {"a", "e", "i", "o", "u", "ɐ", "ɔ", "ɛ", "ɯ", "ʌ"};
    const std::string_view piece = text.substr(at, len);
    for (const std::string_view v : kVowels)
        if (piece == v) return true;
    return false;
}

}  // namespace

bool dialect_is_korean(std::string_view id) { return dialect_in(id, {"ko", "ko-kr", "korean"}); }

std::vector<std::string> korean_dialect_ids() { return unique_dialect_ids({"ko", "ko-KR", "ko_kr", "korean", "Korean"}); }

std::string keep_hangul_syllables(std::string_view text) {
    const std::string normalized = nfc_normalize_text(text);
    std::string out;
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t at = 0; utf8_decode(normalized, at, cp, len); at += len)
        if (cp >= 0xAC00 && cp <= 0xD7A3) utf8_append(out, cp);
    return out;
}

std::string korean_finish_stress(const std::string& ipa) {
    static constexpr std::string_view kPrimary = "ˈ";
    static constexpr std::string_view kSecondary = "ˌ";
    const size_t primary = ipa.find(kPrimary);
    // A primary stress past the start, or only a secondary stress, counts as already placed and is
    // returned as is.
    if (primary != std::string::npos && primary != 0) return ipa;
    if (primary == std::string::npos && ipa.find(kSecondary) != std::string::npos) return ipa;
    // A leading primary is moved before the first vowel: "ˈhɐn" becomes "hˈɐn".
    std::string rest = primary == 0 ? ipa.substr(kPrimary.size()) : ipa;
    // A string holding only the stress mark is returned unchanged.
    if (rest.empty()) return ipa;
    // Lead bytes give the step, bounded by what is left: a value cut short
    // inside a character must not carry the scan past the end.
    size_t at = 0;
    while (at < rest.size()) {
        const auto lead = static_cast<unsigned char>(rest[at]);
        size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        len = std::min(len, rest.size() - at);
        if (is_korean_vowel_at(rest, at, len)) {
            rest.insert(at, kPrimary);
            return rest;
        }
        at += len;
    }
    // With no vowel found, the stress goes in front.
    return std::string(kPrimary) + rest;
}

// Below 10^8 the number is split so each place is its own word and the counter joins only the last
// one. 12345 gives 만, 이천, 삼백, 사십오. From 10^8 up, the whole reading is one chunk.
std::vector<std::string> korean_number_chunks(uint64_t value) {
    if (value == 0) return {"영"};
    if (value >= 100000000ULL) return {korean_number_sections(value)};
    std::vector<std::string> chunks;
    if (value >= 10000) {
        chunks.push_back(korean_number_sections(value / 10000 * 10000));
        if (value % 10000 == 0) return chunks;
    }
    const uint64_t r = value % 10000;
    if (r / 1000 != 0) chunks.push_back(korean_number_sections(r / 1000 * 1000));
    if (r % 1000 / 100 != 0) chunks.push_back(korean_number_sections(r % 1000 / 100 * 100));
    if (r % 100 != 0) chunks.push_back(korean_number_sections(r % 100));
    return chunks;
}

KoreanRuleG2p::KoreanRuleG2p(const std::string& lexicon_text, KoreanRuleG2pOptions options)
    : syllable_separator_(std::move(options.syllable_separator)),
      expand_cardinal_digits_(options.expand_cardinal_digits),
      log_tokens_(options.log_tokens) {
    load_lexicon(lexicon_text);
}

KoreanRuleG2p::KoreanRuleG2p(const fs::path& lexicon_path, KoreanRuleG2pOptions options)
    : syllable_separator_(std::move(options.syllable_separator)),
      expand_cardinal_digits_(options.expand_cardinal_digits),
      log_tokens_(options.log_tokens) {
    // Only status errors other than not-found or unknown are thrown as is. A missing file falls
    // through to the regular-file test and its runtime_error.
    std::error_code ec;
    const fs::file_status status = fs::status(lexicon_path, ec);
    if (ec && status.type() != fs::file_type::not_found && status.type() != fs::file_type::unknown)
        throw fs::filesystem_error("status", lexicon_path, ec);
    if (!fs::is_regular_file(status))
        throw std::runtime_error("Korean G2P: lexicon not found at " + lexicon_path.string());
    std::ifstream in(lexicon_path, std::ios::binary);
    if (!in.is_open()) throw std::runtime_error("Korean G2P: cannot open " + lexicon_path.string());
    // The file is read in binary, so CR bytes reach load_lexicon, which strips them per line.
    load_lexicon(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

void KoreanRuleG2p::load_lexicon(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        const std::string word = trim_ascii_whitespace(line.substr(0, tab));
        if (word.empty()) continue;
        std::string key = nfc_normalize_text(word);
        // Checking before emplace keeps the first line of a word and skips simplifying its
        // duplicates.
        if (lexicon_.count(key)) continue;
        // Lexicon IPA is simplified with voicing, while rules_ipa output is simplified without it.
        lexicon_.emplace(std::move(key), simplify_korean_ipa(trim_ascii_whitespace(line.substr(tab + 1)), true));
    }
}

std::string KoreanRuleG2p::rules_ipa(std::string_view hangul) const {
    if (hangul.empty()) return "";
    return simplify_korean_ipa(korean_hangul_to_ipa(hangul, syllable_separator_), false);
}

// Tries the whole normalized word, then only its Hangul syllables, then the rules. A word with no
// Hangul gives "", which emit drops.
std::string KoreanRuleG2p::word_to_ipa(std::string_view word) const {
    const std::string normalized = nfc_normalize_text(trim_ascii_whitespace(word));
    if (normalized.empty()) return "";
    if (const auto found = lexicon_.find(normalized); found != lexicon_.end()) return found->second;
    const std::string hangul = keep_hangul_syllables(normalized);
    if (hangul.empty()) return "";
    if (const auto found = lexicon_.find(hangul); found != lexicon_.end()) return found->second;
    return rules_ipa(hangul);
}

void KoreanRuleG2p::emit(const std::string& ipa, const char* path, const std::string& message,
                         std::vector<std::string>& words) const {
    // An empty reading adds no word, so it leaves no extra space in the joined output.
    if (ipa.empty()) return;
    std::string word = korean_finish_stress(ipa);
    if (log_tokens_) {
        ::wexhollow::write_log_line(::wexhollow::source_file_name(__FILE__), __LINE__, "text_to_ipa",
                                    "ko g2p [%s] %s -> %s", path, message.c_str(), word.c_str());
    }
    words.push_back(std::move(word));
}

std::string KoreanRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>* /*trace*/) {
    std::string prepared = nfc_normalize_text(trim_ascii_whitespace(text));
    if (prepared.empty()) return "";
    // Brackets become blanks, so "(한국)" splits into tokens without them.
    for (char& c : prepared)
        if (c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}') c = ' ';

    std::vector<std::string> words;
    for (const std::string& token : split_tokens(prepared)) {
        if (expand_cardinal_digits_) {
            // A whole number emits each word separately: "-3.5" gives 마이너스, then 삼점오.
            if (const auto reading = korean_number_reading(token)) {
                for (const std::string& element : *reading)
                    emit(word_to_ipa(element), "numeral", token + " -> " + element, words);
                continue;
            }
            DigitPrefix prefix;
            // Something must follow the digits. A token of digits alone that korean_number_reading
            // refused goes on to the Hangul path.
            if (find_digit_prefix(token, prefix) && prefix.end < token.size()) {
                // Only Hangul is kept from the tail: "3개" keeps "개", while "3kg" keeps nothing and
                // misses both branches below.
                const std::string suffix = keep_hangul_syllables(std::string_view(token).substr(prefix.end));
                const std::string_view digits = std::string_view(token).substr(0, prefix.end);
                const std::optional<uint64_t> value =
                    prefix.digits_only ? digits_value(digits) : std::optional<uint64_t>();
                if (!suffix.empty() && value) {
                    std::vector<std::string> chunks = korean_number_chunks(*value);
                    // The counter joins the last chunk: 25000원 gives 이만 and 오천원.
                    chunks.back() += suffix;
                    for (const std::string& chunk : chunks)
                        emit(word_to_ipa(chunk), "mixed-num+hangul", token + " -> " + chunk, words);
                    continue;
                }
                // Reached when the prefix holds commas or underscores, or digits_value fails. The
                // whole prefix is read as one number and joined to the suffix, so "1,000원" gives
                // 천원.
                if (!suffix.empty()) {
                    if (const auto reading = korean_number_reading(digits)) {
                        std::string joined;
                        for (const std::string& element : *reading) joined += element;
                        joined += suffix;
                        emit(word_to_ipa(joined), "mixed-num+hangul-fallback", token + " -> " + joined, words);
                        continue;
                    }
                }
            }
        }
        // Digits and Latin letters left in the token are dropped here; a token without Hangul adds
        // nothing.
        const std::string hangul = keep_hangul_syllables(token);
        if (hangul.empty()) {
            if (log_tokens_)
                ::wexhollow::write_log_line(::wexhollow::source_file_name(__FILE__), __LINE__, "text_to_ipa",
                                            "ko g2p [skipped] %s -> (no Hangul)", token.c_str());
            continue;
        }
        // Unlike word_to_ipa, only the Hangul-only key is looked up, not the whole token.
        if (const auto found = lexicon_.find(hangul); found != lexicon_.end()) {
            emit(found->second, "lexicon", hangul, words);
        } else {
            emit(rules_ipa(hangul), "rules", hangul, words);
        }
    }
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out.push_back(' ');
        out.append(word);
    }
    return out;
}

}  // namespace wexhollow_tts
