/*
 * Turns one mono 16-bit line into a "WXOP" byte file and back: a 24-byte little-endian header,
 * then one length-prefixed Opus packet per 20 ms frame. encode_phrase drives a constant-bitrate
 * voice encoder and stores its lookahead as the pre-skip. decode_phrase checks every header field
 * against the bytes present, decodes packet by packet, and trims the pre-skip and the padding so
 * that exactly the stored sample count comes back. Failures on both sides throw through fail, so
 * callers see one error type with one prefix.
 */
#include "engine/voice/phrase_codec.hpp"

#include <opus.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace wexhollow {
namespace {

constexpr std::uint16_t kVersion = 1;
constexpr std::uint16_t kBitRateKbps = 16;
constexpr std::uint32_t kMaxPackets = 100000;
// Header layout: magic 4, version 2, rate 4, sample count 4, frame 2, lookahead 2, bit rate 2 and
// packet count 4, which sums to 24 bytes.
constexpr std::size_t kHeaderBytes = 24;
// This is the buffer opus_encode fills for each packet, and 4000 also fits the u16 length written
// before the packet.
constexpr int kMaxPacketBytes = 4000;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("phrase cache: " + what); }

struct EncoderFree {
    void operator()(OpusEncoder* e) const { opus_encoder_destroy(e); }
};
struct DecoderFree {
    void operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }
};

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Little-endian fields read only while the bytes last.
class FieldReader {
public:
    FieldReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t left() const { return size_ - pos_; }
    const std::uint8_t* here() const { return data_ + pos_; }
    // skip does no bounds check, so callers compare against left() first, as the packet loop does
    // before skipping a packet's bytes.
    void skip(std::size_t n) { pos_ += n; }
    bool u16(std::uint32_t& v) {
        if (left() < 2) return false;
        v = static_cast<std::uint32_t>(data_[pos_]) | static_cast<std::uint32_t>(data_[pos_ + 1]) << 8;
        pos_ += 2;
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (left() < 4) return false;
        v = 0;
        // The value is built from the highest byte down, so byte 0 ends up in the low 8 bits.
        for (int i = 3; i >= 0; --i) v = v << 8 | data_[pos_ + static_cast<std::size_t>(i)];
        pos_ += 4;
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace

// Returns rate / 50, the size of a 20 ms frame, only for the five listed rates; any other rate
// gives 0, which both callers treat as unsupported.
int opus_frame_samples(std::int32_t sample_rate) {
    switch (sample_rate) {
        case 8000: return 160;
        case 12000: return 240;
        case 16000: return 320;
        case 24000: return 480;
        case 48000: return 960;
        default: return 0;
    }
}

std::vector<std::uint8_t> encode_phrase(const std::int16_t* samples, std::uint64_t count, std::int32_t sample_rate) {
    if (!samples || count == 0 || sample_rate <= 0) fail("nothing to encode");
    const int frame = opus_frame_samples(sample_rate);
    if (frame == 0) fail("Opus has no 20 ms frame at " + std::to_string(sample_rate) + " Hz");

    int error = OPUS_OK;
    std::unique_ptr<OpusEncoder, EncoderFree> encoder(
        opus_encoder_create(sample_rate, 1, OPUS_APPLICATION_VOIP, &error));
    // Creation counts as failed on either a non-OK code or a null encoder.
    if (error != OPUS_OK || !encoder) fail(opus_strerror(error));
    opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(kBitRateKbps * 1000));
    opus_encoder_ctl(encoder.get(), OPUS_SET_VBR(0));
    opus_encoder_ctl(encoder.get(), OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    // The lookahead is the encoder's delay in samples. It goes into the header as pre-skip so the
    // decoder can drop those leading samples, and a negative report is clamped to 0.
    opus_int32 lookahead = 0;
    opus_encoder_ctl(encoder.get(), OPUS_GET_LOOKAHEAD(&lookahead));
    if (lookahead < 0) lookahead = 0;

    // Frames must cover the line plus the lookahead, rounded up. For example, 16000 samples at
    // 16000 Hz (frame 320) with a lookahead of 100 give (16000 + 100 + 319) / 320 = 51 frames, or
    // 16320 samples, and the last frame is partly padding.
    const std::uint64_t frames = (count + static_cast<std::uint64_t>(lookahead) + frame - 1) / frame;
    // The reader takes at most this many packets; a longer line would be a
    // file that never plays (and its count would not fit the header).
    if (frames > kMaxPackets) fail("line too long for a cache file");

    std::vector<std::uint8_t> out;
    // At 16 kbit/s constant bitrate a 20 ms packet is about 40 bytes, plus its 2-byte length
    // prefix.
    out.reserve(kHeaderBytes + frames * (2 + 40));
    out.insert(out.end(), {'W', 'X', 'O', 'P'});
    put_u16(out, kVersion);
    put_u32(out, static_cast<std::uint32_t>(sample_rate));
    // This fits 32 bits because count is at most frames times frame, which the packet cap bounds
    // by 100000 × 960.
    put_u32(out, static_cast<std::uint32_t>(count));
    put_u16(out, static_cast<std::uint16_t>(frame));
    put_u16(out, static_cast<std::uint16_t>(lookahead));
    put_u16(out, kBitRateKbps);
    put_u32(out, static_cast<std::uint32_t>(frames));

    // Whole frames straight from the line; the last ones padded with zeros.
    std::vector<opus_int16> tail(static_cast<std::size_t>(frame));
    unsigned char packet[kMaxPacketBytes];
    for (std::uint64_t f = 0; f < frames; ++f) {
        const std::uint64_t at = f * static_cast<std::uint64_t>(frame);
        const opus_int16* pcm = tail.data();
        // tail is zeroed before each partial frame, so the frames past count, which exist only for
        // the lookahead, encode as silence.
        if (at + static_cast<std::uint64_t>(frame) <= count) {
            pcm = samples + at;
        } else {
            std::fill(tail.begin(), tail.end(), 0);
            if (at < count) std::memcpy(tail.data(), samples + at, (count - at) * sizeof(opus_int16));
        }
        const opus_int32 n = opus_encode(encoder.get(), pcm, frame, packet, kMaxPacketBytes);
        if (n < 0) fail(opus_strerror(n));
        put_u16(out, static_cast<std::uint16_t>(n));
        out.insert(out.end(), packet, packet + n);
    }
    return out;
}

PcmLine decode_phrase(const std::uint8_t* data, std::size_t size) {
    // The magic is checked before the reader is built, so the skip of 4 below never passes the
    // end.
    if (!data || size < 4 || std::memcmp(data, "WXOP", 4) != 0) fail("not a cache file");
    FieldReader in(data, size);
    in.skip(4);
    std::uint32_t version = 0, rate = 0, count = 0, frame = 0, pre_skip = 0, bit_rate = 0, packets = 0;
    // version is compared as soon as it is read, so a file of another version fails with the
    // "truncated header" message.
    if (!in.u16(version) || version != kVersion || !in.u32(rate) || !in.u32(count) || !in.u16(frame) ||
        !in.u16(pre_skip) || !in.u16(bit_rate) || !in.u32(packets))
        fail("truncated header");
    // A frame size other than 20 ms at the rate also covers rates Opus lacks.
    if (rate == 0 || frame == 0 || count == 0 || packets < 1 || packets > kMaxPackets ||
        static_cast<int>(frame) != opus_frame_samples(static_cast<std::int32_t>(rate)))
        fail("header out of range");

    int error = OPUS_OK;
    std::unique_ptr<OpusDecoder, DecoderFree> decoder(
        opus_decoder_create(static_cast<opus_int32>(rate), 1, &error));
    if (error != OPUS_OK || !decoder) fail(opus_strerror(error));

    PcmLine line;
    line.sample_rate = static_cast<std::int32_t>(rate);
    // Grown as packets decode, never sized from the header's count.
    const std::uint64_t skip = pre_skip;
    // Example: a pre-skip of 100 and a count of 16000 give wanted_end 16100. The first 320-sample
    // packet keeps samples 100 to 319, and everything decoded past 16100, which is the encoder's
    // zero padding, is dropped.
    const std::uint64_t wanted_end = skip + count;
    std::uint64_t decoded = 0;
    std::vector<opus_int16> pcm(frame);
    for (std::uint32_t p = 0; p < packets; ++p) {
        std::uint32_t length = 0;
        // Decoding stops on a zero length or on a length past the remaining bytes; checking the
        // length against left() is what keeps the skip below in bounds.
        if (!in.u16(length) || length == 0 || length > in.left()) fail("truncated packet");
        const int n = opus_decode(decoder.get(), in.here(), static_cast<opus_int32>(length), pcm.data(),
                                  static_cast<int>(frame), 0);
        in.skip(length);
        if (n < 0) fail(opus_strerror(n));
        // Keep only the samples of [skip, skip + count) of the decoded stream.
        const std::uint64_t from = std::max(decoded, skip);
        const std::uint64_t to = std::min(decoded + static_cast<std::uint64_t>(n), wanted_end);
        if (from < to) line.samples.insert(line.samples.end(), pcm.begin() + (from - decoded), pcm.begin() + (to - decoded));
        decoded += static_cast<std::uint64_t>(n);
    }
    // If fewer samples decoded than pre-skip plus count, the packets could not fill the line.
    if (decoded < wanted_end) fail("decoded short of the line");
    return line;
}

// Compares against 16 kHz 16-bit PCM whatever the line's rate. One second at 48000 Hz counts as
// 32000 PCM bytes, so a 2048-byte file gives 15.625. Input with a zero or negative value gives 0.
double compression_ratio(std::uint64_t file_bytes, std::uint64_t sample_count, std::int32_t sample_rate) {
    if (file_bytes == 0 || sample_count == 0 || sample_rate <= 0) return 0.0;
    const double pcm16k = static_cast<double>(sample_count) / sample_rate * 16000.0 * 2.0;
    return pcm16k / static_cast<double>(file_bytes);
}

}  // namespace wexhollow
