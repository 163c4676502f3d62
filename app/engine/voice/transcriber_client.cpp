/*
 * Loads a transcriber, drives its streams and turns library calls into exceptions and events. Each
 * stream creates a library stream on its client's handle and frees it in close. add_audio counts
 * the seconds of audio fed and calls update once update_interval_ seconds have built up since the
 * last call. update copies the library's transcript into owned lines before raising events, and
 * dispatch hands each event to every listener and then to every callback. Every library call goes
 * through check_result, which turns a negative code into a WexhollowException.
 */
#include "engine/voice/transcriber_client.hpp"

#include <exception>

namespace wexhollow {

namespace {

// Passed unchanged as the wexhollow_version argument of load_transcriber_from_files.
constexpr int32_t kLibraryVersion = 30000;

// Uses fixed text when the library gives a null or empty message, so the exception's what() is
// never empty.
std::string library_error_text(const char* text) {
    if (text == nullptr || *text == '\0') return "Unknown error";
    return text;
}

// Deep-copies one line so it outlives the library's transcript. Null text, spans, audio or words
// leave the copy's fields empty, and a word with null text gets an empty string. The library's
// integer flags become bools by comparing them with zero.
TranscriptLine copy_line(const transcript_line_t& in) {
    TranscriptLine line;
    if (in.text != nullptr) line.text = in.text;
    line.start_time = in.start_time;
    line.duration = in.duration;
    line.id = in.id;
    line.is_complete = in.is_complete != 0;
    line.is_updated = in.is_updated != 0;
    line.is_new = in.is_new != 0;
    line.has_text_changed = in.has_text_changed != 0;
    line.has_speakers_changed = in.has_speakers_changed != 0;
    if (in.speaker_spans != nullptr)
        line.speaker_spans.assign(in.speaker_spans, in.speaker_spans + in.speaker_span_count);
    if (in.audio_data != nullptr) line.audio.assign(in.audio_data, in.audio_data + in.audio_data_count);
    if (in.words != nullptr) {
        line.words.reserve(in.word_count);
        for (uint64_t i = 0; i < in.word_count; ++i) {
            const transcript_word_t& w = in.words[i];
            line.words.push_back(TranscriptWord{w.text != nullptr ? w.text : "", w.start, w.end, w.confidence});
        }
    }
    return line;
}

// Picks the listener method from the type field. kError and any unknown type both go to on_error.
void deliver(TranscriptListener& listener, const TranscriptEvent& event) {
    switch (event.type) {
        case TranscriptEvent::kLineStarted: listener.on_line_started(event); break;
        case TranscriptEvent::kLineUpdated: listener.on_line_updated(event); break;
        case TranscriptEvent::kLineTextChanged: listener.on_line_text_changed(event); break;
        case TranscriptEvent::kLineSpeakersChanged: listener.on_line_speakers_changed(event); break;
        case TranscriptEvent::kLineCompleted: listener.on_line_completed(event); break;
        default: listener.on_error(event); break;
    }
}

}  // namespace

// Zero and positive codes are results such as handles, so only negative codes throw.
void check_result(const TranscriberApi& api, int32_t code) {
    if (code >= 0) return;
    throw WexhollowException(library_error_text(api.error_to_string(code)));
}

TranscriberClient::TranscriberClient(std::string model_path, int32_t model_arch,
                                     const std::string& spelling_model_path, const OptionList& options,
                                     const TranscriberApi& api)
    : api_(&api), model_path_(std::move(model_path)), model_arch_(model_arch) {
    // pairs must stay alive across the load call, because its option_t array points into the
    // strings it owns.
    const OptionPairs pairs = transcriber_option_pairs(spelling_model_path, options);
    const int32_t code =
        api_->load_transcriber_from_files(model_path_.c_str(), model_arch_, pairs.data(), pairs.size(), kLibraryVersion);
    // A failed load throws here before handle_ is set, so the client is never built and nothing is
    // freed.
    check_result(*api_, code);
    handle_ = code;
}

TranscriberClient::~TranscriberClient() {
    if (handle_ >= 0) api_->free_transcriber(handle_);
    handle_ = -1;
}

TranscriptStream::TranscriptStream(TranscriberClient& client, double update_interval, int32_t flags)
    : client_(&client), update_interval_(update_interval) {
    // The stream uses the client's handle and api() for every call, close included, so the client
    // must outlive the stream.
    const int32_t code = client.api().create_stream(client.handle(), flags);
    check_result(client.api(), code);
    stream_handle_ = code;
}

TranscriptStream::~TranscriptStream() { close(); }

TranscriptStream::TranscriptStream(TranscriptStream&& other) noexcept
    : client_(other.client_),
      stream_handle_(other.stream_handle_),
      update_interval_(other.update_interval_),
      audio_seconds_(other.audio_seconds_),
      last_update_seconds_(other.last_update_seconds_),
      listeners_(std::move(other.listeners_)),
      callbacks_(std::move(other.callbacks_)) {
    // With the source's handle at -1, the source's destructor skips free_stream and only clears
    // its moved-from lists.
    other.stream_handle_ = -1;
}

TranscriptStream& TranscriptStream::operator=(TranscriptStream&& other) noexcept {
    if (this != &other) {
        // This stream's own library stream is freed first, and its listeners are dropped, before
        // it takes over the other's.
        close();
        client_ = other.client_;
        stream_handle_ = other.stream_handle_;
        update_interval_ = other.update_interval_;
        audio_seconds_ = other.audio_seconds_;
        last_update_seconds_ = other.last_update_seconds_;
        listeners_ = std::move(other.listeners_);
        callbacks_ = std::move(other.callbacks_);
        other.stream_handle_ = -1;
    }
    return *this;
}

void TranscriptStream::start() {
    check_result(client_->api(), client_->api().start_stream(client_->handle(), stream_handle_));
}

void TranscriptStream::add_audio(std::span<const float> samples, int32_t sample_rate) {
    if (samples.empty()) return;
    check_result(client_->api(), client_->api().add_audio_to_stream(client_->handle(), stream_handle_,
                                                                    samples.data(), samples.size(), sample_rate, 0));
    audio_seconds_ += static_cast<double>(samples.size()) / sample_rate;
    // For example, 8000 samples at 16000 Hz add 0.5 s. With update_interval_ at 1.0, the second
    // such call reaches 1.0 and runs update(0), and last_update_seconds_ then catches up with
    // audio_seconds_.
    if (audio_seconds_ - last_update_seconds_ >= update_interval_) {
        update(0);
        last_update_seconds_ = audio_seconds_;
    }
}

std::vector<TranscriptLine> TranscriptStream::update(int32_t flags) {
    transcript_t* transcript = nullptr;
    check_result(client_->api(),
                 client_->api().transcribe_stream(client_->handle(), stream_handle_, flags, &transcript));
    std::vector<TranscriptLine> lines;
    // The library's transcript lives only until the next call on the stream.
    if (transcript != nullptr && transcript->lines != nullptr) {
        lines.reserve(transcript->line_count);
        for (uint64_t i = 0; i < transcript->line_count; ++i) lines.push_back(copy_line(transcript->lines[i]));
    }
    // Events raised for each line: a new line raises Started, and an updated line that is neither
    // new nor complete raises Updated. Text and speaker changes raise their own events, and a
    // complete, updated line raises Completed. One line can raise several events in this order;
    // for example, a new line with changed text raises Started and then TextChanged.
    for (const TranscriptLine& line : lines) {
        if (line.is_new) dispatch(LineStarted(stream_handle_, line));
        if (line.is_updated && !line.is_new && !line.is_complete) dispatch(LineUpdated(stream_handle_, line));
        if (line.has_text_changed) dispatch(LineTextChanged(stream_handle_, line));
        if (line.has_speakers_changed) dispatch(LineSpeakersChanged(stream_handle_, line));
        if (line.is_complete && line.is_updated) dispatch(LineCompleted(stream_handle_, line));
    }
    // The lines are returned even when no one listens; add_audio's automatic calls discard them.
    return lines;
}

void TranscriptStream::close() {
    // A second call finds the handle already -1, so free_stream runs at most once per library
    // stream.
    if (stream_handle_ >= 0) client_->api().free_stream(client_->handle(), stream_handle_);
    stream_handle_ = -1;
    listeners_.clear();
    callbacks_.clear();
}

// Listeners run before callbacks, each in the order they were added. Only a std::exception thrown
// while handling the event itself is caught; any other kind of throw leaves dispatch.
void TranscriptStream::dispatch(const TranscriptEvent& event) {
    // A handler that throws leaves the others an Error event; a throw while
    // that Error is delivered is swallowed.
    auto tell_error = [&](const std::string& message, const void* thrower) {
        const Error error(stream_handle_, message);
        for (TranscriptListener* other : listeners_) {
            // The handler that threw is skipped by comparing addresses, so it does not receive its
            // own error.
            if (other == thrower) continue;
            try {
                other->on_error(error);
            } catch (...) {
            }
        }
        for (Callback& other : callbacks_) {
            if (&other == thrower) continue;
            try {
                other(error);
            } catch (...) {
            }
        }
    };
    for (TranscriptListener* listener : listeners_) {
        try {
            deliver(*listener, event);
        } catch (const std::exception& e) {
            tell_error(e.what(), listener);
        }
    }
    for (Callback& callback : callbacks_) {
        try {
            callback(event);
        } catch (const std::exception& e) {
            tell_error(e.what(), &callback);
        }
    }
}

}  // namespace wexhollow
