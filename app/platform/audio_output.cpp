/*
 * Opens the voice's sound output and gives each queued block a ticket that later tells whether it
 * has played. open_audio_output first uses an opener installed by a ScopedAudioOutput guard,
 * otherwise reads WEXHOLLOW_AUDIO_OUT and hands off to open_alsa_output or open_file_output.
 * AlsaOutput's tickets are running frame totals, checked against frames written minus the card's
 * reported delay. FileOutput's tickets are block counters, and each of its calls first commits to
 * the file every block whose simulated end has passed. Guards swap the installed opener under
 * opener_mutex, so nested guards restore the right opener only when destroyed in reverse order of
 * creation.
 */
#include "platform/audio_output.hpp"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/audio_times.hpp"
#include "wexhollow-utils/part_file.hpp"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow::platform {

namespace {

// Guards installed_opener for open_audio_output and the guards; the opener is called with it held,
// so an opener must not call open_audio_output or build a guard itself.
std::mutex opener_mutex;
// Empty until a guard installs one; an empty function counts as no opener.
AudioOutputOpener installed_opener;

// An unset variable gives the empty string, so unset and empty are treated alike.
std::string setting(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// ALSA's buffer holds half a second; the player keeps at most three 100 ms
// blocks in it, so a write never waits for room.
class AlsaOutput : public AudioOutput {
public:
    explicit AlsaOutput(snd_pcm_t* pcm) : pcm_(pcm) {}
    ~AlsaOutput() override { snd_pcm_close(pcm_); }

    // Loops until every frame is accepted; failures are counted across the whole call, and the
    // fourth, or any failed recovery, refuses the block. The ticket is the frame total after this
    // block: three 1600-frame writes return 1600, 3200 and 4800.
    std::optional<uint64_t> write(const int16_t* samples, size_t count) override {
        size_t done = 0;
        int retries = 0;
        while (done < count) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples + done, count - done);
            if (n < 0) {
                if (++retries > 3 || snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return std::nullopt;
                // Raising the floor makes played() answer true for every earlier ticket without
                // asking the card.
                played_floor_ = written_;  // an underrun: all before it has played
                continue;
            }
            done += static_cast<size_t>(n);
            written_ += static_cast<uint64_t>(n);
        }
        return written_;
    }

    // With 4800 frames written and a delay of 1600 still queued, 3200 have played: ticket 3200 is
    // true, 4800 false. On an xrun or a failed delay query the stream is re-prepared and
    // everything written counts as played, so a waiting player is never stuck.
    bool played(uint64_t ticket) override {
        if (ticket <= played_floor_) return true;
        snd_pcm_sframes_t delay = 0;
        int state = snd_pcm_state(pcm_);
        if (state == SND_PCM_STATE_XRUN || snd_pcm_delay(pcm_, &delay) < 0) {
            snd_pcm_prepare(pcm_);
            played_floor_ = written_;
            return true;
        }
        // Clamped so the conversion to unsigned cannot produce a huge queue.
        if (delay < 0) delay = 0;
        uint64_t queued = static_cast<uint64_t>(delay);
        // A delay larger than the total written yields 0 instead of wrapping below zero.
        uint64_t done = written_ > queued ? written_ - queued : 0;
        return ticket <= done;
    }

    // Drop discards the queued frames and prepare readies the stream for the next write; moving
    // the floor makes every outstanding ticket report played, as a dropped block must.
    void reset() override {
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
        played_floor_ = written_;
    }

private:
    snd_pcm_t* pcm_;
    uint64_t written_ = 0;
    uint64_t played_floor_ = 0;
};

// A WAV file that fills at the pace of a sound card: a block plays once its
// length has passed after the previous one ended, and only played audio
// reaches the file.
class FileOutput : public AudioOutput {
public:
    using Clock = std::chrono::steady_clock;

    // Takes ownership of file, already open on the .part file with its 44-byte placeholder header
    // written.
    FileOutput(std::filesystem::path path, std::FILE* file, int32_t rate)
        : path_(std::move(path)), part_(path_.string() + ".part"), file_(file), rate_(rate) {
        record_audio_time("open", path_.string());
    }

    // Blocks whose time has passed are committed, the rest are dropped unplayed, then the real
    // header is written. The .part file replaces path_ only when every write, the header, the
    // flush and the close succeeded; otherwise it is removed.
    ~FileOutput() override {
        commit(Clock::now());
        pending_.clear();
        bool ok = !failed_ && finish_header() && std::fflush(file_) == 0;
        ok = std::fclose(file_) == 0 && ok;
        std::error_code ec;
        if (ok)
            std::filesystem::rename(part_, path_, ec);
        if (!ok || ec) std::filesystem::remove(part_, ec);
        record_audio_time("close", path_.string());
    }

    // A block starts when the previous one ends, or now if that is later, and lasts count/rate
    // seconds: at 16000 Hz, three 1600-sample blocks written at once end 0.1, 0.2 and 0.3 s from
    // now. Tickets run 1, 2, 3 and so on; after a file write has failed every block is refused.
    std::optional<uint64_t> write(const int16_t* samples, size_t count) override {
        if (failed_) return std::nullopt;
        auto now = Clock::now();
        commit(now);
        Block b;
        b.ticket = next_ticket_++;
        b.start = next_end_ > now ? next_end_ : now;
        b.end = b.start + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(static_cast<double>(count) / rate_));
        b.samples.assign(samples, samples + count);
        next_end_ = b.end;
        if (!first_) {
            first_ = true;
            record_audio_time("first", path_.string());
        }
        pending_.push_back(std::move(b));
        return pending_.back().ticket;
    }

    // A ticket has played once it is older than the first pending block; with nothing pending
    // every ticket counts, including those a reset dropped.
    bool played(uint64_t ticket) override {
        commit(Clock::now());
        return pending_.empty() || ticket < pending_.front().ticket;
    }

    // The block playing now is cut at the elapsed share of its span: 0.04 s into a 0.1 s block of
    // 1600 samples keeps 640. Later blocks are discarded, and next_end_ becomes now so the next
    // write starts at once.
    void reset() override {
        auto now = Clock::now();
        commit(now);
        if (!pending_.empty() && pending_.front().start < now) {
            const Block& b = pending_.front();
            double share = std::chrono::duration<double>(now - b.start).count() /
                           std::chrono::duration<double>(b.end - b.start).count();
            size_t keep = static_cast<size_t>(share * static_cast<double>(b.samples.size()));
            // Keeps the count inside the block should the share round past 1.
            if (keep > b.samples.size()) keep = b.samples.size();
            append(b.samples.data(), keep);
        }
        pending_.clear();
        next_end_ = now;
    }

private:
    struct Block {
        uint64_t ticket = 0;
        Clock::time_point start, end;
        std::vector<int16_t> samples;
    };

    // Appends in ticket order every block whose end has passed; only these reach the file.
    void commit(Clock::time_point now) {
        while (!pending_.empty() && pending_.front().end <= now) {
            append(pending_.front().samples.data(), pending_.front().samples.size());
            pending_.pop_front();
        }
    }

    // Writes low byte first whatever the host's byte order. Once the new total would not fit a WAV
    // or a write falls short, failed_ stops all further writing, refuses writes and makes the
    // destructor discard the file.
    void append(const int16_t* samples, size_t count) {
        if (failed_ || count == 0) return;
        std::vector<uint8_t> bytes(count * 2);
        for (size_t i = 0; i < count; ++i) {
            auto v = static_cast<uint16_t>(samples[i]);
            bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        if (!wav_mono_pcm16_fits(samples_ + count) || std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            failed_ = true;
        else
            samples_ += count;
    }

    // Writes 44 header bytes, carrying the sample count and rate, over the placeholder at offset
    // 0.
    bool finish_header() {
        const std::vector<uint8_t> header = wav_mono_pcm16_header(samples_, rate_);
        return std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(header.data(), 1, 44, file_) == 44;
    }

    std::filesystem::path path_;
    std::filesystem::path part_;
    std::FILE* file_;
    int32_t rate_;
    std::deque<Block> pending_;
    // Starts at the clock's epoch, earlier than any now, so the first block starts when written.
    Clock::time_point next_end_{};
    uint64_t next_ticket_ = 1;
    uint64_t samples_ = 0;
    bool first_ = false;
    bool failed_ = false;
};

// Counts outputs for the whole process, so each gets a new name (out-0001.wav, out-0002.wav); the
// atomic increment keeps two threads off the same number.
std::atomic<uint32_t> file_outputs_opened{0};
// Makes the bad-setting message print only once per run.
std::once_flag bad_setting_said;

}  // namespace

// Blocking playback, mono S16_LE at the rate with 500000 µs of latency; any failed step closes the
// handle and returns null.
std::unique_ptr<AudioOutput> open_alsa_output(const std::string& device, int32_t rate) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
    bool ok = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                 static_cast<unsigned>(rate), 1, 500000) == 0;
    // Start with the first block, not once the whole buffer is full.
    snd_pcm_sw_params_t* sw = nullptr;
    if (ok && snd_pcm_sw_params_malloc(&sw) == 0) {
        ok = snd_pcm_sw_params_current(pcm, sw) == 0 && snd_pcm_sw_params_set_start_threshold(pcm, sw, 1) == 0 &&
             snd_pcm_sw_params(pcm, sw) == 0;
        snd_pcm_sw_params_free(sw);
    } else {
        ok = false;
    }
    if (!ok) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<AlsaOutput>(pcm);
}

// Reserves a zeroed 44-byte header that finish_header later fills in; audio goes to NAME.part,
// which the output renames when destroyed.
std::unique_ptr<AudioOutput> open_file_output(const std::string& folder, int32_t rate) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return nullptr;
    char name[32];
    std::snprintf(name, sizeof name, "out-%04u.wav", ++file_outputs_opened);
    std::filesystem::path path = std::filesystem::path(folder) / name;
    std::string part = path.string() + ".part";
    const int fd = create_part_file(part);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    // fdopen failed, so the descriptor is still ours to close; after a successful fdopen, fclose
    // closes it.
    if (!file) {
        ::close(fd);
        std::filesystem::remove(part, ec);
        return nullptr;
    }
    std::vector<uint8_t> header(44, 0);
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
        std::fclose(file);
        std::filesystem::remove(part, ec);
        return nullptr;
    }
    return std::make_unique<FileOutput>(path, file, rate);
}

// "alsa:" or "file:" with nothing after, or any other value, prints once and returns null;
// "file:rec" writes rec/out-0001.wav first.
std::unique_ptr<AudioOutput> open_audio_output(int32_t rate) {
    {
        std::lock_guard<std::mutex> lock(opener_mutex);
        if (installed_opener) return installed_opener(rate);
    }
    std::string out = setting("WEXHOLLOW_AUDIO_OUT");
    if (out.empty()) return open_alsa_output("default", rate);
    if (out.rfind("alsa:", 0) == 0 && out.size() > 5) return open_alsa_output(out.substr(5), rate);
    if (out.rfind("file:", 0) == 0 && out.size() > 5) return open_file_output(out.substr(5), rate);
    std::call_once(bad_setting_said, [] {
        std::cerr << "voice: WEXHOLLOW_AUDIO_OUT must be empty, alsa:<device> or file:<folder>\n";
    });
    return nullptr;
}

// Saves the opener in force so the destructor can put it back.
ScopedAudioOutput::ScopedAudioOutput(AudioOutputOpener opener) {
    std::lock_guard<std::mutex> lock(opener_mutex);
    previous_ = std::move(installed_opener);
    installed_opener = std::move(opener);
}

ScopedAudioOutput::~ScopedAudioOutput() {
    std::lock_guard<std::mutex> lock(opener_mutex);
    installed_opener = std::move(previous_);
}

}  // namespace wexhollow::platform
