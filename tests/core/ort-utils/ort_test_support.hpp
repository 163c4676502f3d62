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
#include "support/stderr_capture.hpp"

namespace wexhollow::test {

inline std::string fixture(const std::string& name) { return std::string(WEXHOLLOW_FIXTURES_DIR) + "/" + name; }

inline std::vector<uint8_t> fixture_bytes(const std::string& name) {
    std::ifstream in(fixture(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets or clears an environment variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

// One environment for every test of a program, as each model keeps its own.
inline const Ort::Env& test_env() {
    static const Ort::Env* env = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "tests");
    return *env;
}

}  // namespace wexhollow::test
