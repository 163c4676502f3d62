/*
 * Shared helpers for the C interface's exports. They hold a process-wide atomic switch for the
 * call log and write diagnostic lines. They turn a caller's option array into lower-cased name and
 * value pairs, with log_api_calls applied and removed, and register files from memory or from a
 * path. They also parse integers and check sample rates strictly. take_call_options runs the
 * option conversion inside guarded_call, so an unreadable value becomes a logged failure and an
 * error code, not an exception.
 */
#include "wexhollow-c-api/api_frame.hpp"

#include <atomic>
#include <cstdarg>
#include <stdexcept>

#include "wexhollow-utils/log_line.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {
namespace {

// Atomic, so any thread can switch and read it without a lock.
std::atomic<bool> g_call_logging{false};

const char* printable(const char* text) { return text ? text : "(null)"; }

}  // namespace

bool call_logging() { return g_call_logging.load(); }

void set_call_logging(bool on) { g_call_logging.store(on); }

// Hands the variable arguments on as a va_list, closed with va_end after the line is written.
void api_log(int line, const char* function, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    write_log_line_v("wexhollow-c-api", line, function, format, args);
    va_end(args);
}

void log_file_lines(int line, const char* function, const char* const* names, const uint64_t* sizes,
                    uint64_t count) noexcept {
    // Reads entry i of both arrays for each i below count; a null name prints as "(null)".
    for (uint64_t i = 0; i < count; ++i)
        api_log(line, function, "  file[%llu] = %s (%llu bytes)", static_cast<unsigned long long>(i),
                printable(names[i]), static_cast<unsigned long long>(sizes[i]));
}

bool any_null_name(const char* const* names, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i)
        if (!names[i]) return true;
    return false;
}

// A null or empty buffer falls back to reading the name as a path, so an empty file cannot be
// given in memory.
void add_given_file(FileInformationMap& map, const std::string& name, const uint8_t* data, uint64_t size) {
    if (data && size > 0) add_memory_file(map, name, data, size);
    else add_path_file(map, name, std::filesystem::path(name));
}

int32_t take_call_options(int line, const char* function, const char* failure_format, const option_t* options,
                          uint64_t count, OptionPairs& pairs) noexcept {
    // An exception from the conversion becomes the failure line and WEXHOLLOW_ERROR_UNKNOWN; pairs
    // is then left untouched.
    return guarded_call(line, function, failure_format, [&] {
        pairs = take_log_api_calls(options_from_c(options, count));
        return 0;
    });
}

void log_option_lines(int line, const char* function, const option_t* options, uint64_t count) noexcept {
    // A null array writes no lines, whatever the count.
    if (!options) return;
    for (uint64_t i = 0; i < count; ++i) {
        api_log(line, function, "  option[%llu] = %s=%s", static_cast<unsigned long long>(i),
                printable(options[i].name), printable(options[i].value));
    }
}

OptionPairs options_from_c(const option_t* options, uint64_t count) {
    OptionPairs pairs;
    if (!options) return pairs;
    pairs.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        // Only the name is lower-cased; "-" is not replaced here, unlike option_key.
        pairs.emplace_back(to_lower(options[i].name ? options[i].name : ""),
                           options[i].value ? options[i].value : "");
    }
    return pairs;
}

OptionPairs take_log_api_calls(const OptionPairs& pairs) {
    OptionPairs rest;
    rest.reserve(pairs.size());
    for (const auto& pair : pairs) {
        // Only the exact lower-cased name matches, so "log-api-calls" stays among the other pairs.
        if (pair.first == "log_api_calls") {
            set_call_logging(to_bool(pair.second));
        } else {
            rest.push_back(pair);
        }
    }
    return rest;
}

std::string option_key(const char* name) { return replace_all(to_lower(or_empty(name)), "-", "_"); }

std::string normalize_language_code(const char* code) {
    if (!code) return {};
    return replace_all(to_lower(code), "-", "_");
}

void check_sample_rate(int32_t rate) {
    if (!supported_sample_rate(rate))
        throw std::runtime_error("sample rate " + std::to_string(rate) + " Hz is outside " +
                                 std::to_string(kLowestSampleRate) + " to " + std::to_string(kHighestSampleRate) +
                                 " Hz");
}

std::optional<int32_t> parse_int_option(const std::string& text) {
    const std::string trimmed = trim_chars(text, " \t");
    size_t i = 0;
    bool negative = false;
    // The sign is optional; a lone "+" or "-" leaves nothing after it and is refused below.
    if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) negative = trimmed[i++] == '-';
    if (i == trimmed.size()) return std::nullopt;
    int64_t magnitude = 0;
    for (; i < trimmed.size(); ++i) {
        if (trimmed[i] < '0' || trimmed[i] > '9') return std::nullopt;
        magnitude = magnitude * 10 + (trimmed[i] - '0');
        // Checking after each digit keeps int64 from overflowing on long strings. The bound lets
        // "-2147483648" become INT32_MIN, while "+2147483648" passes here and is refused below.
        if (magnitude > 2147483648LL) return std::nullopt;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace wexhollow
