#pragma once
// The catalogue of packaged grapheme-to-phoneme assets: every asset key, the
// keys each language reads, the spellings a language is asked for by, and the
// language tags the speech library offers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-utils/file_information.hpp"

namespace wexhollow_tts {

// Trimmed of ASCII white space; blanks and '-' become '_', A-Z lower-cased.
std::string fold_dialect_alias(std::string_view alias);

// The asset keys of the alias's language (engaged and empty for a language
// that reads no file); no value for an alias the table does not know.
std::optional<std::vector<std::string>> g2p_assets_for_dialect(std::string_view alias);
std::optional<std::vector<std::string>> g2p_assets_for_dialect(const std::string& alias);

// Every key of every language once, in byte order (39 keys).
std::vector<std::string> all_g2p_asset_keys();
// The 20 canonical tags, in a fixed order.
std::vector<std::string> supported_g2p_language_tags();

// Every packaged key mapped to itself as a relative path (replacing entries).
void register_builtin_g2p_assets(wexhollow::FileInformationMap& files);

}  // namespace wexhollow_tts
