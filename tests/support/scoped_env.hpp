/*
 * The constructor saves the variable's prior state before changing it; the destructor restores it,
 * removing the variable when it had been absent.
 */
#pragma once
// Sets or clears an environment variable for one test.
#include <cstdlib>
#include <string>

namespace wexhollow::test {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        // A null value unsets the variable.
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

}  // namespace wexhollow::test
