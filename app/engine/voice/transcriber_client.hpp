/*
 * Declares the types a transcript is copied into, the event hierarchy built on them, and a
 * listener interface whose handlers default to doing nothing, so a listener overrides only what it
 * needs. TranscriberClient keeps the table of library functions only by address, so the table must
 * outlive it. TranscriptStream keeps its client by address and can only be moved; a stream handle
 * of -1 marks a stream that no longer owns a library stream.
 */
#pragma once
// The engine's objects over the library's streaming transcription: a client
// owns one loaded transcriber, a stream one library stream of it; each
// transcript comes back as lines and as events for the stream's listeners.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/voice/wexhollow_exception.hpp"
#include "engine/voice/transcriber_api.hpp"

namespace wexhollow {

// One word of a line as copied from the library; text is empty when the library gave none.
struct TranscriptWord {
    std::string text;
    float start = 0;
    float end = 0;
    float confidence = 0;
};

// An owned copy of one library line. Its flags describe the latest update and decide which events
// update raises for it.
struct TranscriptLine {
    std::string text;
    float start_time = 0;
    float duration = 0;
    uint64_t id = 0;
    bool is_complete = false;
    bool is_updated = false;
    bool is_new = false;
    bool has_text_changed = false;
    bool has_speakers_changed = false;
    std::vector<speaker_span_t> speaker_spans;
    std::vector<float> audio;
    std::vector<TranscriptWord> words;
};

// The base of every event; dispatch chooses the listener method from type. The virtual destructor
// makes the type polymorphic, so a handler can dynamic_cast it to Error to read the message.
struct TranscriptEvent {
    enum Type : int32_t {
        kLineStarted = 0,
        kLineUpdated = 1,
        kLineTextChanged = 2,
        kLineSpeakersChanged = 3,
        kLineCompleted = 4,
        kError = 5,
    };
    TranscriptEvent(int32_t type, int32_t stream_handle, TranscriptLine line)
        : line(std::move(line)), stream_handle(stream_handle), type(type) {}
    virtual ~TranscriptEvent() = default;

    TranscriptLine line;
    int32_t stream_handle;
    int32_t type;
};

struct LineStarted : TranscriptEvent {
    LineStarted(int32_t stream, TranscriptLine line) : TranscriptEvent(kLineStarted, stream, std::move(line)) {}
};
struct LineUpdated : TranscriptEvent {
    LineUpdated(int32_t stream, TranscriptLine line) : TranscriptEvent(kLineUpdated, stream, std::move(line)) {}
};
struct LineTextChanged : TranscriptEvent {
    LineTextChanged(int32_t stream, TranscriptLine line)
        : TranscriptEvent(kLineTextChanged, stream, std::move(line)) {}
};
struct LineSpeakersChanged : TranscriptEvent {
    LineSpeakersChanged(int32_t stream, TranscriptLine line)
        : TranscriptEvent(kLineSpeakersChanged, stream, std::move(line)) {}
};
struct LineCompleted : TranscriptEvent {
    LineCompleted(int32_t stream, TranscriptLine line) : TranscriptEvent(kLineCompleted, stream, std::move(line)) {}
};
// Carries an empty line; the failure's text is in message.
struct Error : TranscriptEvent {
    Error(int32_t stream, std::string message)
        : TranscriptEvent(kError, stream, TranscriptLine{}), message(std::move(message)) {}
    std::string message;
};

// on_error receives the base type, so reading an Error's message takes a cast.
class TranscriptListener {
public:
    virtual ~TranscriptListener() = default;
    virtual void on_line_started(const TranscriptEvent&) {}
    virtual void on_line_updated(const TranscriptEvent&) {}
    virtual void on_line_text_changed(const TranscriptEvent&) {}
    virtual void on_line_speakers_changed(const TranscriptEvent&) {}
    virtual void on_line_completed(const TranscriptEvent&) {}
    virtual void on_error(const TranscriptEvent&) {}
};

// Throws WexhollowException with the library's text for a negative code.
void check_result(const TranscriberApi& api, int32_t code);

// Loading happens in the constructor, which throws WexhollowException on failure, so a constructed
// client holds a live library handle until it is destroyed.
class TranscriberClient {
public:
    TranscriberClient(std::string model_path, int32_t model_arch, const std::string& spelling_model_path,
                      const OptionList& options, const TranscriberApi& api = library_transcriber_api());
    ~TranscriberClient();
    TranscriberClient(const TranscriberClient&) = delete;
    TranscriberClient& operator=(const TranscriberClient&) = delete;

    int32_t handle() const { return handle_; }
    const std::string& model_path() const { return model_path_; }
    int32_t model_arch() const { return model_arch_; }
    const TranscriberApi& api() const { return *api_; }

private:
    const TranscriberApi* api_;
    int32_t handle_ = -1;
    std::string model_path_;
    int32_t model_arch_;
};

class TranscriptStream {
public:
    using Callback = std::function<void(const TranscriptEvent&)>;

    // update_interval is measured in seconds of audio fed through add_audio, not in wall-clock
    // time.
    TranscriptStream(TranscriberClient& client, double update_interval, int32_t flags);
    ~TranscriptStream();
    TranscriptStream(TranscriptStream&& other) noexcept;
    TranscriptStream& operator=(TranscriptStream&& other) noexcept;
    TranscriptStream(const TranscriptStream&) = delete;
    TranscriptStream& operator=(const TranscriptStream&) = delete;

    void start();
    void add_audio(std::span<const float> samples, int32_t sample_rate);
    std::vector<TranscriptLine> update(int32_t flags);
    void close();
    void dispatch(const TranscriptEvent& event);

    // Only the pointer is stored, so the listener must stay alive until close or destruction
    // clears the list.
    void add_listener(TranscriptListener* listener) { listeners_.push_back(listener); }
    void add_callback(Callback callback) { callbacks_.push_back(std::move(callback)); }
    int32_t handle() const { return stream_handle_; }

private:
    TranscriberClient* client_;
    int32_t stream_handle_ = -1;
    double update_interval_;
    // The seconds of audio fed so far, and that total as it stood at the last automatic update.
    double audio_seconds_ = 0;
    double last_update_seconds_ = 0;
    std::vector<TranscriptListener*> listeners_;
    std::vector<Callback> callbacks_;
};

}  // namespace wexhollow
