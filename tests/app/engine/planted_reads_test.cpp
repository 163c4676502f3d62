// The engine's readers of small files that a player or another program may
// put something else in place of: a FIFO or a folder there is no file to
// read and never makes the engine wait; a link to a file is read through.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/bridge/game_folders.hpp"
#include "engine/director/command_gate.hpp"
#include "engine/llm/ollama_store.hpp"
#include "engine/voice/facial_clips.hpp"
#include "engine/voice/mouth_shapes.hpp"
#include "engine/voice/phrase_cache.hpp"
#include "engine/voice/voice_choice.hpp"
#include "support/planted_file.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;

// One reader under test: where its file goes relative to HOME, the text planted there, and what
// the read should give through a link to that text and from a FIFO or a folder.
struct Reader {
    const char* name;
    std::string file;     // under the test's folder, which is also HOME
    std::string text;     // a file the reader takes
    std::string read_as;  // what the read gives from that file
    std::string refused;  // what it gives from a FIFO or a folder
    // Some reads ignore the argument and find their file through HOME instead.
    std::function<std::string(const fs::path& home)> read;
};

// The manifest below names this blob as "sha256:" plus what follows the seven-character "sha256-"
// prefix, while the blob's file on disk bears the dashed name.
const std::string kBlob = "sha256-4c27e0f5b5adf02ac956c7322bd2ee7636fe3f45a8512c9aba5385242cb6e09a";

// A planted index of two lines ("# header" and one entry) becomes three once one phrase of 1600
// zero samples at 16000 Hz is stored.
std::string phrase_store(const fs::path& folder) {
    try {
        PhraseCache cache(folder);
        const std::vector<std::int16_t> samples(1600, 0);
        cache.store("adam", "good day", samples.data(), samples.size(), 16000);
        const std::string index = test::read_file(folder / "index.tsv");
        return "stored, " + std::to_string(std::count(index.begin(), index.end(), '\n')) + " index lines";
    } catch (const std::runtime_error& e) {
        const std::string words = "phrase cache: cannot read " + (folder / "index.tsv").string() + ": ";
        // Only a cannot-read error on the index counts as a refusal; any other message is returned
        // as it stands, so the mismatch shows it.
        return std::string(e.what()).starts_with(words) ? "refused" : e.what();
    }
}

// The refused values differ by reader: "none" where the read reports failure, the empty string
// where it yields nothing, and "refused" for the phrase index.
std::vector<Reader> readers() {
    return {
        {"the facial clips", "voices/facials.txt", "m talk_z 2.0\n", "1 clip", "none",
         [](const fs::path& home) {
             FacialSet set;
             if (!read_facials((home / "voices/facials.txt").string(), set)) return std::string("none");
             return std::to_string(set.talk.size()) + " clip";
         }},
        {"the lexicon", "voices/lexicon.tsv", "hello\thello\n", "1 word", "none",
         [](const fs::path& home) {
             Lexicon lexicon;
             if (!read_lexicon((home / "voices/lexicon.tsv").string(), lexicon)) return std::string("none");
             return std::to_string(lexicon.size()) + " word";
         }},
        {"the imported voices", "voices/voices.txt", "af_test\tA test voice\n", "af_test", "",
         [](const fs::path& home) {
             std::string ids;
             for (const ImportedVoice& v : list_imported_voices(home / "voices")) ids += v.id;
             return ids;
         }},
        {"the command gate", "models/gate.json",
         R"({"dim": 1, "weights": [[0], [0], [0], [0]], "bias": [0, 0, 0, 0]})", "dim 1", "none",
         [](const fs::path& home) {
             const auto gate = load_command_gate((home / "models/gate.json").string());
             return gate ? "dim " + std::to_string(gate->dim) : std::string("none");
         }},
        {"Ollama's manifest", ".ollama/models/manifests/registry.ollama.ai/library/m/latest",
         R"({"layers":[{"mediaType":"application/vnd.ollama.image.model","digest":"sha256:)" + kBlob.substr(7) +
             R"("}]})",
         kBlob, "",
         [](const fs::path& home) {
             // The blob is written on every read so that a manifest that is read through can
             // resolve to it; the result is the blob's file name.
             fs::create_directories(home / ".ollama/models/blobs");
             test::write_file(home / ".ollama/models/blobs" / kBlob, "GGUF");
             return find_ollama_blob("m").filename().string();
         }},
        {"Steam's libraries", ".local/share/Steam/steamapps/libraryfolders.vdf",
         "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/games/elsewhere\"\n\t}\n}\n", "found", "",
         [](const fs::path&) {
             // The library roots are found through HOME, which the test points at its own folder.
             const auto roots = steam_library_roots();
             const bool found = std::find(roots.begin(), roots.end(), fs::path("/games/elsewhere")) != roots.end();
             return std::string(found ? "found" : "");
         }},
        {"the phrase index", "phrases/index.tsv", "# header\nabc\tdorota\thello\n", "stored, 3 index lines",
         "refused", [](const fs::path& home) { return phrase_store(home / "phrases"); }},
    };
}

// Each reader meets each of three planted kinds in a fresh folder that also serves as HOME.
TEST(PlantedReads, AFifoOrAFolderIsNeverWaitedOnAndALinkIsReadThrough) {
    for (const Reader& r : readers()) {
        for (test::PlantedFile entry :
             {test::PlantedFile::fifo, test::PlantedFile::folder, test::PlantedFile::link_to_file}) {
            SCOPED_TRACE(std::string(r.name) + ", " + test::planted_name(entry));
            test::TempDir home;
            // HOME is set for this pass only, so readers that look under it find the planted file.
            test::ScopedEnv env("HOME", home.path().c_str());
            const fs::path path = home / r.file;
            fs::create_directories(path.parent_path());
            test::plant_file(path, entry, r.text);
            std::string got;
            // The read runs inside the watch for a FIFO wait; only after it returns is the result
            // compared.
            EXPECT_FALSE(test::read_waited_on_fifo(path, [&] { got = r.read(home.path()); }))
                << "the read waited on the FIFO";
            // A link is read through to the planted text; a FIFO or a folder gives the refusal.
            EXPECT_EQ(got, entry == test::PlantedFile::link_to_file ? r.read_as : r.refused);
        }
    }
}

}  // namespace
}  // namespace wexhollow
