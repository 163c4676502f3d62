#pragma once
// One-line diagnostics of the speaker clustering, switched on by ORVALDI_PARITY,
// so that two runs can be compared.
#include <cstdint>
#include <string>

namespace wexhollow {

// 0 (off), 1 or 2, from the first character of ORVALDI_PARITY, read afresh.
int32_t parity_level();

// "[ORVALDI_PARITY] " + text + newline on standard error, when the level is 1 or 2.
void parity_log(const std::string& text);

// FNV-1a over the bit patterns of every stride-th value, folded with the count;
// 16 hex digits.
std::string parity_fingerprint(const float* values, uint64_t count, uint64_t stride);

}  // namespace wexhollow
