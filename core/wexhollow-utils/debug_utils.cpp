/*
 * Implements the diagnostic helpers: sizes printed in binary units, whole files read into or
 * written from byte vectors, and float vector statistics. Read and write failures go through
 * log_and_throw, which writes a log line and then throws a runtime_error carrying file, line,
 * function and message. Writing is delegated to write_part_file, whose failed step selects the
 * message.
 */
#include "wexhollow-utils/debug_utils.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "wexhollow-utils/log_line.hpp"
#include "wexhollow-utils/part_file.hpp"

namespace wexhollow {

namespace {

// The log line is written before the throw, so it appears whether or not a caller catches the
// exception.
[[noreturn]] void log_and_throw(const char* file, int line, const char* function, const std::string& message) {
    write_log_line(file, line, function, "%s", message.c_str());
    throw std::runtime_error(std::string(file) + ":" + std::to_string(line) + ":" + function + " - " + message);
}

#define LOG_AND_THROW(message) log_and_throw(source_file_name(__FILE__), __LINE__, __func__, (message))

// The largest file the whole-file reader takes: its length is a signed 32-bit count.
constexpr uint64_t kMaxWholeFile = std::numeric_limits<int32_t>::max();

}  // namespace

int format_size(size_t size, char* buffer, size_t buffer_length) {
    // Units are powers of 1024: 1536 falls in the KB band and prints 1.50 KB (1536 bytes), and
    // 2^20 starts the MB band.
    if (size < (size_t{1} << 10)) return std::snprintf(buffer, buffer_length, "%zu bytes", size);
    // Converted to float, so large sizes round to about seven significant digits before scaling;
    // the exact count is still printed in parentheses.
    const float value = static_cast<float>(size);
    if (size < (size_t{1} << 20))
        return std::snprintf(buffer, buffer_length, "%.2f KB (%zu bytes)", static_cast<double>(value * 0x1p-10f), size);
    if (size < (size_t{1} << 30))
        return std::snprintf(buffer, buffer_length, "%.2f MB (%zu bytes)", static_cast<double>(value * 0x1p-20f), size);
    return std::snprintf(buffer, buffer_length, "%.2f GB (%zu bytes)", static_cast<double>(value * 0x1p-30f), size);
}

void print_size(const char* label, size_t size) {
    char text[100];
    format_size(size, text, sizeof text);
    std::cerr << label << " " << text << "\n";
    std::cerr.flush();
}

std::vector<uint8_t> load_file_into_memory(const std::string& path) {
    // A folder opens as a stream whose length reads as huge.
    std::error_code ec;
    std::ifstream file;
    // An is_directory error is kept in ec; the stream then stays closed or fails to open, and that
    // is reported.
    if (!std::filesystem::is_directory(path, ec)) file.open(path, std::ios::binary);
    if (!file.is_open()) LOG_AND_THROW("Failed to open file: '" + path + "'");
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    // tellg returns -1 on failure, which is caught here before it is used as a length.
    if (end < 0) LOG_AND_THROW("Failed to open file: '" + path + "'");
    // Anything above 2147483647 bytes is refused before the buffer is allocated.
    if (static_cast<uint64_t>(end) > kMaxWholeFile) {
        LOG_AND_THROW("File too large: '" + path + "' has " + std::to_string(end) + " bytes; at most " +
                      std::to_string(kMaxWholeFile) + " are read.");
    }
    file.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(static_cast<size_t>(end));
    file.read(reinterpret_cast<char*>(bytes.data()), end);
    const std::streamsize got = file.gcount();
    // A short read is reported with both counts rather than returned as a smaller buffer.
    if (got != end) {
        LOG_AND_THROW("Failed to read file: '" + path + "' completely. Expected " + std::to_string(end) +
                      " bytes, but read " + std::to_string(got) + " bytes.");
    }
    return bytes;
}

void save_memory_to_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    const PartFileWrite result = write_part_file(path, bytes.data(), bytes.size());
    // An open failure gets its own message; any other failed step reports how many bytes were
    // written.
    if (result.failed_step == PartFileWrite::open) LOG_AND_THROW("Failed to open file: '" + path + "'");
    if (!result.ok()) {
        LOG_AND_THROW("Failed to write file: '" + path + "' completely. Expected " + std::to_string(bytes.size()) +
                      " bytes, but wrote " + std::to_string(result.written) + " bytes.");
    }
}

std::string float_vector_stats(const std::vector<float>& values) {
    if (values.empty()) return "float_vector_stats(size=0)";
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    float sum = 0.0f;
    // Sums are kept in float, so very long vectors lose precision in the mean and deviation.
    for (float v : values) sum += v;
    const float n = static_cast<float>(values.size());
    const float mean = sum / n;
    float squares = 0.0f;
    for (float v : values) squares += (v - mean) * (v - mean);
    // Population deviation divides by n: for {0, 1} the mean is 0.5 and the deviation 0.5.
    const float deviation = std::sqrt(squares / n);
    char text[512];
    std::snprintf(text, sizeof text, "float_vector_stats(size=%zu, min=%f, max=%f, mean=%f, std=%f)", values.size(),
                  static_cast<double>(*lowest), static_cast<double>(*highest), static_cast<double>(mean),
                  static_cast<double>(deviation));
    return text;
}

}  // namespace wexhollow
