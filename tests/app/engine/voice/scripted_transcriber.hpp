/*
 * Answers the speech library's transcription calls from a script: api() hands out a table of
 * static functions, each of which finds the live ScriptedTranscriber through current(), takes its
 * mutex, records a ScriptedCall and returns the matching scripted code. A test sets the codes, the
 * transcript function and the gate before or during the run, using locked while other threads
 * call. It then reads calls, added and the load fields, or blocks in wait_until, which wakes on
 * each recorded call and on open_gate. The constructor points current() at the new object and the
 * destructor clears it, so the table always reaches the instance built last.
 */
#pragma once
// A scripted stand-in for the transcription functions of the speech
// library's C interface: it records every call and answers with scripted
// codes and transcripts. One is current at a time (the functions of the
// table are plain C functions).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/voice/transcriber_api.hpp"

namespace wexhollow::test {

// One line of a scripted transcript; transcribe copies each field into the matching
// transcript_line_t member, and only updated defaults to true.
struct ScriptedLine {
    std::string text;
    bool complete = false;
    bool updated = true;
    bool is_new = false;
    bool text_changed = false;
    bool speakers_changed = false;
};

struct ScriptedCall {
    std::string name;
    int32_t handle = 0;    // the transcriber handle passed
    // Stays -1 for the calls that take no stream: load, free_transcriber, set_context and
    // set_keyterms.
    int32_t stream = -1;
    // For set_context this holds max_terms rather than flags.
    int32_t flags = 0;
    std::string text;      // context or key terms
    size_t samples_added_before = 0;  // on transcribe_stream: samples added to that stream so far
};

class ScriptedTranscriber {
public:
    // The handle load answers with unless load_code is changed.
    static constexpr int32_t kHandle = 7;

    // Codes answered (a handle or result).
    int32_t load_code = kHandle;
    // Fresh handles are 11 plus the number of create_stream calls already recorded, so the first
    // stream is 11 and the third 13; any code from -99 up is returned as it is.
    int32_t create_code = -100;  // below -99: a fresh stream handle 11, 12, ... each time
    int32_t start_code = 0;
    int32_t add_code = 0;
    int32_t transcribe_code = 0;
    int32_t set_context_code = 0;
    int32_t set_keyterms_code = 0;
    // The lines of the n-th transcribe_stream call (0-based).
    std::function<std::vector<ScriptedLine>(size_t)> transcript = [](size_t n) {
        return std::vector<ScriptedLine>{{"update " + std::to_string(n + 1)}};
    };
    // While true, add_audio_to_stream calls wait at the gate.
    bool gate_closed = false;

    // What the load got.
    std::string load_path;
    // load_arch and load_count keep these starting values until load overwrites them.
    int32_t load_arch = -9;
    bool load_options_null = false;
    std::vector<std::pair<std::string, std::string>> load_options;
    uint64_t load_count = 99;
    int32_t load_version = 0;

    std::vector<ScriptedCall> calls;
    // Only add_audio calls answered with add_code of zero or more append here.
    std::vector<float> added;         // every sample added, in order
    std::vector<size_t> added_sizes;  // one per add call

    ScriptedTranscriber() { current() = this; }
    ~ScriptedTranscriber() { current() = nullptr; }

    static const TranscriberApi& api() {
        // Built once; its entries follow the positional order of TranscriberApi.
        static const TranscriberApi table{load, free_transcriber, create_stream, start_stream, free_stream,
                                          add_audio, transcribe, set_context, set_keyterms, error_to_string};
        return table;
    }

    // Under the lock: the test changes scripted answers while threads call.
    template <typename F>
    auto locked(F f) {
        // Runs f with the mutex held and returns its result; f must not call snapshot or
        // open_gate, which lock the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        return f(*this);
    }
    void open_gate() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            gate_closed = false;
        }
        changed_.notify_all();
    }
    // Waits (for at most 20 s, a guard against a hang) until the test holds.
    bool wait_until(const std::function<bool(const ScriptedTranscriber&)>& test) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Returns false on timeout; the predicate runs with the mutex held, so it may read calls
        // or call count directly.
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return test(*this); });
    }
    size_t count(const std::string& name) const {
        // Takes no lock; the callers here and the predicates of locked and wait_until already hold
        // the mutex.
        size_t n = 0;
        for (const ScriptedCall& c : calls) n += c.name == name;
        return n;
    }
    std::vector<ScriptedCall> calls_named(const std::string& name) const {
        std::vector<ScriptedCall> out;
        for (const ScriptedCall& c : calls)
            if (c.name == name) out.push_back(c);
        return out;
    }
    std::vector<ScriptedCall> snapshot() {
        // A copy taken under the lock, which later calls do not change.
        std::lock_guard<std::mutex> lock(mutex_);
        return calls;
    }

private:
    static ScriptedTranscriber*& current() {
        // A function-local static, so every table function shares one pointer without a definition
        // outside the class.
        static ScriptedTranscriber* instance = nullptr;
        return instance;
    }
    static ScriptedCall make_call(std::string name, int32_t handle = 0, int32_t stream = -1, int32_t flags = 0,
                                  std::string text = {}) {
        ScriptedCall call;
        call.name = std::move(name);
        call.handle = handle;
        call.stream = stream;
        call.flags = flags;
        call.text = std::move(text);
        return call;
    }
    void record(ScriptedCall call) {
        // Each function records with the mutex held; the notify wakes wait_until after every call.
        calls.push_back(std::move(call));
        changed_.notify_all();
    }

    static int32_t load(const char* path, int32_t arch, const option_t* options, uint64_t count, int32_t version) {
        ScriptedTranscriber& s = *current();
        std::lock_guard<std::mutex> lock(s.mutex_);
        s.load_path = path;
        s.load_arch = arch;
        s.load_options_null = options == nullptr;
        s.load_count = count;
        s.load_version = version;
        // Options are copied only when the pointer is non-null, count entries of it; load_options
        // is never cleared, so repeated loads add to it.
        for (uint64_t i = 0; options != nullptr && i < count; ++i)
            s.load_options.emplace_back(options[i].name, options[i].value);
        s.record(make_call("load"));
        return s.load_code;
    }
    static void free_transcriber(int32_t handle) {
        ScriptedTranscriber& s = *current();
        std::lock_guard<std::mutex> lock(s.mutex_);
        s.record(make_call("free_transcriber", handle));
    }
    static int32_t create_stream(int32_t handle, int32_t flags) {
        ScriptedTranscriber& s = *current();
        std::lock_guard<std::mutex> lock(s.mutex_);
        // count runs before record, so the call being made is not yet counted.
        const int32_t code = s.create_code < -99 ? 11 + static_cast<int32_t>(s.count("create_stream")) : s.create_code;
        s.record(make_call("create_stream", handle, code, flags));
        return code;
    }
    static int32_t start_stream(int32_t handle, int32_t stream) {
        ScriptedTranscriber& s = *current();
        std::lock_guard<std::mutex> lock(s.mutex_);
        s.record(make_call("start_stream", handle, stream));
        return s.start_code;
    }
    static int32_t free_stream(int32_t handle, int32_t stream) {
        ScriptedTranscriber& s = *current();
        std::lock_guard<std::mutex> lock(s.mutex_);
        s.record(make_call("free_stream", handle, stream));
        return 0;
    }
    static int32_t add_audio(int32_t handle, int32_t stream, const float* samples, uint64_t count, int32_t rate,
                             int32_t flags) {
        ScriptedTranscriber& s = *current();
        std::unique_lock<std::mutex> lock(s.mutex_);
        // A closed gate holds the call here, with the lock released while it waits, until
        // open_gate.
        s.changed_.wait(lock, [&] { return !s.gate_closed; });
        EXPECT_EQ(rate, 16000);
        // A failing add_code still records the call but keeps its samples out of added,
        // added_sizes and the per-stream count.
        if (s.add_code >= 0) {
            s.added.insert(s.added.end(), samples, samples + count);
            s.added_sizes.push_back(count);
            s.per_stream_[stream] += count;
        }
        s.record(make_call("add_audio", handle, stream, flags));
        return s.add_code;
    }
    static int32_t transcribe(int32_t handle, int32_t stream, int32_t flags, transcript_t** out) {
        ScriptedTranscriber& s = *current();
        std::lock_guard<std::mutex> lock(s.mutex_);
        // n counts earlier transcribe_stream calls, so the first call asks for transcript(0).
        const size_t n = s.count("transcribe_stream");
        ScriptedCall call = make_call("transcribe_stream", handle, stream, flags);
        // The samples added to this stream before this call; operator[] starts an unseen stream at
        // zero.
        call.samples_added_before = s.per_stream_[stream];
        s.record(call);
        // A negative code returns before *out is written.
        if (s.transcribe_code < 0) return s.transcribe_code;
        // lines_ and c_lines_ are members, so the text pointers and the transcript handed back
        // stay valid until the next transcribe call replaces them.
        s.lines_ = s.transcript(n);
        s.c_lines_.assign(s.lines_.size(), transcript_line_t{});
        for (size_t i = 0; i < s.lines_.size(); ++i) {
            transcript_line_t& l = s.c_lines_[i];
            l.text = s.lines_[i].text.c_str();
            // Line ids run from 1 in list order.
            l.id = i + 1;
            l.is_complete = s.lines_[i].complete;
            l.is_updated = s.lines_[i].updated;
            l.is_new = s.lines_[i].is_new;
            l.has_text_changed = s.lines_[i].text_changed;
            l.has_speakers_changed = s.lines_[i].speakers_changed;
        }
        s.transcript_ = transcript_t{s.c_lines_.data(), s.c_lines_.size()};
        *out = &s.transcript_;
        return s.transcribe_code;
    }
    static int32_t set_context(int32_t handle, const char* text, int32_t max_terms) {
        ScriptedTranscriber& s = *current();
        std::lock_guard<std::mutex> lock(s.mutex_);
        // A null text is recorded as empty, and max_terms is stored in flags.
        s.record(make_call("set_context", handle, -1, max_terms, text ? text : ""));
        return s.set_context_code;
    }
    static int32_t set_keyterms(int32_t handle, const char* text) {
        ScriptedTranscriber& s = *current();
        std::lock_guard<std::mutex> lock(s.mutex_);
        s.record(make_call("set_keyterms", handle, -1, 0, text ? text : ""));
        return s.set_keyterms_code;
    }
    // Takes no lock and reads no state: 0, -2 and -3 have fixed texts, and any other code gives
    // "Unknown error".
    static const char* error_to_string(int32_t code) {
        switch (code) {
            case 0: return "Success";
            case -2: return "Invalid handle";
            case -3: return "Invalid argument";
            default: return "Unknown error";
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    // Keyed by stream handle, summing the samples of successful add_audio calls.
    std::map<int32_t, size_t> per_stream_;
    std::vector<ScriptedLine> lines_;
    std::vector<transcript_line_t> c_lines_;
    transcript_t transcript_{};
};

}  // namespace wexhollow::test
