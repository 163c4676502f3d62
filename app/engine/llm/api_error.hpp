#pragma once
// The failure of the OpenAI-compatible backend: a sentence for the user, the
// class of failure and the HTTP status it is about.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace wexhollow {

class ApiError : public std::runtime_error {
public:
    ApiError(int32_t kind, int32_t status, const std::string& message)
        : std::runtime_error(message), kind(kind), status(status) {}

    int32_t kind;    // 0 to 9, see the failure wording
    int32_t status;  // the HTTP status, 0 when none
};

}  // namespace wexhollow
