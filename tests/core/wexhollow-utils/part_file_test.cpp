// The ".part" write that the mod files, the sounds, the phrase cache and the
// dumps share: what stands at the ".part" name is never followed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "support/planted_part.hpp"
#include "support/process.hpp"
#include "wexhollow-utils/part_file.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;

std::string reason_of(const PartFileWrite& wrote) {
    return wrote.ok() ? std::string() : std::generic_category().message(wrote.error);
}

TEST(PartFile, APlantedPartNameIsNeitherFollowedNorWaitedOn) {
    test::check_planted_parts([](const fs::path& folder) {
        const fs::path path = folder / "turn_1.txt";
        auto writes = std::make_shared<int>(0);
        return test::PartWriter{[path, writes] {
                                    const std::string text = "turn " + std::to_string(++*writes) + "\n";
                                    return reason_of(write_part_file(path, text.data(), text.size()));
                                },
                                [path] { return path; }};
    });
}

}  // namespace
}  // namespace wexhollow
