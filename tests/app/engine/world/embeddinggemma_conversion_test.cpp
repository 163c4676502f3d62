// tools/embeddinggemma_gguf.py on tiny sentence-embedding folders of
// EmbeddingGemma's layout (tools/fixtures/embeddinggemma_folders.py), its
// output read by the engine's embedder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/world/llama_embedder.hpp"
#include "support/build_folders.h"
#include "support/process.hpp"
#include "support/processors.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;

const fs::path kConverter = fs::path(build_source_dir()) / "tools" / "embeddinggemma_gguf.py";
const fs::path kFolders = fs::path(build_fixtures_dir()) / "embeddinggemma";
// The fixture's first head widens the hidden 64 to 96, the last brings it
// back (llama.cpp's loader wants the hidden width at the end).
constexpr int kWidth = 64;
// The line whose vector the fixture script worked out in numpy from the
// folder, into query.f32.
constexpr const char* kQuery = "Where is the mill? Ask Havel at the bridge.";

std::vector<float> expected_query() {
    std::vector<float> v(kWidth);
    std::ifstream in(kFolders / "query.f32", std::ios::binary);
    in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
    if (!in) v.clear();
    return v;
}

TEST(EmbeddingGemmaConversion, TheEmbedderGivesTheFoldersVectorOrABrokenHeadIsRefused) {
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
        const auto expected = expected_query();
        ASSERT_EQ(expected.size(), static_cast<size_t>(kWidth));
        const auto v = embedder.embed(kQuery, true);
        ASSERT_EQ(v.size(), expected.size());
        // Both unit vectors; float16 weights leave them a little apart, while
        // a norm without its one, a swapped matrix or a missing head does not
        // come near.
        double cosine = 0;
        for (size_t i = 0; i < v.size(); ++i) cosine += static_cast<double>(v[i]) * expected[i];
        EXPECT_GT(cosine, 0.999);
    }
}

}  // namespace
}  // namespace wexhollow
