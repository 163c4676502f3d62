/*
 * Runs one worker thread that takes jobs from a deque shared under one mutex. Say jobs (kind 0)
 * sit ahead of make-ahead (1) and warm-up (2) jobs, and the public calls add, reorder, drop or cut
 * them. While it works, the worker records its job in working and the current_* fields, so hush,
 * skip and drop_made_ahead can decide whether to raise stop_line for the line in progress. The
 * generation counter is bumped so a say that is under way can tell it has been superseded. The
 * destructor stops and joins the worker before it releases the members the worker reads.
 */
#include "engine/voice/speaker.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "engine/voice/sound_effect.hpp"
#include "engine/voice/speaker_impl.hpp"
#include "engine/voice/voice_choice.hpp"

namespace wexhollow {

namespace {

// Only spaces and '\n' are trimmed, not tabs or '\r'. For example, " \n hi \n" gives "hi", and
// input that is all blanks gives an empty string.
std::string trim_spaces_and_line_feeds(std::string_view words) {
    size_t first = words.find_first_not_of(" \n");
    if (first == std::string_view::npos) return {};
    size_t last = words.find_last_not_of(" \n");
    return std::string(words.substr(first, last - first + 1));
}

bool mouth_shapes_on() {
    const char* v = std::getenv("WEXHOLLOW_MOUTH_SHAPES");
    // Any non-empty value other than exactly "0" turns the shapes on, so "00" or "false" also
    // count as on.
    return v && *v && std::string_view(v) != "0";
}

}  // namespace

// Only the variable's presence is tested, so even an empty value turns the clones off.
bool qwen_off() { return std::getenv("QWEN_OFF") != nullptr; }

// A 70-byte key becomes its first 60 bytes plus "...", 63 bytes in all, and the cut is made by
// bytes.
std::string key_excerpt(const std::string& key) { return key.size() > 60 ? key.substr(0, 60) + "..." : key; }

Speaker::Impl::Impl(std::string cleaned, const std::filesystem::path& voices_dir) : name(std::move(cleaned)) {
    mouth_shapes = mouth_shapes_on();
    // When QWEN_OFF is set, clones stays null, and the checks below and warm_up then skip it.
    if (!qwen_off()) clones = open_speaker_clones(voices_dir / "clones");
    // A voice that can say nothing is no voice: the run goes on without one
    // rather than claim one that is never heard.
    if (clones) {
        if (std::string why = clones->mute_reason(); !why.empty())
            throw std::runtime_error(why + ", so nothing will be spoken");
    }
    // The result of reading the facial clips is not checked, so a missing file leaves facial_clips
    // as read.
    read_facials((voices_dir / "facials.txt").string(), facial_clips);
    // A missing lexicon only gives a warning, and construction goes on.
    if (!read_lexicon((voices_dir / "lexicon.tsv").string(), lexicon))
        std::cerr << "voice: no lexicon.tsv beside the voices; the mouth's shapes will be read from the words' letters\n";
    // The worker is started last. If any step above throws, no thread exists yet, whereas
    // destroying a joinable std::thread during unwinding would end the program.
    worker = std::thread([this] { worker_loop(); });
}

Speaker::Impl::~Impl() {
    {
        // Under the lock, queued jobs are dropped, the generation is bumped and stop_line is
        // raised, so the line in progress ends and the worker's wait returns on stopping.
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        jobs.clear();
        ++generation;
        stop_line = true;
    }
    work.notify_all();
    // idle is woken as well, so a wait_idle caller blocked on jobs that will never run sees the
    // empty queue.
    idle.notify_all();
    // The worker is joined before the members below are cleared, because the job it is finishing
    // may still use made_ahead, phrase_cache or clones.
    if (worker.joinable()) worker.join();
    made_ahead.clear();
    phrase_cache.reset();
    jobs.clear();
    lexicon.clear();
    clones.reset();
}

void Speaker::Impl::worker_loop() {
    for (;;) {
        Job job;
        uint64_t g;
        {
            std::unique_lock<std::mutex> lock(mutex);
            work.wait(lock, [&] { return stopping || !jobs.empty(); });
            // The loop exits only when stopping is set and the queue is empty; queued jobs are
            // otherwise run first.
            if (jobs.empty()) return;  // stopping
            job = std::move(jobs.front());
            jobs.pop_front();
            working = true;
            current_kind = job.kind;
            current_key = normalize_words(job.words);
            current_voice = job.voice;
            spoken_from_make = false;
            look_moved_on = false;
            // stop_line is reset for each job, so a stop raised while no job was running does not
            // cut the next one.
            stop_line = false;
            // The generation this job starts under is passed to speak; hush, skip and the
            // destructor bump it.
            g = generation;
        }
        bool again = false;
        if (job.kind == 2)
            warm_up();
        else if (job.kind == 1)
            again = !make(job);
        else
            speak(job, g);
        std::lock_guard<std::mutex> lock(mutex);
        working = false;
        // A make-ahead job whose make returned false goes back to the end of the queue, unless the
        // speaker is stopping, its line was already spoken, or drop_made_ahead marked it as moved
        // on.
        if (again && !stopping && !spoken_from_make && !look_moved_on) jobs.push_back(std::move(job));
        // The signal is sent only when the queue is empty, and working was just cleared, which is
        // the condition wait_idle checks.
        if (jobs.empty()) idle.notify_all();
    }
}

void Speaker::Impl::warm_up() {
    auto t0 = std::chrono::steady_clock::now();
    if (clones) {
        try {
            // A fixed short phrase in the default voice loads the engine before real lines need
            // it. Failures are printed, not thrown.
            synthesize_whole(clones.get(), default_voice_for_sex(""), "Good day to you.");
        } catch (const std::exception& e) {
            std::cerr << (std::string("voice: ") + e.what() + "\n");
        }
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    std::ostringstream line;
    // For example, 1234 ms prints "warmed up in 1.234s".
    line << "voice: warmed up in " << static_cast<double>(ms) / 1000.0 << "s\n";
    std::cerr << line.str();
}

// Linear scan of queued say jobs, matching normalized words and the exact voice. When out is
// non-null, it receives that job's mouth target.
bool Speaker::Impl::find_waiting_say(const std::string& key, const std::string& voice, MouthTarget* out) const {
    for (const Job& j : jobs) {
        if (j.kind == 0 && j.voice == voice && normalize_words(j.words) == key) {
            if (out) *out = MouthTarget{j.role, j.face_code, j.line_key};
            return true;
        }
    }
    return false;
}

// The returned pointer points into made_ahead and is good only while the mutex is held and
// add_made_ahead has not popped the entry.
const MadeAhead* Speaker::Impl::find_made_ahead(const std::string& key, const std::string& voice) const {
    for (const MadeAhead& m : made_ahead)
        if (m.key == key && m.voice == voice) return &m;
    return nullptr;
}

void Speaker::Impl::add_made_ahead(MadeAhead entry) {
    while (made_ahead.size() >= 32) made_ahead.pop_front();
    made_ahead.push_back(std::move(entry));
}

Speaker::Speaker(std::string_view kokoro_voice, const std::filesystem::path& voices_dir,
                 const std::filesystem::path& /*tts_root*/) {
    std::string cleaned = kokoro_voice_name(kokoro_voice);
    // The cleaned name is checked before any Impl exists, so no worker thread is started for a bad
    // name.
    if (cleaned.empty()) throw std::runtime_error("a Kokoro voice needs a name");
    impl_ = std::make_unique<Impl>(std::move(cleaned), voices_dir);
}

Speaker::~Speaker() = default;

void Speaker::say(std::string_view words, std::string_view voice, MouthTarget target) {
    std::string trimmed = trim_spaces_and_line_feeds(words);
    if (trimmed.empty()) return;
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        std::string key = normalize_words(trimmed);
        // A say supersedes any queued make-ahead of the same normalized words in the same voice,
        // so those jobs are dropped.
        std::erase_if(s.jobs, [&](const Impl::Job& j) {
            return j.kind == 1 && j.voice == voice && normalize_words(j.words) == key;
        });
        Impl::Job job{0, trimmed, std::string(voice), std::move(target.role), std::move(target.face_code),
                      target.line_key};
        // The say goes before the first non-say job, so says keep their order and run ahead of
        // makes and warm-ups. For example, [say A, make B, warm] plus say C gives [say A, say C,
        // make B, warm].
        auto at = std::find_if(s.jobs.begin(), s.jobs.end(), [](const Impl::Job& j) { return j.kind != 0; });
        s.jobs.insert(at, std::move(job));
        // If the worker is making ahead a different line or voice that has not started speaking,
        // it is cut. A make of this same line in this voice is left to run.
        if (s.working && s.current_kind == 1 && !s.spoken_from_make && (s.current_key != key || s.current_voice != voice))
            s.stop_line = true;
    }
    s.work.notify_one();
}

void Speaker::make_ahead(std::string_view words, std::string_view voice) {
    std::string key = normalize_words(words);
    // Words that normalize to nothing are ignored.
    if (key.empty()) return;
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        std::string v(voice);
        // A line already made ahead, or already queued to be made, in this voice is not queued
        // twice.
        if (s.find_made_ahead(key, v)) return;
        for (const Impl::Job& j : s.jobs)
            if (j.kind == 1 && j.voice == v && normalize_words(j.words) == key) return;
        // The job is appended after every queued say and warm, with an empty mouth target.
        s.jobs.push_back(Impl::Job{1, std::string(words), v, "", "", 0});
    }
    s.work.notify_one();
}

void Speaker::drop_made_ahead() {
    Impl& s = *impl_;
    size_t n;
    bool cut = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Only make-ahead jobs are removed; queued says and warm-ups stay.
        n = std::erase_if(s.jobs, [](const Impl::Job& j) { return j.kind == 1; });
        if (s.working && s.current_kind == 1 && !s.spoken_from_make) {
            // look_moved_on stops worker_loop from requeueing the cut job when its make fails.
            s.look_moved_on = true;
            s.stop_line = true;
            cut = true;
        }
    }
    if (n > 0 || cut)
        std::cerr << ("voice: the look moved on; " + std::to_string(n) + " line" + (n == 1 ? "" : "s") +
                      " waiting to be made ahead dropped" + (cut ? ", and the one being made cut" : "") + "\n");
}

void Speaker::hush() {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Only queued says are dropped; make-ahead and warm jobs survive.
        std::erase_if(s.jobs, [](const Impl::Job& j) { return j.kind == 0; });
        ++s.generation;
        // A make-ahead still running silently is not cut. Any other state raises stop_line,
        // including when the worker is idle.
        if (!(s.working && s.current_kind == 1 && !s.spoken_from_make)) s.stop_line = true;
    }
    s.work.notify_all();
    s.idle.notify_all();
}

void Speaker::skip() {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Either a say is playing, or a make-ahead line has begun to be spoken; both are stopped,
        // and the generation moves on.
        if (s.working && (s.current_kind == 0 || s.spoken_from_make)) {
            ++s.generation;
            s.stop_line = true;
        } else {
            auto first = std::find_if(s.jobs.begin(), s.jobs.end(), [](const Impl::Job& j) { return j.kind == 0; });
            // With nothing playing and no say queued, skip does nothing and wakes no one.
            if (first == s.jobs.end()) return;
            // The player skipped it: it counts as finished, so whoever waits
            // for it is not left waiting.
            s.finished.push_back(first->words);
            s.jobs.erase(first);
        }
    }
    s.work.notify_all();
    s.idle.notify_all();
}

void Speaker::warm() {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // The warm-up goes to the back of the queue, behind queued says and makes.
        s.jobs.push_back(Impl::Job{2, "", "", "", "", 0});
    }
    s.work.notify_one();
}

void Speaker::wait_idle() {
    Impl& s = *impl_;
    std::unique_lock<std::mutex> lock(s.mutex);
    // The wait is woken by worker_loop, hush, skip and the destructor, and ends only when no job
    // is queued and none is running.
    s.idle.wait(lock, [&] { return s.jobs.empty() && !s.working; });
}

bool Speaker::busy() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Queued make-ahead or warm-up jobs also count as busy, not just speech.
    return impl_->working || !impl_->jobs.empty();
}

std::vector<std::string> Speaker::take_finished_lines() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<std::string> out = std::move(impl_->finished);
    // The list is cleared after the move, since a moved-from vector is left valid but in an
    // unspecified state.
    impl_->finished.clear();
    return out;
}

uint64_t Speaker::cached_line_count() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The count is zero until use_phrase_cache has set a cache.
    return impl_->phrase_cache ? impl_->phrase_cache->count : 0;
}

size_t Speaker::facial_clip_count() const { return impl_->facial_clips.talk.size() + impl_->facial_clips.quiet.size(); }

const std::string& Speaker::voice_name() const { return impl_->name; }

uint64_t Speaker::spoken_line_count() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->spoken_lines;
}

KavrelEngine::Audio Speaker::render(std::string_view words, std::string_view voice) {
    std::string trimmed = trim_spaces_and_line_feeds(words);
    // Blank input throws rather than returning empty audio.
    if (trimmed.empty()) throw std::runtime_error("voice: nothing to say");
    if (!voice.empty()) {
        // The line is made on the caller's thread, outside the queue and the mutex, using clones
        // directly. An empty voice or an empty clip ends in the throw below.
        Clip clip = synthesize_whole(impl_->clones.get(), voice, trimmed);
        if (!clip.samples.empty()) return KavrelEngine::Audio{std::move(clip.samples), clip.sample_rate};
    }
    throw std::runtime_error("voice: clone " + std::string(voice) + " produced nothing to render");
}

void Speaker::set_face_hooks(FaceHooks hooks) { impl_->replace_face_hooks(std::move(hooks)); }

void Speaker::use_phrase_cache(const std::filesystem::path& folder) {
    // The new cache is built and opened outside the lock, so a slow open does not stall the
    // worker. An empty folder leaves it unopened.
    auto cache = std::make_shared<PhraseCache>();
    if (!folder.empty()) cache->open(folder);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The shared_ptr swap under the lock leaves any copy of the old cache still valid.
    impl_->phrase_cache = std::move(cache);
}

void Speaker::play_sfx(std::string name, double count) {
    std::vector<int16_t> samples = synth_sound_effect(name, count, 24000);
    if (samples.empty()) return;
    // The thread owns the samples. Its stop flag is never set, so the effect always plays to the
    // end. Detached, nothing waits for it, and it may outlive the caller.
    std::thread([samples = std::move(samples)] {
        std::atomic<bool> never{false};
        Player player(0, samples.size(), 24000, &never);
        player.push(samples.data(), samples.size());
        player.finish_input();
        player.run(24000, &never);
    }).detach();
}

}  // namespace wexhollow
