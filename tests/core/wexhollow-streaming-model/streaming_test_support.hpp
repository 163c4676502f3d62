#pragma once
// The streaming model's fixture folder, and folders made from its files.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ort-utils/ort_test_support.hpp"
#include "wexhollow-streaming-model/wexhollow_streaming_model.hpp"

namespace wexhollow::test {

inline std::string streaming_fixture(const std::string& file) { return fixture("stt-streaming/" + file); }

// A temporary model folder: each entry copies a fixture file under a name.
class ModelFolder {
public:
    explicit ModelFolder(const std::map<std::string, std::string>& files) {
        static int serial = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("stt-streaming-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        std::filesystem::create_directories(path_);
        for (const auto& [name, source] : files)
            std::filesystem::copy_file(streaming_fixture(source), path_ / name,
                                       std::filesystem::copy_options::overwrite_existing);
    }
    ~ModelFolder() { std::filesystem::remove_all(path_); }
    std::string path() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The single-file set under its own names.
inline std::map<std::string, std::string> standard_files() {
    std::map<std::string, std::string> files;
    for (const char* f : {"streaming_config.json", "frontend.ort", "encoder.ort", "adapter.ort", "cross_kv.ort",
                          "decoder_kv.ort", "tokenizer.bin"})
        files[f] = f;
    return files;
}

// A model of the single-file set; the fixture folder itself also holds the
// split pair, which a load would take.
inline std::unique_ptr<WexhollowStreamingModel> loaded_streaming_model(bool log = false) {
    static const ModelFolder folder(standard_files());
    auto model = std::make_unique<WexhollowStreamingModel>(log, std::vector<std::string>{}, "");
    EXPECT_EQ(model->load(folder.path().c_str(), folder.file("tokenizer.bin").c_str(), 2), 0);
    return model;
}

inline size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace wexhollow::test
