/*
 * Builds the readiness report for --where. It checks the working directory, game folders, log and
 * turn paths, then each resource in turn: world, personas, model, embedder, state cache, voice and
 * ear. Each row is recorded as ok, missing or optional, with free notes between. Only a missing
 * row makes all_present false, which turns the last line into NOT READY and report_where's exit
 * code into 1. print renders aligned text; to_json drops the notes and adds the game root, mod
 * folders and cache folders gathered along the way.
 */
#include "engine/run/readiness.hpp"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "engine/bridge/game_folders.hpp"
#include "engine/bridge/mod_files.hpp"
#include "engine/line_fields.hpp"
#include "engine/llm/api_address.hpp"
#include "engine/llm/api_error.hpp"
#include "engine/llm/ollama_store.hpp"
#include "engine/llm/state_cache.hpp"
#include "engine/voice/kavrel_engine.hpp"
#include "engine/voice/stt_models.hpp"
#include "engine/voice/voice_choice.hpp"
#include "engine/world/llama_embedder.hpp"
#include "engine/world/npc_database.hpp"

namespace wexhollow {

namespace fs = std::filesystem;

namespace {

// Labels are padded to this width, so "model:" gets five spaces and its text starts in column 12;
// a label of 11 characters or more is left unpadded.
constexpr size_t kNameField = 11;

bool is_file(const fs::path& path) {
    std::error_code ec;
    // The small path tests take an error_code, so an unreadable path counts as absent instead of
    // throwing.
    return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Any kind of entry, a dangling link included.
bool has_entry(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow the link, so a link whose target is gone still counts; an
    // error yields a status that exists reads as false.
    return fs::exists(fs::symlink_status(path, ec));
}

std::string path_quoted(const fs::path& path) {
    std::ostringstream out;
    out << std::quoted(path.string());
    return out.str();
}

void add_file(Readiness& r, const std::string& name, const std::string& path) {
    // A folder, or anything else that is not a regular file, is missing and gets no size note.
    if (is_file(path))
        r.ok(name, path + size_note(path));
    else
        r.missing(name, path);
}

// A file that is there but is no NPC database is missing as well, with why.
void add_personas(Readiness& r, const std::string& path) {
    if (!is_file(path)) return r.missing("personas", path);
    NpcDatabase db(path);
    if (!db.is_open()) return r.missing("personas", path + " (" + db.error() + ")");
    r.ok("personas", path + size_note(path));
}

void add_model(Readiness& r, const Args& a) {
    const std::string name = "model";
    if (a.canned) return r.ok(name, "canned placeholder turns; no weights needed");
    // The API is checked without any request. The URL is parsed first, then a model name is
    // required, then a key that would travel unencrypted is refused, each refusal ending the
    // check.
    if (!a.api_url.empty()) {
        ApiAddress address;
        try {
            address = chat_completions_url(a.api_url);
        } catch (const ApiError& e) {
            return r.missing(name, e.what());
        }
        // Key and model as the client takes them, trimmed.
        const std::string_view key = trim_view(a.api_key);
        const std::string_view model = trim_view(a.api_model);
        if (model.empty()) return r.missing(name, "the API at " + address.host + ", and no model named for it (--api-model)");
        if (std::string refusal = unencrypted_key_refusal(address, key); !refusal.empty())
            return r.missing(name, refusal);
        return r.ok(name, "the API at " + address.host + ", model " + std::string(model) +
                              (key.empty() ? ", no key" : ", with a key") +
                              (address.secure ? "" : ", NOT ENCRYPTED") + " (not asked)");
    }
    if (a.ollama) return r.ok(name, "Ollama at " + a.host + ", model " + a.options.model + " (not probed)");
    // An explicit --gguf only has to be a regular file; it is not opened.
    if (!a.gguf.empty()) return add_file(r, name, a.gguf);
    fs::path blob = find_ollama_blob(a.options.model);
    if (!blob.empty())
        return r.ok(name, blob.string() + size_note(blob) + ", Ollama's blob for " + a.options.model);
    r.missing(name, "no --gguf, and Ollama holds no blob for " + a.options.model);
}

void add_embedder(Readiness& r, const Args& a) {
    fs::path weights = a.embed_gguf.empty() ? find_embedding_model() : fs::path(a.embed_gguf);
    // An explicit --embed-gguf that is not a file is missing; with no flag and nothing found, the
    // embedder is only optional.
    if (!weights.empty() && is_file(weights))
        r.ok("embedder", weights.string() + size_note(weights));
    else if (!a.embed_gguf.empty())
        r.missing("embedder", a.embed_gguf);
    else
        r.optional("embedder", "none found (models/embeddinggemma-*.gguf); souls answer from the sheet alone");
}

void add_beside_voices(Readiness& r, const Args& a, const std::string& name, const char* file, const char* without) {
    fs::path path = a.voices_dir / file;
    if (is_file(path))
        r.ok(name, path.string() + size_note(path));
    else
        r.optional(name, std::string("no ") + file + " beside the voices; " + without);
}

void add_voice(Readiness& r, const Args& a) {
    if (a.no_voice) return r.optional("voice", "off (--no-voice)");
    fs::path model = kavrel_model_dir();
    if (model.empty())
        r.missing("voice", "no Kavrel model (models/kavrel, or KAVREL_MODEL_DIR; scripts/fetch_models --only kavrel)");
    else
        r.ok("voice", model.string() + ", Kavrel through Wexhollow Voice on the CPU");

    // Without a voice model the count stays 0, yet voices is still ok when the folder exists; only
    // a model whose voices folder holds no .safetensors files is missing.
    uint64_t voices = model.empty() ? 0 : count_files_with_extension(model / "voices", ".safetensors");
    if (!is_folder(a.voices_dir))
        r.missing("voices", a.voices_dir.string());
    else if (voices == 0 && !model.empty())
        r.missing("voices", model.string() + " holds no voices/*.safetensors");
    else
        r.ok("voices", model.string() + ": " + std::to_string(voices) + " voice(s), " +
                           std::to_string(list_imported_voices(a.voices_dir).size()) + " imported");

    add_beside_voices(r, a, "facials", "facials.txt", "the mod's own jaw beats stand in for the mouth");
    add_beside_voices(r, a, "lexicon", "lexicon.tsv", "the mouth's shapes are read from the words' letters");

    if (a.no_phrase_cache) return r.optional("phrases", "off (--no-phrase-cache); every line is spoken live");
    fs::path phrases = a.phrase_cache.empty() ? a.voices_dir / "phrases" : a.phrase_cache;
    // A phrase folder that does not exist counts 0 files, so phrases is ok either way; only the
    // note changes.
    uint64_t lines = count_files_with_extension(phrases, ".opus");
    r.ok("phrases", phrases.string() + ": " + std::to_string(lines) + " line(s) spoken ahead" +
                        (lines == 0 ? "; every line is spoken live" : ""));
}

void add_state_cache(Readiness& r, const Args& a) {
    if (a.state_cache.empty()) return r.optional("states", "off (--state-cache is empty); the world prefix is computed at every start");
    std::error_code ec;
    // The absolute path is kept when it can be formed, otherwise the path as given. It is listed
    // in cache_folders even when a zero byte bound then turns caching off.
    fs::path folder = fs::absolute(a.state_cache, ec);
    if (ec) folder = a.state_cache;
    r.cache_folders.push_back(folder.string());
    if (a.state_cache_bytes == 0)
        return r.optional("states", "off (--state-cache-bytes 0); the world prefix is computed at every start");
    KeptStates kept = kept_states(folder);
    std::string text = folder.string() + ": " + std::to_string(kept.files) + " state(s) kept, " +
                       std::to_string(kept.bytes / 1000000) + " of at most " +
                       std::to_string(a.state_cache_bytes / 1000000) + " MB";
    if (kept.cut_short) text += " (the first " + std::to_string(kMostListedStates) + " of its files counted)";
    // No model is opened here: a kept state stands for the size of the next.
    if (kept.largest > a.state_cache_bytes)
        text += "; the state cache's bound of " + std::to_string(a.state_cache_bytes) +
                " bytes is smaller than this state of " + std::to_string(kept.largest) +
                " bytes, so nothing is kept; --state-cache-bytes sets it";
    r.ok("states", text);
}

void add_ear(Readiness& r, const Args& a) {
    if (!a.mic) return r.optional("ear", "off (--no-mic); the say row is typed into");
    fs::path model = find_stt_model(a.stt_model);
    if (!model.empty())
        r.ok("ear", model.string());
    else if (!a.stt_model.empty())
        r.missing("ear", a.stt_model.string());
    else
        r.optional("ear", "no medium-streaming-en in the wexhollow_voice cache; the say row is typed into");
}

}  // namespace

void Readiness::ok(std::string name, std::string text) { items.push_back({std::move(name), std::move(text), "ok"}); }

void Readiness::missing(std::string name, std::string text) {
    items.push_back({std::move(name), std::move(text), "missing"});
}

void Readiness::optional(std::string name, std::string text) {
    items.push_back({std::move(name), std::move(text), "optional"});
}

// Notes carry no name and appear only in print, never in to_json or in the ready test.
void Readiness::note(std::string text) { items.push_back({"", std::move(text), "note"}); }

bool Readiness::all_present() const {
    for (const Item& item : items)
        if (item.state == "missing") return false;
    return true;
}

std::string Readiness::print() const {
    std::string out;
    for (const Item& item : items) {
        if (item.state != "note") {
            std::string label = item.name + ":";
            if (label.size() < kNameField) label.resize(kNameField, ' ');
            out += label + item.text;
            // A missing row still shows its text, so the path or reason stays in view.
            if (item.state == "missing") out += " -- MISSING";
        } else {
            out += item.text;
        }
        out += '\n';
    }
    // Every row is ok, optional or a note when the report ends in "ready".
    out += all_present() ? "ready\n" : "NOT READY: something required is missing, see above\n";
    return out;
}

std::string Readiness::to_json() const {
    nlohmann::json list = nlohmann::json::array();
    for (const Item& item : items)
        if (item.state != "note") list.push_back({{"name", item.name}, {"state", item.state}, {"text", item.text}});
    nlohmann::json j = {{"cache_folders", cache_folders},
                        {"game_root", game_root},
                        {"items", std::move(list)},
                        {"mod_folders", mod_folders},
                        {"ready", all_present()}};
    // Indents by 2 spaces, and the replace handler swaps bytes that are not valid UTF-8 in paths
    // for the replacement character instead of throwing.
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string size_note(const fs::path& path) {
    std::error_code ec;
    uintmax_t bytes = fs::file_size(path, ec);
    if (ec) return {};
    // Decimal units, rounded down: 1,500,000 bytes gives " (1 MB)", 1,500 gives " (1 kB)", and 1
    // gives " (1 byte)". An unreadable size gives no note at all.
    if (bytes >= 1000000) return " (" + std::to_string(bytes / 1000000) + " MB)";
    if (bytes >= 1000) return " (" + std::to_string(bytes / 1000) + " kB)";
    return " (" + std::to_string(bytes) + (bytes == 1 ? " byte)" : " bytes)");
}

uint64_t count_files_with_extension(const fs::path& folder, std::string_view extension) {
    // A path that is not a folder gives 0. Only the folder's own entries are counted, and the
    // extension must match exactly, so ".OPUS" is not counted as ".opus".
    if (!is_folder(folder)) return 0;
    uint64_t n = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension) ++n;
    return n;
}

Readiness build_readiness(const Args& a) {
    Readiness r;
    r.ok("cwd", fs::current_path().string());

    GameFolders folders;
    apply_folder_options(folders, a.root, a.user, a.modid);
    // An empty root is a missing row, but the log, user and turn lines below are still produced
    // from whatever folders remain.
    if (folders.root.empty()) {
        r.missing("game root", "not found under Steam's library folders; pass --root");
    } else {
        r.game_root = folders.root.string();
        r.ok("game root", r.game_root);
    }
    fs::path log = game_log_path(folders);
    // The log row is ok whether or not the file exists; presence changes only the note.
    r.ok("log", log.string() + (has_entry(log) ? " (present)" : " (not there yet)"));
    r.ok("%USER%", (folders.user.empty() ? std::string("NOT FOUND") : folders.user.string()) +
                       (is_folder(folders.user) ? " (present)" : " (not there yet)"));
    r.note("turns will be written to:");
    // Without a root and a user folder the first two are the same relative path.
    std::vector<fs::path> noted;
    // Each turn path is noted once, in the order first seen.
    for (const fs::path& turn : turn_paths(folders, 1))
        if (std::find(noted.begin(), noted.end(), turn) == noted.end()) {
            noted.push_back(turn);
            r.note("  " + path_quoted(turn));
        }
    // Without a root or a user folder their folders are relative to nothing.
    for (const fs::path& folder : mod_folders(folders))
        if (folder.is_absolute()) r.mod_folders.push_back(folder.string());

    // These calls set the order of the rows that follow the folder lines.
    add_file(r, "world", a.world);
    add_personas(r, a.personas);
    add_model(r, a);
    add_embedder(r, a);
    add_state_cache(r, a);
    add_voice(r, a);
    add_ear(r, a);
    return r;
}

int report_where(const Args& args) {
    Readiness r = build_readiness(args);
    std::cout << (args.json ? r.to_json() : r.print()) << std::flush;
    // The text or JSON goes to stdout, and the exit code mirrors all_present: 0 when ready, 1 when
    // any row is missing.
    return r.all_present() ? 0 : 1;
}

}  // namespace wexhollow
