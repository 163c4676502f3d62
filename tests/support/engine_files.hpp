#pragma once
// The engine program and the files the engine's tests run it on, named once
// for every test file of the engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/build_folders.h"
#include "support/process.hpp"

namespace wexhollow::test::engine_files {

inline const auto kApp = bin_path("wexhollow_app");
inline const std::string kWorld = std::string(build_source_dir()) + "/data/sample-world/setting.txt";
inline const std::string kFixtures = build_fixtures_dir();
inline const std::string kSmolLm =
    std::string(build_deps_dir()) + "/smollm2-0.1.2/SmolLM2-135M-Instruct.Q4_1.gguf";
inline const std::string kTinyEmbedder = std::string(build_fixtures_dir()) + "/tiny-embedder.gguf";
inline const std::string kTinyLlama = std::string(build_fixtures_dir()) + "/tiny-llama.gguf";
// The OpenAI-compatible chat endpoint under the API address.
inline const std::string kPath = "/v1/chat/completions";
inline const char* const kBegin = "BRIDGE begin npc=sw_dorota hour=10.5 rain=0 in=false rch=0.5";

// Skips the test where the bootstrap has not fetched SmolLM2, and fails it in
// CI, where it must have: a skip there would hide that. From a fixture's
// SetUp, or from a test followed by a look at IsSkipped() and HasFatalFailure().
inline void need_smollm2() {
    if (std::filesystem::exists(kSmolLm)) return;
    const char* ci = std::getenv("CI");
    if (ci && *ci) FAIL() << "no " << kSmolLm << " in CI (scripts/bootstrap fetches it)";
    GTEST_SKIP() << "no " << kSmolLm << " (scripts/bootstrap fetches it)";
}

}  // namespace wexhollow::test::engine_files
