/*
 * Serves each stream through its own streaming diarization session over one shared engine, and
 * turns the session's speaker turns into spans whose speaker ids persist across analyses. Every
 * public call takes the one mutex, looks up the stream (throwing for an unknown id) and forwards
 * to the session. result and finish_stream pass the session's output through refresh_spans. It
 * keeps an earlier speaker id for each new label the overlap matcher pairs with an earlier label.
 * Any other label gets an id and index from counters shared by all streams. diarize builds a
 * throwaway stream and runs the same path over one buffer.
 */
#include "speaker-diarizer/speaker_diarizer.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>

#include "diarization/orvaldi_engine.hpp"
#include "diarization/stable_turns.hpp"
#include "diarization/streaming_session.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow {

namespace {

// Clustering never falls due by cadence on the whole-buffer pass.
constexpr double kWholeBufferClusterCadence = 1e18;

// converted_version is -1 until a result is converted, so the first result always converts;
// speaker_of_label maps session labels to diarizer ids for last_turns.
struct DiarizerStream {
    std::unique_ptr<StreamingDiarizationSession> session;
    int32_t converted_version = -1;
    std::vector<StreamingSpeakerTurn> last_turns;
    std::map<int32_t, uint64_t> speaker_of_label;
    std::vector<SpeakerSpan> spans;
};

// Two 32-bit draws, the first shifted into the high half, form the 64-bit start of the speaker
// ids.
uint64_t random_speaker_base() {
    std::random_device source;
    const uint64_t high = source();
    const uint64_t low = source();
    return (high << 32) | (low & 0xffffffffu);
}

}  // namespace

struct SpeakerDiarizer::Impl {
    OrvaldiEngine engine;
    SpeakerDiarizerConfig config;
    std::mutex mutex;
    std::map<int32_t, DiarizerStream> streams;
    int32_t next_stream_id = 1;
    uint64_t first_speaker_id;
    uint64_t next_speaker_id;
    // Indices count speakers across every stream and diarize call, so a stream's first speaker
    // gets index 0 only if it is the diarizer's first.
    int32_t next_speaker_index = 0;
    std::map<uint64_t, int32_t> speaker_index_of;

    explicit Impl(const SpeakerDiarizerConfig& c)
        : engine(c.segmentation, c.embedding), config(c), first_speaker_id(random_speaker_base()),
          next_speaker_id(first_speaker_id) {}

    DiarizerStream make_stream(double cluster_cadence, double window) {
        DiarizerStream s;
        s.session = std::make_unique<StreamingDiarizationSession>(
            engine, StreamingDiarizationConfig{config.analyze_cadence, cluster_cadence, window});
        return s;
    }

    DiarizerStream& stream(int32_t id) {
        auto found = streams.find(id);
        if (found == streams.end()) throw std::runtime_error("SpeakerDiarizer: invalid stream ID " + std::to_string(id));
        return found->second;
    }

    // Session labels onto diarizer speakers, by greedy largest overlap with
    // the turns of the last conversion.
    void refresh_spans(DiarizerStream& s, const StreamingDiarizationResult& r) {
        // An unchanged version means the cached spans already reflect these turns.
        if (s.converted_version == r.version) return;
        const std::vector<int32_t> fresh = labels_in_order(r.turns);
        std::vector<int32_t> old;
        for (const auto& entry : s.speaker_of_label) old.push_back(entry.first);
        std::map<int32_t, uint64_t> labels;
        // Each matched pair must name a label from the previous mapping, since at() throws
        // std::out_of_range otherwise.
        for (const auto& [a, b] : match_labels_by_overlap(r.turns, fresh, s.last_turns, old))
            labels[a] = s.speaker_of_label.at(b);
        // An unmatched label gets the next id and the next diarizer-wide index; earlier labels
        // left unmatched drop out of the new mapping.
        for (int32_t a : fresh) {
            if (labels.count(a)) continue;
            const uint64_t id = next_speaker_id++;
            labels[a] = id;
            speaker_index_of[id] = next_speaker_index++;
        }
        std::vector<SpeakerSpan> spans;
        spans.reserve(r.turns.size());
        for (const StreamingSpeakerTurn& t : r.turns) {
            const uint64_t id = labels.at(t.speaker);
            spans.push_back({static_cast<float>(t.start), static_cast<float>(t.end - t.start), id,
                             speaker_index_of.at(id)});
        }
        s.spans = std::move(spans);
        s.speaker_of_label = std::move(labels);
        s.last_turns = r.turns;
        s.converted_version = r.version;
    }
};

SpeakerDiarizer::SpeakerDiarizer(const SpeakerDiarizerConfig& config) : impl_(std::make_unique<Impl>(config)) {}

SpeakerDiarizer::~SpeakerDiarizer() = default;

uint64_t SpeakerDiarizer::first_speaker_id() const { return impl_->first_speaker_id; }

// The id is taken before make_stream, so a session constructor that throws still consumes it.
int32_t SpeakerDiarizer::create_stream() {
    std::lock_guard lock(impl_->mutex);
    const int32_t id = impl_->next_stream_id++;
    DiarizerStream s = impl_->make_stream(impl_->config.cluster_cadence, impl_->config.cluster_window_sec);
    impl_->streams.emplace(id, std::move(s));
    return id;
}

void SpeakerDiarizer::add_audio_to_stream(int32_t stream_id, const float* samples, uint64_t count,
                                          int32_t sample_rate) {
    std::lock_guard lock(impl_->mutex);
    // The lookup sits outside the try, so an unknown id still throws to the caller.
    DiarizerStream& s = impl_->stream(stream_id);
    try {
        s.session->add_audio(samples, count, sample_rate);
    } catch (const std::exception& e) {
        WEXHOLLOW_LOG("Speaker diarization refresh failed (will retry): %s", e.what());
    }
}

std::vector<SpeakerSpan> SpeakerDiarizer::result(int32_t stream_id) {
    std::lock_guard lock(impl_->mutex);
    DiarizerStream& s = impl_->stream(stream_id);
    // Nothing is caught here: errors from the session's result or from the label matching reach
    // the caller.
    impl_->refresh_spans(s, s.session->result());
    return s.spans;
}

std::vector<SpeakerSpan> SpeakerDiarizer::finish_stream(int32_t stream_id) {
    std::lock_guard lock(impl_->mutex);
    DiarizerStream& s = impl_->stream(stream_id);
    try {
        // If finish or the conversion throws, s.spans is not reassigned and its previous contents
        // are returned.
        impl_->refresh_spans(s, s.session->finish());
    } catch (const std::exception& e) {
        WEXHOLLOW_LOG("Final speaker diarization pass failed: %s", e.what());
    }
    return s.spans;
}

void SpeakerDiarizer::reset_stream(int32_t stream_id) {
    std::lock_guard lock(impl_->mutex);
    DiarizerStream& s = impl_->stream(stream_id);
    // Clearing the mapping gives speakers heard after a reset new ids; old ids never return
    // because the counter only grows.
    s.session->reset();
    s.converted_version = -1;
    s.last_turns.clear();
    s.speaker_of_label.clear();
    s.spans.clear();
}

void SpeakerDiarizer::remove_stream(int32_t stream_id) {
    std::lock_guard lock(impl_->mutex);
    impl_->streams.erase(stream_id);
}

std::vector<SpeakerSpan> SpeakerDiarizer::diarize(const float* samples, uint64_t count, int32_t sample_rate) {
    std::lock_guard lock(impl_->mutex);
    // Cadence 1e18 and window 0 make the session cluster over all the audio, only at finish. The
    // mutex is held throughout, so stream calls wait.
    DiarizerStream s = impl_->make_stream(kWholeBufferClusterCadence, 0.0);
    try {
        s.session->reset();
        // One chunk here and the rest in finish, so all is clustered once.
        s.session->add_audio(samples, count, sample_rate, 1);
        impl_->refresh_spans(s, s.session->finish());
    } catch (const std::exception& e) {
        WEXHOLLOW_LOG("Speaker diarization failed: %s", e.what());
        return {};
    }
    return s.spans;
}

}  // namespace wexhollow
