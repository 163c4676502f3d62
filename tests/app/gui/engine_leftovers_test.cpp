// What Uninstall takes out of the game's mods/wexhollow_names when no mod
// is removed: the empty folders the engine made, and nothing of a mod or of
// the player's.
#include <gtest/gtest.h>

#include <functional>

#include "gui/engine_leftovers.hpp"
#include "support/file_with_folders.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using test::write_file_with_folders;

TEST(EmptyModFolder, GoesOnlyWhenNothingButAnEmptyDataIsInIt) {
    test::TempDir dir;
    const fs::path mod = dir / "mods/wexhollow_names";
    struct Case {
        const char* name;
        std::function<void()> make;
        size_t removed;  // folders removed: Data/ and the folder, or none
        std::string behind = "";  // a folder behind a link, which stays
    };
    const Case cases[] = {
        {"an empty Data/", [&] { fs::create_directories(mod / "Data"); }, 2},
        {"an empty folder", [&] { fs::create_directories(mod); }, 1},
        {"an installed mod", [&] { fs::create_directories(mod / "Data"), write_file_with_folders(mod / "mod.manifest", "m"); },
         0},
        {"a file of the player's in Data/", [&] { write_file_with_folders(mod / "Data/notes.txt", "mine"); }, 0},
        {"a folder of the player's beside Data/",
         [&] { fs::create_directories(mod / "Data"), fs::create_directories(mod / "mine"); }, 0},
        {"Data/ a link to an empty folder",
         [&] { fs::create_directories(dir / "elsewhere"), fs::create_directories(mod),
               fs::create_directory_symlink(dir / "elsewhere", mod / "Data"); },
         0, "elsewhere"},
        {"the folder a link",
         [&] { fs::create_directories(dir / "elsewhere/Data"), fs::create_directories(dir / "mods"),
               fs::create_directory_symlink(dir / "elsewhere", mod); },
         0, "elsewhere/Data"},
        {"no folder", [&] { fs::create_directories(dir / "mods"); }, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(dir / "mods");
        fs::remove_all(dir / "elsewhere");
        k.make();
        const auto removed = remove_empty_mod_folder(mod);
        EXPECT_EQ(removed.size(), k.removed);
        EXPECT_EQ(fs::exists(fs::symlink_status(mod)), k.removed == 0 && std::string(k.name) != "no folder");
        EXPECT_TRUE(fs::is_directory(dir / "mods"));
        if (k.removed == 2) {
            EXPECT_EQ(removed, (std::vector<fs::path>{mod / "Data", mod}));
        }
        if (!k.behind.empty()) {
            EXPECT_TRUE(fs::is_directory(dir / k.behind));
        }
    }
}

}  // namespace
}  // namespace wexhollow::gui
