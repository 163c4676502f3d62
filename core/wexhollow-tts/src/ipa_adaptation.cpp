#include "wexhollow-tts/src/ipa_adaptation.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow_tts::ipa_adaptation {
namespace {

struct Rewrite {
    std::string pattern;
    std::string replacement;
};

void apply(std::string& text, const std::vector<Rewrite>& table) {
    for (const Rewrite& rewrite : table) text = wexhollow::replace_all(std::move(text), rewrite.pattern, rewrite.replacement);
}

const std::vector<Rewrite>& german_table() {
    static const std::vector<Rewrite> table = {
        {"t\u0361\u0283", "t\u0283"},
        {"t\u0361s", "ts"},
        {"d\u0361\u0292", "d\u0292"},
        {"d\u0361z", "dz"},
        {"p\u0361f", "pf"},
        {"\u0250\u032F", "\u027E"},
        {"\u0281", "\u027E"},
        {".: ", ". "},
        {".:", ". "},
    };
    return table;
}

const std::vector<Rewrite>& russian_table_a() {
    static const std::vector<Rewrite> table = {
        {"t\u0255t\u02C8o", "\u0283to"},
        {"t\u0255t\u02C8\u0254", "\u0283to"},
        {"t\u0255to", "\u0283to"},
        {"t\u0255t\u028C", "\u0283to"},
        {"t\u0361\u0255", "t\u0283\u02B2"},
        {"d\u0361\u0290", "d\u0290"},
        {"t\u0361s", "ts"},
        {"d\u0361z", "dz"},
        {"t\u0255", "t\u0283\u02B2"},
        {"\u0282", "\u0283"},
        {"\u0250", "\u028C"},
        {"\u0259", "\u028C"},
    };
    return table;
}

const std::vector<Rewrite>& russian_table_b() {
    static const std::vector<Rewrite> table = {
        {"\u026B", "\u026D"},
        {"\u0268", "y"},
        {"\u0289", "u"},
        {"\u028C", "a"},
        {"\u026A", "i"},
        {"\u028A", "u"},
    };
    return table;
}

constexpr std::string_view kAcute = "\u0301";
constexpr std::string_view kPrimary = "\u02C8";
constexpr std::string_view kSecondary = "\u02CC";
constexpr std::string_view kPalatal = "\u02B2";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The start of the code point that ends at end (end > 0).
size_t start_of_previous(std::string_view text, size_t end) {
    size_t at = end - 1;
    while (at > 0 && is_continuation(static_cast<unsigned char>(text[at])) && end - at < 4) --at;
    return at;
}

// Each combining acute becomes a primary mark before its vowel, or before the
// consonant that carries a palatal mark; one already marked just loses it.
void accents_to_stress_marks(std::string& text) {
    size_t from = 0;
    for (size_t accent = text.find(kAcute, from); accent != std::string::npos; accent = text.find(kAcute, from)) {
        if (accent == 0) {
            text.erase(0, kAcute.size());
            from = 0;
            continue;
        }
        size_t q = start_of_previous(text, accent);
        if (q > 0 && std::string_view(text).substr(q, accent - q) == kPalatal) q = start_of_previous(text, q);
        if (q >= 2) {
            const std::string_view before = std::string_view(text).substr(q - 2, 2);
            if (before == kPrimary || before == kSecondary) {
                text.erase(accent, kAcute.size());
                from = q;
                continue;
            }
        }
        std::string stressed(kPrimary);
        stressed.append(text, q, accent - q);
        text.replace(q, accent + kAcute.size() - q, stressed);
        from = q + stressed.size();
    }
}

// "ʐ" stays only in "dʐ".
void retroflex_to_postalveolar(std::string& text) {
    constexpr std::string_view retroflex = "\u0290";
    constexpr std::string_view postalveolar = "\u0292";
    for (size_t at = text.find(retroflex); at != std::string::npos; at = text.find(retroflex, at + 1)) {
        if (at == 0 || text[at - 1] != 'd') text.replace(at, retroflex.size(), postalveolar);
    }
}

// The conjunction "i" standing alone keeps the vowel the table turned into "i".
void conjunction_vowel(std::string& text) {
    for (const char* lead : {" ", ")", "\u00AB", ", "}) {
        text = wexhollow::replace_all(std::move(text), std::string(lead) + "i ", std::string(lead) + "\u026A ");
    }
    if (text.size() > 1 && text.compare(0, 2, "i ") == 0) text.replace(0, 2, "\u026A ");
    for (const char punctuation : {',', ';', ':'}) {
        const std::string lead(1, punctuation);
        text = wexhollow::replace_all(std::move(text), lead + " i ", lead + " \u026A ");
    }
}

}  // namespace

std::string normalize_ipa_unicode(const std::string& text) {
    utf8proc_uint8_t* out = nullptr;
    const utf8proc_ssize_t length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                                 static_cast<utf8proc_ssize_t>(text.size()), &out,
                                                 static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (length < 0) return text;
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
}

void adapt_german_ipa(std::string& text) { apply(text, german_table()); }

void adapt_russian_ipa(std::string& text) {
    text = normalize_ipa_unicode(text);
    apply(text, russian_table_a());
    accents_to_stress_marks(text);
    apply(text, russian_table_b());
    retroflex_to_postalveolar(text);
    conjunction_vowel(text);
}

std::string finish_german_ipa(const std::string& text) {
    std::string result = normalize_ipa_unicode(text);
    adapt_german_ipa(result);
    return result;
}

std::string finish_russian_ipa(const std::string& text) {
    std::string result = text;
    adapt_russian_ipa(result);
    return result;
}

}  // namespace wexhollow_tts::ipa_adaptation
