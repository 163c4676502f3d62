#pragma once
// lang-specific/: the converters of the other languages, one source file per language.
// Of wexhollow-tts/src/ it includes only lang-specific/, g2p/ and ipa_adaptation.hpp.
// What the front and the factory know of each language: which dialect ids it
// accepts and the ids it lists for display; the Spanish varieties by tag.
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/spanish_dialects.hpp"

namespace wexhollow_tts {

bool dialect_is_french(std::string_view id);
bool dialect_is_italian(std::string_view id);
bool dialect_is_brazilian_portuguese(std::string_view id);
bool dialect_is_european_portuguese(std::string_view id);
bool dialect_is_german(std::string_view id);
bool dialect_is_dutch(std::string_view id);
bool dialect_is_russian(std::string_view id);
bool dialect_is_ukrainian(std::string_view id);
bool dialect_is_turkish(std::string_view id);
bool dialect_is_chinese(std::string_view id);
bool dialect_is_japanese(std::string_view id);
bool dialect_is_korean(std::string_view id);
bool dialect_is_arabic(std::string_view id);
bool dialect_is_hindi(std::string_view id);
bool dialect_is_vietnamese(std::string_view id);

std::vector<std::string> spanish_dialect_ids();
std::vector<std::string> french_dialect_ids();
std::vector<std::string> italian_dialect_ids();
std::vector<std::string> portuguese_dialect_ids();
std::vector<std::string> german_dialect_ids();
std::vector<std::string> dutch_dialect_ids();
std::vector<std::string> russian_dialect_ids();
std::vector<std::string> ukrainian_dialect_ids();
std::vector<std::string> turkish_dialect_ids();
std::vector<std::string> chinese_dialect_ids();
std::vector<std::string> japanese_dialect_ids();
std::vector<std::string> korean_dialect_ids();
std::vector<std::string> arabic_dialect_ids();
std::vector<std::string> hindi_dialect_ids();
std::vector<std::string> vietnamese_dialect_ids();

}  // namespace wexhollow_tts
