#pragma once
// g2p/: the grapheme-to-phoneme framework, the text helpers, the token classifier and the English converter.
// Of wexhollow-tts/src/ it includes only g2p/, lang-specific/ and ipa_adaptation.hpp.
// The grapheme-to-phoneme front: the converter of one dialect, built once by
// the factory, with optional timing lines.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/g2p/g2p_options.hpp"
#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/spanish_dialects.hpp"

namespace wexhollow_tts {

class WexhollowG2P {
public:
    // Throws std::invalid_argument "empty dialect id", the unsupported-dialect
    // error, or the factory's own error.
    WexhollowG2P(std::string dialect, WexhollowG2POptions options);
    WexhollowG2P(WexhollowG2P&&) noexcept = default;
    WexhollowG2P& operator=(WexhollowG2P&&) noexcept = default;
    WexhollowG2P(const WexhollowG2P&) = delete;
    WexhollowG2P& operator=(const WexhollowG2P&) = delete;
    ~WexhollowG2P();

    // Throws std::logic_error on a moved-from front, else the converter's errors.
    std::string text_to_ipa(std::string_view text, std::vector<G2pWordTrace>* trace = nullptr) const;

    const std::string& dialect() const { return dialect_; }
    std::optional<G2pLanguage> language() const { return language_; }

private:
    std::string dialect_;
    std::unique_ptr<RuleBasedG2p> backend_;
    std::optional<G2pLanguage> language_;
    bool log_profiling_ = false;
};

// Whether some language accepts the id; its assets are not looked at.
bool dialect_uses_rule_based_g2p(std::string_view dialect, const WexhollowG2POptions& options);
const char* language_name(G2pLanguage language);

}  // namespace wexhollow_tts
