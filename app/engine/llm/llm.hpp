#pragma once
// The one interface behind which every language model sits, and the records
// that cross it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/options.hpp"

namespace wexhollow {

struct Message {
    std::string role;  // "system", "user" or "assistant"
    std::string content;

    bool operator==(const Message&) const = default;
};

// What one call to a model cost. The default value is the empty Timing:
// nothing measured, and the cached count unknown.
struct Timing {
    int32_t prompt_tokens = 0;
    int32_t cached_tokens = -1;  // -1: the backend does not say
    double prompt_seconds = 0;
    int32_t reply_tokens = 0;
    double reply_seconds = 0;
    double held_seconds = 0;  // waiting on the hold predicate, in neither duration
    bool guessed = false;
    // P(yes) / (P(yes) + P(no)) at the first reply token, when the options
    // asked for it and the backend could read it.
    std::optional<double> yes_share;
    // Of the cached tokens, how many came from a state kept on disk, and the
    // rate (tokens a second) at which that state was computed; 0: unknown.
    int32_t restored_tokens = 0;
    double restored_rate = 0;

    // The cached tokens when the backend reported them, otherwise an estimate
    // from a prefill rate in tokens per second.
    int32_t estimate_cached(double rate) const;
};

using PieceCallback = std::function<void(std::string_view)>;

// Whether the calling thread is inside a backend's computation of one piece,
// asked whether the call is still wanted: a stop there throws the piece's
// work away, while one between two pieces keeps all that was computed.
bool inside_a_piece();

// Marks the calling thread inside a piece for as long as it lives.
class InsideAPiece {
public:
    InsideAPiece();
    ~InsideAPiece();
    InsideAPiece(const InsideAPiece&) = delete;
    InsideAPiece& operator=(const InsideAPiece&) = delete;

private:
    bool was_;
};

// The tokens a system text yields at the start of any prompt, and how many of
// them the prompt cache holds now.
struct CachedPrefix {
    int32_t tokens = 0;
    int32_t cached = -1;  // -1: the backend cannot say
};

class Llm {
public:
    virtual ~Llm() = default;

    // Streams the reply through on_piece on the calling thread (empty pieces
    // are signs of life) and blocks until it is complete. An exception thrown
    // by on_piece ends the call and leaves it unchanged.
    virtual Timing chat(const std::vector<Message>& messages, const Options& options,
                        const PieceCallback& on_piece) = 0;
    // One line naming the backend and its model.
    virtual std::string describe() = 0;
    // Whether a prompt sent ahead makes a later one that begins alike cheaper.
    virtual bool caches_prompt();
    // Whether the share of a yes, where a call asks for it, is read from the
    // model's own scores at the first reply token whatever the server is
    // asked: then that one token carries the verdict.
    virtual bool reads_first_token_share();
    // Puts the tokens of a system-message prefix into the backend's cache.
    // on_piece({}) is a sign of life between its pieces; an exception thrown
    // by it ends the call, as in chat.
    virtual Timing prefill_shared(std::string_view prefix, const PieceCallback& on_piece);
    // The beginning of a system message that stays the same from meeting to
    // meeting: a backend that keeps computed states keeps the one at its end.
    virtual void keep_stable_head(std::string_view system_head);
    // Tokens the prompt cache holds now.
    virtual uint64_t cached_tokens();
    // How much of what a system message beginning with the text yields,
    // whatever follows it, the prompt cache holds now.
    virtual CachedPrefix cached_prefix(std::string_view system_text);
    // A predicate the backend polls to pause generation while it is true.
    virtual void set_hold(std::function<bool()> hold);
    // What the messages come to in the model's tokens, formatted as chat
    // sends them, or more: never fewer.
    virtual int32_t prompt_tokens(const std::vector<Message>& messages, const Options& options);
};

}  // namespace wexhollow
