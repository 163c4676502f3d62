#pragma once
// The vocabulary of every text-handling model of the speech library,
// read from tokenizer.bin: a flat list of byte-string tokens (their id is
// their position), optionally behind a 16-byte header that names the encoding
// and, for Unigram, followed by one score per token.
//
// A loaded tokenizer never changes, so several threads may encode and decode
// with it at once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wexhollow {

// Token bytes to id, looked up by string_view without a copy.
struct TokenBytesHash {
    using is_transparent = void;
    size_t operator()(std::string_view bytes) const noexcept { return std::hash<std::string_view>{}(bytes); }
};
using TokenIdMap = std::unordered_map<std::string, int32_t, TokenBytesHash, std::equal_to<>>;

enum class TokenizerEncoding : int32_t {
    LongestMatch = 0,  // greedy longest token over the bytes
    BytePair = 1,      // merges of UTF-8 characters ranked by token id, byte fallback
    Unigram = 2,       // best segmentation by the sum of piece scores
};

// The whole file. Throws std::runtime_error when it cannot be opened or read
// (each also written to standard error with the system's description).
std::vector<uint8_t> read_tokenizer_file(const std::string& path);

class BinTokenizer {
public:
    // word_marker stands for a space in the pieces ("▁"); it is copied.
    // default_encoding applies to a file without a header. Throws
    // std::runtime_error for a file that is not a sound tokenizer.bin.
    BinTokenizer(const std::string& path, const char* word_marker, TokenizerEncoding default_encoding);
    // The buffer is read during the call only.
    BinTokenizer(const void* data, size_t size, const char* word_marker, TokenizerEncoding default_encoding);
    BinTokenizer(const BinTokenizer&) = delete;
    BinTokenizer& operator=(const BinTokenizer&) = delete;

    // A byte-pair file without a byte-fallback block reports LongestMatch.
    TokenizerEncoding encoding() const { return encoding_; }

    // An empty text gives no ids. Throws std::runtime_error when the text
    // cannot be encoded.
    std::vector<int32_t> encode(std::string_view text) const;
    std::vector<int64_t> encode_int64(std::string_view text) const;
    // Markers become spaces; spaces and tabs are trimmed at both ends. With
    // skip_special, pieces of 3 bytes or more in angle brackets are left out.
    // An id outside the list throws std::out_of_range, an empty token
    // std::runtime_error.
    std::string decode(std::span<const int32_t> ids, bool skip_special) const;
    std::string decode(std::span<const int64_t> ids, bool skip_special) const;
    // The one id of a text: a token spelt exactly so, else the text's
    // encoding when that is a single id. Throws std::runtime_error otherwise.
    int32_t piece_to_id(std::string_view text) const;
    int64_t piece_to_id_int64(std::string_view text) const { return piece_to_id(text); }

    const std::vector<std::string>& tokens() const { return tokens_; }
    int32_t byte_block_start() const { return byte_block_start_; }
    const TokenIdMap& merge_ids() const { return merge_ids_; }
    const std::vector<float>& scores() const { return scores_; }
    int32_t unknown_id() const { return unknown_id_; }
    uint64_t max_piece_bytes() const { return max_piece_bytes_; }
    float min_score() const { return min_score_; }

private:
    void parse(const uint8_t* data, size_t size, const std::string& source);
    // Records from offset; with a count, exactly that many. Returns the offset
    // after the last record read.
    size_t read_tokens(const uint8_t* data, size_t size, size_t offset, const uint32_t* count,
                       const std::string& source);
    void build_indices();
    void build_first_byte_index();
    void build_merge_index();
    void build_unigram_index();

    std::string prepare(std::string_view text) const;
    void encode_longest_match(const std::string& text, std::vector<int32_t>& ids) const;
    void encode_byte_pair(const std::string& text, std::vector<int32_t>& ids) const;
    void encode_unigram(const std::string& text, std::vector<int32_t>& ids) const;
    void unigram_best_path(std::string_view word, std::vector<int32_t>& ids) const;
    template <typename Id>
    std::string decode_ids(std::span<const Id> ids, bool skip_special) const;

    std::vector<std::string> tokens_;
    std::string word_marker_;
    std::array<std::vector<int32_t>, 256> first_byte_index_;
    TokenizerEncoding encoding_ = TokenizerEncoding::LongestMatch;
    int32_t byte_block_start_ = -1;
    TokenIdMap merge_ids_;  // BytePair only
    std::vector<float> scores_;                           // Unigram only
    int32_t unknown_id_ = -1;
    TokenIdMap piece_ids_;  // Unigram only
    uint64_t max_piece_bytes_ = 1;
    float min_score_ = 0.0f;
    std::array<int32_t, 256> byte_piece_ids_{};  // Unigram byte pieces by value; -1 for none
};

}  // namespace wexhollow
