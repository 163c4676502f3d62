#pragma once
// Text cut into utterances, the units an engine speaks one at a time. A period
// in a number, an abbreviation, an initial, quoted speech or brackets ends
// nothing, and a mark at the very end of streamed text waits for what follows.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow_tts {

struct UtteranceSplitOptions {
    std::string language;  // only its two-letter code counts
    bool split_on_colon = true;
    int32_t min_codepoints = 0;  // shorter utterances join the next one
};

struct UtteranceSplit {
    std::vector<std::string> utterances;
    std::string rest;  // not yet split, leading white space removed
};

// Only the utterances that are certainly complete; a streaming caller keeps
// `rest`, appends the next piece and splits again.
UtteranceSplit split_complete_utterances(std::string_view text, const UtteranceSplitOptions& options);
// Every utterance, the trimmed unfinished tail last.
std::vector<std::string> split_utterances(std::string_view text, const UtteranceSplitOptions& options);

}  // namespace wexhollow_tts
