#pragma once
// Option pairs of the transcriber loaders into a TranscriberOptions record.
#include <string>
#include <vector>

#include "transcriber/transcriber_options.hpp"
#include "wexhollow-c-api/api_frame.hpp"

namespace wexhollow {

// Names already lower-cased; a later pair wins. An unknown name throws
// "Unknown transcriber option: '<name>', value=<value>".
void parse_transcriber_options(const OptionPairs& pairs, TranscriberOptions& options);
// Comma-separated, each piece trimmed of blanks and tabs, empty pieces dropped.
std::vector<std::string> parse_keyterms(const std::string& text);

}  // namespace wexhollow
