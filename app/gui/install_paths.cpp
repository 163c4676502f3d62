#include "gui/install_paths.hpp"

#include <string>
#include <system_error>

#include "gui/text.hpp"

namespace wexhollow::gui {

namespace fs = std::filesystem;

fs::path installed_path(const fs::path& root, std::string_view manifest_path) {
    std::string relative(manifest_path);
    for (char& c : relative)
        if (c == '\\') c = '/';
    return root / widen_view(relative);
}

bool stays_inside(const fs::path& root, const fs::path& path) {
    // The system would cut the name at a zero byte, somewhere we never checked.
    if (path.native().find('\0') != std::string::npos) return false;
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(root, ec);
    if (ec) return false;
    fs::path next = path;
    for (int links = 0; links < 40; ++links) {
        const fs::path resolved = fs::weakly_canonical(next, ec);
        if (ec) return false;
        // weakly_canonical leaves a link to nothing in place; opening the
        // path for writing would create its target.
        if (fs::is_symlink(fs::symlink_status(resolved, ec))) {
            const fs::path target = fs::read_symlink(resolved, ec);
            if (ec) return false;
            next = target.is_absolute() ? target : resolved.parent_path() / target;
            continue;
        }
        const fs::path relative = resolved.lexically_relative(base);
        return !relative.empty() && *relative.begin() != "..";
    }
    return false;  // a loop of links
}

}  // namespace wexhollow::gui
