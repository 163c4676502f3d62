#pragma once
// Shared by the runtime layer's tests: fixture graphs, their bytes, a session
// environment, and what a call wrote to standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ort-utils/ort_utils.hpp"
#include "support/build_folders.h"
#include "support/scoped_env.hpp"
#include "support/stderr_capture.hpp"

namespace wexhollow::test {

inline std::string fixture(const std::string& name) { return std::string(build_fixtures_dir()) + "/" + name; }

inline std::vector<uint8_t> fixture_bytes(const std::string& name) {
    std::ifstream in(fixture(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One environment for every test of a program, as each model keeps its own.
inline const Ort::Env& test_env() {
    static const Ort::Env* env = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "tests");
    return *env;
}

}  // namespace wexhollow::test
