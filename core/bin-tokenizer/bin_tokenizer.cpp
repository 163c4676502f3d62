/*
 * Loads a binary token vocabulary and converts text to token ids and back. A blob either starts
 * with a 16-byte header (magic, version, encoding, token count, unknown id), followed by
 * length-prefixed tokens and, for Unigram, one float score per token, or it is a bare list of
 * length-prefixed tokens. The constructors read the bytes, `parse` fills `tokens_` and `scores_`,
 * and `build_indices` then builds the lookup tables the chosen encoding needs; `build_merge_index`
 * may downgrade BytePair to LongestMatch. `encode` turns spaces into the word marker before
 * matching, and `decode` turns the marker back into spaces.
 */
#include "bin-tokenizer/bin_tokenizer.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "wexhollow-utils/log_line.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

// Header layout: bytes 0-1 are 0xFF, 2-5 are "BTOK", 6 is the version, 7 is the encoding, 8-11 the
// token count and 12-15 the unknown-token id, both little-endian.
constexpr size_t kHeaderSize = 16;
// The file is read in chunks of this size, so the buffer grows by 64 KiB per pass.
constexpr size_t kReadBlock = 65536;

// Throws without printing; the callers that want standard error go through the two wrappers below.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Written to standard error too, before it is thrown.
[[noreturn]] void fail_loudly(const std::string& message) {
    std::cerr << message << "\n";
    std::cerr.flush();
    fail(message);
}

// The strerror text goes only to standard error; the thrown message carries just the plain
// message.
[[noreturn]] void fail_with_errno(const std::string& message, int error) {
    std::cerr << message << ": " << std::strerror(error) << "\n";
    std::cerr.flush();
    fail(message);
}

// Little-endian: bytes 01 02 00 00 give 0x0201 = 513.
uint32_t u32_at(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// A blob without these six bytes is parsed as a bare token list with the default encoding.
bool has_header(const uint8_t* data, size_t size) {
    return size >= kHeaderSize && data[0] == 0xFF && data[1] == 0xFF && std::memcmp(data + 2, "BTOK", 4) == 0;
}

// Length of the UTF-8 character that starts with lead; a stray byte is its own.
size_t char_length(uint8_t lead) {
    // A lead byte of 0xE2 gives 3; a continuation byte in 0x80-0xBF falls through to 1.
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// Character boundaries of text, 0 first and the length last.
std::vector<size_t> char_boundaries(std::string_view text) {
    std::vector<size_t> bounds{0};
    size_t pos = 0;
    while (pos < text.size()) {
        // Clamped so that a multibyte character cut off at the end still ends at the text length:
        // "a\xE2" gives bounds {0, 1, 2}.
        pos += std::min(char_length(static_cast<uint8_t>(text[pos])), text.size() - pos);
        bounds.push_back(pos);
    }
    return bounds;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "<0xHH>": a Unigram byte piece.
bool byte_piece_value(const std::string& token, int* value) {
    // "<0x41>" gives 65; both upper- and lower-case hex digits are accepted.
    if (token.size() != 6 || token.compare(0, 3, "<0x") != 0 || token[5] != '>') return false;
    const int high = hex_value(token[3]);
    const int low = hex_value(token[4]);
    if (high < 0 || low < 0) return false;
    *value = high * 16 + low;
    return true;
}

}  // namespace

std::vector<uint8_t> read_tokenizer_file(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) fail_with_errno("Failed to open tokenizer file at " + path, errno);
    std::vector<uint8_t> bytes;
    while (true) {
        const size_t at = bytes.size();
        // The buffer is grown by a full block, then shrunk to what was actually read, so a short
        // read ends the loop at end of file or on error.
        bytes.resize(at + kReadBlock);
        const size_t got = std::fread(bytes.data() + at, 1, kReadBlock, file);
        bytes.resize(at + got);
        if (got < kReadBlock) break;
    }
    // A read error is not the end of the data: refuse what was cut short.
    const bool failed = std::ferror(file) != 0;
    // errno is taken before fclose, which could overwrite it.
    const int error = errno;
    std::fclose(file);
    if (failed) fail_with_errno("Failed to read tokenizer file at " + path, error);
    return bytes;
}

// The word marker falls back to "" only so that the string is never built from a null pointer
// before the check below throws.
BinTokenizer::BinTokenizer(const std::string& path, const char* word_marker, TokenizerEncoding default_encoding)
    : word_marker_(word_marker ? word_marker : ""), encoding_(default_encoding) {
    if (!word_marker) fail("Tokenizer word marker is nullptr");
    // -1 marks a byte value with no "<0xHH>" piece; it is filled before parse because
    // build_unigram_index reads it.
    byte_piece_ids_.fill(-1);
    const std::vector<uint8_t> bytes = read_tokenizer_file(path);
    parse(bytes.data(), bytes.size(), path);
}

BinTokenizer::BinTokenizer(const void* data, size_t size, const char* word_marker,
                           TokenizerEncoding default_encoding)
    : word_marker_(word_marker ? word_marker : ""), encoding_(default_encoding) {
    if (!word_marker) fail("Tokenizer word marker is nullptr");
    byte_piece_ids_.fill(-1);
    // An empty file is not refused here; it reaches parse, finds no tokens and fails there.
    if (!data || size == 0) fail("Tokenizer data is nullptr or empty");
    parse(static_cast<const uint8_t*>(data), size, "tokenizer data");
}

void BinTokenizer::parse(const uint8_t* data, size_t size, const std::string& source) {
    if (has_header(data, size)) {
        const unsigned version = data[6];
        if (version != 1) fail("Unsupported tokenizer format version " + std::to_string(version) + " in " + source);
        const unsigned encoding = data[7];
        if (encoding > 2) fail("Unknown tokenizer encoding " + std::to_string(encoding) + " in " + source);
        // A header's encoding overrides the one passed to the constructor.
        encoding_ = static_cast<TokenizerEncoding>(encoding);
        const uint32_t count = u32_at(data + 8);
        // The id is read as unsigned, so 0xFFFFFFFF becomes -1, meaning no unknown token.
        unknown_id_ = static_cast<int32_t>(u32_at(data + 12));
        if (count == 0) fail("No tokens found in " + source);
        // -1 is "none"; any other id must name one of the tokens, or encode
        // would hand out an id that decode cannot take.
        if (unknown_id_ != -1 && (unknown_id_ < 0 || static_cast<uint32_t>(unknown_id_) >= count))
            fail("Unknown-token id " + std::to_string(unknown_id_) + " is not one of the " + std::to_string(count) +
                 " tokens in " + source);
        // The count stops read_tokens after that many tokens, which leaves the Unigram scores
        // unread after them.
        const size_t end = read_tokens(data, size, kHeaderSize, &count, source);
        if (encoding_ == TokenizerEncoding::Unigram) {
            // Four bytes per score, computed in 64 bits so the size check cannot wrap.
            const uint64_t need = 4ull * tokens_.size();
            if (size - end < need) fail("Truncated tokenizer data: missing scores in " + source);
            scores_.resize(tokens_.size());
            for (size_t i = 0; i < tokens_.size(); ++i) {
                // Each score is stored as the raw little-endian bits of a float and copied out
                // with memcpy.
                const uint32_t bits = u32_at(data + end + 4 * i);
                std::memcpy(&scores_[i], &bits, sizeof(float));
            }
        }
    } else {
        // A bare list has no count and runs to the end of the data; with a Unigram default it
        // later fails in build_unigram_index, because there are no scores.
        read_tokens(data, size, 0, nullptr, source);
    }
    if (tokens_.empty()) fail("No tokens found in " + source);
    build_indices();
}

size_t BinTokenizer::read_tokens(const uint8_t* data, size_t size, size_t offset, const uint32_t* count,
                                 const std::string& source) {
    // A zero length byte stores an empty token so the following ids stay aligned. Lengths below
    // 128 take one byte; otherwise the length is second*128 + (first-128), so 0x85 0x02 gives 261.
    while (offset < size) {
        if (count && tokens_.size() == *count) break;
        const uint8_t first = data[offset++];
        if (first == 0) {
            tokens_.emplace_back();
            continue;
        }
        size_t length = first;
        if (first >= 128) {
            if (offset >= size) {
                fail("Truncated tokenizer data: missing length byte at offset " + std::to_string(offset) + " in " +
                     source);
            }
            length = static_cast<size_t>(data[offset++]) * 128 + (first - 128);
        }
        // Compared by subtraction so that offset + length cannot overflow.
        if (size - offset < length) {
            fail("Truncated tokenizer data: token of " + std::to_string(length) + " bytes at offset " +
                 std::to_string(offset) + " exceeds input size " + std::to_string(size) + " in " + source);
        }
        tokens_.emplace_back(reinterpret_cast<const char*>(data + offset), length);
        offset += length;
    }
    if (count && tokens_.size() != *count) {
        fail("Truncated tokenizer data: header promises " + std::to_string(*count) + " tokens, found " +
             std::to_string(tokens_.size()) + " in " + source);
    }
    // The returned offset, just past the last token, is where the Unigram scores begin.
    return offset;
}

void BinTokenizer::build_indices() {
    // Built for every encoding, because longest-match encoding and piece_to_id both rely on it.
    build_first_byte_index();
    if (encoding_ == TokenizerEncoding::BytePair) build_merge_index();
    else if (encoding_ == TokenizerEncoding::Unigram) build_unigram_index();
}

void BinTokenizer::build_first_byte_index() {
    for (size_t id = 0; id < tokens_.size(); ++id) {
        if (!tokens_[id].empty())
            first_byte_index_[static_cast<uint8_t>(tokens_[id][0])].push_back(static_cast<int32_t>(id));
    }
}

void BinTokenizer::build_merge_index() {
    // Checks whether 256 consecutive tokens, starting at start, are the single bytes 0, 1, ...,
    // 255 in order.
    auto block_at = [this](size_t start) {
        for (size_t k = 0; k < 256; ++k) {
            const std::string& token = tokens_[start + k];
            if (token.size() != 1 || static_cast<uint8_t>(token[0]) != k) return false;
        }
        return true;
    };
    int64_t start = -1;
    for (size_t n = 0; n + 256 <= tokens_.size(); ++n) {
        if (block_at(n)) {
            start = static_cast<int64_t>(n);
            break;
        }
    }
    // Without such a block, bytes left unmerged would have no id, so this encoding cannot be used.
    if (start < 0) {
        WEXHOLLOW_LOG(
            "No byte fallback block in this vocabulary, so it cannot be byte-pair encoded; falling back to "
            "longest-match encoding.");
        encoding_ = TokenizerEncoding::LongestMatch;
        return;
    }
    byte_block_start_ = static_cast<int32_t>(start);
    // Only tokens after the byte block become merge candidates; a token's id is also its merge
    // rank in encode_byte_pair.
    for (size_t id = static_cast<size_t>(start) + 256; id < tokens_.size(); ++id) {
        if (!tokens_[id].empty()) merge_ids_.emplace(tokens_[id], static_cast<int32_t>(id));
    }
}

void BinTokenizer::build_unigram_index() {
    // Only a headered blob carries scores, so a bare list cannot use Unigram.
    if (scores_.size() != tokens_.size())
        fail("Unigram encoding needs a score per token, which only a tokenizer.bin with a header carries");
    // Byte pieces get their own table and take no part in the maximum piece length or the minimum
    // score.
    byte_piece_ids_.fill(-1);
    max_piece_bytes_ = 1;
    min_score_ = std::numeric_limits<float>::max();
    for (size_t id = 0; id < tokens_.size(); ++id) {
        const std::string& token = tokens_[id];
        if (token.empty()) continue;
        int value = 0;
        if (byte_piece_value(token, &value)) {
            byte_piece_ids_[static_cast<size_t>(value)] = static_cast<int32_t>(id);
            continue;
        }
        piece_ids_.emplace(token, static_cast<int32_t>(id));
        // The longest piece in bytes bounds the inner loop of unigram_best_path.
        max_piece_bytes_ = std::max<uint64_t>(max_piece_bytes_, token.size());
        min_score_ = std::min(min_score_, scores_[id]);
    }
    // With no ordinary pieces the minimum stays at its starting value and is reset to 0.
    if (min_score_ == std::numeric_limits<float>::max()) min_score_ = 0.0f;
}

// ---- encoding

std::string BinTokenizer::prepare(std::string_view text) const {
    return replace_all(std::string(text), " ", word_marker_);
}

std::vector<int32_t> BinTokenizer::encode(std::string_view text) const {
    std::vector<int32_t> ids;
    // Empty text gives no ids under every encoding.
    if (text.empty()) return ids;
    switch (encoding_) {
        case TokenizerEncoding::BytePair: encode_byte_pair(prepare(text), ids); break;
        // The marker is prepended so that the first word starts with it, like every word that
        // followed a space.
        case TokenizerEncoding::Unigram: encode_unigram(word_marker_ + prepare(text), ids); break;
        default: encode_longest_match(prepare(text), ids); break;
    }
    return ids;
}

std::vector<int64_t> BinTokenizer::encode_int64(std::string_view text) const {
    const std::vector<int32_t> ids = encode(text);
    return std::vector<int64_t>(ids.begin(), ids.end());
}

// Greedy matching: at each position it takes the longest token that starts with the current byte
// and matches. With "a", "ab" and "abc", "abd" gives "ab", then needs a token for "d".
void BinTokenizer::encode_longest_match(const std::string& text, std::vector<int32_t>& ids) const {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t remaining = text.size() - pos;
        int32_t best = -1;
        size_t best_length = 0;
        for (int32_t id : first_byte_index_[static_cast<uint8_t>(text[pos])]) {
            const std::string& token = tokens_[static_cast<size_t>(id)];
            if (token.size() > best_length && token.size() <= remaining && text.compare(pos, token.size(), token) == 0) {
                best = id;
                best_length = token.size();
            }
        }
        if (best < 0) {
            std::string message = "No match found for remaining bytes " + text.substr(pos) + " (";
            char hex[8];
            for (size_t i = pos; i < text.size(); ++i) {
                std::snprintf(hex, sizeof hex, "0x%02X, ", static_cast<unsigned>(static_cast<uint8_t>(text[i])));
                message += hex;
            }
            message += ")";
            // The message lists the unmatched bytes both as text and in hex.
            fail_loudly(message);
        }
        ids.push_back(best);
        pos += best_length;
    }
}

// Starts from UTF-8 characters and repeatedly joins the adjacent pair whose join has the lowest
// id, taking the leftmost pair on ties because the test is strict. It stops when no adjacent pair
// joins into a known token.
void BinTokenizer::encode_byte_pair(const std::string& text, std::vector<int32_t>& ids) const {
    const std::vector<size_t> bounds = char_boundaries(text);
    std::vector<std::string> pieces;
    pieces.reserve(bounds.size());
    for (size_t i = 0; i + 1 < bounds.size(); ++i) pieces.push_back(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
    std::string pair;
    while (pieces.size() >= 2) {
        int32_t best_id = std::numeric_limits<int32_t>::max();
        size_t best_at = pieces.size();
        for (size_t i = 0; i + 1 < pieces.size(); ++i) {
            pair.assign(pieces[i]).append(pieces[i + 1]);
            const auto found = merge_ids_.find(std::string_view(pair));
            if (found != merge_ids_.end() && found->second < best_id) {
                best_id = found->second;
                best_at = i;
            }
        }
        if (best_at == pieces.size()) break;
        pieces[best_at] += pieces[best_at + 1];
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(best_at) + 1);
    }
    for (const std::string& piece : pieces) {
        const auto found = merge_ids_.find(std::string_view(piece));
        if (found != merge_ids_.end()) {
            ids.push_back(found->second);
            continue;
        }
        // A piece with no token is spelled out byte by byte through the fallback block: byte 0xC3
        // becomes byte_block_start_ + 195.
        for (char byte : piece) ids.push_back(byte_block_start_ + static_cast<uint8_t>(byte));
    }
}

void BinTokenizer::encode_unigram(const std::string& text, std::vector<int32_t>& ids) const {
    if (word_marker_.empty()) {
        unigram_best_path(text, ids);
        return;
    }
    size_t start = 0;
    while (true) {
        // Each word begins at a marker occurrence; the search starts after the current marker so
        // that it does not split on itself. With marker "#", "#a#b" gives "#a" and "#b".
        const size_t next = text.find(word_marker_, start + word_marker_.size());
        unigram_best_path(std::string_view(text).substr(start, next == std::string::npos ? next : next - start), ids);
        if (next == std::string::npos) break;
        start = next;
    }
}

// Best-path search over characters: score[j] is the best total for the first j characters, back[j]
// is where its last step starts, and step_id[j] is that step's piece.
void BinTokenizer::unigram_best_path(std::string_view word, std::vector<int32_t>& ids) const {
    const std::vector<size_t> bounds = char_boundaries(word);
    const size_t n = bounds.size() - 1;
    if (n == 0) return;
    constexpr float kUnreached = -std::numeric_limits<float>::infinity();
    std::vector<float> score(n + 1, kUnreached);
    std::vector<size_t> back(n + 1, 0);
    std::vector<int32_t> step_id(n + 1, unknown_id_);
    score[0] = 0.0f;
    auto offer = [&](size_t j, float candidate, size_t from, int32_t id) {
        // Strict comparison, so on a tie the earlier offer is kept.
        if (score[j] == kUnreached || candidate > score[j]) {
            score[j] = candidate;
            back[j] = from;
            step_id[j] = id;
        }
    };
    // An unknown step costs 10 below the worst piece and is offered only when no one-character
    // piece starts at i. Either way, every reached position reaches i+1, so position n is always
    // reached.
    const float unknown_score = min_score_ - 10.0f;
    for (size_t i = 0; i < n; ++i) {
        if (score[i] == kUnreached) continue;
        bool one_char_piece = false;
        for (size_t j = i + 1; j <= n; ++j) {
            const size_t span = bounds[j] - bounds[i];
            // The span only grows with j, so once it passes the longest piece no later j can
            // match.
            if (span > max_piece_bytes_) break;
            const auto found = piece_ids_.find(word.substr(bounds[i], span));
            if (found == piece_ids_.end()) continue;
            if (j == i + 1) one_char_piece = true;
            offer(j, score[i] + scores_[static_cast<size_t>(found->second)], i, found->second);
        }
        if (!one_char_piece) offer(i + 1, unknown_score + score[i], i, unknown_id_);
    }
    // Steps from the end back to the start, then emitted in text order.
    std::vector<size_t> ends;
    // Follows back from n to 0, which yields the steps in reverse order.
    for (size_t k = n; k > 0; k = back[k]) ends.push_back(k);
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
        const size_t end = *it;
        const int32_t id = step_id[end];
        if (id != unknown_id_) {
            ids.push_back(id);
            continue;
        }
        // An unknown step is spelled as byte pieces if every one of its bytes has one; otherwise
        // it becomes the unknown id, and with no unknown id it fails.
        const std::string_view span = word.substr(bounds[back[end]], bounds[end] - bounds[back[end]]);
        bool all_bytes = true;
        for (char byte : span) all_bytes = all_bytes && byte_piece_ids_[static_cast<uint8_t>(byte)] != -1;
        if (all_bytes) {
            for (char byte : span) ids.push_back(byte_piece_ids_[static_cast<uint8_t>(byte)]);
        } else if (unknown_id_ != -1) {
            ids.push_back(unknown_id_);
        } else {
            fail("No piece or unknown id for text " + std::string(word));
        }
    }
}

// ---- decoding

template <typename Id>
std::string BinTokenizer::decode_ids(std::span<const Id> ids, bool skip_special) const {
    std::string bytes;
    for (Id id : ids) {
        // Checked access: a negative id wraps past the end and is refused too.
        const std::string& token = tokens_.at(static_cast<size_t>(id));
        // Empty entries exist only to keep ids aligned, so they cannot be decoded.
        if (token.empty()) fail("Invalid token " + std::to_string(id));
        // The bracket test also skips "<0xHH>" byte pieces when skip_special is set.
        if (skip_special && token.size() >= 3 && token.front() == '<' && token.back() == '>') continue;
        bytes += token;
    }
    if (!word_marker_.empty()) bytes = replace_all(std::move(bytes), word_marker_, " ");
    return trim_chars(bytes, " \t");
}

std::string BinTokenizer::decode(std::span<const int32_t> ids, bool skip_special) const {
    return decode_ids(ids, skip_special);
}

std::string BinTokenizer::decode(std::span<const int64_t> ids, bool skip_special) const {
    return decode_ids(ids, skip_special);
}

// Looks for an exact token first, taking the lowest id among equal strings; otherwise it encodes
// the text and accepts the result only if it is exactly one id. Empty text encodes to nothing, so
// it fails.
int32_t BinTokenizer::piece_to_id(std::string_view text) const {
    if (!text.empty()) {
        for (int32_t id : first_byte_index_[static_cast<uint8_t>(text[0])]) {
            if (tokens_[static_cast<size_t>(id)] == text) return id;
        }
    }
    const std::vector<int32_t> ids = encode(text);
    if (ids.size() == 1) return ids[0];
    std::string message = "Expected 1 token, got " + std::to_string(ids.size()) + " tokens (";
    for (int32_t id : ids) message += std::to_string(id) + ", ";
    message += ") for text " + std::string(text);
    fail_loudly(message);
}

}  // namespace wexhollow
