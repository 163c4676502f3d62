/*
 * Wraps the rule-based grapheme-to-phoneme converter that the factory builds for a dialect id. It
 * forwards text to that converter and can log timings along with truncated input and output. The
 * constructor trims and checks the id, normalizes it, asks create_rule_based_g2p, and moves the
 * converter, the dialect id and the language into the object. text_to_ipa then needs that
 * converter, which a moved-from object no longer has. dialect_uses_rule_based_g2p tests a
 * normalized id against each language predicate without building anything.
 */
#include "wexhollow-tts/src/g2p/wexhollow_g2p.hpp"

#include <cctype>
#include <chrono>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/rule_g2p_factory.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/english_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow_tts {
namespace {

using Clock = std::chrono::steady_clock;

long long elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// std::isspace needs the value cast to unsigned char, since passing a negative char is undefined
// behavior.
std::string trim_c_space(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// The first limit bytes and "...", or all of it.
int cut_length(size_t size, size_t limit) { return static_cast<int>(size > limit ? limit : size); }
// The length is an int because the '%.*s' precision takes one; a 250-byte text with limit 200
// prints 200 bytes followed by '...'.
const char* cut_mark(size_t size, size_t limit) { return size > limit ? "..." : ""; }

}  // namespace

WexhollowG2P::WexhollowG2P(std::string dialect, WexhollowG2POptions options) : log_profiling_(options.log_profiling) {
    // Timing starts before trimming, so the init log covers the factory build as well.
    const auto start = Clock::now();
    const std::string trimmed = trim_c_space(dialect);
    // A blank id is rejected before the factory is asked.
    if (trimmed.empty()) throw std::invalid_argument("empty dialect id");
    std::optional<RuleG2pBackend> backend = create_rule_based_g2p(normalize_dialect_id(trimmed), options);
    if (!backend) {
        throw std::runtime_error(
            "WexhollowG2P: unsupported dialect \"" + trimmed +
            "\". Only rule-based locales are supported (e.g. en_us, en_gb, es-MX, de, fr, nl, it, ru, zh, ko, vi, "
            "ja, ar, pt_br, tr, uk, hi); see dialect_uses_rule_based_g2p() and rule_based_g2p_dialect_catalog().");
    }
    // The stored dialect is the factory's id, not the caller's spelling.
    dialect_ = std::move(backend->dialect_id);
    backend_ = std::move(backend->g2p);
    language_ = backend->language;
    if (log_profiling_) {
        WEXHOLLOW_LOG("WexhollowG2P: dialect='%s', rule backend=%s", dialect_.c_str(), language_name(*language_));
        WEXHOLLOW_LOG("g2p_init took %lld milliseconds", elapsed_ms(start));
    }
}

WexhollowG2P::~WexhollowG2P() = default;

std::string WexhollowG2P::text_to_ipa(std::string_view text, std::vector<G2pWordTrace>* trace) const {
    const auto start = Clock::now();
    if (!backend_) throw std::logic_error("WexhollowG2P: no backend initialized");
    std::string ipa = backend_->text_to_ipa(std::string(text), trace);
    if (log_profiling_) {
        // The view need not end in a NUL, so '%.*s' with an explicit length keeps the read inside
        // it.
        WEXHOLLOW_LOG("WexhollowG2P: text_to_ipa input='%.*s'%s", cut_length(text.size(), 200), text.data(),
                      cut_mark(text.size(), 200));
        WEXHOLLOW_LOG("WexhollowG2P: text_to_ipa IPA output='%.*s'%s", cut_length(ipa.size(), 500), ipa.data(),
                      cut_mark(ipa.size(), 500));
        WEXHOLLOW_LOG("g2p_text_to_ipa took %lld milliseconds", elapsed_ms(start));
    }
    return ipa;
}

bool dialect_uses_rule_based_g2p(std::string_view dialect, const WexhollowG2POptions& options) {
    const std::string id = normalize_dialect_id(dialect);
    // The Spanish predicate also takes the narrow-obstruent option, so whether a Spanish id is
    // supported can depend on the options.
    if (id.empty()) return false;
    return dialect_is_english(id) || dialect_is_spanish(id, options.spanish_narrow_obstruents) ||
           dialect_is_german(id) || dialect_is_french(id) || dialect_is_dutch(id) || dialect_is_italian(id) ||
           dialect_is_russian(id) || dialect_is_chinese(id) || dialect_is_korean(id) || dialect_is_vietnamese(id) ||
           dialect_is_japanese(id) || dialect_is_arabic(id) || dialect_is_brazilian_portuguese(id) ||
           dialect_is_european_portuguese(id) || dialect_is_turkish(id) || dialect_is_ukrainian(id) ||
           dialect_is_hindi(id);
}

const char* language_name(G2pLanguage language) {
    static const char* const names[] = {"English", "Spanish", "German",   "French",   "Dutch",      "Italian",
                                        "Russian", "Chinese", "Korean",   "Vietnamese", "Japanese", "Arabic",
                                        "Portuguese", "Turkish", "Ukrainian", "Hindi"};
    const auto index = static_cast<int32_t>(language);
    // The index is the enum's underlying value, so the array must follow the enum's order; values
    // outside 0 to 15 give 'Unknown'.
    return index >= 0 && index < 16 ? names[index] : "Unknown";
}

}  // namespace wexhollow_tts
