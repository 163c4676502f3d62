// tools/embeddinggemma_gguf.py on tiny sentence-embedding folders of
// EmbeddingGemma's layout (tools/fixtures/embeddinggemma_folders.py), its
// output read by the engine's embedder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/world/llama_embedder.hpp"
#include "support/process.hpp"
#include "support/processors.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;

const fs::path kConverter = fs::path(WEXHOLLOW_SOURCE_DIR) / "tools" / "embeddinggemma_gguf.py";
const fs::path kFolders = fs::path(WEXHOLLOW_FIXTURES_DIR) / "embeddinggemma";
// The fixture's last head maps 96 features to the hidden 64 (llama.cpp's
// loader wants it back at the hidden width) and its last 16 rows are zero.
constexpr int kWidth = 64;
constexpr int kZeroTail = 16;

TEST(EmbeddingGemmaConversion, BothHeadsReachTheEmbedderOrTheFolderIsRefused) {
    test::use_two_processors();
    struct Case {
        std::string folder;
        std::string error;  // empty: converts
    };
    const Case cases[] = {
        {"whole", ""},
        {"head-dropped", "head-dropped/modules.json: dense heads 2_Dense, expected 2_Dense and 3_Dense"},
        {"head-weights-missing", "head-weights-missing/3_Dense/model.safetensors: missing"},
        {"head-misnamed", "head-misnamed/2_Dense/model.safetensors: tensors dense.weight, expected linear.weight"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        test::TempDir dir;
        const fs::path out = dir / "embeddinggemma-300m-f16.gguf";
        auto r = test::run_program(WEXHOLLOW_PYTHON, {kConverter.string(), (kFolders / c.folder).string(), out.string()});
        if (!c.error.empty()) {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.err.find("embeddinggemma_gguf: "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(out));
            EXPECT_FALSE(fs::exists(out.string() + ".part"));
            continue;
        }
        ASSERT_EQ(r.exit_code, 0) << r.err;
        LlamaEmbedder embedder(out);
        EXPECT_EQ(embedder.dims(), kWidth);
        for (bool query : {true, false}) {
            auto v = embedder.embed("Where is the mill? Ask Havel at the bridge.", query);
            ASSERT_EQ(v.size(), static_cast<size_t>(kWidth));
            // Through both heads: the last one's zero rows give exact zeros,
            // which the pooled hidden state alone would not.
            bool ahead = false;
            for (int i = 0; i < kWidth - kZeroTail; ++i) ahead = ahead || v[static_cast<size_t>(i)] != 0.0f;
            EXPECT_TRUE(ahead);
            for (int i = kWidth - kZeroTail; i < kWidth; ++i) EXPECT_EQ(v[static_cast<size_t>(i)], 0.0f) << i;
        }
    }
}

}  // namespace
}  // namespace wexhollow
