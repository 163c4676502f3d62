#pragma once
// Pronunciations of the hyphenated French number words from dix-sept to
// quatre-vingt-dix-neuf, one stress mark per component.
#include <string>
#include <unordered_map>

namespace wexhollow_tts {

const std::unordered_map<std::string, std::string>& french_number_ipa_table();

}  // namespace wexhollow_tts
