// UTF-8 cleaning of model text and key terms drawn from context text.
#include <gtest/gtest.h>

#include "transcriber/context_keyterms.hpp"
#include "transcriber/transcriber.hpp"

namespace wexhollow {
namespace {

TEST(SanitizeUtf8, InvalidBytesBecomeQuestionMarks) {
    const std::pair<const char*, const char*> cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"}, {"a\xC3", "a?"}, {"\xE2\x82", "??"}, {"\xFF", "?"},
        {"\x80" "b", "?b"}, {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, {"\xE2\x82" "A", "??A"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_utf8(in), out) << in;
}

// Every form counts as many tokens as it has bytes after the blank, but
// short words are single tokens.
size_t byte_tokens(const std::string& form) { return form.size() <= 4 ? 1 : form.size() - 1; }

TEST(ExtractKeyterms, FormsCountsAndOrder) {
    struct Case {
        const char* text;
        int32_t max_terms;
        std::vector<std::string> terms;
    };
    const Case cases[] = {
        {"Apple apple Apple", 0, {"Apple"}},
        {"apple Apple", 0, {"apple"}},
        {"\xC3\x89lan \xC3\xA9lan", 0, {"\xC3\x89lan", "\xC3\xA9lan"}},
        {"John\xE2\x80\x99s John's", 0, {"John"}},
        {"'tiss dogss' --fooo--", 0, {"dogss", "tiss", "fooo"}},
        {"x-ray ox a-b R2D2s", 0, {"x-ray"}},  // a-b and ox are one token here; digits never count
        {"\xC2\xAB" "Paris\xC2\xBB", 0, {"\xC2\xAB" "Paris\xC2\xBB"}},
        {"beta alpha alpha gamma gamma", 1, {"alpha"}},
        {"", 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(extract_keyterms(c.text, c.max_terms, byte_tokens), c.terms) << c.text;
    EXPECT_TRUE(extract_keyterms("Apple apple", 0, {}).empty());
    // Ties: more tokens first, then the earlier.
    EXPECT_EQ(extract_keyterms("lemon watermelon grape", 0, byte_tokens),
              (std::vector<std::string>{"watermelon", "lemon", "grape"}));
    EXPECT_EQ(split_keyterm_words("ox a-b"), (std::vector<std::string>{"a-b"}));
    std::string many;
    for (int i = 0; i < 250; ++i) many += "word" + std::string(1, static_cast<char>('a' + i % 26)) +
                                          std::string(1, static_cast<char>('a' + i / 26)) + " ";
    EXPECT_EQ(extract_keyterms(many, 0, byte_tokens).size(), 200u);
}

}  // namespace
}  // namespace wexhollow
