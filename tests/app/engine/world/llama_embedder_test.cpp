// The text embedder on a tiny random mean-pooled model.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/world/llama_embedder.hpp"
#include "support/process.hpp"
#include "support/processors.hpp"
#include "support/engine_files.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using test::engine_files::kTinyEmbedder;

// Euclidean length of the vector, summed in double so that float rounding stays well inside the
// 1e-5 tolerance the unit-length checks allow.
double length_of(const std::vector<float>& v) {
    double sum = 0;
    for (float x : v) sum += static_cast<double>(x) * x;
    return std::sqrt(sum);
}

// Each test in this fixture runs after test::use_two_processors(), so every embedder here is built
// under that setting.
class TextEmbedder : public testing::Test {
protected:
    void SetUp() override { test::use_two_processors(); }
};

// The bool passed to embed selects query or document embedding, so the same text must give two
// different unit vectors of the model's 64 dimensions.
TEST_F(TextEmbedder, UnitVectorsThatTellQueriesFromDocuments) {
    LlamaEmbedder embedder(kTinyEmbedder);
    EXPECT_EQ(embedder.dims(), 64);
    EXPECT_EQ(embedder.describe(), "tiny-embedder.gguf, 64 dimensions");
    auto query = embedder.embed("where is the mill?", true);
    auto document = embedder.embed("where is the mill?", false);
    ASSERT_EQ(query.size(), 64u);
    ASSERT_EQ(document.size(), 64u);
    EXPECT_NEAR(length_of(query), 1.0, 1e-5);
    EXPECT_NEAR(length_of(document), 1.0, 1e-5);
    EXPECT_NE(query, document);
    // The earlier text leaves nothing behind.
    EXPECT_EQ(embedder.embed("where is the mill?", true), query);
    // Empty text still yields a full-width vector rather than an empty one or an error.
    EXPECT_EQ(embedder.embed("", true).size(), 64u);
}

// Past 512 tokens only the first 511 and the last one count. Each "x" and
// "y" is one token of the byte vocabulary.
TEST_F(TextEmbedder, ALongTextKeepsItsBeginningAndItsLastToken) {
    // The 700 x's are cut to x[0..510] plus the final x, and that is the reference each case is
    // compared with.
    LlamaEmbedder embedder(kTinyEmbedder);
    const std::string xs(700, 'x');
    auto base = embedder.embed(xs, true);
    struct Case {
        std::string text;
        bool same;
    };
    // First case: 600 x, 99 y and a final x make 700 tokens, and all 99 y sit at positions
    // 600..698, past the first 511, so the cut input is identical to the base. Second case: only
    // the final token changes. Third case: the y at position 300 falls inside the kept beginning.
    const Case cases[] = {
        {std::string(600, 'x') + std::string(99, 'y') + "x", true},  // differs only where it is cut
        {std::string(699, 'x') + "y", false},                         // the last token counts
        {std::string(300, 'x') + "y" + std::string(399, 'x'), false},  // and the beginning does
    };
    // The text size is streamed on failure so the log shows which case broke.
    for (const auto& c : cases) EXPECT_EQ(embedder.embed(c.text, true) == base, c.same) << c.text.size();
}

// The constructor must throw runtime_error with the path in its message. FAIL is reached only if
// no exception is thrown.
TEST_F(TextEmbedder, AMissingFileIsNamed) {
    try {
        LlamaEmbedder embedder("models/none.gguf");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no embedding model at models/none.gguf");
    }
}

// find_embedding_model searches from the current directory through ./, ./models, ../models and
// ../../models for several model file names, and returns the path relative to the start or an
// empty path if nothing is found. Case three shows that a name earlier in the search wins over a
// name found in a nearer folder. Case five shows that, for the same name, ./models is looked at
// before ./ itself.
TEST_F(TextEmbedder, FindsTheFirstKnownFileOfTheSearch) {
    test::TempDir dir;
    const fs::path here = dir / "a" / "b";
    struct Case {
        std::vector<std::string> files;  // relative to here
        std::string found;
    };
    const Case cases[] = {
        {{}, ""},
        {{"embeddinggemma-300m-f16.gguf"}, "./embeddinggemma-300m-f16.gguf"},
        // Every folder for the first name before the second name.
        {{"models/embeddinggemma-300m-f16.gguf", "../models/embeddinggemma-300m-q8_0.gguf"},
         "../models/embeddinggemma-300m-q8_0.gguf"},
        {{"../../models/embeddinggemma-300m-q4_k_s.gguf", "models/embeddinggemma-300m-f16.gguf"},
         "../../models/embeddinggemma-300m-q4_k_s.gguf"},
        {{"models/embeddinggemma-300m-q8_0.gguf", "embeddinggemma-300m-q8_0.gguf"},
         "models/embeddinggemma-300m-q8_0.gguf"},
    };
    // The search is relative to the current directory, so each case changes into `here` and then
    // changes back, leaving later tests unaffected.
    const fs::path was = fs::current_path();
    for (const auto& c : cases) {
        // The tree is rebuilt for each case so that files from the previous case cannot be found.
        // `here` is dir/a/b, so the three models folders are ./models, ../models and ../../models
        // as seen from it.
        fs::remove_all(dir / "a");
        fs::remove_all(dir / "models");
        fs::create_directories(here / "models");
        fs::create_directories(dir / "a" / "models");
        fs::create_directories(dir / "models");
        // Empty files are enough to be found.
        for (const auto& f : c.files) test::write_file(here / f, "");
        fs::current_path(here);
        EXPECT_EQ(find_embedding_model().string(), c.found);
        fs::current_path(was);
    }
}

}  // namespace
}  // namespace wexhollow
