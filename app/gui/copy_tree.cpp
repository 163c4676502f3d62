/*
 * Mirrors one folder into another in two passes. A walk of the source creates each folder and
 * copies each regular file whose bytes differ from the file at the same relative place. A walk of
 * the destination then collects every entry with no counterpart in the source and removes them
 * deepest first. Both walks go through walk, so joining a relative path onto either base lands at
 * the matching place, and files_identical keeps unchanged files from being rewritten.
 */
#include "gui/copy_tree.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "gui/text.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;

// The folder as the walk names its entries, without a closing separator.
fs::path walk_base(const fs::path& folder) { return folder.has_filename() ? folder : folder.parent_path(); }

// Every entry below the folder with its path relative to it; links to
// folders are not entered and a folder that cannot be listed ends the walk.
template <typename Visit>
void walk(const fs::path& folder, Visit visit) {
    // A trailing separator is dropped so the base has the same form as the paths the iterator
    // yields, which keeps lexically_relative from stepping out of it.
    const fs::path base = walk_base(folder);
    std::error_code ec;
    fs::recursive_directory_iterator it(base, ec), end;
    // increment(ec) ends the loop on an error instead of throwing, so a partly listed tree reaches
    // the visitor as if it were complete.
    for (; !ec && it != end; it.increment(ec)) visit(it->path(), it->path().lexically_relative(base));
}

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

bool files_identical(const fs::path& first, const fs::path& second) {
    std::error_code ec;
    if (!fs::is_regular_file(second, ec)) return false;
    const auto a = fs::file_size(first, ec);
    if (ec) return false;
    const auto b = fs::file_size(second, ec);
    if (ec || a != b) return false;
    std::ifstream x(first, std::ios::binary), y(second, std::ios::binary);
    if (!x || !y) return false;
    // Compares in 64 KiB blocks; the sizes are already known to be equal, so both streams reach
    // their end on the same read.
    std::vector<char> p(65536), q(65536);
    while (true) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        const auto n = x.gcount();
        if (n != y.gcount() || std::memcmp(p.data(), q.data(), static_cast<size_t>(n)) != 0) return false;
        // A short read marks the end of file after its final partial block was compared; n is 0
        // when the size is an exact multiple of the block.
        if (n == 0 || !x) return true;
    }
}

bool copy_tree(const fs::path& source, const fs::path& destination, std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return fail(error, "nothing at " + narrow_path(source));
    fs::create_directories(destination, ec);
    if (ec) return fail(error, "could not make " + narrow_path(destination) + ": " + ec.message());

    const fs::path target_base = walk_base(destination);
    std::string copy_error;
    walk(source, [&](const fs::path& entry, const fs::path& relative) {
        if (!copy_error.empty()) return;
        const fs::path target = target_base / relative;
        std::error_code e;
        // A link standing at a target is replaced, never written through;
        // folders come before what they hold, so no parent is a link either.
        const bool link_at_target = fs::is_symlink(fs::symlink_status(target, e));
        // is_directory follows links, so a link to a folder in the source becomes a real folder at
        // the target, and its contents are not copied because the walk does not enter it.
        if (fs::is_directory(entry, e)) {
            if (link_at_target) fs::remove(target, e);
            fs::create_directories(target, e);
            return;
        }
        // Sockets, devices and broken links are skipped, and an unchanged file is left untouched.
        if (!fs::is_regular_file(entry, e) || files_identical(entry, target)) return;
        fs::create_directories(target.parent_path(), e);
        if (link_at_target) fs::remove(target, e);
        // The first failure is kept and every later entry is skipped, so the error names the first
        // file that could not be copied.
        if (!fs::copy_file(entry, target, fs::copy_options::overwrite_existing, e))
            copy_error = "could not copy " + narrow_path(target) + ": " + e.message();
    });
    // After a failed copy nothing is removed from the destination.
    if (!copy_error.empty()) return fail(error, copy_error);

    const fs::path source_base = walk_base(source);
    std::vector<fs::path> marked;
    walk(destination, [&](const fs::path& entry, const fs::path& relative) {
        std::error_code e;
        // Only not_found marks an entry, so an entry whose source counterpart cannot be examined
        // for another reason is kept.
        const auto counterpart = fs::status(source_base / relative, e);
        if (counterpart.type() == fs::file_type::not_found) marked.push_back(entry);
    });
    // Longer paths come first, so "x/y/z" is removed before "x/y" and each folder is empty by the
    // time its turn comes.
    std::stable_sort(marked.begin(), marked.end(),
                     [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
    // Removal errors are ignored; the mirror still reports success.
    for (const auto& path : marked) fs::remove(path, ec);
    return true;
}

}  // namespace wexhollow::gui
