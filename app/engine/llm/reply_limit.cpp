/*
 * Computes the bytes a streamed reply of a given token count may take, and the failure text for a
 * reply cut at that bound.
 */
#include "engine/llm/reply_limit.hpp"

#include <algorithm>

namespace wexhollow {

size_t stream_byte_bound(int32_t tokens) {
    return kStreamBytesFixed + static_cast<size_t>(std::max<int32_t>(tokens, 0)) * kStreamBytesPerToken;
}

std::string reply_cut_text(std::string_view host, int32_t tokens) {
    return std::string(host) + " sent more than the " + std::to_string(tokens) +
           " tokens asked for; the reply was cut there";
}

}  // namespace wexhollow
