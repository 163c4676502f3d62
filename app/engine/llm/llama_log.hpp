#pragma once
// llama.cpp has one log callback for the whole process: it is installed once
// here, and each error line carries the prefix of the component whose
// llama.cpp call on this thread produced it.
namespace wexhollow {

// Installs the callback and starts llama.cpp's backend, once per process.
void init_llama_backend();

// While it lives, llama.cpp's errors on this thread are said as "<prefix>: ...".
class LlamaLogOwner {
public:
    explicit LlamaLogOwner(const char* prefix);
    ~LlamaLogOwner();
    LlamaLogOwner(const LlamaLogOwner&) = delete;
    LlamaLogOwner& operator=(const LlamaLogOwner&) = delete;

private:
    const char* previous_;
};

// While it lives, llama.cpp's errors on this thread are dropped: for a
// failure asked for on purpose, as a decode the caller aborted.
class LlamaLogHush {
public:
    LlamaLogHush();
    ~LlamaLogHush();
    LlamaLogHush(const LlamaLogHush&) = delete;
    LlamaLogHush& operator=(const LlamaLogHush&) = delete;

private:
    bool previous_;
};

}  // namespace wexhollow
