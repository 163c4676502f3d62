/*
 * Stateless sample-domain passes over mono float audio for the ZipVoice path. trim_silence and
 * shorten_pauses both use the shared quiet level: the first directly per sample, the second as a
 * floor under an envelope threshold. shorten_pauses builds its output through copy_span, which can
 * fade in the speech that follows a cut. crossfade_join blends the end of the joined result with
 * the start of each next piece.
 */
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_audio.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace wexhollow_tts {

namespace {

bool quiet(float sample) { return std::fabs(sample) <= kQuietLevel; }

// Appends [from, to) of the input; the first `fade` samples rise linearly to
// full level when asked (the last of them unchanged).
void copy_span(std::vector<float>& out, std::span<const float> samples, size_t from, size_t to, bool fade_in,
               size_t fade) {
    // With fade 4, the first four samples are scaled by 0.25, 0.5, 0.75 and 1.0. A span shorter
    // than the fade uses its own length as the ramp.
    if (from >= to) return;
    size_t start = from;
    if (fade_in) {
        const size_t m = std::min(to - from, fade);
        for (size_t k = 1; k <= m; ++k)
            out.push_back(samples[from + k - 1] * (static_cast<float>(k) / static_cast<float>(m)));
        start = from + m;
    }
    out.insert(out.end(), samples.begin() + static_cast<std::ptrdiff_t>(start),
               samples.begin() + static_cast<std::ptrdiff_t>(to));
}

}  // namespace

// At 24000 Hz the margin is 2400 samples. If the first loud sample is at 5000, the kept part
// starts at 2600, and the end is extended the same way past the last loud sample, capped at n.
std::vector<float> trim_silence(std::span<const float> samples, int32_t rate, int32_t pad_ms) {
    const size_t n = samples.size();
    const int64_t margin_value = static_cast<int64_t>(rate) * 100 / 1000;
    const size_t margin = margin_value > 0 ? static_cast<size_t>(margin_value) : 0;
    size_t first = 0;
    while (first < n && quiet(samples[first])) ++first;
    const size_t start = first > margin ? first - margin : 0;
    size_t stop = n;
    while (stop > start && quiet(samples[stop - 1])) --stop;
    const size_t end = std::min(stop + margin, n);

    const int64_t pad_value = static_cast<int64_t>(rate) * pad_ms / 1000;
    const size_t pad = pad_value > 0 ? static_cast<size_t>(pad_value) : 0;
    std::vector<float> out;
    // start equals end only when nothing loud was found and the margin is zero, as with n = 0 or a
    // rate below 10; the whole input is then kept.
    const size_t from = start < end ? start : 0;
    const size_t to = start < end ? end : n;
    out.reserve(to - from + pad);
    out.assign(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.begin() + static_cast<std::ptrdiff_t>(to));
    out.resize(out.size() + pad, 0.0f);
    return out;
}

// At 24000 Hz and 0.01 s, the overlap is 240 samples.
std::vector<float> crossfade_join(const std::vector<std::vector<float>>& pieces, float seconds, int32_t rate) {
    if (pieces.empty()) return {};
    if (pieces.size() == 1) return pieces.front();
    // Truncated toward zero; out of the 32-bit range (or NaN) it saturates.
    const float overlap = static_cast<float>(rate) * seconds;
    const int64_t l0 = overlap >= 1.0f ? static_cast<int64_t>(std::min(overlap, 2147483647.0f)) : 0;
    size_t total = 0;
    for (const auto& p : pieces) total += p.size();
    std::vector<float> result;
    result.reserve(total);
    if (l0 <= 0) {
        for (const auto& p : pieces) result.insert(result.end(), p.begin(), p.end());
        return result;
    }
    result = pieces.front();
    for (size_t i = 1; i < pieces.size(); ++i) {
        const std::vector<float>& piece = pieces[i];
        // The overlap is capped by both sides, so a short piece or a short result never has
        // samples read past its edge.
        const size_t len = std::min({static_cast<size_t>(l0), result.size(), piece.size()});
        if (len > 0) {
            const size_t e = result.size() - len;
            // w runs from 1 down to 0 across the overlap, moving the weight from the earlier audio
            // to the new piece. With len 1 the divisor stays 1, and the overlapped sample keeps
            // the earlier value.
            const float divisor = len == 1 ? 1.0f : static_cast<float>(len - 1);
            for (size_t k = 0; k < len; ++k) {
                const float w = 1.0f - static_cast<float>(k) / divisor;
                result[e + k] = (1.0f - w) * piece[k] + w * result[e + k];
            }
        }
        result.insert(result.end(), piece.begin() + static_cast<std::ptrdiff_t>(len), piece.end());
    }
    return result;
}

std::vector<float> shorten_pauses(std::span<const float> samples, int32_t rate, float max_pause_ms, float keep_ms,
                                  float fade_ms) {
    // Fewer than 4 samples or a non-positive rate returns an unchanged copy.
    const size_t n = samples.size();
    if (n < 4 || rate < 1) return {samples.begin(), samples.end()};

    // The mean magnitude over the last 20 ms.
    const size_t window = std::max<size_t>(1, static_cast<size_t>(static_cast<int64_t>(rate) * 20 / 1000));
    std::vector<float> env(n);
    double sum = 0.0;
    float peak = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        sum += std::fabs(samples[i]);
        if (i >= window) sum -= std::fabs(samples[i - window]);
        env[i] = static_cast<float>(sum / static_cast<double>(std::min(window, i + 1)));
        peak = std::max(peak, env[i]);
    }
    // Relative to the loudest envelope value, 4 percent, but never below the quiet level, so
    // near-silent clips are not read as all pause.
    const float threshold = std::max(peak * 0.04f, kQuietLevel);

    const float rate_f = static_cast<float>(rate);
    const auto length_of = [&](float ms) {
        const float v = std::trunc(rate_f * ms / 1000.0f);
        return v >= 1.0f ? static_cast<size_t>(std::min(v, static_cast<float>(n))) : size_t{0};
    };
    // At 24000 Hz a quiet run must last 1920 samples to count as a pause.
    const size_t min_pause = std::max<size_t>(1, static_cast<size_t>(static_cast<int64_t>(rate) * 80 / 1000));
    // long_pause is always larger than min_pause, so some detected pauses are kept whole.
    const size_t long_pause = std::max(min_pause + 1, length_of(max_pause_ms));
    const size_t keep = std::max<size_t>(1, length_of(keep_ms));
    const size_t fade = std::max<size_t>(1, length_of(fade_ms));

    struct Pause {
        size_t start, end;
    };
    std::vector<Pause> pauses;
    for (size_t i = 0; i < n;) {
        if (env[i] < threshold) {
            size_t j = i;
            while (j < n && env[j] < threshold) ++j;
            if (j - i >= min_pause) pauses.push_back({i, j});
            i = j;
        } else {
            ++i;
        }
    }
    if (pauses.empty()) return {samples.begin(), samples.end()};

    std::vector<float> out;
    out.reserve(n);
    size_t copied_to = 0;
    bool fade_in_pending = false;
    for (const Pause& p : pauses) {
        if (copied_to < p.start) {
            copy_span(out, samples, copied_to, p.start, fade_in_pending, fade);
            fade_in_pending = false;
        }
        // The tail already written fades to exactly 0 at its last sample. Only the first keep
        // samples of the pause follow, and the speech after the pause starts with a fade-in.
        if (p.end - p.start > long_pause) {
            const size_t m = std::min(out.size(), fade);
            const size_t base = out.size() - m;
            for (size_t k = 1; k <= m; ++k)
                out[base + k - 1] *= 1.0f - static_cast<float>(k) / static_cast<float>(m);
            copy_span(out, samples, p.start, p.start + std::min(p.end - p.start, keep), false, fade);
            fade_in_pending = true;
        } else {
            copy_span(out, samples, p.start, p.end, false, fade);
        }
        copied_to = p.end;
    }
    // Copies the audio after the last pause, fading it in when that pause was cut.
    copy_span(out, samples, copied_to, n, fade_in_pending, fade);
    return out;
}

}  // namespace wexhollow_tts
