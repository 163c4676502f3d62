#pragma once
// Programs the launcher hands over and forgets (installers, the uninstaller,
// the desktop's opener) and the installer's uninstall entry.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/command.hpp"

namespace wexhollow::platform {

// Starts the program in a session of its own, not a child of the launcher
// and not ended with it. The Command's env plays no part: the program gets
// the launcher's environment. False with the reason in *error when it did
// not start.
bool start_detached(const Command& command, std::string* error);

// The first executable of this name in the folders of PATH; empty when none.
std::filesystem::path find_on_path(const char* name);

// Hands a file, folder or address to xdg-open; true when it took it (it
// exited with 0, or is still busy with it after a short wait).
bool open_with_shell(std::string_view target);

// The installer's uninstall entry, the stand-in of the registry value: one
// line in this file of the installation root, the uninstaller's path.
inline constexpr const char* uninstall_entry_name = "uninstall-entry.txt";

// The uninstaller of the installation in this folder: the one its entry
// names when that lies in this folder, else the greatest uninsNNN.exe that
// has its uninsNNN.dat beside it; empty when none.
std::filesystem::path find_uninstaller(const std::filesystem::path& folder);

}  // namespace wexhollow::platform
