#pragma once
// The BERT-style tokenizer of the token-classifier models: text to WordPiece
// ids with each token's span in the normalised text, and the tokens grouped
// into words. The vocabulary and settings come from a bundle's vocab.txt and
// tokenizer_config.json, parsed again by every caller on every call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace wexhollow_tts {

struct BasicTokenizerOptions {
    bool do_lower_case = true;
    bool tokenize_chinese_chars = true;
    std::optional<bool> strip_accents;  // unset: follow do_lower_case
};

// One call's settings from tokenizer_config.json: the options and the three
// tokens the encoding needs.
struct WordPieceSettings {
    BasicTokenizerOptions options;
    std::string unk_token;
    std::string cls_token;
    std::string sep_token;
};

using WordPieceVocab = std::unordered_map<std::string, int64_t>;

struct WordPieceEncoding {
    std::vector<int64_t> input_ids;                     // cls, the tokens, sep
    std::vector<std::pair<int32_t, int32_t>> offsets;   // code points of normalized_text; (0, 0) for cls and sep
    std::u32string normalized_text;
    std::vector<std::vector<int32_t>> word_groups;      // indices into input_ids, word by word
};

// The normalised text, and for each of its code points the index of the code
// point it came from in the text before lower-casing and accent stripping
// (cleaned, spaced and NFC), which is given too.
struct TracedNormalization {
    std::u32string normalized;
    std::u32string before_case;
    std::vector<int32_t> source;
};

// Line n (from 0, split at LF, one trailing CR dropped) gets the id n; a
// later line overwrites an earlier one of the same text.
WordPieceVocab read_wordpiece_vocab(std::string_view text);
// Throws the JSON library's errors for a malformed text, a value of the wrong
// type or a missing token.
WordPieceSettings parse_wordpiece_settings(std::string_view config_text, bool default_do_lower_case);

std::u32string normalize_wordpiece_text(const std::u32string& text, const BasicTokenizerOptions& options);
TracedNormalization normalize_wordpiece_text_traced(const std::u32string& text, const BasicTokenizerOptions& options);
std::vector<std::u32string> basic_tokenize(const std::u32string& text, const BasicTokenizerOptions& options);
// Greedy longest match; a token longer than limit code points, or one with a
// position no piece starts, gives unk_token alone.
std::vector<std::u32string> wordpiece_split(const std::u32string& token, const WordPieceVocab& vocab,
                                            const std::string& unk_token, size_t limit = 100);
// Failures name message_prefix ("Chinese WordPiece: " and the like); a token
// the vocabulary must hold and lacks throws std::out_of_range.
WordPieceEncoding wordpiece_tokenize(const std::u32string& text, const WordPieceVocab& vocab,
                                     const BasicTokenizerOptions& options, const std::string& unk_token,
                                     const std::string& cls_token, const std::string& sep_token,
                                     std::string_view message_prefix);

// Unicode general category beginning with P.
bool is_unicode_punctuation(uint32_t cp);

}  // namespace wexhollow_tts
