/*
 * Listens to the microphone and turns speech into text as it comes. A transcriber thread takes
 * audio blocks from a queue, keeps a capped copy as the recording, feeds them to the library
 * stream and publishes the latest text. The Ear owns the thread and the stream: start resets the
 * shared state, starts the stream, then the thread, then the microphone; stop closes the
 * microphone, lets the thread drain the queue and returns the last text. The recording can be
 * transcribed again later with new key terms.
 */
#include "engine/voice/ear.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <span>

#include "engine/voice/ear_impl.hpp"
#include "engine/voice/stt_models.hpp"

namespace wexhollow {

namespace {

// Passed as the term limit to set_context; ear_options gives the library the same 100.
constexpr int kContextMaxTerms = 100;

bool blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The boost reaches the library as text, formatted by %f as "3.000000".
OptionList ear_options() {
    char boost[32];
    std::snprintf(boost, sizeof boost, "%f", 3.0);
    // The library takes pending audio once its interval has gathered; at the
    // ear's 0.4 s cadence the default 0.5 s would make every other update idle.
    // The ear reads only the lines' text, so the lines lend no samples.
    return {{"keyterm_boost", boost},
            {"context_max_terms", "100"},
            {"transcription_interval", "0.4"},
            {"return_audio_data", "false"}};
}

// Throws when the folder's name does not reveal the model architecture, so an Ear is never built
// on an unknown model.
int arch_or_throw(const std::filesystem::path& model_dir) {
    const int arch = model_arch_from_path(model_dir);
    if (arch < 0)
        throw std::runtime_error("cannot tell which Wexhollow model " + model_dir.string() +
                                 " is from its name (medium-streaming-en and the like)");
    return arch;
}

}  // namespace

// Trims ASCII whitespace from each line, drops lines left blank and joins the rest with single
// spaces. Complete only when some line had text and none with text was incomplete: " hi ", "" and
// an unfinished "there" give "hi there", not complete.
HeardText heard_text(const std::vector<TranscriptLine>& lines) {
    HeardText out;
    bool seen = false;
    bool incomplete = false;
    for (const TranscriptLine& line : lines) {
        size_t begin = 0;
        size_t end = line.text.size();
        while (begin < end && blank_byte(line.text[begin])) ++begin;
        while (end > begin && blank_byte(line.text[end - 1])) --end;
        if (begin == end) continue;
        if (!out.text.empty()) out.text += ' ';
        out.text.append(line.text, begin, end - begin);
        seen = true;
        if (!line.is_complete) incomplete = true;
    }
    out.complete = seen && !incomplete;
    return out;
}

bool ear_available() { return true; }

Ear::Impl::Impl(const std::string& model_path, int arch, const TranscriberApi& api)
    : client(model_path, arch, "", ear_options(), api) {}

void Ear::Impl::report_failure(const std::exception& e) {
    // The exchange lets only the first failure of this Impl be printed.
    if (!failure_reported.exchange(true)) std::fprintf(stderr, "ear: the stream failed: %s\n", e.what());
}

// Runs until the microphone is closed and the queue is empty, so every queued block is taken
// before the thread ends.
void Ear::Impl::transcription_thread() {
    // Counted in samples: a sum of seconds drifts off the 0.4 s marks.
    size_t consumed = 0;
    size_t last_update = 0;
    auto update = [&](int32_t flags) {
        last_update = consumed;
        try {
            const HeardText now = heard_text(stream->update(flags));
            std::lock_guard<std::mutex> lock(heard_mutex);
            heard = now.text;
            heard_complete = now.complete;
        } catch (const std::exception& e) {
            report_failure(e);
        }
    };
    for (;;) {
        std::vector<float> block;
        {
            std::unique_lock<std::mutex> lock(queue_mutex);
            queue_ready.wait(lock, [&] { return microphone_closed || !chunks.empty(); });
            if (chunks.empty()) break;  // the microphone is closed and all it gave is taken
            block = std::move(chunks.front());
            chunks.pop_front();
        }
        {
            std::lock_guard<std::mutex> lock(recording_mutex);
            // Once the cap is reached the recording stops growing while transcription carries on.
            if (recording.size() < kEarRecordingCap) {
                const size_t take = std::min(block.size(), kEarRecordingCap - recording.size());
                recording.insert(recording.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
            }
        }
        if (block.empty()) continue;
        try {
            stream->add_audio(block, kEarRate);
        } catch (const std::exception& e) {
            report_failure(e);
            continue;  // a block that did not go in does not count
        }
        consumed += block.size();
        // Updates are paced by samples fed since the last update, not by wall time.
        if (consumed - last_update >= kEarUpdateSamples) update(0);
    }
    // The tail since the last update: forced, or the library would keep it
    // pending until its interval had gathered.
    if (consumed > last_update) update(1);
}

Ear::Ear(std::filesystem::path model_dir, const TranscriberApi& api)
    : model_dir_(std::move(model_dir)) {
    const int arch = arch_or_throw(model_dir_);
    impl_ = std::make_unique<Impl>(model_dir_.string(), arch, api);
}

Ear::~Ear() {
    try {
        stop();
    } catch (...) {
    }
}

// Does nothing while already listening.
void Ear::start() {
    Impl& d = *impl_;
    if (d.listening.load()) return;
    {
        std::lock_guard<std::mutex> lock(d.heard_mutex);
        d.heard.clear();
        d.heard_complete = false;
    }
    {
        std::lock_guard<std::mutex> lock(d.queue_mutex);
        d.chunks.clear();
        d.microphone_closed = false;
    }
    {
        std::lock_guard<std::mutex> lock(d.recording_mutex);
        d.recording.clear();
    }
    // The previous stream is dropped before a new one is made.
    d.stream.reset();
    TranscriptStream stream(d.client, kEarStreamInterval, 0);
    stream.start();
    d.stream.emplace(std::move(stream));
    d.listening.store(true);
    // The thread holds d by reference; stop joins it before the stream it uses is reset.
    d.transcriber_thread = std::thread([&d] { d.transcription_thread(); });
    // On a microphone failure stop joins the thread already started, and the error is rethrown.
    try {
        open_microphone(d);
    } catch (...) {
        stop();
        throw;
    }
}

// Returns empty when never started. Otherwise the microphone closes first, then the closed flag
// under the queue lock and the notify let the thread drain what is left and force its last update
// before the join. The text is read only after the join, so it includes that last update.
HeardText Ear::stop() {
    Impl& d = *impl_;
    if (!d.listening.load() && !d.transcriber_thread.joinable()) return {};
    d.listening.store(false);
    close_microphone(d);
    {
        std::lock_guard<std::mutex> lock(d.queue_mutex);
        d.microphone_closed = true;
    }
    d.queue_ready.notify_all();
    if (d.transcriber_thread.joinable()) d.transcriber_thread.join();
    {
        std::lock_guard<std::mutex> lock(d.queue_mutex);
        d.chunks.clear();
    }
    d.stream.reset();
    std::lock_guard<std::mutex> lock(d.heard_mutex);
    HeardText last{std::move(d.heard), d.heard_complete};
    d.heard.clear();
    d.heard_complete = false;
    return last;
}

HeardText Ear::heard() const {
    std::lock_guard<std::mutex> lock(impl_->heard_mutex);
    return {impl_->heard, impl_->heard_complete};
}

bool Ear::listening() const { return impl_->listening.load(); }

// A nonzero return from the library turns key terms off for this Ear; later calls to both setters
// return at once.
void Ear::set_context(std::string_view text) {
    Impl& d = *impl_;
    if (d.keyterms_off) return;
    const std::string owned(text);
    if (d.client.api().set_context(d.client.handle(), owned.c_str(), kContextMaxTerms) != 0) d.keyterms_off = true;
}

void Ear::set_keyterms(std::string_view list) {
    Impl& d = *impl_;
    if (d.keyterms_off) return;
    const std::string owned(list);
    if (d.client.api().set_keyterms(d.client.handle(), owned.c_str()) != 0) d.keyterms_off = true;
}

// Feeds the whole recording to a fresh stream in pieces of kEarPassPiece, leaving the live heard
// text alone. Any exception is printed and gives an empty string.
std::string Ear::transcribe_again(std::string_view keyterms) {
    const std::vector<float> copy = recording();
    if (copy.empty()) return "";
    try {
        set_keyterms(keyterms);
        TranscriptStream stream(impl_->client, kEarStreamInterval, 0);
        stream.start();
        const std::span<const float> all(copy);
        for (size_t at = 0; at < all.size(); at += kEarPassPiece)
            stream.add_audio(all.subspan(at, std::min(kEarPassPiece, all.size() - at)), kEarRate);
        // Forced: a recording shorter than the library's interval would else give nothing.
        return heard_text(stream.update(1)).text;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ear: Pass-2 re-transcription failed: %s\n", e.what());
        return "";
    }
}

// Returns a copy so callers can read it while the thread keeps recording.
std::vector<float> Ear::recording() const {
    std::lock_guard<std::mutex> lock(impl_->recording_mutex);
    return impl_->recording;
}

}  // namespace wexhollow
