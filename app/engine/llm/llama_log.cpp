/*
 * Sends llama.cpp's process-wide log to standard error, keeping only errors and prefixing each
 * with the name the current thread set. The two guards save and restore thread-local state, so
 * nested guards unwind in reverse order.
 */
#include "engine/llm/llama_log.hpp"

#include <llama.h>

#include <iostream>
#include <mutex>
#include <string>

namespace wexhollow {

namespace {

thread_local const char* log_owner = nullptr;
thread_local bool log_hushed = false;

// Errors only, one line each; warnings and chatter are dropped.
void log_line(ggml_log_level level, const char* text, void*) {
    if (level != GGML_LOG_LEVEL_ERROR || text == nullptr || log_hushed) return;
    // Errors raised outside any LlamaLogOwner are labelled with the library's own name.
    std::string line = std::string(log_owner ? log_owner : "llama.cpp") + ": " + text;
    if (line.back() != '\n') line += '\n';
    std::cerr << line;
    std::cerr.flush();
}

}  // namespace

void init_llama_backend() {
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(log_line, nullptr);
        llama_backend_init();
    });
}

LlamaLogOwner::LlamaLogOwner(const char* prefix) : previous_(log_owner) { log_owner = prefix; }

LlamaLogOwner::~LlamaLogOwner() { log_owner = previous_; }

LlamaLogHush::LlamaLogHush() : previous_(log_hushed) { log_hushed = true; }

LlamaLogHush::~LlamaLogHush() { log_hushed = previous_; }

}  // namespace wexhollow
