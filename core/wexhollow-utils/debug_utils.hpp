#pragma once
// Diagnostic helpers of the speech library: byte counts as text, whole files
// read and written as byte buffers, and a one-line summary of a float vector.
// Messages go to standard error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wexhollow {

// "1023 bytes", "1.50 KB (1536 bytes)", MB and GB likewise; returns what
// snprintf returns.
int format_size(size_t size, char* buffer, size_t buffer_length);
// "<label> <size text>" as one line.
void print_size(const char* label, size_t size);

// The whole file. Files of 2 GiB or more are refused. Failures are logged and
// thrown as std::runtime_error ("<file>:<line>:<function> - <message>").
std::vector<uint8_t> load_file_into_memory(const std::string& path);
// Written under path + ".part", then renamed over path; failures as above,
// and the file that was there stays as it was.
void save_memory_to_file(const std::string& path, const std::vector<uint8_t>& bytes);

// "float_vector_stats(size=2, min=0.000000, max=1.000000, mean=0.500000,
// std=0.500000)"; an empty vector gives "float_vector_stats(size=0)".
std::string float_vector_stats(const std::vector<float>& values);

}  // namespace wexhollow
