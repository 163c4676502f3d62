/*
 * Chooses voices for speakers and finds text-to-speech assets on disk. Age-banded tables give an
 * NPC a voice by hashing a seed, so the same seed always lands on the same voice within the same
 * band. Other helpers map actor labels and game voice numbers to voice names or codes. tts_root
 * searches candidate folders for the kokoro assets, and list_imported_voices merges a text list
 * with the voice files found in a folder.
 */
#include "engine/voice/voice_choice.hpp"

#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <utility>

#include "engine/voice/clones.hpp"
#include "engine/voice/download_caches.hpp"
#include "wexhollow-utils/small_file.hpp"

namespace wexhollow {

namespace {

// One age band: a label matched exactly against the NPC's age, and the voices to choose among. An
// empty label marks the fallback row.
struct Band {
    std::string_view age;
    std::initializer_list<std::string_view> voices;
};

// The any-age row must stay fifth (index 4), because pick_kavrel_voice takes table[4] as its
// fallback and searches only the first four rows.
const Band kMen[] = {
    {"young", {"kestin", "benlow"}},
    {"adult", {"benlow", "marrick", "durrow", "fennick"}},
    {"middle-aged", {"durrow", "marrick", "fennick"}},
    {"elderly", {"fennick", "durrow"}},
    {"", {"benlow", "kestin", "marrick", "durrow", "fennick"}},
};

const Band kWomen[] = {
    {"young", {"isbet", "brisa-wynn", "tamsey"}},
    {"adult", {"kessa", "quilla", "yselde", "tamsey"}},
    {"middle-aged", {"kessa", "yselde", "quilla"}},
    {"elderly", {"yselde", "kessa"}},
    {"", {"kessa", "isbet", "quilla", "brisa-wynn", "yselde", "tamsey"}},
};

// The game's generic voices. Its individual voices have codes of their own,
// which only the game's data holds; those numbers give no code here.
const std::pair<int32_t, std::string_view> kVoiceCodes[] = {
    {200, "M29"}, {201, "M30"}, {202, "M31"}, {219, "F48"}, {220, "F49"},
    {222, "M24"}, {223, "M25"}, {224, "M26"}, {261, "F50"},
};

}  // namespace

std::string pick_kavrel_voice(std::string_view gender, std::string_view age_label, std::string_view seed) {
    bool woman = gender == "female";
    const Band* table = woman ? kWomen : kMen;
    // Starts from the any-age row; an exact label match among the first four rows replaces it.
    const Band* row = &table[4];
    for (size_t i = 0; i < 4; ++i)
        if (table[i].age == age_label) row = &table[i];
    // An empty seed skips hashing and gives the default voice for the sex, whatever the age band.
    if (seed.empty()) return woman ? "kessa" : "benlow";
    // For example, the young women's row has three voices, so a seed whose hash leaves remainder 1
    // gets the second one. Reordering or resizing a row changes the voice that existing seeds
    // receive.
    return std::string(row->voices.begin()[fnv1a32(seed) % row->voices.size()]);
}

std::string voice_code_for_number(int32_t number) {
    // A linear scan of the table; any number not listed there gives an empty string.
    for (const auto& [n, code] : kVoiceCodes)
        if (n == number) return std::string(code);
    return {};
}

std::string default_voice_for_sex(std::string_view sex) { return sex == "female" ? "kessa" : "benlow"; }

std::string voice_for_actor(std::string_view actor, std::string_view npc_voice, std::string_view henry_voice) {
    if (actor == "henry") return henry_voice.empty() ? "orwick" : std::string(henry_voice);
    if (actor == "female" || actor == "male") return default_voice_for_sex(actor);
    return npc_voice.empty() ? "benlow" : std::string(npc_voice);
}

std::string kokoro_voice_name(std::string_view name) {
    // A name made only of blanks and tabs returns empty before the prefix check. For example, "
    // kokoro_abc\t" becomes "abc".
    size_t first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    size_t last = name.find_last_not_of(" \t");
    name = name.substr(first, last - first + 1);
    if (name.size() >= 7 && name.substr(0, 7) == "kokoro_") name.remove_prefix(7);
    return std::string(name);
}

bool has_kokoro_assets(const std::filesystem::path& folder) {
    // The error_code makes a failed file-system query count as false instead of throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / "kokoro" / "prosody.model.ort", ec) &&
           std::filesystem::is_directory(folder / "en_gb", ec);
}

std::filesystem::path tts_root(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    // Candidates are kept in the order they are tried: the given folder, the environment variable,
    // the download caches, then the working folder and up to three of its parents. Each of those
    // levels adds an in-tree path and a sibling checkout path, and empty paths are dropped.
    std::vector<fs::path> candidates;
    auto add = [&](fs::path p) {
        if (!p.empty()) candidates.push_back(std::move(p));
    };
    add(folder);
    if (const char* root = std::getenv("WEXHOLLOW_TTS_ROOT")) add(root);
    for (fs::path& cache : download_caches("tts")) add(std::move(cache));
    std::error_code ec;
    fs::path dir = fs::current_path(ec);
    for (int level = 0; !ec && level < 4 && !dir.empty(); ++level) {
        add(dir / "wexhollow" / "core" / "wexhollow-tts" / "data");
        add(dir / ".." / "wexhollow" / "core" / "wexhollow-tts" / "data");
        fs::path parent = dir.parent_path();
        // At the root, parent_path returns the same path, so the walk stops there.
        if (parent == dir) break;
        dir = parent;
    }
    for (const fs::path& c : candidates) {
        if (!has_kokoro_assets(c)) continue;
        // The first folder that holds the assets wins. It is returned in canonical form when that
        // resolves, else as given.
        fs::path canonical = fs::weakly_canonical(c, ec);
        return ec ? c : canonical;
    }
    return {};
}

std::vector<ImportedVoice> list_imported_voices(const std::filesystem::path& voices_dir) {
    std::vector<ImportedVoice> voices;
    // One line per imported voice.
    SmallFile list = read_small_file(voices_dir / "voices.txt", 16 << 20);
    std::istringstream in(std::move(list.bytes));
    for (std::string line; std::getline(in, line);) {
        // Blank lines and lines starting with '#' are skipped. A line without a tab is all id, and
        // an id that trims to empty is dropped.
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        ImportedVoice v;
        v.id = kokoro_voice_name(std::string_view(line).substr(0, tab));
        if (tab != std::string::npos) v.description = line.substr(tab + 1);
        if (!v.id.empty()) voices.push_back(std::move(v));
    }
    std::error_code ec;
    // A .kokorovoice file adds its stem as an id only when the text list lacks that id, so a
    // listed voice keeps its description and appears once.
    if (std::filesystem::is_directory(voices_dir, ec)) {
        for (const auto& entry : std::filesystem::directory_iterator(voices_dir)) {
            if (entry.path().extension() != ".kokorovoice") continue;
            std::string id = entry.path().stem().string();
            bool known = false;
            for (const auto& v : voices) known = known || v.id == id;
            if (!known) voices.push_back({id, ""});
        }
    }
    return voices;
}

}  // namespace wexhollow
