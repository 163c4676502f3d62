// Finding the speech-to-text model over fake roots.
#include "engine/voice/stt_models.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include <unistd.h>

namespace wexhollow {
namespace {

namespace fs = std::filesystem;

// Sets the model roots' variables for one test and puts them back.
class ModelRoots : public testing::Test {
protected:
    // Saves and then unsets every root variable, so the host's settings cannot supply a model.
    // Then makes a folder unique to this process and test, removing it first in case an earlier
    // run left one behind.
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        base_ = fs::temp_directory_path() / ("stt-models-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base_);
        fs::create_directories(base_);
    }
    // Puts each variable back as it was, unsetting those that were absent, and deletes the test's
    // folder.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
        fs::remove_all(base_);
    }
    // A folder holding tokenizer.bin and a graph file counts as a model; the tests pass either
    // encoder_model.ort or frontend.ort as the graph.
    static void make_model(const fs::path& folder, const char* graph = "encoder_model.ort") {
        fs::create_directories(folder);
        std::ofstream(folder / "tokenizer.bin") << "t";
        std::ofstream(folder / graph) << "g";
    }
    // Gives the model folder under a home directory, where find_stt_model searches.
    fs::path home_root(const fs::path& home) const {
        return home / ".cache" / "wexhollow_voice" / WEXHOLLOW_DOWNLOAD_HOST / "model";
    }

    static constexpr const char* kNames[] = {"WEXHOLLOW_STT_ROOT", "HOME", "LOCALAPPDATA", "USERPROFILE"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
    fs::path base_;
};

TEST_F(ModelRoots, AFolderHoldingAModelIsTakenAsItIs) {
    const fs::path folder = base_ / "my-model";
    make_model(folder);
    // A path that holds a model is returned unchanged, and one whose quantized subfolder holds it
    // yields that subfolder.
    EXPECT_EQ(find_stt_model(folder), folder);
    const fs::path outer = base_ / "outer";
    make_model(outer / "quantized", "frontend.ort");
    EXPECT_EQ(find_stt_model(outer), outer / "quantized");
}

TEST_F(ModelRoots, APathWithoutAModelIsNotSearchedForByName) {
    const fs::path root = base_ / "root";
    make_model(root / "empty");
    ::setenv("WEXHOLLOW_STT_ROOT", root.c_str(), 1);
    fs::create_directories(base_ / "elsewhere" / "empty");
    // A root holds a model named "empty", yet this existing but empty path is not resolved by its
    // last name, so it gives nothing.
    EXPECT_EQ(find_stt_model(base_ / "elsewhere" / "empty"), fs::path());
}

TEST_F(ModelRoots, ANameIsLookedForUnderEachRootInTurn) {
    const fs::path first = base_ / "first";
    fs::create_directories(first);
    const fs::path home = base_ / "home";
    make_model(home_root(home) / "small-streaming-en" / "quantized");
    ::setenv("WEXHOLLOW_STT_ROOT", first.c_str(), 1);
    ::setenv("HOME", (base_ / "." / "home").c_str(), 1);
    EXPECT_EQ(find_stt_model("small-streaming-en"),
              fs::canonical(home_root(home) / "small-streaming-en" / "quantized"));
    EXPECT_EQ(find_stt_model(""), fs::path());  // no medium-streaming-en anywhere
    make_model(first / "medium-streaming-en");
    // With the model now under the first root, the empty name finds it there.
    EXPECT_EQ(find_stt_model(""), fs::canonical(first / "medium-streaming-en"));
}

TEST_F(ModelRoots, NoRootsAndNoValueFindNothing) {
    EXPECT_TRUE(stt_model_root().empty());
    EXPECT_EQ(find_stt_model(""), fs::path());
    ::setenv("LOCALAPPDATA", "/l", 1);
    ::setenv("USERPROFILE", "/u", 1);
    const std::string host = WEXHOLLOW_DOWNLOAD_HOST;
    // LOCALAPPDATA gives two roots and USERPROFILE one, in this order.
    EXPECT_EQ(stt_model_root(), (std::vector<fs::path>{"/l/wexhollow_voice/" + host + "/model",
                                                       "/l/wexhollow_voice/wexhollow_voice/Cache/" + host + "/model",
                                                       "/u/.cache/wexhollow_voice/" + host + "/model"}));
}

TEST(ModelArch, ComesFromTheFolderOrUpToTwoFoldersAbove) {
    struct Case {
        const char* path;
        int arch;
    };
    // Folder names match whatever their case, and a trailing slash is allowed. Two folders below
    // the model's folder still match but three do not, and the name's parts must come in order.
    const Case cases[] = {
        {"medium-streaming-en", 5}, {"/m/Small-Streaming-JA", 4}, {"tiny-en", 0},
        {"base", 1}, {"tiny", 0}, {"base-streaming", 3}, {"tiny_streaming", 2},
        {"tiny-en/quantized", 0}, {"voices/models/streaming-tiny", -1},
        {"/m/medium-streaming-en/a/b", 5}, {"/m/medium-streaming-en/a/b/c", -1},
        {"/m/tiny-en/", 0}, {"", -1}, {"/", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(model_arch_from_path(c.path), c.arch) << c.path;
}

TEST(ModelDisplayName, IsTheModelsFolderAboveAQuantizedOne) {
    // A folder named quantized, in any case, gives way to its parent's name.
    EXPECT_EQ(model_display_name("/m/tiny-en/Quantized"), "tiny-en");
    EXPECT_EQ(model_display_name("/m/medium-streaming-en"), "medium-streaming-en");
}

}  // namespace
}  // namespace wexhollow
