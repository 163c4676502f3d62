#pragma once
// The message a call throws, for tests that compare error texts exactly.
#include <exception>
#include <functional>
#include <string>

namespace wexhollow::test {

// What the call threw, or "" when it returned.
inline std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace wexhollow::test
