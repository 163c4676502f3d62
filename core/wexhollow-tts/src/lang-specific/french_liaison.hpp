#pragma once
// French liaison: the class of a pair of neighbouring words from their
// part-of-speech tags, the tag of each word, and the rewrite of the left
// word's IPA when the pair is linked.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "wexhollow-tts/src/lang-specific/french_lexicon.hpp"

namespace wexhollow_tts {

enum class FrenchLiaisonClass { None = 0, Optional = 1, Required = 2 };

const std::unordered_set<std::string>& french_plural_determiners();
const std::unordered_set<std::string>& french_h_aspire_words();
// The eight tags, highest priority first.
const std::vector<std::string>& french_pos_tags();

FrenchLiaisonClass french_liaison_class(const std::optional<std::string>& left_tag,
                                        const std::optional<std::string>& right_tag, std::string_view left_word,
                                        bool liaison_optional);

std::vector<std::string> french_pos_candidates(std::string_view word, const FrenchPosForms& pos_forms);
std::optional<std::string> french_choose_pos(std::string_view word, const FrenchPosForms& pos_forms,
                                             const std::optional<std::string>& previous_tag);
// The previous-tag state handed to the next word.
std::optional<std::string> french_next_pos_state(std::string_view word, const FrenchPosForms& pos_forms,
                                                 const std::optional<std::string>& tag);

bool french_ipa_starts_with_vowel(std::string_view ipa);
bool french_ipa_ends_with_consonant(std::string_view ipa);
std::optional<std::string> french_nasal_liaison(std::string_view left_word, std::string_view left_ipa);
std::optional<std::string> french_liaison_consonant(std::string_view left_word);
std::string replace_first(std::string text, std::string_view pattern, std::string_view replacement);
std::string apply_french_liaison(const std::string& left_ipa, std::string_view right_ipa, std::string_view left_word,
                                 std::string_view right_word, FrenchLiaisonClass liaison_class);

}  // namespace wexhollow_tts
