#pragma once
// Picks and builds the converter of a dialect id: sixteen language factories
// asked in a fixed order, the first that accepts the id builds.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wexhollow-tts/src/g2p/g2p_options.hpp"
#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/spanish_dialects.hpp"

namespace wexhollow_tts {

// Empty when no language accepts the id; throws std::invalid_argument
// "empty dialect id", and whatever the accepting factory throws.
std::optional<RuleG2pBackend> create_rule_based_g2p(std::string_view dialect, const WexhollowG2POptions& options);

// Every language, in G2pLanguage order, with the dialect ids it lists.
std::vector<std::pair<G2pLanguage, std::vector<std::string>>> rule_based_g2p_dialect_catalog();

}  // namespace wexhollow_tts
