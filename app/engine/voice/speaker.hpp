#pragma once
// The engine's voice: one worker that speaks lines now, makes lines ahead
// and warms the engine, with a store of 32 lines made ahead, the phrase
// cache, the player and the lip files that move the speaker's face.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/voice/kavrel_engine.hpp"

namespace wexhollow {

// Whose face a line moves; a default one moves none.
struct MouthTarget {
    std::string role;
    std::string face_code;
    int32_t line_key = 0;
};

class Speaker {
public:
    using WriteHook = std::function<void(const std::string& name, const std::string& text)>;
    using RemoveHook = std::function<void(const std::vector<std::string>& names)>;
    using FaceHooks = std::pair<WriteHook, RemoveHook>;

    // Throws "a Kokoro voice needs a name" when the cleaned name is empty,
    // and the engine's reason when it cannot speak at all (no model, or one
    // that did not load).
    Speaker(std::string_view kokoro_voice, const std::filesystem::path& voices_dir,
            const std::filesystem::path& tts_root);
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    void say(std::string_view words, std::string_view voice, MouthTarget target = {});
    void make_ahead(std::string_view words, std::string_view voice);
    void drop_made_ahead();
    void hush();
    void skip();
    void warm();
    void wait_idle();

    bool busy() const;
    std::vector<std::string> take_finished_lines();
    uint64_t cached_line_count() const;
    size_t facial_clip_count() const;
    const std::string& voice_name() const;
    // Lines whose player opened an output and handed it at least one block.
    uint64_t spoken_line_count() const;

    // The whole line on the caller's thread, nothing played.
    KavrelEngine::Audio render(std::string_view words, std::string_view voice);

    // Returns once no call of the earlier hooks is running.
    void set_face_hooks(FaceHooks hooks);
    void use_phrase_cache(const std::filesystem::path& folder);

    // The effect at 24000 Hz on a detached thread of its own.
    static void play_sfx(std::string name, double count);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace wexhollow
