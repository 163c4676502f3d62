#pragma once
// The cloned-voice engine behind the speaker: a line streamed chunk by chunk
// or made whole, in a voice named by its id.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/voice/kavrel_engine.hpp"
#include "engine/voice/mouth_shapes.hpp"

namespace wexhollow {

struct Clip {
    std::vector<int16_t> samples;
    int32_t sample_rate = 0;
    std::vector<WordSpan> words;
};

class Clones {
public:
    using ChunkCallback = std::function<bool(const int16_t*, uint64_t, int32_t)>;
    using CancelCheck = std::function<bool()>;
    using WordsCallback = std::function<void(const std::vector<WordSpan>&, bool)>;

    virtual ~Clones() = default;
    // Samples produced; the callbacks run on the calling thread.
    virtual uint64_t stream(std::string_view voice, std::string_view text, const ChunkCallback& chunk,
                            const CancelCheck& cancel, const WordsCallback& words) = 0;
    virtual Clip speak(std::string_view voice, std::string_view text) = 0;
    // Why the engine cannot speak at all; empty when it can.
    virtual std::string mute_reason() const { return {}; }
};

template <typename Engine>
class ClonesOf : public Clones {
public:
    ClonesOf(const std::filesystem::path& model_dir, const std::filesystem::path& clones_dir)
        : engine_(Engine::load(model_dir, clones_dir)) {}

    // The engine reports no word timings, so the words callback stays unused.
    uint64_t stream(std::string_view voice, std::string_view text, const ChunkCallback& chunk,
                    const CancelCheck& cancel, const WordsCallback&) override {
        return engine_->stream(voice, text, chunk, cancel);
    }
    Clip speak(std::string_view voice, std::string_view text) override {
        auto audio = engine_->speak(voice, text);
        return Clip{std::move(audio.samples), audio.sample_rate, {}};
    }
    std::string mute_reason() const override { return engine_->error; }

private:
    std::unique_ptr<Engine> engine_;
};

// 1 to 64 bytes of ASCII letters, digits, '-' and '_'.
bool is_clone_voice(std::string_view voice);
// 32-bit FNV-1a.
uint32_t fnv1a32(std::string_view s);

// Warns of a WEXHOLLOW_TTS_BACKEND other than "kavrel", builds the engine
// over kavrel_model_dir and the clones folder, and says it when it can speak.
std::unique_ptr<Clones> open_clones(const std::filesystem::path& clones_dir);

using ClonesOpener = std::function<std::unique_ptr<Clones>(const std::filesystem::path&)>;

// Puts another engine in place of open_clones for the process (tests).
class ScopedClonesOpener {
public:
    explicit ScopedClonesOpener(ClonesOpener opener);
    ~ScopedClonesOpener();
    ScopedClonesOpener(const ScopedClonesOpener&) = delete;
    ScopedClonesOpener& operator=(const ScopedClonesOpener&) = delete;

private:
    ClonesOpener previous_;
};

// The engine the speaker opens: the installed opener, else open_clones.
std::unique_ptr<Clones> open_speaker_clones(const std::filesystem::path& clones_dir);

}  // namespace wexhollow
