// A personas file that is there but is no NPC database is taken as one that
// did not open, by --where, --game and --soul alike.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/engine_files.hpp"
#include "support/process.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using test::engine_files::kApp;
using test::engine_files::kTinyLlama;
using test::engine_files::kWorld;

void write_random_bytes(const fs::path& file) {
    std::mt19937 bytes(7);
    std::string text(4096, '\0');
    for (char& c : text) c = static_cast<char>(bytes());
    test::write_file(file, text);
}

// A well-formed database file with its header written and no table in it.
void write_tableless_database(const fs::path& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_GT(fs::file_size(file), 0u);
}

// A game folder with its log, a user folder and a scratch HOME; the engine
// run there on the canned model without voice or microphone.
struct PersonasMachine {
    PersonasMachine() {
        for (const fs::path& folder : {game, user, home}) fs::create_directories(folder);
        test::write_file(game / "kcd.log", "");
    }
    test::ProcessResult run(std::vector<std::string> words, const std::string& personas) const {
        words.insert(words.end(), {"--canned", "--no-voice", "--no-mic", "--root", game.string(), "--user",
                                   user.string(), "--world", kWorld, "--personas", personas});
        return test::run_program(kApp, words, "", dir.path(), {{"HOME", home.string()}});
    }

    test::TempDir dir;
    fs::path game = dir / "game", user = dir / "user", home = dir / "home";
};

TEST(DamagedPersonas, WhereGameAndSoulReportTheFileAsUnreadable) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    const Case cases[] = {
        {"random bytes", write_random_bytes, "file is not a database"},
        {"zero bytes", [](const fs::path& f) { test::write_file(f, ""); },
         "not an NPC database: no npc and generated_name tables"},
        {"no tables", write_tableless_database, "not an NPC database: no npc and generated_name tables"},
        {"no npc table", [](const fs::path& f) { fs::copy_file(test::sample_world("no-npc"), f); },
         "not an NPC database: no npc table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PersonasMachine m;
        const std::string personas = (m.dir / "npcs.sqlite").string();
        c.make(personas);

        auto where = m.run({"--where"}, personas);
        EXPECT_EQ(where.exit_code, 1) << where.out;
        EXPECT_NE(where.out.find("\npersonas:  " + personas + " (" + c.reason + ") -- MISSING\n"), std::string::npos)
            << where.out;
        EXPECT_TRUE(where.out.ends_with("\nNOT READY: something required is missing, see above\n")) << where.out;

        auto played = m.run({"--game", "--quit-on-eof", "--command-gguf", kTinyLlama}, personas);
        EXPECT_EQ(played.exit_code, 0) << played.err;
        EXPECT_NE(played.out.find("personas: cannot read \"" + personas + "\" (" + c.reason +
                                  ")\n          everyone will be talked to as a stranger\n"),
                  std::string::npos)
            << played.out;
        // The director reads the same file and sees the same damage.
        EXPECT_NE(played.out.find("\ncommands:   cannot read " + personas + " (" + c.reason + ")\n"), std::string::npos)
            << played.out;
        EXPECT_EQ(played.out.find("sidecar"), std::string::npos) << played.out;

        auto soul = m.run({"--soul", "sw_dorota"}, personas);
        EXPECT_EQ(soul.exit_code, 1);
        EXPECT_EQ(soul.out, "");
        EXPECT_EQ(soul.err, "wexhollow_app: cannot read \"" + personas + "\": " + c.reason + "\n");
    }
    // Over the sample world the same machine is ready: only the file made it not.
    PersonasMachine m;
    auto intact = m.run({"--where"}, test::sample_world());
    EXPECT_EQ(intact.exit_code, 0) << intact.out;
}

}  // namespace
}  // namespace wexhollow
