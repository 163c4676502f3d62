#pragma once
// A cloned-voice engine for the speaker's tests: a tone 10 ms long per byte
// of text, in chunks of a chosen size, that can be held after its first chunk
// until the test lets it go (or the line is cancelled), give nothing, or
// throw; it records every line it was asked for.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/voice/clones.hpp"

namespace wexhollow::test {

struct ScriptState {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> asked;   // "voice:text", streamed or whole
    std::vector<std::string> cancelled;
    std::string hold;                 // text held after its first chunk
    bool holding = false;             // a held line is waiting now
    bool silent = false;              // give no audio
    bool throws = false;
    uint64_t chunk = 2400;
    int opened = 0;

    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            hold.clear();
        }
        changed.notify_all();
    }
    void wait_holding() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return asked;
    }
};

class ScriptedClones : public Clones {
public:
    explicit ScriptedClones(std::shared_ptr<ScriptState> state) : state_(std::move(state)) {}

    uint64_t stream(std::string_view voice, std::string_view text, const ChunkCallback& chunk,
                    const CancelCheck& cancel, const WordsCallback&) override {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->asked.push_back(std::string(voice) + ":" + std::string(text));
        if (state_->throws) throw std::runtime_error("scripted engine failed");
        if (state_->silent) return 0;
        const uint64_t total = 240 * text.size();
        uint64_t made = 0;
        std::vector<int16_t> samples;
        while (made < total) {
            if (cancel()) {
                state_->cancelled.push_back(std::string(text));
                break;
            }
            uint64_t n = std::min(state_->chunk, total - made);
            samples.assign(n, 8000);
            lock.unlock();
            bool go_on = chunk(samples.data(), n, 24000);
            lock.lock();
            made += n;
            if (!go_on) break;
            // Held: wait until released or cancelled. The speaker's stop flag
            // wakes nobody, so the wait looks at it every millisecond.
            while (state_->hold == text && !cancel()) {
                state_->holding = true;
                state_->changed.notify_all();
                state_->changed.wait_for(lock, std::chrono::milliseconds(1));
            }
            state_->holding = false;
        }
        return made;
    }

    Clip speak(std::string_view voice, std::string_view text) override {
        Clip clip;
        uint64_t n = stream(voice, text, [&](const int16_t* s, uint64_t c, int32_t) {
            clip.samples.insert(clip.samples.end(), s, s + c);
            return true;
        }, [] { return false; }, {});
        if (n > 0) clip.sample_rate = 24000;
        return clip;
    }

private:
    std::shared_ptr<ScriptState> state_;
};

// The scripted engine in place of open_clones while it lives.
class ScriptedEngine {
public:
    ScriptedEngine()
        : state(std::make_shared<ScriptState>()),
          guard_([state = state](const std::filesystem::path&) -> std::unique_ptr<Clones> {
              {
                  std::lock_guard<std::mutex> lock(state->mutex);
                  ++state->opened;
              }
              return std::make_unique<ScriptedClones>(state);
          }) {}
    std::shared_ptr<ScriptState> state;

private:
    ScopedClonesOpener guard_;
};

}  // namespace wexhollow::test
