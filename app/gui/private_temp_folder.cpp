/*
 * Finds or makes the per-user temporary folder under the cache folder. The home comes from HOME,
 * then the password database, then /tmp.
 */
#include "gui/private_temp_folder.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/text.hpp"

namespace wexhollow::gui {
namespace {

std::filesystem::path home_folder() {
    std::string home = environment_value("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/tmp";
}

}  // namespace

std::filesystem::path private_temp_folder() {
    std::string cache = environment_value("XDG_CACHE_HOME");
    const std::filesystem::path base = cache.empty() ? home_folder() / ".cache" : std::filesystem::path(cache);
    const std::filesystem::path wexhollow = base / "wexhollow";
    std::error_code ec;
    // Every error is ignored here. mkdir leaves an existing folder and its mode unchanged, and the
    // trailing "/" is added as text.
    std::filesystem::create_directories(base, ec);
    ::mkdir(wexhollow.c_str(), 0700);
    ::mkdir((wexhollow / "temp").c_str(), 0700);
    return std::filesystem::path((wexhollow / "temp").string() + "/");
}

}  // namespace wexhollow::gui
