#pragma once
// The message of what a call throws, or "" when it returns.
#include <exception>
#include <functional>
#include <string>

namespace wexhollow::test {

inline std::string thrown_message(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace wexhollow::test
