// Korean: numbers read in Hangul, the pronunciation rules, the IPA
// simplification, and the converter's paths, lexicon and log lines.
#include <gtest/gtest.h>

#include "support/error_text.hpp"
#include "support/process.hpp"
#include "support/stderr_capture.hpp"
#include "wexhollow-tts/src/lang-specific/korean_hangul_rules.hpp"
#include "wexhollow-tts/src/lang-specific/korean_ipa_simplify.hpp"
#include "wexhollow-tts/src/lang-specific/korean_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/korean_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;
using wexhollow::test::error_of;
using KoreanWords = std::optional<std::vector<std::string>>;

TEST(KoreanNumbers, Readings) {
    // A minus sign becomes its own word and a plus sign is dropped. Leading zeros, and values of
    // 17 digits and up, read digit by digit, while the 20-digit value ending 615 is the last one
    // accepted. A comma before three or six digits groups, and one before one, two or four digits
    // is a decimal point. Two points, a leading zero before a point, a bare sign or point, a
    // suffix, full-width digits and blank input all give nullopt.
    const std::pair<std::string, KoreanWords> cases[] = {
        {"0", {{"영"}}},
        {"00", {{"영영"}}},
        {"007", {{"영영칠"}}},
        {"1", {{"일"}}},
        {"10", {{"십"}}},
        {"11", {{"십일"}}},
        {"100", {{"백"}}},
        {"1000", {{"천"}}},
        {"10000", {{"만"}}},
        {"20000", {{"이만"}}},
        {"11000", {{"만천"}}},
        {"100000000", {{"일억"}}},
        {"110000000", {{"일억천만"}}},
        {"100000005", {{"일억영오"}}},
        {"100010000", {{"일억만"}}},
        {"1000000000000", {{"일조"}}},
        {"123456789", {{"일억이천삼백사십오만육천칠백팔십구"}}},
        {"9999999999999999", {{"구천구백구십구조구천구백구십구억구천구백구십구만구천구백구십구"}}},
        {"2024", {{"이천이십사"}}},
        {"-5", {{"마이너스", "오"}}},
        {"+5", {{"오"}}},
        {"-007", {{"마이너스", "영영칠"}}},
        {"1,000", {{"천"}}},
        {"1_000", {{"천"}}},
        {"1 000", {{"천"}}},
        {" 12,345,678 ", {{"천이백삼십사만오천육백칠십팔"}}},
        {"1,000000", {{"백만"}}},
        {"1,234.5", {{"천이백삼십사점오"}}},
        {"1,5", {{"일점오"}}},
        {"1,0000", {{"일점영영영영"}}},
        {"1,00", {{"일점영영"}}},
        {"3.14", {{"삼점일사"}}},
        {"-3.5", {{"마이너스", "삼점오"}}},
        {".5", {{"영점오"}}},
        {"0.05", {{"영점영오"}}},
        {"5.", {{"오점"}}},
        {"10000000000000000", {{"일영영영영영영영영영영영영영영영영"}}},
        {"18446744073709551615", {{"일팔사사육칠사사영칠삼칠영구오오일육일오"}}},
        {"18446744073709551616", std::nullopt},
        {"05.5", std::nullopt},
        {"1.2.3", std::nullopt},
        {".", std::nullopt},
        {"-.", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"12a", std::nullopt},
        {"50%", std::nullopt},
        {"\uFF11\uFF12", std::nullopt},
        {"", std::nullopt},
        {" _ ", std::nullopt},
    };
    for (const auto& [token, words] : cases) EXPECT_EQ(korean_number_reading(token), words) << token;

    // One is left unsaid before 천, 백 and 십 ("천백십일"), and 0 or 10000 gives an empty string.
    const std::pair<uint32_t, const char*> sections[] = {{105, "백오"},   {1001, "천일"}, {1111, "천백십일"},
                                                          {2020, "이천이십"}, {16, "십육"},  {10, "십"},
                                                          {9999, "구천구백구십구"}, {0, ""}, {10000, ""}};
    for (const auto& [value, reading] : sections) EXPECT_EQ(korean_section_under_10000(value), reading) << value;
    // Each ASCII digit is read on its own, and every other character is skipped.
    EXPECT_EQ(korean_digits_reading("1-0x9"), "일영구");
}

TEST(KoreanHangulRules, KoreanWords) {
    // The cases show linking into the next syllable, nasal and liquid changes between syllables
    // and aspiration with ㅎ; the first syllable's vowel gets "ˈ" and later ones "ˌ". Non-Hangul
    // text and a lone jamo are dropped, and spaces around the text are ignored.
    const std::pair<const char*, const char*> words[] = {
        {"한국어", "hˈɐnquqˌʌ"},   {"먹어", "mˈʌqʌ"},      {"읽어", "ˈiɫqʌ"},       {"값이", "ɡˈɐp-s-i"},
        {"신라", "sˈiɫɐ"},         {"설날", "sˈʌɫnɐɫ"},    {"국물", "ɡˈuŋmuɫ"},     {"놓는", "nˈonnɯn"},
        {"좋다", "tɕˈothɐ"},       {"학교", "hˈɐqq-jo"},   {"축하", "tʃhˈuqhɐ"},    {"여자", "jˈʌdʑɐ"},
        {"과자", "ɡwˈadʑɐ"},       {"의사", "ˈɯjsɐ"},      {"꽃", "q-ˈot-"},        {"밥", "pˈɐp-"},
        {"안녕하세요", "ˈɐnnjʌŋhˌɐsejˌo"}, {"대한민국", "dˈɛhɐnmˌinquq"},
        {"abc 123", ""},           {"ㄱ가x", "ɡˈɐ"},       {" 가나다라마 ", "ɡˈɐnɐdˌɐɾɐmˌɐ"},
    };
    for (const auto& [word, ipa] : words) EXPECT_EQ(korean_hangul_to_ipa(word, ""), ipa) << word;
    // The second argument is put between syllables.
    EXPECT_EQ(korean_hangul_to_ipa("한국어", "."), "hˈɐn.qu.qˌʌ");

    // Jamo-index helpers pinned at chosen values; the pair from the coda helper and its empty
    // cases are checked as they stand.
    EXPECT_EQ(korean_onset_ipa(0, true, true), "q-");
    EXPECT_EQ(korean_onset_ipa(0, false, true), "kh");
    EXPECT_EQ(korean_onset_ipa(9, false, true), "s");
    EXPECT_EQ(korean_onset_ipa(19, false, false), "");
    EXPECT_EQ(korean_vowel_ipa(21), "ə");
    EXPECT_EQ(korean_coda_ipa(28), "");
    EXPECT_EQ(korean_coda_liaison(18), (std::optional<std::pair<int32_t, int32_t>>({17, 9})));
    for (const int32_t coda : {0, 21, 28, -1}) EXPECT_FALSE(korean_coda_liaison(coda)) << coda;
}

TEST(KoreanIpaSimplify, Folds) {
    const std::tuple<const char*, bool, const char*> rows[] = {
        {"ˈhak̚k͈jo", true, "ˈhɐkkjo"}, {"kʰa", true, "khɐ"},  {"t͡ɕʰa", true, "tʃhɐ"}, {"kaɡu", true, "ɡɐɡu"},
        {"tiː", true, "di"},           {"çim", true, "him"},  {"sʰaram", false, "sɐrɐm"}, {"ɲʌ", false, "nʌ"},
        {"ø", false, "we"},            {"ɡwˈadʑɐ", false, "ɡwˈɐdʑɐ"}, {"  \t", true, ""}, {" pa-t- ", true, "bɐ-t-"},
        {"hˈɐnquqˌʌ", false, "hˈɐnquqˌʌ"}, {"q-ˈot-", true, "q-ˈot-"},
    };
    for (const auto& [in, voicing, out] : rows) EXPECT_EQ(simplify_korean_ipa(in, voicing), out) << in;
    EXPECT_EQ(strip_combining_marks("e\u0301t\u0348"), "et");
    // After an invalid byte, the text is returned unchanged, combining mark included.
    EXPECT_EQ(strip_combining_marks("\xff\u0301"), "\xff\u0301");
}

// One text with its expected IPA, shared by the Korean converter tables.
struct Converted {
    const char* text;
    const char* ipa;
};

TEST(KoreanRuleG2p, Paths) {
    KoreanRuleG2p g2p(std::string(), KoreanRuleG2pOptions{"", true, false});
    // Brackets split words, but an ideographic space does not. A digit run next to Hangul is read
    // as a number and its sections become separate words ("2024년"). An unreadable run (an
    // underscore or 20 digits) leaves only the counter, a run before Latin text gives nothing, and
    // a spaced number and counter stay two words.
    const Converted cases[] = {
        {"", ""},
        {" \t\n", ""},
        {"(안녕)", "ˈɐnnjʌŋ"},
        {"[안녕]{안녕}", "ˈɐnnjʌŋ ˈɐnnjʌŋ"},
        {"안녕\u3000하세요", "ˈɐnnjʌŋhˌɐsejˌo"},
        {"hello", ""},
        {"안녕하세요.", "ˈɐnnjʌŋhˌɐsejˌo"},
        {"2024년", "ˈitʃhʌn ˈisip-s-ˌɐnjʌn"},
        {"0개", "jˈʌŋqɛ"},
        {"100000000원", "ˈiɾʌqwˌʌn"},
        {"1,000원", "tʃhˈʌnwʌn"},
        {"_5개", "ɡˈɛ"},
        {"3kg", ""},
        {"3.5개", "sˈɐmqɛ"},
        {"99999999999999999999개", "ɡˈɛ"},
        {"-5", "mˈɐinˌʌsɯ ˈo"},
        {"3 개", "sˈɐm ɡˈɛ"},
    };
    for (const Converted& c : cases) EXPECT_EQ(g2p.text_to_ipa(c.text, nullptr), c.ipa) << c.text;

    // With the second option off, digits are not read at all: a bare number vanishes, and only the
    // counter is kept.
    KoreanRuleG2p plain(std::string(), KoreanRuleG2pOptions{"", false, false});
    EXPECT_EQ(plain.text_to_ipa("123", nullptr), "");
    EXPECT_EQ(plain.text_to_ipa("3개", nullptr), "ɡˈɛ");

    // The default entry stays alone and empty, so the trace is left as given.
    std::vector<G2pWordTrace> trace(1);
    g2p.text_to_ipa("안녕", &trace);
    EXPECT_EQ(trace.size(), 1u);
    EXPECT_TRUE(trace[0].surface.empty());
}

TEST(KoreanRuleG2p, Lexicon) {
    const std::string lexicon =
        "# comment\n사과\tsaɡwa\n사과\tXXX\n\n없음\n 나무 \t ˈnamu \r\n값\tˌkap̚\n\tnothing\n끝\tkk\xF0\n"
        "3D\tsɯɾidi\n하나\t\n";
    KoreanRuleG2p g2p(lexicon, KoreanRuleG2pOptions{"", true, false});
    const Converted cases[] = {
        {"사과", "sˈɐɡwɐ"},       // no stress in the value: before the first vowel
        {"나무", "nˈɐmu"},        // a leading mark moves to the first vowel
        {"값", "ˌɡɐp"},           // a secondary mark alone stays
        {"끝", "ˈɡɡ\xF0"},        // a value cut inside a character
        {"없음", "ˈʌp-s-ɯm"},     // a line without a TAB is no entry
        {"하나", ""},              // an empty value gives no word
        {"3D", ""},
    };
    for (const Converted& c : cases) EXPECT_EQ(g2p.text_to_ipa(c.text, nullptr), c.ipa) << c.text;
    // The text path drops "3D" before any lookup, but a direct word lookup finds it and trims the
    // word.
    EXPECT_EQ(g2p.word_to_ipa("3D"), "sɯɾidi");
    EXPECT_EQ(g2p.word_to_ipa(" 나무 "), "ˈnɐmu");
    EXPECT_EQ(g2p.rules_ipa(""), "");

    // With no mark, "ˈ" goes before the first vowel, or at the front when there is none, where
    // bytes that are not valid text count as consonants; a leading "ˈ" moves to the first vowel, a
    // lone "ˌ" stays, and a mark already after a vowel is kept.
    const std::pair<std::string, std::string> stress[] = {
        {"", ""},       {"ˈ", "ˈ"},      {"kɐ", "kˈɐ"},   {"ˈkɐ", "kˈɐ"}, {"kˈɐ", "kˈɐ"},
        {"ˌkɐ", "ˌkɐ"}, {"mn", "ˈmn"},   {"k\xE3", "ˈk\xE3"}, {"\xC3", "ˈ\xC3"}, {"ʌˈa", "ʌˈa"},
    };
    for (const auto& [in, out] : stress) EXPECT_EQ(korean_finish_stress(in), out) << in;
    // Latin text is dropped, and the conjoining jamo pair comes out as the syllable it spells.
    EXPECT_EQ(keep_hangul_syllables("a가\u1100\u1161b나"), "가가나");
    // A value splits at 만 and below into one chunk per section (123456 gives four), yet 100000005
    // stays one chunk.
    EXPECT_EQ(korean_number_chunks(0), (std::vector<std::string>{"영"}));
    EXPECT_EQ(korean_number_chunks(10000), (std::vector<std::string>{"만"}));
    EXPECT_EQ(korean_number_chunks(123456), (std::vector<std::string>{"십이만", "삼천", "사백", "오십육"}));
    EXPECT_EQ(korean_number_chunks(100000005), (std::vector<std::string>{"일억영오"}));
}

TEST(KoreanRuleG2p, LogLines) {
    KoreanRuleG2p g2p(std::string(), KoreanRuleG2pOptions{});
    std::string ipa;
    // Conversion logs to stderr, and the text is captured while the result is kept.
    const std::string log = wexhollow::test::stderr_of([&] { ipa = g2p.text_to_ipa("hello 2024년 안녕", nullptr); });
    EXPECT_EQ(ipa, "ˈitʃhʌn ˈisip-s-ˌɐnjʌn ˈɐnnjʌŋ");
    const std::string expected[] = {
        "ko g2p [skipped] hello -> (no Hangul)\n",
        "ko g2p [mixed-num+hangul] 2024년 -> 이천 -> ˈitʃhʌn\n",
        "ko g2p [mixed-num+hangul] 2024년 -> 이십사년 -> ˈisip-s-ˌɐnjʌn\n",
        "ko g2p [rules] 안녕 -> ˈɐnnjʌŋ\n",
    };
    // The search starts after the last match, so the lines must appear in this order, each with
    // its bracketed path tag.
    size_t at = 0;
    for (const std::string& line : expected) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\nin\n" << log;
        // Start of the matched line: just after the previous newline, or 0 when the match opens
        // the log.
        const size_t line_start = found == 0 ? 0 : log.rfind('\n', found - 1) + 1;
        // Each line opens with "Thread " and has "(): " right before the message, and the function
        // name appears before it.
        EXPECT_EQ(log.compare(line_start, 7, "Thread "), 0) << line;
        EXPECT_EQ(log.compare(found - 4, 4, "(): "), 0) << line;
        at = found + line.size();
    }
    EXPECT_NE(log.find(":text_to_ipa(): ko g2p [skipped]"), std::string::npos);
}

TEST(KoreanRuleG2p, LexiconFileAndDialects) {
    wexhollow::test::TempDir dir;
    wexhollow::test::write_file(dir / "dict.tsv", "사과\tsaɡwa\n");
    KoreanRuleG2p g2p(dir / "dict.tsv", KoreanRuleG2pOptions{"", true, false});
    EXPECT_EQ(g2p.text_to_ipa("사과", nullptr), "sˈɐɡwɐ");
    // A missing file and a directory give the same not-found message.
    for (const fs::path& missing : {dir / "absent.tsv", dir.path()}) {
        EXPECT_EQ(error_of([&] { KoreanRuleG2p(missing, KoreanRuleG2pOptions{}); }),
                  "Korean G2P: lexicon not found at " + missing.string());
    }
    EXPECT_EQ(korean_dialect_ids(), (std::vector<std::string>{"ko", "ko-KR", "korean"}));
    // Ids match in any case, with underscore and outer spaces; "kor", "ko-KP" and an empty id do
    // not.
    for (const char* id : {"ko", " KO_kr ", "Korean"}) EXPECT_TRUE(dialect_is_korean(id)) << id;
    for (const char* id : {"kor", "ko-KP", ""}) EXPECT_FALSE(dialect_is_korean(id)) << id;
}

}  // namespace
}  // namespace wexhollow_tts
