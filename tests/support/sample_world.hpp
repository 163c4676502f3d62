#pragma once
// The sample world's database as the build makes it, and its older-layout
// variants (one per patch in tools/fixtures/sample-world/).
#include <string>

#include "support/build_folders.h"

namespace wexhollow::test {

inline std::string sample_world(const std::string& variant = "") {
    return std::string(build_fixtures_dir()) + "/sample-world/npcs" + (variant.empty() ? "" : "-" + variant) +
           ".sqlite";
}

}  // namespace wexhollow::test
