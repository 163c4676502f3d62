#pragma once
// A secret store that keeps the key in memory, shared with the test through
// its State so the test can look and make writes fail.
#include <memory>
#include <mutex>
#include <string>

#include "gui/secret_store.hpp"

namespace wexhollow::test {

class MemorySecretStore : public gui::SecretStore {
public:
    struct State {
        std::mutex mutex;
        std::string key;
        int writes = 0;          // calls of write that changed the store
        std::string refuse;      // non-empty: write fails with this text
    };

    explicit MemorySecretStore(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::string read() override {
        std::lock_guard lock(state_->mutex);
        return state_->key;
    }
    bool write(const std::string& key, std::string* error) override {
        std::lock_guard lock(state_->mutex);
        if (!state_->refuse.empty()) {
            if (error) *error = state_->refuse;
            return false;
        }
        state_->key = key;
        ++state_->writes;
        return true;
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace wexhollow::test
