#pragma once
// How much a remote server may send for one reply: no more pieces of text
// than the tokens asked for, and no more bytes than those tokens take framed
// as a stream. A server that keeps to what was asked never meets either.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wexhollow {

// A streamed token costs a server one event or line at most: its framing, ids
// and model name (300 to 500 bytes on the servers seen), reasoning beside it,
// and log-probabilities when the extra request JSON asks for them (about
// 1.5 KiB with 20 alternatives). 2 KiB a token covers all of that; the fixed
// part covers the head of the stream and its closing usage.
inline constexpr size_t kStreamBytesPerToken = 2048;
inline constexpr size_t kStreamBytesFixed = 65536;
// A token with its 20 alternatives, which the judge's call asks for, is
// 2.2 KiB on llama-server, whose events name the model by its whole path.
inline constexpr size_t kStreamBytesPerTokenWithAlternatives = 4096;

// The bytes a reply of `tokens` tokens may take, all the server sends counted.
inline size_t stream_byte_bound(int32_t tokens, bool with_alternatives = false) {
    const size_t per_token = with_alternatives ? kStreamBytesPerTokenWithAlternatives : kStreamBytesPerToken;
    return kStreamBytesFixed + static_cast<size_t>(std::max<int32_t>(tokens, 0)) * per_token;
}

// A reply stopped at the bound: the server ran past what was asked, so what
// it was asked has been read.
struct ReplyCut : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The failure of a reply cut at the bound.
inline std::string reply_cut_text(std::string_view host, int32_t tokens) {
    return std::string(host) + " sent more than the " + std::to_string(tokens) +
           " tokens asked for; the reply was cut there";
}

}  // namespace wexhollow
