#pragma once
// Every file the launcher shares with the engine, fixed once at start-up.
// root is the installation root, not the game folder of Settings::root.
#include <filesystem>

namespace wexhollow::gui {

struct Paths {
    std::filesystem::path root;
    std::filesystem::path app;           // the engine program
    std::filesystem::path config;        // wexhollow.cfg
    std::filesystem::path logs;
    std::filesystem::path app_log;       // the engine's log
    std::filesystem::path launcher_log;  // wexhollow.log
    std::filesystem::path status;        // the engine's status file
    std::filesystem::path stop;          // written before engines are ended

    // program_folder decides only app; empty means root.
    static Paths at(const std::filesystem::path& root, const std::filesystem::path& program_folder);
    // The root is WEXHOLLOW_HOME when set and not empty, else the launcher's
    // folder; the engine is taken from the launcher's folder when the root
    // has none and that folder has one.
    static Paths system();
};

inline constexpr const char* engine_program_name = "wexhollow_app";

}  // namespace wexhollow::gui
