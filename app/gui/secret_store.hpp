#pragma once
// Where the API key is kept: never in a file. On Linux that is the desktop's
// keyring (the Secret Service); tests use a store that keeps it in memory.
#include <chrono>
#include <memory>
#include <string>

namespace wexhollow::gui {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored key; empty when none is stored or it cannot be read.
    virtual std::string read() = 0;
    // An empty key removes the stored one (none stored counts as done);
    // false with the reason in *error when given.
    virtual bool write(const std::string& key, std::string* error = nullptr) = 0;
};

inline constexpr const char* secret_label = "Wexhollow: model API key";
inline constexpr const char* secret_user = "Wexhollow";

// One item of the default collection, found by target = secret_label and
// user = secret_user. Every call gives up after the limit, a prompt to
// unlock the keyring included.
std::unique_ptr<SecretStore> keyring_secret_store(std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace wexhollow::gui
