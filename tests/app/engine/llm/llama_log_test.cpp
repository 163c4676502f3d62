// llama.cpp's one process-wide log callback: each component's errors come out
// under its own prefix, whichever of them was made first or last.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "engine/llm/llama_llm.hpp"
#include "engine/world/llama_embedder.hpp"
#include "support/process.hpp"
#include "support/stderr_capture.hpp"

namespace wexhollow {
namespace {

// What loading a file that is no model writes to standard error.
template <typename Load>
std::string load_errors(Load&& load) {
    return test::stderr_of([&] { EXPECT_THROW(load(), std::runtime_error); });
}

TEST(LlamaLog, EachComponentsErrorsCarryItsOwnPrefix) {
    test::TempDir dir;
    const auto bad = dir / "not-a-model.gguf";
    test::write_file(bad, "this is not a GGUF file, only words");
    const auto embedder = [&] { LlamaEmbedder e(bad); };
    const auto llm = [&] { LlamaLlm l(bad, Options{}); };
    // Both orders after both were made once.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [name, errors] : {std::pair{"embedder", load_errors(embedder)}, {"llm", load_errors(llm)}}) {
            SCOPED_TRACE(std::string(name) + " round " + std::to_string(round));
            EXPECT_FALSE(errors.empty());
            EXPECT_TRUE(std::regex_match(errors, std::regex("(" + std::string(name) + ": [^\n]*\n)+"))) << errors;
        }
    }
}

}  // namespace
}  // namespace wexhollow
