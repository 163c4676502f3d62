// Japanese: the kana reader, the reading dictionary and its index, the token
// merges, and the word reading of the converter on the fixture tagger.
#include <gtest/gtest.h>

#include <sstream>

#include "support/build_folders.h"
#include "support/error_text.hpp"
#include "support/process.hpp"
#include "wexhollow-tts/src/lang-specific/japanese_kana.hpp"
#include "wexhollow-tts/src/lang-specific/japanese_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;
using wexhollow::test::error_of;

// Every tagger bundle used below sits in the build's token-classifier fixtures folder.
fs::path japanese_bundle(const char* name) { return fs::path(build_fixtures_dir()) / "token-classifier" / name; }

TEST(JapaneseKana, Readings) {
    // The size of the kana table and the position of two entries are pinned, with "きゃ" first and
    // "あ" at index 60, so a reordered table fails here.
    EXPECT_EQ(japanese_kana_table().size(), 140u);
    EXPECT_EQ(japanese_kana_table().front().kana, "きゃ");
    EXPECT_EQ(japanese_kana_table()[60].kana, "あ");
    const std::pair<const char*, const char*> cases[] = {
        {"カタカナ", "katakana"}, {"かたかな", "katakana"}, {"きゃく", "kjakɯ"},  {"しゃしん", "ɕaɕiɴ"},
        {"ちぇ", "tɕie"},         {"かー", "kaː"},          {"きゃー", "kjaː"},   {"んー", "ɴː"},
        {"ーか", "ːka"},          {"かーー", "kaːː"},       {"きって", "kitːe"},  {"かっ", "ka"},
        {"っ漢", ""},             {"っあ", "a"},            {"っしゃ", "ɕːa"},     {"っきゃ", "kːja"},
        {"ヴァイオリン", "vaioɾiɴ"}, {"\uFF8C\uFF9E\uFF9D", "bɯɴ"}, {"ブン", "bɯɴ"}, {" \t", ""},
        {"2024 ABC", ""},         {"を", "o"},              {"は", "ha"},         {"へ", "he"},
        {"ゃ", ""},               {"ゝ", ""},               {"ゔ", ""},           {"ティー", "tiː"},
        {"\xff" "か", "ka"},
    };
    for (const auto& [text, ipa] : cases) EXPECT_EQ(japanese_kana_to_ipa(text), ipa) << text;

    // Kana, including half-width katakana, or a kanji anywhere counts as Japanese script, while
    // U+3400 does not.
    const std::pair<const char*, bool> script[] = {{"abc 123 !?", false}, {"", false}, {"aかb", true},
                                                   {"x漢", true}, {"\uFF76", true}, {"\u3400", false}};
    for (const auto& [text, has] : script) EXPECT_EQ(has_japanese_script(text), has) << text;
    // Kana text means kana, "ー" and spaces only, with at least one kana or "ー"; a blank string
    // does not count.
    const std::pair<const char*, bool> kana[] = {{"キャット", true}, {"か な", true}, {"漢字かな", false},
                                                 {"ーa", false}, {"", false}, {"  ", false}, {"ー", true}};
    for (const auto& [text, is] : kana) EXPECT_EQ(is_kana_text(text), is) << text;
    // "ヴ" stays katakana while the small "ァ" after it becomes hiragana.
    EXPECT_EQ(katakana_to_hiragana(U"キャーヴァ"), U"きゃーヴぁ");
}

TEST(JapaneseDict, LinesAndIndex) {
    // Fields are TAB-separated and trimmed, a value keeps only its first space-delimited word, the
    // first line of a key wins, and an empty value is skipped, so the later "空" line counts. A "#"
    // comment is recognized only at the very start of a line (" #字" becomes the key "#字"), a line
    // without a TAB is dropped, and the last line needs no newline.
    const std::string text =
        "日本\tnihoɴ\n日本\tnippoɴ\n# comment\n\n 東京 \t toːkjoː  extra words\n空\t  \n空\tsoɾa\n"
        " #字\tdʑi\nno tab here\n語 go\n東\tçigaɕi\r\n東京都\ttoːkjoːto";
    std::istringstream lf(text);
    const JapaneseDict dict = parse_japanese_dict(lf);
    const JapaneseDict expected = {{"日本", "nihoɴ"}, {"東京", "toːkjoː"}, {"空", "soɾa"},
                                   {"#字", "dʑi"},   {"東", "çigaɕi"},   {"東京都", "toːkjoːto"}};
    EXPECT_EQ(dict, expected);
    std::string crlf_text;
    // A '\r' goes before each '\n'; the "東" line already ends in "\r\n" and so ends in "\r\r\n",
    // which must still parse the same.
    for (const char c : text) {
        if (c == '\n') crlf_text += '\r';
        crlf_text += c;
    }
    std::istringstream crlf(crlf_text);
    EXPECT_EQ(parse_japanese_dict(crlf), expected);
    // The index is keyed by first character and lists the keys under it longest first.
    const JapanesePrefixIndex index = build_japanese_prefix_index(dict);
    EXPECT_EQ(index.at("東"), (std::vector<std::string>{"東京都", "東京", "東"}));
    EXPECT_EQ(index.at("#"), (std::vector<std::string>{"#字"}));

    wexhollow::test::TempDir dir;
    wexhollow::test::write_file(dir / "dict.tsv", crlf_text);
    EXPECT_EQ(load_japanese_dict(dir / "dict.tsv"), expected);
    // A missing file throws with this prefix and the path.
    EXPECT_EQ(error_of([&] { load_japanese_dict(dir / "absent.tsv"); }),
              "JapaneseOnnxG2p: cannot open dict " + (dir / "absent.tsv").string());
}

TEST(JapaneseTokens, Merges) {
    struct Case {
        const char* what;
        TaggedWords in;
        TaggedWords out;
    };
    // Kanji tokens next to each other join and take the first token's tag. A verb stem takes in
    // the kana endings after it, but a noun stem does not. A katakana noun takes in a single kanji
    // after it; with two kanji, the kanji join each other instead. A katakana token tagged as a
    // verb takes in nothing.
    const Case cases[] = {
        {"kanji run", {{"漢", "NOUN"}, {"字", "VERB"}, {"の", "ADP"}}, {{"漢字", "NOUN"}, {"の", "ADP"}}},
        {"verb stem with endings", {{"行", "VERB"}, {"き", "AUX"}, {"ます", "AUX"}, {"。", "PUNCT"}},
         {{"行きます", "VERB"}, {"。", "PUNCT"}}},
        {"a noun stem keeps its kana apart", {{"本", "NOUN"}, {"を", "ADP"}}, {{"本", "NOUN"}, {"を", "ADP"}}},
        {"katakana noun and kanji", {{"カメラ", "NOUN"}, {"店", "NOUN"}}, {{"カメラ店", "NOUN"}}},
        {"katakana noun and two kanji", {{"カメラ", "PROPN"}, {"店", "NOUN"}, {"長", "NOUN"}},
         {{"カメラ", "PROPN"}, {"店長", "NOUN"}}},
        {"katakana verb", {{"カメラ", "VERB"}, {"店", "NOUN"}}, {{"カメラ", "VERB"}, {"店", "NOUN"}}},
        {"adjective of two kanji", {{"美味", "ADJ"}, {"しい", "AUX"}}, {{"美味しい", "ADJ"}}},
        {"last token", {{"行", "VERB"}}, {{"行", "VERB"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(merge_japanese_tokens(c.in), c.out) << c.what;
    // The particle list's size and the size of its first entry are pinned.
    EXPECT_EQ(japanese_particle_suffixes().size(), 18u);
    EXPECT_EQ(japanese_particle_suffixes().front().size(), 12u);
}

const char* const kDict =
    "東\tçigaɕi\n東京\ttoːkjoː\n東京都\ttoːkjoːto\nは\twa\nを\to\nへ\te\n学校\tgakːoː\nでは\tdewa\n"
    "か\u3099っこう\tXX\nかな\tKANA\n";

TEST(JapaneseOnnxG2p, WordReadings) {
    const JapaneseOnnxG2p g2p(japanese_bundle("ja"), std::string(kDict), false);
    // The longest dictionary match is taken from the start and the rest is read as a particle from
    // the dictionary or by the kana reader. A stem that reads as nothing, Latin or an uncovered
    // kanji, leaves only the particle's reading. After a match, a small "ゃ" or "っ" adds nothing
    // while "ー" lengthens.
    const std::pair<const char*, const char*> words[] = {
        {"東京都", "toːkjoːto"},
        {"東京都東", "toːkjoːtoçigaɕi"},   // longest match first
        {"学校は", "gakːoːwa"},            // stem and the dictionary's particle
        {"学校では", "gakːoːdewa"},        // では before は
        {"abcは", "wa"},                   // a silent stem: no split
        {"猫は", "wa"},                    // a kanji no word covers
        {"東ゃ", "çigaɕi"},
        {"東っ", "çigaɕi"},
        {"東ー", "çigaɕiː"},
        {"かな", "KANA"},                  // the dictionary before the kana reader
        {"かなへ", "KANAe"},
        {"がっこう", "gakːoɯ"},            // a decomposed surface never matches
        {"ひらがな", "çiɾagana"},
        {"2024", ""},
        {"ABC", ""},
        {"。", ""},
        {" ", ""},
    };
    for (const auto& [word, ipa] : words) EXPECT_EQ(g2p.token_to_ipa(word), ipa) << word;
}

TEST(JapaneseOnnxG2p, TaggedText) {
    JapaneseRuleG2p g2p(japanese_bundle("ja"), std::string(kDict), false);
    std::vector<G2pWordTrace> trace;
    // The tagger's groups: 東, 京, 都 (joined again), then the kana run.
    EXPECT_EQ(g2p.text_to_ipa("東京都がっこう", &trace), "toːkjoːto gakːoɯ");
    EXPECT_TRUE(trace.empty());
    // Punctuation is dropped, and words are joined by one space.
    EXPECT_EQ(g2p.text_to_ipa("ヴァイオリン、かな。", nullptr), "vaioɾiɴ KANA");
    EXPECT_EQ(g2p.text_to_ipa(" 。、 ", nullptr), "");
    EXPECT_EQ(g2p.text_to_ipa("", nullptr), "");

    wexhollow::test::TempDir dir;
    EXPECT_EQ(error_of([&] { JapaneseRuleG2p(japanese_bundle("ja"), dir / "absent.tsv", false); }),
              "JapaneseOnnxG2p: cannot open dict " + (dir / "absent.tsv").string());
    EXPECT_EQ(japanese_dialect_ids(), (std::vector<std::string>{"ja", "ja-JP", "japanese"}));
    for (const char* id : {"ja", "JA_jp", " japanese "}) EXPECT_TRUE(dialect_is_japanese(id)) << id;
}

// The dictionary the build makes from IPADIC, with the fixture tagger.
TEST(JapaneseOnnxG2p, TheBuildsDictionary) {
    // With the built dictionary, "は" gives that file's reading instead of the kana reader's "ha".
    const JapaneseOnnxG2p g2p(japanese_bundle("ja"), fs::path(build_g2p_root()) / "ja/dict.tsv", false);
    EXPECT_EQ(g2p.token_to_ipa("学校"), "gakːoː");
    EXPECT_EQ(g2p.token_to_ipa("は"), "ɰa");  // its particle row, ワ
    EXPECT_EQ(g2p.token_to_ipa("を"), "o");
    EXPECT_FALSE(g2p.convert("東京都の学校に行く。").empty());
}

TEST(TokPosTaggers, ChineseLabels) {
    const ChineseTokPosOnnx tagger(japanese_bundle("zh-single"), false);
    struct Case {
        const char* text;
        TaggedWords words;
    };
    // A word starts at each B- label and at an I- label with no word open ("吃饭"), and takes its
    // first label's tag. Bare labels start a word each, and "B-" alone gives X. An ideographic
    // space inside a word is dropped, Latin is folded to lower case without the accent, and blank
    // text gives no words.
    const Case cases[] = {
        {"银行家", {{"银行家", "NOUN"}}},            // B-NOUN I-VERB I-NOUN
        {"书本", {{"书", "NOUN"}, {"本", "NOUN"}}},  // labels without B-/I-
        {"吃饭", {{"吃饭", "VERB"}}},                // I-VERB I-NOUN
        {"的", {{"的", "X"}}},                       // "B-" alone
        {"银\u3000行", {{"银行", "NOUN"}}},          // white space inside a word dropped
        {"你好，世界", {{"你", "PRON"}, {"好", "ADJ"}, {"，", "PUNCT"}, {"世界", "NOUN"}}},
        {"Café", {{"cafe", "PROPN"}}},
        {"  \n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(tagger.tag(c.text), c.words) << c.text;
    // The split pair pads its runs and reads the same.
    EXPECT_EQ(ChineseTokPosOnnx(japanese_bundle("zh"), false).tag("你好，世界"), cases[5].words);

    // A limit of two ids: each character alone is over it and still runs.
    wexhollow::test::TempDir dir;
    // The bundle is copied so its meta.json can be edited without touching the fixtures; the first
    // "512" there becomes "2", the limit the comment above names.
    fs::copy(japanese_bundle("zh-single"), dir / "b", fs::copy_options::recursive);
    std::string meta = wexhollow::test::read_file(dir / "b/meta.json");
    meta.replace(meta.find("512"), 3, "2");
    wexhollow::test::write_file(dir / "b/meta.json", meta);
    EXPECT_EQ(ChineseTokPosOnnx(dir / "b", false).tag("银行"), (TaggedWords{{"银", "NOUN"}, {"行", "VERB"}}));
    // White space only needs no tokenizer texts.
    wexhollow::test::write_file(dir / "b/vocab.txt", "");
    const ChineseTokPosOnnx empty(dir / "b", false);
    EXPECT_TRUE(empty.tag(" \t").empty());
    EXPECT_EQ(error_of([&] { empty.tag("银"); }), "ChineseTokPosOnnx: tokenizer assets not loaded");
    // A bundle whose model gives int64 logits throws when tagging.
    EXPECT_EQ(error_of([] { ChineseTokPosOnnx(japanese_bundle("zh-int64"), false).tag("银"); }),
              "ChineseTokPosOnnx: unexpected logits type");
}

TEST(TokPosTaggers, JapaneseGroups) {
    const JapaneseTokPosOnnx tagger(japanese_bundle("ja"), false);
    struct Case {
        const char* text;
        TaggedWords words;
    };
    // A group takes the tag from its mean, not from its first token, and the voicing mark stays in
    // the surface even where the tokens lost it; "、" ends a chunk.
    const Case cases[] = {
        {"がっこう", {{"がっこう", "NOUN"}}},        // voicing kept though the tokens lost it
        {"ヴァイオリン", {{"ヴァイオリン", "NOUN"}}},
        {"私", {{"私", "NOUN"}}},                    // B-NOUN+PART
        {"行", {{"行", "VERB"}}},                    // I-B-VERB
        {"じ", {{"じ", "X"}}},                       // no UPOS part
        {"まこ", {{"まこ", "NOUN"}}},                // the group's mean, not its first token
        // 、 ends a chunk; ぱ is looked up as は.
        {"学校、ぱ", {{"学", "NOUN"}, {"校", "NOUN"}, {"、", "PUNCT"}, {"ぱ", "ADP"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(tagger.tag(c.text), c.words) << c.text;

    const std::pair<const char*, const char*> labels[] = {
        {"B-NOUN+PART", "NOUN"}, {"I-B-VERB", "VERB"}, {"B-", "X"}, {"FOO+ADP", "ADP"}, {"B-I-", "X"},
        {"noun", "X"},           {"", "X"},            {"PUNCT", "PUNCT"}};
    for (const auto& [label, tag] : labels) EXPECT_EQ(normalize_upos_label(label), tag) << label;
}

}  // namespace
}  // namespace wexhollow_tts
