/*
 * Produces NFKC and NFD forms of UTF-8 text through utf8proc's one-shot mapping, and takes NFC
 * from the IPA normalizer so both places use one form. It also tests code points against fixed Han
 * ranges. try_map_text is the only direct utf8proc call here. map_text turns its failure into the
 * original text, while the NFD entry passes the failure on as an empty optional.
 */
#include "wexhollow-tts/src/g2p/unicode_forms.hpp"

#include <cstdlib>
#include <memory>

#include <utf8proc.h>

#include "wexhollow-tts/src/ipa_adaptation.hpp"

namespace wexhollow_tts {
namespace {

std::optional<std::string> try_map_text(std::string_view text, int options) {
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                     &mapped, static_cast<utf8proc_option_t>(options));
    if (length < 0) return std::nullopt;
    // utf8proc_map hands back a malloc'd buffer; the guard frees it once the string below has
    // copied it.
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
    return std::string(reinterpret_cast<const char*>(mapped), static_cast<size_t>(length));
}

std::string map_text(std::string_view text, int options) {
    std::optional<std::string> mapped = try_map_text(text, options);
    return mapped ? std::move(*mapped) : std::string(text);
}

}  // namespace

// The same NFC as the converters' IPA gets.
std::string nfc_normalize_text(std::string_view text) {
    return ipa_adaptation::normalize_ipa_unicode(std::string(text));
}

std::string nfkc_normalize_text(std::string_view text) {
    return map_text(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT);
}

std::optional<std::string> try_nfd_normalize_text(std::string_view text) {
    return try_map_text(text, UTF8PROC_STABLE | UTF8PROC_DECOMPOSE);
}

bool is_han_ideograph(uint32_t cp) {
    return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x20000 && cp <= 0x2A6DF) ||
           (cp >= 0x2A700 && cp <= 0x2CEAF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x2F800 && cp <= 0x2FA1F);
}

}  // namespace wexhollow_tts
