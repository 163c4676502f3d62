#pragma once
// Values out of the diarization's short built-in JSON texts, found by regular
// expression (the first match wins), as the texts have always been read.
#include <cstdint>
#include <string>

namespace wexhollow {

// The key is plain text and is quoted here; a null, string or array value
// counts as missing. Throw "json missing \"key\"" / "json missing bool \"key\"".
double json_number(const std::string& text, const std::string& key);
bool json_bool(const std::string& text, const std::string& key);

// Whether the key was found; target is written only then. key_pattern is a
// ready regular-expression fragment ("clustering\\.threshold").
bool json_try_bool(const std::string& text, const std::string& key, bool& target);
bool json_try_number(const std::string& text, const std::string& key_pattern, double& target);
// A found value that is not a whole number of 32 bits throws
// "json \"key\" is not a whole number of 32 bits: <value>".
bool json_int(const std::string& text, const std::string& key_pattern, int32_t& target);

// A segmentation text's seconds between chunk starts: its "chunk_step_sec",
// else a tenth of its "chunk_duration_sec" (which must be there).
double segmentation_chunk_step(const std::string& text);

// Whether an embedding configuration's "input_names" puts "fbank" before
// "weights"; true when either is missing.
bool detect_fbank_input_first(const std::string& text);

}  // namespace wexhollow
