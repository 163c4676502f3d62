#pragma once
// A GGUF language model run by llama.cpp inside this process. Its prompt
// cache is one sequence of the context and the list of tokens whose state it
// holds: a new prompt reuses the longest common beginning with that list, so
// a conversation pays only for its own sheet and lines.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/llm/llm.hpp"
#include "engine/llm/state_cache.hpp"
#include "engine/options.hpp"

namespace wexhollow {

class LlamaLlm : public Llm {
public:
    // Reads context_tokens, cpu_only and repack of the options; every later
    // call brings its own. Throws when the file is missing or will not load.
    // kept: where states of the world prefix and the sheets' stable heads
    // are kept across runs; by default nowhere.
    LlamaLlm(std::filesystem::path path, const Options& options, StateCacheSettings kept = {});
    ~LlamaLlm() override;
    LlamaLlm(const LlamaLlm&) = delete;
    LlamaLlm& operator=(const LlamaLlm&) = delete;

    Timing chat(const std::vector<Message>& messages, const Options& options, const PieceCallback& on_piece) override;
    std::string describe() override;
    bool reads_first_token_share() override;
    Timing prefill_shared(std::string_view prefix, const PieceCallback& on_piece) override;
    void keep_stable_head(std::string_view system_head) override;
    uint64_t cached_tokens() override;
    CachedPrefix cached_prefix(std::string_view system_text) override;
    void set_hold(std::function<bool()> hold) override;
    int32_t prompt_tokens(const std::vector<Message>& messages, const Options& options) override;

    // Cuts the context's memory back to its first keep positions; true when
    // it then holds exactly those, with everything a later position attends to.
    using TrimStep = std::function<bool(int32_t keep)>;
    // Replaces the trim step (an empty function restores llama.cpp's own), so
    // that the path of a failed removal can be taken on purpose.
    void set_trim_step(TrimStep step);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace wexhollow
