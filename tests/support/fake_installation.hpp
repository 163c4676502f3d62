#pragma once
// A player's machine on disk: a fake Steam tree under a HOME that holds the
// game (its log and its Proton user folder), and a working folder laid out as
// an installation: setting.txt, the sample world, the voices folder, the
// Kavrel fixture and the streaming transcriber fixture.
#include <filesystem>
#include <string>

#include "app/engine/voice/kavrel_fixture.hpp"
#include "support/build_folders.h"
#include "support/process.hpp"
#include "support/sample_world.hpp"

namespace wexhollow::test {

struct FakeGame {
    std::filesystem::path root;  // holds kcd.log
    std::filesystem::path user;  // the game's Saved Games folder
};

// ~/.local/share/Steam as the only library, with the game and its prefix.
inline FakeGame fake_steam_game(const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    const fs::path steam = home / ".local/share/Steam";
    fs::create_directories(steam / "steamapps");
    write_file(steam / "steamapps/libraryfolders.vdf",
               "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() + "\"\n\t}\n}\n");
    FakeGame game{steam / "steamapps/common/KingdomComeDeliverance2",
                  steam / "steamapps/compatdata/1771300/pfx/drive_c/users/steamuser/Saved Games/kingdomcome2"};
    fs::create_directories(game.root);
    fs::create_directories(game.user);
    write_file(game.root / "kcd.log", "");
    return game;
}

// The files a game run opens, relative to the folder; the voices list names
// one imported voice.
inline void lay_out_installation(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const fs::path voices = folder / "data/kcd2/voices";
    fs::create_directories(voices);
    fs::copy_file(fs::path(build_source_dir()) / "data/sample-world/setting.txt", folder / "setting.txt");
    fs::copy_file(sample_world(), folder / "data/kcd2/npcs.sqlite");
    fs::copy_file(fs::path(build_fixtures_dir()) / "lexicon.tsv", voices / "lexicon.tsv");
    write_file(voices / "facials.txt", "m idle 1.0 000\n");
    write_file(voices / "voices.txt", "wendel\tA cloned miller\n");
    fs::create_directories(folder / "models");
    real_kavrel(folder / "models");
    fs::create_directories(folder / "models/stt");
    fs::copy(fs::path(build_fixtures_dir()) / "stt-streaming", folder / "models/stt/small-streaming-en",
             fs::copy_options::recursive);
}

}  // namespace wexhollow::test
