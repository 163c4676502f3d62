/*
 * Helpers for the transcriber tests. FixtureFolder copies chosen fixture files into a new
 * temporary folder under given entry names and deletes the folder on destruction. streaming_files
 * and tiny_files give the name maps for the streaming and tiny model folders. folder_options
 * points file-based options at a folder with a chosen architecture. tone_between_silences builds a
 * 16 kHz signal of silence, tone, silence.
 */
#pragma once
// Transcribers on the fixture models, temporary model folders made from
// fixture files, and audio to feed them.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ort-utils/ort_test_support.hpp"
#include "transcriber/transcriber.hpp"

namespace wexhollow::test {

// Entry name -> fixture path (relative to the fixture folder).
class FixtureFolder {
public:
    // The folder name joins the process ID with a counter shared by every FixtureFolder in the
    // process, so folders in one run and in parallel test processes get different names.
    explicit FixtureFolder(const std::map<std::string, std::string>& files) {
        static int serial = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("transcriber-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        std::filesystem::create_directories(path_);
        // Each entry is copied from its fixture path to its name inside the folder.
        for (const auto& [name, source] : files) std::filesystem::copy_file(fixture(source), path_ / name);
    }
    // The folder and everything in it are removed with the object.
    ~FixtureFolder() { std::filesystem::remove_all(path_); }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

inline std::map<std::string, std::string> streaming_files() {
    std::map<std::string, std::string> files;
    for (const char* f : {"streaming_config.json", "frontend.ort", "encoder.ort", "adapter.ort", "cross_kv.ort",
                          "decoder_kv.ort", "tokenizer.bin"})
        files[f] = std::string("stt-streaming/") + f;
    return files;
}

inline std::map<std::string, std::string> tiny_files() {
    std::map<std::string, std::string> files;
    for (const char* f : {"encoder_model.ort", "decoder_model_merged.ort", "tokenizer.bin"})
        files[f] = std::string("stt-tiny/") + f;
    return files;
}

inline TranscriberOptions folder_options(const std::string& folder, int arch) {
    // Each folder is appended to a static list that lives for the whole process, and model_path
    // points at that stored copy, not at the caller's string.
    static std::vector<std::string> kept;  // model_path is borrowed
    kept.push_back(folder);
    TranscriberOptions options;
    options.model_source = MODEL_SOURCE_FILES;
    options.model_path = kept.back().c_str();
    options.model_arch = arch;
    return options;
}

inline std::string streaming_folder() { return fixture("stt-streaming"); }

// A tone loud enough for the detector to hear speech, between silences.
inline std::vector<float> tone_between_silences(float silence_s, float tone_s, float frequency = 300.0f) {
    // Lengths are counted at 16 kHz: 0.5 s of silence around a 1 s tone makes 8000 + 16000 + 8000
    // = 32000 samples.
    const size_t silence = static_cast<size_t>(silence_s * 16000), tone = static_cast<size_t>(tone_s * 16000);
    std::vector<float> audio(2 * silence + tone, 0.0f);
    for (size_t i = 0; i < tone; ++i)
        audio[silence + i] = 0.5f * std::sin(2.0f * static_cast<float>(M_PI) * frequency * i / 16000.0f) *
                             (0.6f + 0.4f * std::sin(2.0f * static_cast<float>(M_PI) * 4.0f * i / 16000.0f));
    return audio;
}

}  // namespace wexhollow::test
