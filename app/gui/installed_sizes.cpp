/*
 * Compares each manifest file's installed size with the size the manifest lists, without reading
 * hashes. It reports the outcome as one check item named files, shaped like the engine's items, so
 * the installation check can append it to the engine's list.
 */
#include "gui/installed_sizes.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "gui/install_paths.hpp"

namespace wexhollow::gui {

namespace fs = std::filesystem;

nlohmann::json installed_sizes_item(const fs::path& root, const Manifest& manifest) {
    std::vector<std::string> wrong;
    for (const ManifestFile& file : manifest.files) {
        // Followed through links, as the engine opens them.
        const fs::path path = installed_path(root, file.path);
        std::error_code ec;
        const bool regular = fs::is_regular_file(path, ec);
        const uintmax_t bytes = regular ? fs::file_size(path, ec) : 0;
        // Anything that is not a regular file, or whose size cannot be read, counts as missing.
        if (!regular || ec)
            wrong.push_back(file.path + " is missing");
        else if (bytes != static_cast<uintmax_t>(file.bytes))
            wrong.push_back(file.path + " has " + std::to_string(bytes) + " bytes where manifest.json lists " +
                            std::to_string(file.bytes));
    }
    if (wrong.empty())
        return {{"name", "files"},
                {"state", "ok"},
                {"text", std::to_string(manifest.files.size()) + " file(s), each of the size manifest.json lists"}};
    // A long list names the first three.
    const size_t named = wrong.size() > 4 ? 3 : wrong.size();
    std::string text;
    for (size_t k = 0; k < named; ++k) text += (k > 0 ? "; " : "") + wrong[k];
    if (wrong.size() > named) text += "; and " + std::to_string(wrong.size() - named) + " more files";
    // Size mismatches are reported under state missing too, the same as absent files.
    return {{"name", "files"}, {"state", "missing"}, {"text", text}};
}

}  // namespace wexhollow::gui
