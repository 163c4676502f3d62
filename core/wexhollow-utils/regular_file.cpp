#include "wexhollow-utils/regular_file.hpp"

#include <system_error>

namespace wexhollow {

bool is_regular_file_checked(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // Not found, or a path component that is not a folder, counts as no file; the status then
    // reports no regular file.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw std::filesystem::filesystem_error("status", path, ec);
    return std::filesystem::is_regular_file(status);
}

}  // namespace wexhollow
