#pragma once
// Computed states of the model's sequence kept on disk between runs: one file
// for each boundary worth keeping (the world prefix, a sheet's stable head),
// named after its tokens and its identity, so that states of several models
// share a folder. A file's header is checked against its name, the wanted
// tokens and its size before its payload is read, and the whole file against
// its SHA-256 before anything of it is used; one that fails is said once on
// standard error and ignored, so its state is computed again and written over
// it. The folder is bounded: the files used least recently (by modification
// time, touched on every restore) go first.
//
// A file is, in the byte order of the machine: "WXSTATE" and a zero byte; a
// 32-bit version; the payload's size (64-bit); the SHA-256 of all that
// follows it; the prefill rate the state was computed at (a double, tokens a
// second, 0 when unknown); the identity's size (32-bit) and its bytes; the
// token count (32-bit) and the tokens (32-bit each); the payload.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

inline constexpr uint64_t kStateCacheDefaultBytes = uint64_t{1} << 30;

struct StateCacheSettings {
    std::filesystem::path folder;  // empty: nothing is kept
    uint64_t bound = kStateCacheDefaultBytes;  // 0: nothing is kept
    // The most bytes one read or write asks for at once; more fails as memory
    // that could not be had does. Set by tests; else the machine's memory is the limit.
    uint64_t allocation_limit = UINT64_MAX;
};

// The name of the file that keeps the state of the tokens for the identity.
std::string state_file_name(std::span<const int32_t> tokens, std::string_view identity);

// A state file as read and checked: the payload is bytes[payload_at ...].
struct SavedState {
    std::vector<int32_t> tokens;
    double rate = 0;
    std::vector<uint8_t> bytes;
    size_t payload_at = 0;

    std::span<const uint8_t> payload() const { return std::span<const uint8_t>(bytes).subspan(payload_at); }
};

// The state files in a folder (regular files by the cache's names) and their
// bytes; a listing counts at most kMostListedStates of the cache's names, and
// says when there were more.
inline constexpr uint64_t kMostListedStates = 10000;
struct KeptStates {
    uint64_t files = 0;
    uint64_t bytes = 0;
    uint64_t largest = 0;  // the largest file's bytes
    bool cut_short = false;
};
KeptStates kept_states(const std::filesystem::path& folder);

class StateCache {
public:
    // identity: what a state belongs to (the model file, llama.cpp's build,
    // the context's settings); a file of another identity is ignored.
    // Removes what stands at the part names that no running process is
    // writing, and the first version's states.
    StateCache(StateCacheSettings settings, std::string identity);
    ~StateCache();
    StateCache(const StateCache&) = delete;
    StateCache& operator=(const StateCache&) = delete;

    bool enabled() const;

    // The longest kept state of the first `lengths` tokens (each at most
    // tokens.size()), looked up by name; its file's time is touched.
    std::optional<SavedState> find(std::span<const int32_t> tokens, std::span<const size_t> lengths);

    // Writes the state of the tokens: `fill` writes the payload's `size`
    // bytes and says whether it could. A file for the same tokens is
    // replaced. Then the bound holds; a file that the bound cannot hold is
    // not written, and said once.
    void save(std::span<const int32_t> tokens, double rate, size_t size,
              const std::function<bool(uint8_t*, size_t)>& fill);

    // A state that passed the file's checks and still would not load.
    void refused(std::span<const int32_t> tokens, std::string_view why);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace wexhollow
