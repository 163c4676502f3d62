// Encode and decode speed of the phrase cache's line files as multiples of
// real time on one core, beside the bare Opus codec with the same settings
// (the peer: no header, no file layout), and the size of a 1 s line.
#include <opus.h>
#include <sched.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/voice/phrase_codec.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 24000;
// 480 samples at 24,000 Hz is a 20 ms frame, the size both the peer's encoder and its decoder work
// in.
constexpr int kFrame = 480;

// Builds a mono signal: a 4 Hz loudness envelope multiplies a tone whose pitch swings 140 ± 30 Hz
// once a second plus a 900 Hz tone, with a little noise added. The peak is at most 1 × (0.35 +
// 0.15) + 0.03 = 0.53, which is about 17,400 after scaling, well inside the int16 range.
std::vector<std::int16_t> speech_like(std::size_t n) {
    std::vector<std::int16_t> s(n);
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double syllable = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);  // 4 Hz loudness
        // A linear congruential step. The top 16 bits are divided by 32768 and 1 is subtracted,
        // giving noise in [-1, 1) that is then scaled to 0.03.
        noise = noise * 1664525u + 1013904223u;
        const double v = syllable * (0.35 * std::sin(2 * M_PI * (140 + 30 * std::sin(2 * M_PI * t)) * t) +
                                     0.15 * std::sin(2 * M_PI * 900 * t)) +
                         0.03 * (static_cast<double>(noise >> 16) / 32768.0 - 1.0);
        s[i] = static_cast<std::int16_t>(v * 32767);
    }
    return s;
}

template <typename F>
double best_seconds(int rounds, F&& run) {
    // A sentinel larger than any run, so the first round always sets best.
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// The peer: the codec alone, frame by frame, the same encoder settings.
std::vector<std::vector<unsigned char>> peer_encode(const std::vector<std::int16_t>& pcm) {
    int error = 0;
    // The encoder is mono VoIP at a constant 16 kb/s with the signal type set to voice, and one
    // encoder is used for the whole buffer.
    OpusEncoder* e = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(e, OPUS_SET_BITRATE(16000));
    opus_encoder_ctl(e, OPUS_SET_VBR(0));
    opus_encoder_ctl(e, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    std::vector<std::vector<unsigned char>> packets;
    unsigned char buf[4000];
    // Only whole frames are encoded. 30 s at 24 kHz is 720,000 samples, exactly 1,500 frames, so
    // nothing is left over here.
    for (std::size_t at = 0; at + kFrame <= pcm.size(); at += kFrame) {
        const int n = opus_encode(e, pcm.data() + at, kFrame, buf, sizeof buf);
        packets.emplace_back(buf, buf + n);
    }
    opus_encoder_destroy(e);
    return packets;
}

std::size_t peer_decode(const std::vector<std::vector<unsigned char>>& packets) {
    int error = 0;
    OpusDecoder* d = opus_decoder_create(kRate, 1, &error);
    std::vector<opus_int16> out;
    opus_int16 frame[kFrame];
    for (const auto& p : packets) {
        // n is the number of samples decoded from a packet; only those are appended, so the
        // returned count is the total decoded across all packets.
        const int n = opus_decode(d, p.data(), static_cast<opus_int32>(p.size()), frame, kFrame, 0);
        out.insert(out.end(), frame, frame + n);
    }
    opus_decoder_destroy(d);
    return out.size();
}

}  // namespace

int main() {
    // Pins the process to CPU 0 so that our codec and the bare codec are both timed on the same
    // single core.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);

    const double line_seconds = 30.0;
    // 30 s × 24,000 Hz gives 720,000 samples.
    const auto pcm = speech_like(static_cast<std::size_t>(line_seconds * kRate));
    const int rounds = 5;

    std::vector<std::uint8_t> file;
    // The decode timing reads the file this encode leaves behind, so this call has to run first;
    // in the same way, peer decoding reuses the packets from peer_encode.
    const double ours_enc = best_seconds(rounds, [&] { file = wexhollow::encode_phrase(pcm.data(), pcm.size(), kRate); });
    std::size_t decoded = 0;
    const double ours_dec = best_seconds(rounds, [&] { decoded = wexhollow::decode_phrase(file.data(), file.size()).samples.size(); });
    std::vector<std::vector<unsigned char>> packets;
    const double peer_enc = best_seconds(rounds, [&] { packets = peer_encode(pcm); });
    std::size_t peer_decoded = 0;
    const double peer_dec = best_seconds(rounds, [&] { peer_decoded = peer_decode(packets); });

    std::printf("phrase cache, %.0f s of speech-like audio at %d Hz, one core, best of %d\n", line_seconds, kRate, rounds);
    std::printf("%-8s %14s %14s %8s\n", "", "ours (x real)", "opus (x real)", "ratio");
    // "x real" is seconds of audio over seconds taken; for example, a 0.1 s encode of the 30 s
    // clip is 300× real time. The ratio is the peer's time over ours, so a value above 1 means
    // ours is faster.
    std::printf("%-8s %14.1f %14.1f %8.3f\n", "encode", line_seconds / ours_enc, line_seconds / peer_enc, peer_enc / ours_enc);
    std::printf("%-8s %14.1f %14.1f %8.3f\n", "decode", line_seconds / ours_dec, line_seconds / peer_dec, peer_dec / ours_dec);
    std::printf("(ratio: our speed over the bare codec's; decoded %zu and %zu samples)\n", decoded, peer_decoded);

    const auto one_second = speech_like(kRate);
    const auto small = wexhollow::encode_phrase(one_second.data(), one_second.size(), kRate);
    // The last figure divides the raw 24 kHz size, 24,000 samples × 2 bytes = 48,000 bytes, by the
    // encoded file's size.
    std::printf("1 s line at 24 kHz: %zu bytes; compression ratio %.2f against 16 kHz 16-bit PCM, %.2f against the 24 kHz samples\n",
                small.size(), wexhollow::compression_ratio(small.size(), one_second.size(), kRate),
                static_cast<double>(one_second.size() * 2) / static_cast<double>(small.size()));
    return 0;
}
