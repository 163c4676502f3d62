/*
 * Thin wrappers over utf8proc: utf8proc_map for NFC and NFD, and utf8proc_category for the
 * punctuation test.
 */
#include "wexhollow-tts/src/lang-specific/unicode_forms.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace wexhollow_tts {
namespace {

std::optional<std::string> mapped(std::string_view text, int options) {
    utf8proc_uint8_t* out = nullptr;
    const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                            static_cast<utf8proc_ssize_t>(text.size()), &out,
                                            static_cast<utf8proc_option_t>(options));
    // A negative length is a utf8proc error code and is reported as nullopt. On success utf8proc
    // allocates the buffer, and the unique_ptr frees it with free after the copy.
    if (n < 0) return std::nullopt;
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

}  // namespace

std::string nfc_text(std::string_view text) {
    // Empty text skips utf8proc. On failure the input comes back unchanged instead of as an error.
    if (text.empty()) return {};
    auto out = mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
    return out ? std::move(*out) : std::string(text);
}

std::optional<std::string> nfd_text(std::string_view text) {
    // Empty text gives an empty string, not nullopt, so nullopt only ever means the mapping
    // failed.
    if (text.empty()) return std::string();
    return mapped(text, UTF8PROC_STABLE | UTF8PROC_DECOMPOSE);
}

bool is_unicode_punctuation(char32_t cp) {
    // Values beyond U+10FFFF are rejected before reaching utf8proc.
    if (cp > 0x10FFFF) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_PC:
        case UTF8PROC_CATEGORY_PD:
        case UTF8PROC_CATEGORY_PS:
        case UTF8PROC_CATEGORY_PE:
        case UTF8PROC_CATEGORY_PI:
        case UTF8PROC_CATEGORY_PF:
        case UTF8PROC_CATEGORY_PO:
            return true;
        default:
            return false;
    }
}

}  // namespace wexhollow_tts
