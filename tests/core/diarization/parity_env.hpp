/*
 * The constructor saves any current value of the variable before it overwrites or removes it. The
 * destructor then restores that saved value, or unsets the variable, so each case in a loop sees
 * only its own setting.
 */
#pragma once
// Sets ORVALDI_PARITY (or removes it) for one scope of a test.
#include <cstdlib>
#include <optional>
#include <string>

namespace wexhollow::test {

class ParityEnv {
public:
    explicit ParityEnv(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("ORVALDI_PARITY")) saved_ = old;
        if (value) setenv("ORVALDI_PARITY", value->c_str(), 1);
        else unsetenv("ORVALDI_PARITY");
    }
    ~ParityEnv() {
        if (saved_) setenv("ORVALDI_PARITY", saved_->c_str(), 1);
        else unsetenv("ORVALDI_PARITY");
    }
    // Copies are refused because each copy would restore the variable again when it is destroyed.
    ParityEnv(const ParityEnv&) = delete;
    ParityEnv& operator=(const ParityEnv&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace wexhollow::test
