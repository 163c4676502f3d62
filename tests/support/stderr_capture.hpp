#pragma once
// What a call wrote to standard error (std::cerr and stdio alike).
#include <gtest/gtest.h>

#include <string>

namespace wexhollow::test {

template <typename Call>
std::string stderr_of(Call&& call) {
    ::testing::internal::CaptureStderr();
    call();
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace wexhollow::test
