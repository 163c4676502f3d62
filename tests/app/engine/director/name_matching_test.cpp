// The name-matching toolkit: normalising, sound keys, similarities, the
// match score and the word tables.
#include "engine/director/name_matching.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wexhollow {
namespace {

TEST(NameMatching, NormalisesNamesAndKeys) {
    // Lowercases, folds accents, drops the apostrophe, turns the hyphen into a space and collapses
    // runs of spaces. So "Jan-Žižka's  men" gives "jan zizkas men".
    EXPECT_EQ(normalise_name("Jan-Žižka's  men"), "jan zizkas men");
    EXPECT_EQ(normalise_name("ŘÍČNÍ Straße"), "ricni strasse");
    EXPECT_EQ(normalise_name(" -- ... "), "");
    EXPECT_EQ(normalise_name("Zoë"), "zo");  // a letter outside the table separates words
    EXPECT_EQ(normalise_key("Trosky Castle"), "trosky_castle");
    // Each of the three characters " - " becomes its own underscore, so "a - b" gives three
    // underscores.
    EXPECT_EQ(normalise_key("a - b"), "a___b");
    EXPECT_EQ(normalise_key("Žižka_2!"), "ika_2");  // accents are dropped, not folded
    // A lone lead byte with nothing after it passes through unchanged.
    EXPECT_EQ(fold_accents("Čáslav \xC3"), "caslav \xC3");
}

TEST(NameMatching, SplitsAndJoinsWords) {
    using W = std::vector<std::string>;
    // Tab, carriage return, line feed, vertical tab and form feed all separate words.
    EXPECT_EQ(split_words(" a\tbb\r\n c\v\f"), (W{"a", "bb", "c"}));
    EXPECT_EQ(split_words_copy(" a\tbb\r\n c\v\f"), (W{"a", "bb", "c"}));
    EXPECT_TRUE(split_words("").empty());
    EXPECT_EQ(join_words_from({"the", "old", "miller"}, 1), "old miller");
    // An index at or past the end gives an empty string.
    EXPECT_EQ(join_words_from({"the"}, 1), "");
    EXPECT_EQ(join_words_from({"the"}, 5), "");
}

TEST(NameMatching, SoundKeys) {
    struct Case {
        const char* name;
        const char* key;
    };
    // Spellings that sound alike share a key, as Katherine and Catherine both give "ktrn". Text
    // without letters gives an empty key.
    for (const Case& c : std::vector<Case>{{"Kuttenberg", "ktnprk"},
                                           {"Žižka", "sk"},
                                           {"Jindřich", "intrx"},
                                           {"Katherine", "ktrn"},
                                           {"Catherine", "ktrn"},
                                           {"Aaron", "arn"},
                                           {"Hans", "hns"},
                                           {"Bohuta", "pt"},
                                           {"Cecilia", "sl"},
                                           {"Wenceslas Quirinus", "vnslskvr"},
                                           {"'!", ""}})
        EXPECT_EQ(name_sound_key(c.name), c.key) << c.name;
    // Word keys are joined with single spaces. The "!" word has no letters and adds nothing.
    EXPECT_EQ(phrase_sound_key("Jan  Žižka !"), "in sk");
}

TEST(NameMatching, Similarities) {
    EXPECT_NEAR(name_similarity("martha", "marhta"), 0.9611, 0.00005);
    EXPECT_EQ(name_similarity("", ""), 1.0);
    EXPECT_EQ(name_similarity("", "a"), 0.0);
    EXPECT_EQ(name_similarity("abc", "xyz"), 0.0);
    // Three transpositions count as 1.5, not as 1.
    EXPECT_NEAR(name_similarity("abcdef", "bcadef"), (1.0 + 1.0 + (6 - 1.5) / 6) / 3, 1e-12);
    // Edit distance is the count of single-character inserts, deletes and substitutions. Kitten to
    // sitting takes three.
    EXPECT_EQ(edit_distance("kitten", "sitting"), 3);
    EXPECT_EQ(edit_distance("", "abc"), 3);
    EXPECT_EQ(edit_distance("same", "same"), 0);

    auto similar = [](const std::string& a, const std::string& b) {
        return phrase_similarity(a, phrase_sound_key(a), b, phrase_sound_key(b));
    };
    // The score is not symmetric: 0.96 when the first phrase is the opening word of the second,
    // and 0.8625 the other way round.
    EXPECT_DOUBLE_EQ(similar("tomas", "tomas the miller"), 0.96);
    EXPECT_NEAR(similar("tomas the miller", "tomas"), 0.8625, 1e-9);
    EXPECT_EQ(similar("", "tomas"), 0.0);
    EXPECT_EQ(similar("tomas", "tomas"), 1.0);
    // Equal sound keys lift the two spellings to 0.95.
    EXPECT_DOUBLE_EQ(phrase_similarity("catherine", "ktrn", "katherine", "ktrn"), 0.95);
    // Without one key only the string and word rules count.
    EXPECT_DOUBLE_EQ(phrase_similarity("catherine", "", "katherine", "ktrn"), name_similarity("catherine", "katherine"));
}

TEST(NameMatching, Determiners) {
    // Leading words are stripped, but a lone word is kept, and the remainder comes back
    // normalised: "Old Lhota's miller" gives "lhotas miller".
    EXPECT_EQ(determiners("the old miller"), "miller");
    EXPECT_EQ(determiners("the"), "the");
    EXPECT_EQ(determiners("That  old"), "old");
    EXPECT_EQ(determiners("Old Lhota's miller"), "lhotas miller");
}

TEST(NameMatching, References) {
    EXPECT_TRUE(is_person_reference("That woman"));
    EXPECT_TRUE(is_person_reference("them"));
    EXPECT_TRUE(is_person_reference("the fellow"));
    EXPECT_TRUE(is_person_reference("they"));
    EXPECT_FALSE(is_person_reference("the miller"));
    EXPECT_TRUE(is_female_reference("hers"));
    // Capitalised "Hers" fails, so the caller must lowercase first.
    EXPECT_FALSE(is_female_reference("Hers"));  // whole text, byte for byte
    EXPECT_TRUE(is_male_reference("that lad"));
}

TEST(NameMatching, WordTables) {
    EXPECT_TRUE(stop_words("tavern"));
    EXPECT_TRUE(stop_words("dice"));
    // The word tables are case-sensitive too: "Tavern" is not a stop word.
    EXPECT_FALSE(stop_words("Tavern"));
    EXPECT_FALSE(stop_words("miller"));
    EXPECT_TRUE(role_words("ritterbruder"));
    EXPECT_TRUE(role_words("miller"));
    EXPECT_FALSE(role_words("baker"));
    // Only exact, case-matching entries count. "Henry" passes but "henry" does not.
    EXPECT_FALSE(quest_exceptions(""));
    EXPECT_FALSE(quest_exceptions("henry"));
    EXPECT_FALSE(quest_exceptions("kkut_markvartAulitz"));
    EXPECT_FALSE(quest_exceptions("pogrom_baker"));
    EXPECT_FALSE(quest_exceptions("utokNaSuchdol"));
    EXPECT_TRUE(quest_exceptions("Pogrom_baker"));
    EXPECT_TRUE(quest_exceptions("Henry"));
    EXPECT_TRUE(quest_exceptions("ttro_katerina"));
}

TEST(NameMatching, MatchScore) {
    PersonRecord p;
    p.soul = "tsem_racek";
    p.key = "tsem_racek";
    p.full_name = "Racek Kobyla";
    p.given = "Racek";
    p.weight = 1.0;
    p.here = true;
    p.quests = {"q_one", "q_two"};
    SoulRecord soul;
    soul.quest_states = {{"q_other", "accepted"}, {"q_two", "handed"}, {"q_one", "done"}};
    soul.known = {"tsem_racek"};
    // The tolerance is 1e-12 because each score is a sum of small decimal parts.
    EXPECT_NEAR(person_match_score(p, " i met racek kobyla ", soul), 0.31, 1e-12);
    // The given name counts only as a whole word; the first quest state decides.
    soul.quest_states = {{"q_one", "done"}, {"q_two", "accepted"}};
    soul.known.clear();
    p.here = false;
    p.weight = 2.0;
    EXPECT_NEAR(person_match_score(p, " racek ", soul), 0.11 + 0.04 + 0.05, 1e-12);
    // "raceks" holds "racek" only as part of a word, so the 0.11 from the line above is lost and
    // 0.04 + 0.05 remain.
    EXPECT_NEAR(person_match_score(p, " raceks ", soul), 0.04 + 0.05, 1e-12);
    soul.quest_states = {{"q_one", "failed"}, {"q_two", "accepted"}};
    p.weight = -1.0;
    // With a negative weight, empty text and the first quest failed, the score is 0.08.
    EXPECT_NEAR(person_match_score(p, "", soul), 0.08, 1e-12);
}

}  // namespace
}  // namespace wexhollow
