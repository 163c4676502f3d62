// Mirroring a folder: what is copied, what is left alone, what is removed,
// and that nothing is written outside the destination.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "gui/copy_tree.hpp"
#include "support/file_with_folders.hpp"
#include "support/process.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file_with_folders;

// Each test holds its own test::TempDir as `dir`; src() and dst() are only paths under it, and
// each exists only once a test creates something there.
class CopyTree : public ::testing::Test {
protected:
    fs::path src() const { return dir / "src"; }
    fs::path dst() const { return dir / "dst"; }
    test::TempDir dir;
};

// A missing path and a plain file both count as no source. Each must fail with the same message
// naming that path and leave dst/keep in place, so the destination is not cleared before the
// source is checked.
TEST_F(CopyTree, NoSourceFolderTouchesNothing) {
    write_file_with_folders(dir / "file", "x");
    fs::create_directories(dst() / "keep");
    for (const fs::path& source : {dir / "missing", dir / "file"}) {
        std::string error;
        EXPECT_FALSE(copy_tree(source, dst(), &error));
        EXPECT_EQ(error, "nothing at " + source.string());
        EXPECT_TRUE(fs::exists(dst() / "keep"));
    }
    // The error argument may be null, and the call must still report failure.
    EXPECT_FALSE(copy_tree(dir / "missing", dst(), nullptr));
}

// Each case the mirror must handle: an equal file, a same-size file differing only in its last
// byte ("abcd" against "abce", found only by comparing bytes), a new file two folders deep, an
// empty folder, and a nested folder and a file that exist only in dst.
TEST_F(CopyTree, CopiesWhatDiffersAndRemovesWhatTheSourceLacks) {
    write_file_with_folders(src() / "same.lua", "identical");
    write_file_with_folders(src() / "last.lua", "abcd");
    write_file_with_folders(src() / "deep/new/one.txt", "1");
    fs::create_directories(src() / "empty");
    write_file_with_folders(dst() / "same.lua", "identical");
    write_file_with_folders(dst() / "last.lua", "abce");
    write_file_with_folders(dst() / "old/inner/x.txt", "x");
    write_file_with_folders(dst() / "stale.txt", "s");
    // An equal file is not rewritten: its time stays as it was set.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // Backdating same.lua by a day tells a skipped file from a rewritten one, because a rewrite
    // would give it a time close to now.
    fs::last_write_time(dst() / "same.lua", old_time);

    std::string error;
    ASSERT_TRUE(copy_tree(src(), dst(), &error)) << error;
    EXPECT_EQ(fs::last_write_time(dst() / "same.lua"), old_time);
    EXPECT_EQ(read_file(dst() / "last.lua"), "abcd");
    EXPECT_EQ(read_file(dst() / "deep/new/one.txt"), "1");
    EXPECT_TRUE(fs::is_directory(dst() / "empty"));
    // The folder that only dst had is gone along with everything inside it.
    EXPECT_FALSE(fs::exists(dst() / "old"));
    EXPECT_FALSE(fs::exists(dst() / "stale.txt"));
    // The source is only read, so its files stay where they were.
    EXPECT_TRUE(fs::exists(src() / "same.lua"));

    // An empty source empties the destination (and makes a missing one).
    fs::remove_all(src());
    // An empty src is a valid source, unlike the missing one in the first test, so the copy must
    // succeed and leave dst empty.
    fs::create_directories(src());
    ASSERT_TRUE(copy_tree(src(), dst(), &error));
    EXPECT_TRUE(fs::is_empty(dst()));
    // Neither new nor new/deeper exists yet, so every missing folder on the way must be made.
    ASSERT_TRUE(copy_tree(src(), dir / "new/deeper", &error));
    EXPECT_TRUE(fs::is_directory(dir / "new/deeper"));
}

TEST_F(CopyTree, LinksNeverCarryAWriteOutsideTheDestination) {
    // src/escape leads to a file two folders up; src/folder_link to a folder outside.
    write_file_with_folders(dir / "outside.txt", "secret");
    write_file_with_folders(dir / "elsewhere/inner.txt", "inner");
    fs::create_directories(src() / "a");
    // The relative target climbs from src/a to dir/outside.txt. The copy must store its bytes as a
    // regular file in dst/a/escape, not as a link, and must create nothing beside src and dst.
    fs::create_symlink("../../outside.txt", src() / "a" / "escape");
    fs::create_symlink(dir / "elsewhere", src() / "folder_link");
    // A link in the destination must not be written through either.
    write_file_with_folders(dir / "victim.txt", "untouched");
    fs::create_directories(dst() / "a");
    // dst/a/escape is already a link to victim.txt. Writing the copied bytes through it would
    // change victim.txt, which the checks below rule out.
    fs::create_symlink(dir / "victim.txt", dst() / "a" / "escape");
    write_file_with_folders(src() / "sub/file.txt", "in sub");
    // dst/sub is a link to the elsewhere folder. Copying sub/file.txt through it would put
    // file.txt into elsewhere, so dst/sub must become a real folder.
    fs::create_directory_symlink(dir / "elsewhere", dst() / "sub");
    write_file_with_folders(dst() / "extra_target.txt", "t");
    // extra_link has no counterpart in src, so the removal pass must delete it.
    fs::create_symlink(dir / "victim.txt", dst() / "extra_link");

    std::string error;
    ASSERT_TRUE(copy_tree(src(), dst(), &error)) << error;
    EXPECT_FALSE(fs::is_symlink(dst() / "a" / "escape"));
    EXPECT_EQ(read_file(dst() / "a" / "escape"), "secret");
    EXPECT_EQ(read_file(dir / "victim.txt"), "untouched");
    EXPECT_FALSE(fs::exists(dir / "escape"));
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_FALSE(fs::is_symlink(dst() / "sub"));
    EXPECT_EQ(read_file(dst() / "sub/file.txt"), "in sub");
    EXPECT_FALSE(fs::exists(dir / "elsewhere/file.txt"));
    // The folder link gives an empty folder; its target is not walked into.
    EXPECT_TRUE(fs::is_directory(dst() / "folder_link"));
    EXPECT_FALSE(fs::exists(dst() / "folder_link" / "inner.txt"));
    // The removal pass removes the link, never what it leads to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst() / "extra_link")));
    EXPECT_EQ(read_file(dir / "victim.txt"), "untouched");
    EXPECT_EQ(read_file(dir / "elsewhere/inner.txt"), "inner");
}

TEST_F(CopyTree, AFileThatCannotBeRemovedKeepsItsFolder) {
    write_file_with_folders(src() / "keep.txt", "k");
    write_file_with_folders(dst() / "old/stuck.txt", "s");
    write_file_with_folders(dst() / "old/gone.txt", "g");
    bool immutable = false;
    // Root is not stopped by folder permissions, so the immutable attribute is set with chattr,
    // and the test is skipped if the file system refuses it. Other users get a read-only folder
    // (0500) that still lets its entries be listed, so no file in it can be removed.
    if (::geteuid() == 0) {
        immutable = std::system(("chattr +i '" + (dst() / "old/stuck.txt").string() + "' 2>/dev/null").c_str()) == 0;
        if (!immutable) GTEST_SKIP() << "this file system refuses the immutable attribute";
    } else {
        ::chmod((dst() / "old").c_str(), 0500);
    }
    std::string error;
    const bool copied = copy_tree(src(), dst(), &error);
    // The attribute or mode is restored right after the call, before any check, so the folder is
    // left removable.
    if (immutable)
        std::system(("chattr -i '" + (dst() / "old/stuck.txt").string() + "'").c_str());
    else
        ::chmod((dst() / "old").c_str(), 0700);
    // A file that cannot be removed does not fail the whole copy, and its folder stays because it
    // is not empty.
    EXPECT_TRUE(copied) << error;
    EXPECT_TRUE(fs::exists(dst() / "old/stuck.txt"));
    // Only under chattr can gone.txt be removed. With mode 0500 the folder refuses the removal of
    // any entry, so both files remain.
    if (immutable) {
        EXPECT_FALSE(fs::exists(dst() / "old/gone.txt"));
    }
    EXPECT_TRUE(fs::is_directory(dst() / "old"));
    EXPECT_EQ(read_file(dst() / "keep.txt"), "k");
}

// Five cases for the size-and-bytes check: c differs only in its last byte, d is one byte shorter,
// e is a folder, and the last path does not exist. Only a and b may compare equal.
TEST(FilesIdentical, SizeAndBytes) {
    test::TempDir dir;
    write_file_with_folders(dir / "a", std::string(70000, 'x'));
    write_file_with_folders(dir / "b", std::string(70000, 'x'));
    std::string last = std::string(69999, 'x') + "y";
    write_file_with_folders(dir / "c", last);
    write_file_with_folders(dir / "d", std::string(69999, 'x'));
    fs::create_directories(dir / "e");
    EXPECT_TRUE(files_identical(dir / "a", dir / "b"));
    EXPECT_FALSE(files_identical(dir / "a", dir / "c"));
    EXPECT_FALSE(files_identical(dir / "a", dir / "d"));
    EXPECT_FALSE(files_identical(dir / "a", dir / "e"));
    EXPECT_FALSE(files_identical(dir / "a", dir / "missing"));
}

}  // namespace
}  // namespace wexhollow::gui
