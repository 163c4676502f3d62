// ort_probe names the runtime and its API, or says in one line why it cannot.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/process.hpp"

namespace wexhollow {
namespace {

TEST(OrtProbe, ReportsTheRuntimeAndItsApi) {
    const auto r = test::run_program(test::bin_path("ort_probe"), {});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("onnxruntime 1\\.30\\.0 \\(.*libonnxruntime\\.so\\.1\\)\napi 23 ok\n")))
        << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(OrtProbe, OneLineWhenTheRuntimeCannotBeUsed) {
    struct Case {
        const char* runtime;  // a library of the build put beside the program as libonnxruntime.so.1; null for none
        const char* line;
    };
    const Case cases[] = {
        {nullptr,
         "ort_probe: onnxruntime: libonnxruntime.so.1 was not found beside the program, in the dependency cache or "
         "on the loader's path\n"},
        {"libfake_onnxruntime.so", "ort_probe: onnxruntime: the runtime 0.9.0 does not offer API version 23\n"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        // A copy of the program whose only other place to look is an empty cache.
        const auto program = dir / "ort_probe";
        std::filesystem::copy_file(test::bin_path("ort_probe_uncached"), program);
        if (c.runtime) std::filesystem::copy_file(test::bin_path(c.runtime), dir / "libonnxruntime.so.1");
        std::filesystem::create_directories(dir / "deps");
        const auto r = test::run_program(program, {}, "", {}, {{"WEXHOLLOW_DEPS", (dir / "deps").string()}},
                                         {"LD_LIBRARY_PATH"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.line);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace wexhollow
