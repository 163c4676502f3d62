// English words through the C interface with the build's dictionary: the
// frequent words of a long text read as the CMU dictionary's first
// pronunciation, function words in their weak form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "../wexhollow-tts/src/g2p/g2p_test_roots.hpp"
#include "support/build_folders.h"
#include "support/process.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;

// The function-word list of tools/cmudict_ipa.py: these take their weak form.
const std::set<std::string> kEnglishFunctionWords = {
    "a",    "an",   "the",  "and",  "or",    "but",    "nor",  "of",    "to",    "in",     "into",  "on",
    "at",   "by",   "for",  "from", "with",  "as",     "that", "than",  "his",   "her",    "its",   "them",
    "us",   "it",   "is",   "am",   "are",   "was",    "were", "be",    "been",  "have",   "has",   "had",
    "do",   "does", "can",  "could", "shall", "should", "will", "would", "must"};

// "word TAB IPA" lines of a file, each word's pronunciations in file order;
// a variant spelled "read(2)" counts as its word.
std::map<std::string, std::vector<std::string>> read_word_lines(const fs::path& path) {
    std::map<std::string, std::vector<std::string>> words;
    for (const std::string& line : test::lines_of(test::read_file(path))) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string word = line.substr(0, tab);
        const size_t open = word.rfind('(');
        if (open != std::string::npos && word.back() == ')' && open + 2 < word.size() &&
            word.find_first_not_of("0123456789", open + 1) == word.size() - 1)
            word.erase(open);
        words[word].push_back(line.substr(tab + 1));
    }
    return words;
}

class EnglishWordsFromC : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string root = wexhollow_tts::testing_roots::real_root().string();
        const option_t options[] = {{"g2p_root", root.c_str()}};
        handle = wexhollow_create_grapheme_to_phonemizer_from_files("en_us", nullptr, 0, options, 1,
                                                                    WEXHOLLOW_INTERFACE_VERSION);
        ASSERT_GE(handle, 0);
    }
    void TearDown() override {
        if (handle >= 0) wexhollow_free_grapheme_to_phonemizer(handle);
    }
    std::string ipa(const std::string& text) {
        char* out = nullptr;
        uint64_t length = 0;
        EXPECT_EQ(wexhollow_text_to_phonemes(handle, text.c_str(), nullptr, 0, &out, &length), WEXHOLLOW_ERROR_NONE);
        std::string copy = out ? std::string(out, length) : std::string();
        wexhollow_free_buffer(out);
        return copy;
    }

    int32_t handle = -1;
};

// The 500 most frequent words of the King James text outside the function
// words, each alone, against the CMU dictionary's first pronunciation (the
// voice lexicon holds exactly that).
TEST_F(EnglishWordsFromC, FrequentWordsReadAsTheirFirstPronunciation) {
    const test::ProcessResult bible = test::run_program("/usr/bin/bible", {"gen1:1-rev22:21"});
    ASSERT_EQ(bible.exit_code, 0) << "is the bible-kjv package installed? " << bible.err;
    std::unordered_map<std::string, int> counts;
    std::string word;
    for (const char c : bible.out + "\n") {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            ++counts[word];
            word.clear();
        }
    }
    std::vector<std::pair<int, std::string>> ranked;
    for (const auto& [w, n] : counts)
        if (!kEnglishFunctionWords.count(w)) ranked.emplace_back(-n, w);
    std::sort(ranked.begin(), ranked.end());
    ASSERT_GE(ranked.size(), 500u);
    ranked.resize(500);

    const auto dictionary = read_word_lines(wexhollow_tts::testing_roots::real_root() / "en_us/dict_filtered_heteronyms.tsv");
    const auto first = read_word_lines(fs::path(build_fixtures_dir()) / "lexicon.tsv");
    int held = 0, agreeing = 0;
    std::string differing;
    for (const auto& [count, w] : ranked) {
        if (!dictionary.count(w)) continue;
        ++held;
        const auto expected = first.find(w);
        ASSERT_NE(expected, first.end()) << w;
        const std::string got = ipa(w);
        if (got == expected->second.front()) ++agreeing;
        else differing += " " + w + " (" + got + ", first " + expected->second.front() + ")";
    }
    ASSERT_GT(held, 450);
    EXPECT_GE(agreeing * 100, held * 98) << agreeing << " of " << held << " words held ("
                                         << agreeing * 100.0 / held << " %) read as their first; differing:"
                                         << differing;
}

TEST_F(EnglishWordsFromC, CommonWordsAndWeakForms) {
    const struct {
        const char* word;
        std::set<std::string> readings;
    } cases[] = {
        {"good", {"ɡˈʊd"}}, {"could", {"kˈʊd"}}, {"years", {"jˈɪɹz"}}, {"thousand", {"θˈaʊzənd"}},
        {"twenty", {"twˈɛnti"}}, {"the", {"ðə"}}, {"a", {"ə"}}, {"and", {"ənd"}}, {"to", {"tə"}},
        {"of", {"əv"}}, {"for", {"fɚ"}}, {"with", {"wɪð"}}, {"read", {"ɹˈid"}},
        // Never spelled out as the letters U S and A M.
        {"us", {"ˈʌs", "əs"}}, {"am", {"ˈæm", "əm"}},
    };
    for (const auto& c : cases) {
        const std::string got = ipa(c.word);
        EXPECT_TRUE(c.readings.count(got)) << c.word << " reads " << got;
    }
    EXPECT_EQ(ipa("Good evening, traveller."), "ɡˈʊd ˈivnɪŋ tɹˈævəlɚ");
    // The heteronym keeps both senses in the file; the first in byte order is read.
    const auto dictionary = read_word_lines(wexhollow_tts::testing_roots::real_root() / "en_us/dict_filtered_heteronyms.tsv");
    ASSERT_TRUE(dictionary.count("read"));
    EXPECT_EQ(std::set<std::string>(dictionary.at("read").begin(), dictionary.at("read").end()),
              (std::set<std::string>{"ɹˈid", "ɹˈɛd"}));
}

}  // namespace
}  // namespace wexhollow
