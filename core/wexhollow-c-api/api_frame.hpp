#pragma once
// What every export of the C interface stands in: option pairs, the call log,
// the diagnostic lines and the guard that keeps exceptions inside.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-utils/file_information.hpp"

namespace wexhollow {

using OptionPairs = std::vector<std::pair<std::string, std::string>>;

// The process-wide call-log switch, off at start; the option log_api_calls
// of a loader or creator sets it for every later call on any thread.
bool call_logging();
void set_call_logging(bool on);

// A diagnostic line of the interface, always written (invalid handles,
// failures); its file is "wexhollow-c-api" whatever the source's name.
void api_log(int line, const char* function, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));

// "  option[i] = name=value", the pairs exactly as the caller passed them.
void log_option_lines(int line, const char* function, const option_t* options, uint64_t count) noexcept;

// "  file[i] = name (n bytes)" for each of a caller's files.
void log_file_lines(int line, const char* function, const char* const* names, const uint64_t* sizes,
                    uint64_t count) noexcept;

// Names lower-cased in ASCII, values unchanged; a null text reads as empty.
OptionPairs options_from_c(const option_t* options, uint64_t count);
// The pairs without "log_api_calls"; each such pair sets the call log in
// turn (the last wins). Throws the boolean conversion's message.
OptionPairs take_log_api_calls(const OptionPairs& pairs);
// Lower-cased, "-" read as "_" ("en-US" is "en_us"); null gives "".
std::string normalize_language_code(const char* code);
// An option's name as the exports compare it: lower-cased, "-" read as "_".
std::string option_key(const char* name);
// A null text reads as empty.
inline const char* or_empty(const char* text) { return text ? text : ""; }
// A whole base-10 signed 32-bit number after trimming blanks and tabs, or no
// value. Never throws.
std::optional<int32_t> parse_int_option(const std::string& text);

// A null array with a count above 0 is refused (-3) before any work.
inline bool missing_array(const void* array, uint64_t count) { return array == nullptr && count > 0; }

// The sample rates the audio exports take. Far outside them, resampling to
// the models' 16 kHz asks for memory out of all proportion to the samples.
inline constexpr int32_t kLowestSampleRate = 8000;
inline constexpr int32_t kHighestSampleRate = 192000;
inline bool supported_sample_rate(int32_t rate) { return rate >= kLowestSampleRate && rate <= kHighestSampleRate; }
// Throws "sample rate N Hz is outside 8000 to 192000 Hz" for a rate the audio
// exports do not take.
void check_sample_rate(int32_t rate);

// A null among a caller's file names: the call is refused (-3).
bool any_null_name(const char* const* names, uint64_t count);

// A caller's file under its name: its bytes where they are given (not null,
// size above 0), else the file at the path the name gives.
void add_given_file(FileInformationMap& map, const std::string& name, const uint8_t* data, uint64_t size);

// Runs an export's work; an exception becomes the export's failure line
// (failure_format with one %s for the message) and -1. Nothing crosses the C
// boundary.
template <typename Work>
int32_t guarded_call(int line, const char* function, const char* failure_format, Work&& work) noexcept {
    try {
        return std::forward<Work>(work)();
    } catch (const std::exception& e) {
        api_log(line, function, failure_format, e.what());
    } catch (...) {
        api_log(line, function, failure_format, "unknown exception");
    }
    return WEXHOLLOW_ERROR_UNKNOWN;
}

// The caller's options without "log_api_calls", which is applied; a value it
// cannot read is the export's failure line (written for line and function)
// and its code, 0 when the options were taken.
int32_t take_call_options(int line, const char* function, const char* failure_format, const option_t* options,
                          uint64_t count, OptionPairs& pairs) noexcept;

}  // namespace wexhollow

// A line of the interface, from the export that writes it.
#define WEXHOLLOW_API_LOG(...) ::wexhollow::api_log(__LINE__, __func__, __VA_ARGS__)
// A call line: only while the call log is on.
#define WEXHOLLOW_API_CALL_LOG(...)                                    \
    do {                                                               \
        if (::wexhollow::call_logging()) WEXHOLLOW_API_LOG(__VA_ARGS__); \
    } while (0)
