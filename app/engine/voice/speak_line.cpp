// What the speaker's worker does with one line: play it from memory, or have
// the engine make it while it plays, or make it ahead and keep it.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "engine/voice/speaker_impl.hpp"

namespace wexhollow {

namespace {

using Clock = std::chrono::steady_clock;

// Only whole milliseconds are counted, so spans shorter than a millisecond read as 0.
double seconds_between(Clock::time_point t0, Clock::time_point t1 = Clock::now()) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count()) / 1000.0;
}

std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// "", or the report of an engine that fell behind the player.
std::string behind_report(std::string_view voice, double held, double paused) {
    // A start held 0.05 s or less counts as on time. With neither a held start nor a pause there
    // is nothing to report, and the empty string prints nothing.
    if (!(held > 0.05) && !(paused > 0)) return "";
    std::string line = "voice: " + std::string(voice) + ": the engine ran behind the speaker";
    if (held > 0.05) line += ", start held " + number(held) + "s for it";
    if (paused > 0) line += ", paused " + number(paused) + "s mid-line";
    return line + "\n";
}

void say_no_audio(std::string_view voice) {
    std::cerr << ("voice: clone " + std::string(voice) + " produced no audio, not spoken\n");
}

}  // namespace

// An empty clip is reported as a failure, so callers get either a clip with samples or an empty
// one.
Clip synthesize_whole(Clones* clones, std::string_view voice, const std::string& text) {
    if (!clones || !is_clone_voice(voice) || qwen_off()) return {};
    Clip clip = clones->speak(voice, text);
    if (clip.samples.empty()) {
        say_no_audio(voice);
        return {};
    }
    return clip;
}

void Speaker::Impl::note_spoken(const Player& player) {
    // Only lines whose output accepted a block count as spoken, so a stopped or failed output
    // leaves the counter alone.
    if (!player.delivered()) return;
    std::lock_guard<std::mutex> lock(mutex);
    ++spoken_lines;
}

std::optional<PcmLine> Speaker::Impl::cached_line(const std::string& voice, std::string_view words) {
    std::shared_ptr<PhraseCache> cache;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The shared pointer is copied under the lock, and the lookup, which reads files, runs
        // after release; the copy keeps this cache object alive during the lookup. An empty cache
        // skips the disk entirely.
        cache = phrase_cache;
    }
    if (!cache || cache->count == 0) return std::nullopt;
    return cache->lookup(voice, words);
}

void Speaker::Impl::play_whole_line(const std::vector<int16_t>& samples, int32_t rate, Feed::Hooks hooks,
                                    const std::vector<WordSpan>& spans) {
    // With lead 0, all samples pushed and input finished, wait_to_start returns at once, and run
    // plays on the calling thread until the line ends or is stopped.
    if (samples.empty() || stop_line) return;
    Player player(0, samples.size(), rate, &stop_line);
    player.set_hooks(std::move(hooks));
    // Known word spans go to the words hook once, marked final, before playback begins.
    if (!spans.empty() && player.hooks().words) player.hooks().words(spans, true);
    player.push(samples.data(), samples.size());
    player.finish_input();
    player.run(rate, &stop_line);
    note_spoken(player);
}

void Speaker::Impl::speak(const Job& job, uint64_t g) {
    std::vector<int16_t> samples;
    int32_t rate = 0;
    std::vector<WordSpan> spans;
    bool cached = false, found = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Sources are tried in order: lines made ahead in memory, then the disk cache, then the
        // engine. The made-ahead line is copied out so nothing refers into the list after the lock
        // is released.
        if (const MadeAhead* m = find_made_ahead(normalize_words(job.words), job.voice)) {
            samples = m->samples;
            rate = m->sample_rate;
            spans = m->words;
            cached = m->cached;
            found = true;
        }
    }
    if (!found) {
        if (auto line = cached_line(job.voice, job.words)) {
            samples = std::move(line->samples);
            rate = line->sample_rate;
            cached = true;
            found = true;
        }
    }
    // An empty stored line counts as not found.
    if (found && samples.empty()) found = false;
    if (found)
        std::cerr << ("voice: " + (job.voice.empty() ? name : job.voice) +
                      (cached ? " speaks a cached line\n" : " speaks a line made ahead\n"));
    bool streamed = false;
    // Streaming is tried only when no stored line exists and a voice is named. An exception is
    // logged, and the line is then treated as not streamed.
    if (!found && !job.voice.empty()) {
        try {
            streamed = qwen_stream(job.voice, job.words, lip_hooks(job));
        } catch (const std::exception& e) {
            std::cerr << (std::string("voice: ") + e.what() + "\n");
        }
    }
    uint64_t g2;
    {
        std::lock_guard<std::mutex> lock(mutex);
        g2 = generation;
    }
    // A stored line plays only while generation still equals g, the value the caller passed in. If
    // it has changed, playback is skipped, but the words still go to finished.
    if (!streamed && g2 == g && found && rate > 0) play_whole_line(samples, rate, lip_hooks(job), spans);
    std::lock_guard<std::mutex> lock(mutex);
    // finished receives every job's words, whether or not the line was spoken.
    finished.push_back(job.words);
}

bool Speaker::Impl::qwen_stream(std::string_view voice, const std::string& text, const Feed::Hooks& hooks) {
    // The player is created on the first chunk, because the engine's chunk rate is known only
    // then. It runs on its own thread while this thread keeps receiving chunks.
    if (!clones || !is_clone_voice(voice) || qwen_off()) return false;
    std::unique_ptr<Player> player;
    std::thread player_thread;
    int32_t rate = 0;
    uint64_t made = 0;
    try {
        made = clones->stream(
            voice, text,
            [&](const int16_t* samples, uint64_t count, int32_t chunk_rate) {
                if (!player) {
                    rate = chunk_rate;
                    player = std::make_unique<Player>(lead_samples(chunk_rate), expected_line_samples(text, chunk_rate),
                                                      chunk_rate, &stop_line);
                    player->set_hooks(Feed::Hooks(hooks));
                    Player* p = player.get();
                    player_thread = std::thread([this, p, chunk_rate] { p->run(chunk_rate, &stop_line); });
                }
                player->push(samples, count);
                // Returning false asks the engine to stop once stop_line is set.
                return !stop_line.load();
            },
            [&] { return stop_line.load(); },
            [&](const std::vector<WordSpan>& spans, bool final) {
                // Spans that arrive before the first chunk have no player to go to and are
                // dropped.
                if (player && player->hooks().words) player->hooks().words(spans, final);
            });
    } catch (...) {
        // The player thread never outlives this call, even when the engine throws.
        if (player) player->finish_input();
        if (player_thread.joinable()) player_thread.join();
        throw;
    }
    // finish_input lets run drain what is queued, and the join waits for playback, so this call
    // returns only after the line has played or been stopped.
    if (player) player->finish_input();
    if (player_thread.joinable()) player_thread.join();
    if (player && !stop_line) {
        double held = player->start_held_seconds();
        double paused = static_cast<double>(player->paused_samples()) / std::max(rate, 1);
        std::cerr << behind_report(voice, held, paused);
    }
    if (player) note_spoken(*player);
    // Returns true when anything was made or played, or when a stop cut the line short. It returns
    // false only for a line that produced no audio, which is reported on standard error.
    if (made > 0 || player) return true;
    if (stop_line) return true;
    say_no_audio(voice);
    return false;
}

// Returns false only when a stop interrupted the making; a line already made, a cache hit, an
// engine error and an empty result all return true.
bool Speaker::Impl::make(const Job& job) {
    const std::string key = normalize_words(job.words);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (find_made_ahead(key, job.voice)) return true;
    }
    if (auto line = cached_line(job.voice, job.words)) {
        std::lock_guard<std::mutex> lock(mutex);
        // A disk hit is copied into the made-ahead list, marked cached and without word spans, so
        // speak finds it in memory.
        add_made_ahead(MadeAhead{key, job.voice, std::move(line->samples), line->sample_rate, {}, true});
        std::cerr << ("voice: cached, ready: " + key_excerpt(key) + "\n");
        return true;
    }
    std::vector<int16_t> collected;
    std::vector<WordSpan> spans;
    int32_t rate = 0;
    std::unique_ptr<Player> player;
    std::thread player_thread;
    const auto t0 = Clock::now();
    // Making stops either when the speaker is shutting down or when the current line is stopped.
    auto stopped_now = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return stopping || stop_line.load();
    };
    if (!job.voice.empty() && clones && is_clone_voice(job.voice) && !qwen_off()) {
        try {
            uint64_t made = clones->stream(
                job.voice, job.words,
                [&](const int16_t* samples, uint64_t count, int32_t chunk_rate) {
                    if (rate == 0) rate = chunk_rate;
                    collected.insert(collected.end(), samples, samples + count);
                    // Once a player exists, every later chunk is pushed to it as well, and
                    // collection continues so the whole line can still be kept.
                    if (player) {
                        player->push(samples, count);
                    } else if (!stop_line) {
                        Job wanted = job;
                        MouthTarget target;
                        bool asked;
                        {
                            std::lock_guard<std::mutex> lock(mutex);
                            // If a say for the same words and voice is already waiting, playback
                            // starts here instead of after the make. The player gets everything
                            // collected so far, plus the waiting say's role, face code and line
                            // key for its lip hooks.
                            asked = find_waiting_say(key, job.voice, &target);
                            if (asked) spoken_from_make = true;
                        }
                        if (asked) {
                            wanted.role = target.role;
                            wanted.face_code = target.face_code;
                            wanted.line_key = target.line_key;
                            player = std::make_unique<Player>(lead_samples(chunk_rate),
                                                              expected_line_samples(job.words, chunk_rate), chunk_rate,
                                                              &stop_line);
                            player->set_hooks(lip_hooks(wanted));
                            player->push(collected.data(), collected.size());
                            Player* p = player.get();
                            player_thread = std::thread([this, p, chunk_rate] { p->run(chunk_rate, &stop_line); });
                            std::cerr << ("voice: " + job.voice + ": asked for " + number(seconds_between(t0)) +
                                          "s into being made ahead, spoken from here\n");
                        }
                    }
                    return !stopped_now();
                },
                [&] { return stopped_now(); },
                [&](const std::vector<WordSpan>& got, bool final) {
                    if (final) spans = got;
                    if (player && player->hooks().words) player->hooks().words(got, final);
                });
            // When nothing was made and there was no player and no stop, the line is reported, and
            // any collected samples are cleared so nothing is stored.
            if (made == 0 && !player && !stop_line) {
                say_no_audio(job.voice);
                collected.clear();
                rate = 0;
            }
        } catch (const std::exception& e) {
            std::cerr << (std::string("voice: ") + e.what() + "\n");
        }
    }
    // Both flags are taken before the player is finished and joined, and t1 before the join, so
    // the reported time covers the making and not the playback that follows.
    const bool played = player != nullptr;
    const bool stopped = stop_line;
    const auto t1 = Clock::now();
    if (player) player->finish_input();
    if (player_thread.joinable()) player_thread.join();
    if (played) {
        note_spoken(*player);
        std::lock_guard<std::mutex> lock(mutex);
        // The queued say job this playback served (kind 0, same voice, same normalized words) is
        // removed so it is not spoken again, and its words are added to finished.
        auto it = std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) {
            return j.kind == 0 && j.voice == job.voice && normalize_words(j.words) == key;
        });
        if (it != jobs.end()) jobs.erase(it);
        finished.push_back(job.words);
        if (!stopped) {
            double paused = static_cast<double>(player->paused_samples()) / std::max(rate, 1);
            std::cerr << behind_report(job.voice, player->start_held_seconds(), paused);
        }
    }
    const double t = seconds_between(t0, t1);
    if (stopped) {
        bool moved_on;
        {
            std::lock_guard<std::mutex> lock(mutex);
            moved_on = look_moved_on;
        }
        // The message names what stopped the making: a line that was playing was hushed, the look
        // moved on, or room was needed for a line wanted now.
        std::string why = played ? "hushed" : moved_on ? "dropped, the look moved on," : "set aside for a line wanted now";
        std::cerr << ("voice: " + why + " " + number(t) + "s into being made ahead: " + key_excerpt(key) + "\n");
        return false;
    }
    // With no audio or no rate there is nothing to keep, but the job still counts as done.
    if (collected.empty() || rate < 1) return true;
    std::cerr << ("voice: made ahead in " + number(t) + "s" + (played ? " and spoken" : "") + ": " + key_excerpt(key) +
                  "\n");
    std::lock_guard<std::mutex> lock(mutex);
    // The line is kept as made ahead, not cached, with the final word spans for speak to pass on.
    add_made_ahead(MadeAhead{key, job.voice, std::move(collected), rate, std::move(spans), false});
    return true;
}

}  // namespace wexhollow
