// The state cache's own ".part" name ("<name>.<pid>.part"): what stands there
// is never followed, so a planted link cannot send a state outside the folder
// and a FIFO cannot hold the start-up.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/llm/state_cache.hpp"
#include "support/planted_part.hpp"
#include "support/stderr_capture.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;

// The one entry of a folder.
fs::path only_entry(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
    return entries.size() == 1 ? entries[0] : fs::path();
}

TEST(StateCacheSave, APlantedPartNameIsNeitherFollowedNorWaitedOn) {
    test::check_planted_parts([](const fs::path& folder) {
        auto cache = std::make_shared<StateCache>(StateCacheSettings{folder}, "a model");
        auto writes = std::make_shared<uint8_t>(0);
        test::PartWriter writer;
        writer.write = [cache, writes] {
            const std::vector<int32_t> tokens{1, 2, 3};
            const uint8_t fill = ++*writes;
            const std::string said = test::stderr_of([&] {
                cache->save(tokens, 0, 4096, [fill](uint8_t* payload, size_t size) {
                    std::memset(payload, fill, size);
                    return true;
                });
            });
            // "...could not write <file>: <reason>", or nothing once written.
            const size_t at = said.rfind(": ");
            return at == std::string::npos ? said : said.substr(at + 2, said.size() - at - 3);
        };
        writer.target = [folder] { return only_entry(folder); };
        writer.part_suffix = "." + std::to_string(::getpid()) + ".part";
        return writer;
    });
}

}  // namespace
}  // namespace wexhollow
