#pragma once
// The engine's ear: the microphone fed to a stream of the speech library's
// transcriber while it listens, the words heard so far, and a second pass
// over the recording with new key terms.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/voice/transcriber_api.hpp"

namespace wexhollow {

struct TranscriptLine;

struct HeardText {
    std::string text;
    bool complete = false;
};

// The lines' texts, blank-trimmed and joined by single spaces; complete when
// some text was seen and every line with text is complete.
HeardText heard_text(const std::vector<TranscriptLine>& lines);

// This build can hear.
bool ear_available();

class Ear {
public:
    // Loads the transcriber from the model folder; throws when the folder's
    // name tells no architecture or the library refuses it.
    explicit Ear(std::filesystem::path model_dir, const TranscriberApi& api = library_transcriber_api());
    ~Ear();
    Ear(const Ear&) = delete;
    Ear& operator=(const Ear&) = delete;

    void start();
    // Ends listening once every recorded sample has reached the stream, and
    // returns what the last update heard ("" and false when nothing was).
    HeardText stop();
    HeardText heard() const;
    bool listening() const;
    void set_context(std::string_view text);
    void set_keyterms(std::string_view list);
    std::string transcribe_again(std::string_view keyterms);

    const std::filesystem::path& model_dir() const { return model_dir_; }
    // The samples kept of the last listening period (at most 12 s).
    std::vector<float> recording() const;

    struct Impl;

private:
    std::filesystem::path model_dir_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace wexhollow
