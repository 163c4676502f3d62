#pragma once
// Comparing what the player said or typed with the names of the game's
// people: normalising, sound keys, fuzzy similarity, how likely a person is
// meant, and the word tables that keep ordinary words from passing as names.
// Text is UTF-8 handled byte by byte; a letter or digit is ASCII.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errands/soul_record.hpp"
#include "engine/world/person_record.hpp"

namespace wexhollow {

// Czech and German accented letters (capital or small) become small plain
// letters ("ß" becomes "ss"); every other byte is copied.
std::string fold_accents(std::string_view text);
// Folded, lower-case words of letters and digits joined by single spaces;
// apostrophes are dropped and every other byte separates words.
std::string normalise_name(std::string_view text);
// Letters and digits lower-cased, space and "-" as "_", "_" kept, the rest
// dropped; runs are not collapsed ("a - b" gives "a___b").
std::string normalise_key(std::string_view text);
// The runs of bytes that are not white space, in order.
std::vector<std::string> split_words(std::string_view text);
std::vector<std::string> split_words_copy(std::string_view text);
// The words from `first` on joined by single spaces; empty past the end.
std::string join_words_from(const std::vector<std::string>& words, size_t first);

// A phonetic key of one name, at most 8 letters: digraphs folded, similar
// letters merged, later vowels and repeats dropped.
std::string name_sound_key(std::string_view name);
// The non-empty sound keys of the phrase's words, joined by single spaces.
std::string phrase_sound_key(std::string_view phrase);
// Jaro-Winkler over bytes, 0 to 1.
double name_similarity(std::string_view a, std::string_view b);
// Levenshtein distance, each edit costing 1.
int edit_distance(std::string_view a, std::string_view b);
// The best of the string similarity, a one-word phrase found among b's
// words (a's single word looked for in b, not the other way round) and the
// edit distance of the two sound keys.
double phrase_similarity(std::string_view a, std::string_view key_a, std::string_view b, std::string_view key_b);

// How likely the person is meant in this conversation, 0 to 0.31: named in
// the conversation text (a space, then each message's normalised text and a
// space), tied to one of the NPC's quests, known to the player, the weight of
// the tie, standing right here.
double person_match_score(const PersonRecord& person, std::string_view conversation, const SoulRecord& soul);

// normalise_name without leading determiners ("the old miller" gives
// "miller"); the last word always stays.
std::string determiners(std::string_view text);
bool is_female_reference(std::string_view text);
bool is_male_reference(std::string_view text);
// "she", "that man", "them" and the like.
bool is_person_reference(std::string_view mention);
// Words that never name a person: pronouns, place words, common nouns.
bool stop_words(std::string_view word);
// Words of rank, office and trade (normalised).
bool role_words(std::string_view word);
// False for the player, a few scripted souls and every soul of one quest's
// cast (matched case-sensitively): those are never looked up as people.
bool quest_exceptions(std::string_view soul);

}  // namespace wexhollow
