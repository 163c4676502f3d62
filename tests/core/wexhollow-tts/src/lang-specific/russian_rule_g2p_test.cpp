// The Russian converter: letter rules, number words, and the walk over a text
// with its lexicon, stress switches and the voices' notation.
#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>

#include "support/error_text.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/lang-specific/russian_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/russian_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/russian_rule_g2p.hpp"

namespace wexhollow_tts {
namespace {

using wexhollow::test::error_of;

// With no accent mark, stress falls on the first syllable and unstressed vowels reduce, as in
// молоко. A combining acute (U+0301) moves the stress to the syllable it follows. Uppercase is
// lowered. Each half of a hyphenated word is stressed. Non-Cyrillic text, digits and bare hyphens
// give an empty string.
TEST(RussianLetterRules, WordsWithAndWithoutStress) {
    struct Case {
        const char* word;
        const char* plain;
        const char* stressed;
    };
    const Case cases[] = {
        {"молоко", "moləkə", "mˈoləkə"},
        {"мой", "moj", "mˈoj"},
        {"чай", "tɕaj", "tɕˈaj"},
        {"ещё", "jɪɕːo", "jɪɕːˈo"},
        {"яблоко", "jabləkə", "jˈabləkə"},
        {"его", "jeɡə", "jˈeɡə"},
        {"ёж", "oʐ", "ˈoʐ"},
        {"мать", "matʲ", "mˈatʲ"},
        {"ночь", "notɕ", "nˈotɕ"},
        {"мышь", "mɨʂ", "mˈɨʂ"},
        {"жена", "ʐɛnə", "ʐˈɛnə"},
        {"семья", "sʲemʲə", "sʲˈemʲə"},
        {"съел", "sɛl", "sˈɛl"},
        {"молоко\u0301", "mələko", "mələkˈo"},
        {"кто-нибудь", "kto-nʲibudʲ", "ktˈo-nʲˈibudʲ"},
        {"МОСКВА", "moskvə", "mˈoskvə"},
        {"объявление", "obəvlʲɪnʲɪjɪ", "ˈobəvlʲɪnʲɪjɪ"},
        {"вздр", "vzdr", "ˈvzdr"},
        {"Latin", "", ""},
        {"123", "", ""},
        {"--", "", ""},
    };
    // The second argument turns the stress mark on.
    for (const Case& c : cases) {
        EXPECT_EQ(russian_letter_rules(c.word, false), c.plain) << c.word;
        EXPECT_EQ(russian_letter_rules(c.word, true), c.stressed) << c.word;
    }
}

TEST(RussianLetterRules, Pieces) {
    // A syllable ends at its vowel, and the consonants move to the next one. The hard sign stays
    // with the consonant before it, and case and the accent are removed.
    EXPECT_EQ(russian_syllables("объявление"), (std::vector<std::string>{"о", "бъя", "вле", "ни", "е"}));
    EXPECT_EQ(russian_syllables("Мо\u0301ре"), (std::vector<std::string>{"мо", "ре"}));
    // Gives one syllable index per letter. A one-vowel word maps every letter to syllable 0.
    EXPECT_EQ(russian_letter_syllables("мост"), (std::vector<size_t>{0, 0, 0, 0}));
    // Trims, lowercases and keeps the accent, but drops the inner blank and the digit.
    EXPECT_EQ(russian_marked_form(" Мо\u0301 ре1 "), "мо\u0301ре");
    // Returns the index of the syllable whose vowel carries the accent: ло, index 1.
    EXPECT_EQ(russian_stress_syllable({"мо", "ло", "ко"}, "моло\u0301ко"), 1u);
    EXPECT_EQ(russian_stress_syllable({"мо"}, "мо\u0301ло\u0301ко"), 0u);  // more marked vowels than syllables
    EXPECT_EQ(russian_stress_syllable({"мо", "лок"}, "мол\u0301ок"), 0u);  // a mark after a consonant says nothing
    // With no vowel to stand before, the mark goes at the start.
    EXPECT_EQ(russian_mark_stress("vzdr", 0), "ˈvzdr");
}

// Тысяча takes the feminine одна and две. The noun form follows the last digit: 1 gives тысяча, 2
// to 4 give тысячи, and the rest give тысяч. 11 to 19 always take тысяч, so 11000 is одиннадцать
// тысяч. A million and up, and non-digit input, come back unchanged.
TEST(RussianNumbers, Words) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "ноль"},
        {"00", "ноль ноль"},
        {"0123", "ноль один два три"},
        {"1", "один"},
        {"21", "двадцать один"},
        {"100", "сто"},
        {"101", "сто один"},
        {"110", "сто десять"},
        {"1000", "одна тысяча"},
        {"2000", "две тысячи"},
        {"5000", "пять тысяч"},
        {"11000", "одиннадцать тысяч"},
        {"21000", "двадцать одна тысяча"},
        {"122000", "сто двадцать две тысячи"},
        {"999999", "девятьсот девяносто девять тысяч девятьсот девяносто девять"},
        {"1000000", "1000000"},
        {"98765432109876543210", "98765432109876543210"},
        {"", ""},
        {"12a", "12a"},
    };
    for (const auto& [digits, words] : cases) EXPECT_EQ(russian_number_words(digits), words) << digits;
}

// A hyphen between numbers becomes a spaced range, but a leading minus stays glued. A decimal
// point splits the text into two numbers. "000" after a blank starts with zero, so it is read
// digit by digit. Digits joined to letters stay as they are.
TEST(RussianNumbers, Text) {
    const std::pair<const char*, const char*> cases[] = {
        {"5-10", "пять - десять"},
        {"-5", "-пять"},
        {"3.14", "три.четырнадцать"},
        {"1 000", "один ноль ноль ноль"},
        {"в2020", "в2020"},
        {"2020г", "2020г"},
        {"abc123", "abc123"},
    };
    for (const auto& [text, expanded] : cases) EXPECT_EQ(expand_russian_cardinal_digits(text), expanded) << text;
}

TEST(RussianNumbers, RangeErrors) {
    std::vector<std::string> words;
    // Each helper throws above its range, or at zero where it requires 1 or more. The message is
    // the helper's name.
    EXPECT_EQ(error_of([&] { russian::ru_append_below_1_000_000(1000000, words); }), "ru_append_below_1_000_000");
    EXPECT_EQ(error_of([&] { russian::ru_append_cardinal_1_to_999(0, false, words); }), "ru_append_cardinal_1_to_999");
    EXPECT_EQ(error_of([&] { russian::ru_append_under_100(100, false, words); }), "ru_append_under_100");
    EXPECT_EQ(error_of([&] { russian::ru_ones_digit(0, true); }), "ru_ones_digit");
    // The exception type is std::out_of_range.
    EXPECT_THROW(russian::ru_append_under_100(10 * 10, true, words), std::out_of_range);
}

RussianRuleG2p russian(const std::string& lexicon, RussianRuleG2pFlags flags = {}) { return RussianRuleG2p(lexicon, flags); }

// Each row holds a lexicon, a text and the expected output. The output uses the voices' notation,
// so ə and ɐ come out as a and ɪ as i. A capitalised word uses the lowercase entry whatever the
// line order, and the first of two equal spellings wins. Text after a second tab is kept, and
// lines starting with # still load. Non-Cyrillic parts of a hyphenated word vanish.
TEST(RussianRuleG2p, LexiconEntries) {
    struct Case {
        const char* lexicon;
        const char* text;
        const char* ipa;
    };
    const Case cases[] = {
        {"", "молоко", "mˈolaka"},
        // й is a letter of its own in the key, so the two words keep their entries.
        {"мой\tmˈoj\nмои\tmɐˈi\n", "мой мои", "mˈoj maˈi"},
        {"елка\tjˈolkə\n", "Ёлка", "jˈolka"},
        {"Роман\tA\nроман\tB\n", "Роман", "B"},
        {"роман\tB\nРоман\tA\n", "роман", "B"},
        {"роман\tB\nроман\tC\n", "роман", "B"},
        {"кот\tkˈot\tx\n", "кот", "kˈot\tx"},
        {" #кот\tkˈot\n", "кот", "kˈot"},
        {"#кот\tkˈot\n", "кот", "kˈot"},
        {"кто\tktˈo\nто\ttˈo\n", "кто-то", "ktˈo-tˈo"},
        {"кто\tktˈo\n", "кто-то", "ktˈo-tˈo"},
        {"сеть\tsʲˈetʲ\n", "Wi-Fi-сеть", "sʲˈetʲ"},
        {"слово\tslˈovə   x\n", "слово", "slˈova x"},
        {"", "а її б", "ˈa bˈ"},
    };
    for (const Case& c : cases) EXPECT_EQ(russian(c.lexicon).text_to_ipa(c.text, nullptr), c.ipa) << c.text;
}

TEST(RussianRuleG2p, StressSwitchesAndOptionalPalatalisation) {
    const std::string lexicon = "тест\tˈt⁽ʲ⁾est\n";
    // The first two flags are with_stress and vocoder_stress. The optional palatalisation ⁽ʲ⁾
    // always comes out as ʲ. vocoder_stress moves the mark from the syllable start to just before
    // the vowel, and with_stress off drops it entirely.
    const std::pair<RussianRuleG2pFlags, const char*> cases[] = {
        {{true, true, true}, "tʲˈest"},
        {{true, false, true}, "ˈtʲest"},
        {{false, true, true}, "tʲest"},
        {{false, false, true}, "tʲest"},
    };
    for (const auto& [flags, ipa] : cases)
        EXPECT_EQ(russian(lexicon, flags).text_to_ipa("тест", nullptr), ipa) << flags.with_stress << flags.vocoder_stress;
}

// Blanks collapse to one space. Punctuation and Latin words pass through, and a no-break space is
// kept between the two words.
TEST(RussianRuleG2p, TextWalk) {
    RussianRuleG2p g2p = russian("привет\tprʲɪvʲˈet\nмир\tmʲˈir\n");
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {" \t\n ", ""},
        {"Привет,   мир!", "prʲivʲˈet, mʲˈir!"},
        {"OK - мир", "OK - mʲˈir"},
        {"мир\u00A0мир", "mʲˈir\u00A0mʲˈir"},
        {"д’мир", "dˈ’mʲˈir"},
        {"ми\u0301р", "mʲˈir"},  // an accent keeps its word whole
    };
    for (const auto& [text, ipa] : cases) EXPECT_EQ(g2p.text_to_ipa(text, nullptr), ipa) << text;
    // With the third flag false, the digits of COVID-19 are not expanded, and the Latin part
    // passes through.
    RussianRuleG2p plain = russian("", {true, true, false});
    EXPECT_EQ(plain.text_to_ipa("COVID-19", nullptr), "COVID-19");

    std::vector<G2pWordTrace> trace;
    // Only the Cyrillic words are traced: OK has no entry. її is traced with an empty key and
    // empty IPA. Мир is lowered to its key and read from the lexicon with source 2.
    g2p.text_to_ipa("Мир OK її", &trace);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].surface, "Мир");
    EXPECT_EQ(trace[0].normalized, "мир");
    EXPECT_EQ(trace[0].source, 2);
    EXPECT_EQ(trace[0].ipa, "mʲˈir");
    EXPECT_EQ(trace[1].normalized, "");
    EXPECT_EQ(trace[1].ipa, "");
}

// Letters beyond Cyrillic are classed by Unicode data, so a Greek letter glued
// to a word reads the same whatever locale the process runs in.
TEST(RussianRuleG2p, SameResultInEveryLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    RussianRuleG2p g2p = russian("мир\tmʲˈir\n");
    const std::string text = "αмир Ωмир ǅмир";
    std::vector<std::string> results;
    // A locale the system does not have is skipped. The original locale is restored after the
    // loop.
    for (const char* locale : {"C", "C.UTF-8"}) {
        if (!std::setlocale(LC_ALL, locale)) continue;
        std::vector<G2pWordTrace> trace;
        results.push_back(g2p.text_to_ipa(text, &trace));
        EXPECT_EQ(trace.size(), 3u) << locale;
    }
    std::setlocale(LC_ALL, before.c_str());
    ASSERT_FALSE(results.empty());
    // The Greek and titlecase letters glued to мир vanish in every locale. Each word still reads
    // as the lexicon entry.
    for (const std::string& result : results) EXPECT_EQ(result, "mʲˈir mʲˈir mʲˈir");
}

TEST(RussianRuleG2p, DialectsAndFiles) {
    EXPECT_EQ(russian_dialect_ids(), (std::vector<std::string>{"ru", "ru-RU", "russian"}));
    // Matching ignores case and surrounding blanks, and accepts RU_ru, but rejects ru-UA.
    for (const char* id : {"ru", "RU_ru", " Russian "}) EXPECT_TRUE(dialect_is_russian(id)) << id;
    EXPECT_FALSE(dialect_is_russian("ru-UA"));
    EXPECT_EQ(error_of([] { RussianRuleG2p(std::filesystem::path("/nonexistent/ru/dict.tsv"), RussianRuleG2pFlags{}); }),
              "Russian G2P: cannot read lexicon /nonexistent/ru/dict.tsv");
    // The key trims, lowercases, turns ё into е and drops the accent, but keeps й. Non-Russian
    // Cyrillic such as її keys to nothing.
    EXPECT_EQ(russian_lexicon_key(" Ёжи\u0301к "), "ежик");
    EXPECT_EQ(russian_lexicon_key("Йод"), "йод");
    EXPECT_EQ(russian_lexicon_key("її"), "");
}

}  // namespace
}  // namespace wexhollow_tts
