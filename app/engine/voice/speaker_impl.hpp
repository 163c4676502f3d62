#pragma once
// The speaker's state, shared by its queue, its line making and its lip hooks.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/voice/clones.hpp"
#include "engine/voice/facial_clips.hpp"
#include "engine/voice/mouth_shapes.hpp"
#include "engine/voice/phrase_cache.hpp"
#include "engine/voice/player.hpp"
#include "engine/voice/speaker.hpp"

namespace wexhollow {

struct MadeAhead {
    std::string key;
    std::string voice;
    std::vector<int16_t> samples;
    int32_t sample_rate = 0;
    std::vector<WordSpan> words;
    bool cached = false;
};

struct Speaker::Impl {
    struct Job {
        int kind = 0;  // 0 say, 1 make ahead, 2 warm up
        std::string words;
        std::string voice;
        std::string role;
        std::string face_code;
        int32_t line_key = 0;
    };

    Impl(std::string name, const std::filesystem::path& voices_dir);
    ~Impl();

    void worker_loop();
    void warm_up();
    void speak(const Job& job, uint64_t g);
    bool make(const Job& job);
    bool qwen_stream(std::string_view voice, const std::string& text, const Feed::Hooks& hooks);
    void play_whole_line(const std::vector<int16_t>& samples, int32_t rate, Feed::Hooks hooks,
                         const std::vector<WordSpan>& spans);
    std::optional<PcmLine> cached_line(const std::string& voice, std::string_view words);
    Feed::Hooks lip_hooks(const Job& job);
    // Returns once no call of the old hooks is running, so their owner may go.
    void replace_face_hooks(Speaker::FaceHooks hooks);
    void note_spoken(const Player& player);

    // mutex held
    bool find_waiting_say(const std::string& key, const std::string& voice, MouthTarget* out) const;
    const MadeAhead* find_made_ahead(const std::string& key, const std::string& voice) const;
    void add_made_ahead(MadeAhead entry);

    std::string name;
    std::unique_ptr<Clones> clones;
    mutable std::mutex mutex;
    std::condition_variable work;
    std::condition_variable idle;
    FacialSet facial_clips;
    Speaker::WriteHook write_hook;
    Speaker::RemoveHook remove_hook;
    std::mutex lip_mutex;
    std::mutex hook_call_mutex;  // held around each hook call; taken before lip_mutex
    std::vector<std::string> lip_files;
    std::vector<std::string> previous_lip_files;
    Lexicon lexicon;
    bool mouth_shapes = false;
    std::deque<Job> jobs;
    std::deque<MadeAhead> made_ahead;
    std::shared_ptr<PhraseCache> phrase_cache;
    std::vector<std::string> finished;
    bool stopping = false;
    bool working = false;
    int current_kind = 0;
    std::string current_key;
    std::string current_voice;
    bool spoken_from_make = false;
    bool look_moved_on = false;
    std::atomic<bool> stop_line{false};
    uint64_t generation = 0;
    uint64_t spoken_lines = 0;
    std::thread worker;
};

// Clip of clones in the voice, empty when no engine, no clone voice, QWEN_OFF
// or no audio (then "voice: clone <v> produced no audio, not spoken").
Clip synthesize_whole(Clones* clones, std::string_view voice, const std::string& text);

// The first 60 bytes of the key, "..." when there are more.
std::string key_excerpt(const std::string& key);

// One IPA string per span: the lexicon's, else the letters'.
std::vector<std::string> word_phonemes(const std::vector<WordSpan>& spans, const Lexicon& lexicon);

bool qwen_off();

}  // namespace wexhollow
