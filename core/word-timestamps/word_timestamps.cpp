/*
 * Turns decoder-to-encoder attention into word times. Each map row is z-scored over frames and
 * median-filtered, then the maps are averaged and negated into a cost, and dtw_path finds a
 * monotonic token-to-frame alignment through it. The ids, without their first and last, are
 * grouped into words at pieces carrying the word-start marker, and each word spans the range of
 * path columns on its token rows. resolve_word_overlaps runs last, so no word's end passes the
 * next word's start.
 */
#include "word-timestamps/word_timestamps.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

namespace wexhollow {

namespace {

// The median filter keeps this odd, so 7 takes three frames on each side.
constexpr int32_t kMedianWidth = 7;

void normalise_row(float* row, int32_t length) {
    float sum = 0.0f;
    for (int32_t f = 0; f < length; ++f) sum += row[f];
    const float mean = sum / static_cast<float>(length);
    float squares = 0.0f;
    for (int32_t f = 0; f < length; ++f) {
        const float d = row[f] - mean;
        squares += d * d;
    }
    float deviation = std::sqrt(squares / static_cast<float>(length));
    // An exactly zero deviation would make the division 0/0 and fill a constant row with NaN; the
    // tiny divisor keeps the values finite.
    if (deviation == 0.0f) deviation = 1e-10f;
    for (int32_t f = 0; f < length; ++f) row[f] = (row[f] - mean) / deviation;
}

// A piece opens a new word when its first three bytes are this marker; the grouping below relies
// on it.
bool starts_word(const std::string& piece) {
    return piece.size() >= 3 && static_cast<unsigned char>(piece[0]) == 0xE2 &&
           static_cast<unsigned char>(piece[1]) == 0x96 && static_cast<unsigned char>(piece[2]) == 0x81;
}

// Blanks and line ends off both ends, unless nothing else is left.
std::string trim_white(std::string text) {
    constexpr const char* kWhite = " \t\n\r";
    const size_t first = text.find_first_not_of(kWhite);
    // An all-blank text comes back whole rather than empty, so the caller's empty-text check still
    // keeps such a word.
    if (first == std::string::npos) return text;
    const size_t last = text.find_last_not_of(kWhite);
    return text.substr(first, last - first + 1);
}

}  // namespace

// Pairs are fixed left to right, and only the earlier word's end and the later word's start move:
// an end of 1.2 and a start of 1.0 both become 1.1.
void resolve_word_overlaps(std::vector<TranscriberWord>& words) {
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i - 1].end > words[i].start) {
            const float mean = (words[i - 1].end + words[i].start) * 0.5f;
            words[i - 1].end = mean;
            words[i].start = mean;
        }
    }
}

void median_filter_rows(float* matrix, int32_t row_groups, int32_t rows_per_group, int32_t row_length,
                        int32_t width) {
    if (!matrix || width < 2 || row_groups <= 0 || rows_per_group <= 0 || row_length <= 0) return;
    if (width % 2 == 0) ++width;
    const int32_t half = width / 2;
    const size_t rows = static_cast<size_t>(row_groups) * static_cast<size_t>(rows_per_group);
    std::vector<float> padded(static_cast<size_t>(row_length) + 2 * static_cast<size_t>(half));
    std::vector<float> window(static_cast<size_t>(width));
    for (size_t r = 0; r < rows; ++r) {
        float* row = matrix + r * static_cast<size_t>(row_length);
        // The left pad mirrors the row without its first value, so with half 3 it holds row[3],
        // row[2], row[1] before row[0]. For rows too short for that, the index is capped at the
        // last value.
        for (int32_t i = 0; i < half; ++i) padded[static_cast<size_t>(i)] = row[std::min(half - i, row_length - 1)];
        std::copy(row, row + row_length, padded.begin() + half);
        // The right pad mirrors from the second-to-last value, as row[L-2], row[L-3] and so on. A
        // negative index falls back to row[0], so a one-value row pads with itself.
        for (int32_t j = 0; j < half; ++j) {
            const int32_t source = row_length - 2 - j;
            padded[static_cast<size_t>(half + row_length + j)] = row[source < 0 ? 0 : source];
        }
        // Windows are taken from the padded copy, so filtered values already written back to row
        // never feed later windows.
        for (int32_t p = 0; p < row_length; ++p) {
            std::copy(padded.begin() + p, padded.begin() + p + width, window.begin());
            std::nth_element(window.begin(), window.begin() + width / 2, window.end());
            row[p] = window[static_cast<size_t>(width / 2)];
        }
    }
}

DtwPath dtw_path(const float* cost, int32_t rows, int32_t columns) {
    DtwPath path;
    if (!cost || rows <= 0 || columns <= 0) return path;
    const size_t R = static_cast<size_t>(rows), C = static_cast<size_t>(columns);
    const float inf = std::numeric_limits<float>::infinity();
    // A border of infinity with D[0] = 0 leaves the diagonal into cell (0, 0) as the only finite
    // start, which pins the path's first step there.
    std::vector<float> D((R + 1) * (C + 1), inf);
    std::vector<uint8_t> direction(R * C, 0);
    D[0] = 0.0f;
    for (size_t i = 1; i <= R; ++i) {
        for (size_t j = 1; j <= C; ++j) {
            const float diagonal = D[(i - 1) * (C + 1) + j - 1];
            const float up = D[(i - 1) * (C + 1) + j];
            const float left = D[i * (C + 1) + j - 1];
            float chosen;
            uint8_t move;
            // Any NaN among the three candidates makes both tests false, so the move becomes left.
            if (diagonal <= up && diagonal <= left) chosen = diagonal, move = 0;
            else if (up <= diagonal && up <= left) chosen = up, move = 1;
            else chosen = left, move = 2;
            D[i * (C + 1) + j] = cost[(i - 1) * C + j - 1] + chosen;
            direction[(i - 1) * C + j - 1] = move;
        }
    }
    // The backtrack starts at the last cell and records every cell it visits, both corners
    // included. A path therefore has between max(rows, columns) and rows + columns - 1 steps.
    size_t r = R - 1, c = C - 1;
    while (true) {
        path.rows.push_back(static_cast<int32_t>(r));
        path.columns.push_back(static_cast<int32_t>(c));
        if (r == 0 && c == 0) break;
        // Along the edges only one move stays inside, whatever a NaN made of
        // the stored direction.
        if (c == 0) --r;
        else if (r == 0) --c;
        else {
            switch (direction[r * C + c]) {
                case 0: --r, --c; break;
                case 1: --r; break;
                default: --c; break;
            }
        }
    }
    std::reverse(path.rows.begin(), path.rows.end());
    std::reverse(path.columns.begin(), path.columns.end());
    return path;
}

std::vector<TranscriberWord> word_timestamps_from_attention(const float* weights, int32_t map_groups,
                                                            int32_t maps_per_group, int32_t tokens, int32_t frames,
                                                            const std::vector<int32_t>& ids,
                                                            float seconds_per_frame, const BinTokenizer& tokenizer) {
    std::vector<TranscriberWord> words;
    if (!weights || tokens <= 0 || frames <= 0 || map_groups <= 0 || maps_per_group <= 0) return words;
    const size_t T = static_cast<size_t>(tokens), F = static_cast<size_t>(frames);
    const size_t maps = static_cast<size_t>(map_groups) * static_cast<size_t>(maps_per_group);
    // A working copy is made because normalising and filtering change it in place.
    std::vector<float> work(weights, weights + maps * T * F);
    for (size_t row = 0; row < maps * T; ++row) normalise_row(work.data() + row * F, frames);
    median_filter_rows(work.data(), map_groups, maps_per_group * tokens, frames, kMedianWidth);

    std::vector<float> cost(T * F, 0.0f);
    for (size_t m = 0; m < maps; ++m) {
        const float* map = work.data() + m * T * F;
        for (size_t i = 0; i < T * F; ++i) cost[i] += map[i];
    }
    const float scale = 1.0f / static_cast<float>(maps);
    // The cost is negated so that the strongest average attention becomes the cheapest cell, which
    // the path then follows.
    for (float& value : cost) value = -(value * scale);
    const DtwPath path = dtw_path(cost.data(), tokens, frames);

    if (ids.size() < 3) return words;
    // kept[k] is matched to attention row k.
    const std::span<const int32_t> kept(ids.data() + 1, ids.size() - 2);

    // Words as runs of (id, position), a run beginning at each marked piece.
    struct Group {
        std::vector<int32_t> ids;
        std::vector<int32_t> positions;
    };
    std::vector<Group> groups;
    const auto& table = tokenizer.tokens();
    for (size_t k = 0; k < kept.size(); ++k) {
        const int32_t id = kept[k];
        const bool boundary =
            id >= 0 && static_cast<size_t>(id) < table.size() && starts_word(table[static_cast<size_t>(id)]);
        // The first id opens a group whether or not it carries the marker. An id outside the table
        // never carries it, so it joins the current group.
        if (groups.empty() || (boundary && !groups.back().ids.empty())) groups.emplace_back();
        groups.back().ids.push_back(id);
        groups.back().positions.push_back(static_cast<int32_t>(k));
    }
    for (const Group& group : groups) {
        TranscriberWord word;
        word.text = trim_white(tokenizer.decode(std::span<const int32_t>(group.ids), true));
        if (word.text.empty()) continue;
        // first and last start outside the frame range so that any matching step replaces them. A
        // word that no step reaches keeps a start and end of 0.
        int32_t first = frames, last = -1;
        for (size_t step = 0; step < path.rows.size(); ++step) {
            if (std::find(group.positions.begin(), group.positions.end(), path.rows[step]) == group.positions.end())
                continue;
            first = std::min(first, path.columns[step]);
            last = std::max(last, path.columns[step]);
        }
        if (last >= 0) {
            // The end is one frame past the last column, so frames 10 to 14 at 0.02 s each give
            // 0.20 to 0.30 s.
            word.start = static_cast<float>(first) * seconds_per_frame;
            word.end = static_cast<float>(last + 1) * seconds_per_frame;
        }
        words.push_back(std::move(word));
    }
    resolve_word_overlaps(words);
    return words;
}

}  // namespace wexhollow
