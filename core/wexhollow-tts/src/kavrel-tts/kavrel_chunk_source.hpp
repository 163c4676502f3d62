#pragma once
// The Kavrel engine's streaming source: one generation per prompt, frames
// handed out in chunks whose length starts short and grows.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/kavrel-tts/kavrel_tts.hpp"
#include "wexhollow-tts/src/wexhollow-tts/chunk_source.hpp"

namespace wexhollow_tts {

class KavrelChunkSource : public ChunkSource {
public:
    // The engine must outlive the source.
    KavrelChunkSource(const KavrelTTS& tts, ChunkPolicyOptions policy);
    ~KavrelChunkSource() override;

    void begin(std::string_view text) override;
    // A chunk never spans two prompts. After a failed frame the next call
    // goes on with the next prompt.
    std::vector<float> next_chunk() override;
    bool has_more() const override { return generation_ != nullptr; }
    int32_t sample_rate() const override { return 24000; }

private:
    // The next prompt that still has frames, or none.
    void advance_prompt();

    const KavrelTTS* tts_;
    ChunkPolicyOptions policy_;
    std::vector<std::string> prompts_;
    uint64_t next_prompt_ = 0;
    std::unique_ptr<KavrelTTS::Generation> generation_;
    int32_t chunks_emitted_ = 0;
};

}  // namespace wexhollow_tts
