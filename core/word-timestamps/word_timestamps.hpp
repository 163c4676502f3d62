#pragma once
// Word times from the attention a decoder paid to the encoder frames while it
// produced a segment's tokens: the maps are normalised, smoothed and averaged,
// a monotonic path from the first token at the first frame to the last token
// at the last frame is found by dynamic time warping, and each word's span is
// read off the path.
#include <cstdint>
#include <string>
#include <vector>

#include "bin-tokenizer/bin_tokenizer.hpp"

namespace wexhollow {

struct TranscriberWord {
    std::string text;
    float start = 0.0f;  // seconds from the start of the aligned audio
    float end = 0.0f;
    float confidence = 1.0f;
};

// weights: map_groups x maps_per_group x tokens x frames, row-major (the
// frames of one token of one map are contiguous). ids: the segment's ids with
// one leading and one trailing id that have no attention row. An empty list
// when the weights are absent, a count is below 1 or no id is left between
// the first and the last. Decoding errors of the tokenizer pass through.
std::vector<TranscriberWord> word_timestamps_from_attention(const float* weights, int32_t map_groups,
                                                            int32_t maps_per_group, int32_t tokens, int32_t frames,
                                                            const std::vector<int32_t>& ids,
                                                            float seconds_per_frame, const BinTokenizer& tokenizer);

// Where a word starts before the previous one ends, both times become the
// mean of that end and that start.
void resolve_word_overlaps(std::vector<TranscriberWord>& words);

// A running median of the given width over every row, in place, the rows
// padded by reflection without the edge value. A width below 2 does nothing;
// an even width is raised by one.
void median_filter_rows(float* matrix, int32_t row_groups, int32_t rows_per_group, int32_t row_length,
                        int32_t width);

struct DtwPath {
    std::vector<int32_t> rows;     // token index of every step
    std::vector<int32_t> columns;  // frame index of every step
};

// The cheapest monotonic path through a rows x columns cost matrix, from
// (0, 0) to (rows - 1, columns - 1). Ties go to the diagonal, then up. NaN
// costs cannot lead it out of the table.
DtwPath dtw_path(const float* cost, int32_t rows, int32_t columns);

}  // namespace wexhollow
