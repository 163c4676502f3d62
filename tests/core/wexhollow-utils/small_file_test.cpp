// A small file read whole: only a regular file (or a link to one) is read,
// within its bound, and nothing at the name ever makes the read wait.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/planted_file.hpp"
#include "support/process.hpp"
#include "wexhollow-utils/small_file.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;

TEST(SmallFile, ReadsOnlyARegularFileWithinItsBoundAndNeverWaits) {
    struct Case {
        const char* name;
        std::function<fs::path(const test::TempDir&)> make;
        SmallFile::Outcome outcome;
        std::string bytes_or_reason;
    };
    // Writes the text as a regular file named f in the case's own folder.
    auto file = [](const std::string& text) {
        return [text](const test::TempDir& dir) {
            test::write_file(dir / "f", text);
            return dir / "f";
        };
    };
    // Puts an entry of the given kind at f. For a link to a file, a good read returns "xyz".
    auto planted = [](test::PlantedFile entry) {
        return [entry](const test::TempDir& dir) {
            test::plant_file(dir / "f", entry, "xyz");
            return dir / "f";
        };
    };
    // The bound is 4 bytes, passed below, so a file of exactly 4 bytes is read and one of 5 is too
    // large. A folder gives the system's "Is a directory" text, while a FIFO or device gets "not a
    // regular file".
    const Case cases[] = {
        {"a file", file("abc"), SmallFile::read, "abc"},
        {"an empty file", file(""), SmallFile::read, ""},
        {"a file of the bound's size", file("abcd"), SmallFile::read, "abcd"},
        {"a byte over the bound", file("abcde"), SmallFile::too_large, "larger than 4 bytes"},
        {"a link to a file", planted(test::PlantedFile::link_to_file), SmallFile::read, "xyz"},
        {"a FIFO", planted(test::PlantedFile::fifo), SmallFile::not_regular, "not a regular file"},
        {"a folder", planted(test::PlantedFile::folder), SmallFile::not_regular, "Is a directory"},
        {"a device", [](const test::TempDir&) { return fs::path("/dev/null"); }, SmallFile::not_regular,
         "not a regular file"},
        {"nothing", [](const test::TempDir& dir) { return dir / "f"; }, SmallFile::missing,
         "No such file or directory"},
        {"a link to nothing",
         [](const test::TempDir& dir) {
             fs::create_symlink(dir / "gone", dir / "f");
             return dir / "f";
         },
         SmallFile::missing, "No such file or directory"},
        {"a name under a file",
         [](const test::TempDir& dir) {
             test::write_file(dir / "f", "x");
             return dir / "f" / "g";
         },
         SmallFile::missing, "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case keeps the entries named f apart.
        test::TempDir dir;
        const fs::path path = c.make(dir);
        SmallFile got;
        // The read must finish without waiting on a FIFO in every case, the FIFO case included.
        EXPECT_FALSE(test::read_waited_on_fifo(path, [&] { got = read_small_file(path, 4); }));
        EXPECT_EQ(got.outcome, c.outcome);
        // A good read is checked by its bytes, a failed one by its reason text.
        EXPECT_EQ(got.ok() ? got.bytes : got.reason(), c.bytes_or_reason);
    }
}

}  // namespace
}  // namespace wexhollow
