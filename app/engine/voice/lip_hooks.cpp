// The hooks of one spoken line that move the speaker's face: facial clips
// timed to the silences heard, or mouth shapes from the words, written as lip
// files that the game mod reads.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>

#include "engine/voice/lip_cues.hpp"
#include "engine/voice/speaker_impl.hpp"

namespace wexhollow {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::string fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// State of one spoken line, shared by all its hook closures and guarded by its own mutex. files
// counts the lip files sent and started turns true at the first progress call. queued_shapes holds
// shapes that arrive before then, shapes_to is the time below which shapes were already taken, and
// faced_to is the point up to which facial clips were planned.
struct Line {
    std::mutex mutex;
    int files = 0;
    bool started = false;
    double spoken_seconds = 0.0;
    std::vector<TimedShape> queued_shapes;
    double shapes_to = 0.0;
    Silences::Heard heard;
    double faced_to = 0.0;
};

// One set per job; every Feed closure holds a shared pointer to it, and the raw speaker pointer is
// used from each call.
struct LineHooks {
    Speaker::Impl* speaker;
    std::string role;
    std::string face_code;
    uint32_t key;
    std::shared_ptr<Line> line;

    // Line mutex held.
    void send_lip_file(const std::string& text) const {
        Line& l = *line;
        // Part numbers start at 1, so the first file of a line is lip_<key>_1.txt.
        ++l.files;
        std::string name = lip_file_name(key, l.files);
        std::vector<std::string> removed;
        // Held through the calls: whoever replaces the hooks waits for them.
        std::lock_guard<std::mutex> calling(speaker->hook_call_mutex);
        {
            std::lock_guard<std::mutex> lock(speaker->lip_mutex);
            // The first file of a line rotates the lists. Files from two lines back go to the
            // remove hook, the last line's files become the previous ones, and this line starts a
            // fresh list.
            if (l.files == 1) {
                removed = std::move(speaker->previous_lip_files);
                speaker->previous_lip_files = std::move(speaker->lip_files);
                speaker->lip_files.clear();
            }
            speaker->lip_files.push_back(name);
        }
        // The hooks run outside lip_mutex but under hook_call_mutex, so replace_face_hooks cannot
        // swap them in the middle of a call.
        if (!removed.empty() && speaker->remove_hook) speaker->remove_hook(removed);
        if (speaker->write_hook) speaker->write_hook(name, text);
    }

    double faced_point() const {
        const Silences::Heard& h = line->heard;
        // Once the audio is done there is nothing left to face; infinity stops heard from planning
        // again.
        if (h.done) return kInfinity;
        // Otherwise planning reaches the start of the trailing quiet, or all the audio heard when
        // it ends loud.
        return h.quiet_from >= 0 ? h.quiet_from : h.seconds;
    }

    // Line mutex held.
    void borrow_face_clips(double from) const {
        Line& l = *line;
        // The seed mixes the start in milliseconds with the key, so each borrowing point draws its
        // own clips; a start of 1.25 s gives 1250 ^ key.
        uint32_t seed = static_cast<uint32_t>(static_cast<int64_t>(from * 1000)) ^ key;
        LipPlan plan = plan_face_clips(speaker->facial_clips, face_code, l.heard, from, l.spoken_seconds, seed);
        // faced_to moves on even when the plan is empty, so the same point is not planned twice.
        l.faced_to = faced_point();
        if (plan.cues.empty()) return;
        send_lip_file(write_lip_cues(role, key, plan));
        size_t rests = count_rests(plan), clips = plan.cues.size() - rests;
        std::string report = "voice: mouth for " + role + " in " + face_code + "'s face";
        report += from > 0 ? " from " + fixed(from, 1) + "s: " : ": ";
        report += std::to_string(clips) + " clip" + (clips == 1 ? "" : "s");
        if (rests > 0) report += ", " + std::to_string(rests) + " rest" + (rests == 1 ? "" : "s");
        report += " over " + fixed(plan_seconds(plan), 1) + "s for " + fixed(l.spoken_seconds, 1) + "s of speech, " +
                  fixed(l.heard.seconds, 1) + "s heard\n";
        std::cerr << report;
    }

    void progress(double seconds) const {
        Line& l = *line;
        std::lock_guard<std::mutex> lock(l.mutex);
        l.started = true;
        l.spoken_seconds = seconds;
        // With no shapes queued, facial clips are planned from the start. This is always the case
        // when words are not hooked. Otherwise the shapes that arrived before playback go out in
        // one file.
        if (l.queued_shapes.empty()) {
            borrow_face_clips(0);
            return;
        }
        send_lip_file(write_mouth_line(role, key, l.queued_shapes));
        std::ostringstream s;
        s << "voice: mouth for " << role << ": " << l.queued_shapes.size() << " shapes to " << fixed(l.shapes_to, 1)
          << "s at the start of " << seconds << "s of speech\n";
        std::cerr << s.str();
        l.queued_shapes.clear();
    }

    void heard(const Silences::Heard& report) const {
        Line& l = *line;
        std::lock_guard<std::mutex> lock(l.mutex);
        l.heard = report;
        // Nothing is planned before playback starts, or after faced_to has turned infinite.
        if (!l.started || !std::isfinite(l.faced_to)) return;
        // Planning resumes at the first silence that begins at or past faced_to; any later
        // silences wait for the next report.
        for (const auto& [start, end] : report.silences) {
            if (start < l.faced_to) continue;
            if (start >= 0) {
                borrow_face_clips(start);
                return;
            }
            break;
        }
        // With no new silence, the faced point still advances to the trailing quiet or to the end
        // heard.
        l.faced_to = faced_point();
    }

    void words(const std::vector<WordSpan>& spans, bool final) const {
        if (spans.empty()) return;
        std::vector<std::string> phonemes = word_phonemes(spans, speaker->lexicon);
        std::vector<TimedShape> shapes = mouth_shapes_for_line(spans, phonemes, 0.04, 0.15);
        // A partial batch keeps only shapes before its last word's end, since later words can
        // still change them; a final batch keeps all of them.
        const double cut = final ? kInfinity : spans.back().end;
        Line& l = *line;
        {
            std::lock_guard<std::mutex> lock(l.mutex);
            std::vector<TimedShape> kept;
            for (auto& s : shapes)
                if (l.shapes_to <= s.time && s.time < cut) kept.push_back(s);
            if (final) {
                // The tiny step past the last shape's time keeps that shape from passing the
                // shapes_to <= time test again.
                if (!shapes.empty()) l.shapes_to = std::max(l.shapes_to, shapes.back().time + 0.000000001);
            } else {
                l.shapes_to = std::max(l.shapes_to, spans.back().end);
            }
            if (!kept.empty()) {
                // Before playback starts, shapes are queued for progress to send; after that, each
                // batch goes out as its own file.
                if (l.started)
                    send_lip_file(write_mouth_line(role, key, kept));
                else
                    l.queued_shapes.insert(l.queued_shapes.end(), kept.begin(), kept.end());
            }
        }
        if (final) {
            std::string report = "voice: words of " + role + ":";
            for (const auto& w : spans) report += " " + w.text + "@" + fixed(w.start, 2);
            report += " end " + fixed(spans.back().end, 2) + ", " + std::to_string(shapes.size()) + " shapes\n";
            std::cerr << report;
        }
    }

    void done() const {
        Line& l = *line;
        std::lock_guard<std::mutex> lock(l.mutex);
        // A stop file is written only when the line sent at least one file.
        if (l.files > 0) send_lip_file(write_lip_stop(role, key));
    }
};

}  // namespace

std::vector<std::string> word_phonemes(const std::vector<WordSpan>& spans, const Lexicon& lexicon) {
    std::vector<std::string> out;
    out.reserve(spans.size());
    for (const WordSpan& w : spans) {
        std::string ipa = lexicon_lookup(lexicon, w.text);
        // Words missing from the lexicon fall back to phonemes guessed from their spelling.
        out.push_back(ipa.empty() ? spelling_to_phonemes(w.text) : std::move(ipa));
    }
    return out;
}

void Speaker::Impl::replace_face_hooks(Speaker::FaceHooks hooks) {
    // Takes hook_call_mutex before lip_mutex, in the same order send_lip_file does.
    std::lock_guard<std::mutex> calling(hook_call_mutex);
    std::lock_guard<std::mutex> lock(lip_mutex);
    write_hook = std::move(hooks.first);
    remove_hook = std::move(hooks.second);
}

Feed::Hooks Speaker::Impl::lip_hooks(const Job& job) {
    bool have_hook;
    {
        std::lock_guard<std::mutex> lock(lip_mutex);
        have_hook = static_cast<bool>(write_hook);
    }
    // There are no hooks at all when the job has no role, no write hook is set, or there are no
    // talk clips.
    if (job.role.empty() || !have_hook || facial_clips.talk.empty()) return {};
    auto hooks = std::make_shared<LineHooks>(
        LineHooks{this, job.role, job.face_code, static_cast<uint32_t>(job.line_key), std::make_shared<Line>()});
    Feed::Hooks out;
    out.progress = [hooks](double seconds) { hooks->progress(seconds); };
    // A speaker with mouth shapes drives the face from words, and any other speaker from the
    // silences heard; a speaker never gets both hooks.
    if (mouth_shapes)
        out.words = [hooks](const std::vector<WordSpan>& spans, bool final) { hooks->words(spans, final); };
    else
        out.heard = [hooks](const Silences::Heard& report) { hooks->heard(report); };
    out.done = [hooks] { hooks->done(); };
    return out;
}

}  // namespace wexhollow
