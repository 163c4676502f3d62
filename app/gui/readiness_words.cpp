/*
 * Maps each readiness item the engine reports, by name, state and text, to a label and a sentence
 * for the player, using two tables that item_words scans in order. items_for_page applies
 * item_words to each object in the engine's item list. repair_restores and settings_mends read the
 * flags of the first table, and give true and false for names it lacks.
 */
#include "gui/readiness_words.hpp"

#include "gui/launcher_text.hpp"

namespace wexhollow::gui {
namespace {

// One row per item name. A name listed twice would only ever use its first row, as every lookup
// stops at the first match.
struct Label {
    const char* name;
    const char* label;
    bool repairable;  // when missing, Repair can put it back
    bool in_settings;  // when missing, a change under Settings mends it
};

// The item names the engine's check writes, in its order.
constexpr Label labels[] = {
    {"cwd", "Installed in", true, false},
    {"game root", "Game folder", false, false},
    {"log", "Game log", false, false},
    {"%USER%", "Saved games", false, false},
    {"world", "World", true, false},
    {"personas", "Characters", true, false},
    {"model", "Chat model", true, false},
    {"embedder", "Memory model", false, true},
    {"states", "Model cache", false, false},
    {"voice", "Voice", false, true},
    {"voices", "Voices folder", false, false},
    {"facials", "Facial cues", true, false},
    {"lexicon", "Mouth shapes", true, false},
    {"phrases", "Ready lines", true, false},
    {"ear", "Speech input", false, true},
    // The launcher's own look at the installation's files.
    {"files", "Installed files", true, false},
};

// An empty when matches any text, since finding an empty string always succeeds. A row with when
// set must therefore come before the catch-all row for its name and state, or it is never reached.
struct Words {
    const char* name;
    const char* state;
    const char* when;   // the engine's text contains it; empty: any text
    const char* words;  // "{}" stands for the engine's text
};

// The first row of the item's name and state whose text test passes wins;
// an item without a row keeps the engine's text.
constexpr Words words[] = {
    {"cwd", "ok", "", "{}"},
    {"game root", "ok", "", "{}"},
    {"game root", "missing", "",
     "Kingdom Come: Deliverance 2 was not found. Choose the folder the game is installed in."},
    {"log", "ok", "(not there yet)", "The game has not written its log yet; it does once it runs."},
    {"log", "ok", "", "{}"},
    {"%USER%", "ok", "NOT FOUND", "Not found yet. The game makes it the first time it runs."},
    {"%USER%", "ok", "", "{}"},
    {"world", "ok", "", "{}"},
    {"world", "missing", "", "The description of the world ({}) is missing."},
    {"personas", "ok", "", "{}"},
    {"personas", "missing", "", "The list of characters ({}) is missing or cannot be read."},
    {"model", "ok", "", "{}"},
    {"model", "missing", "no --gguf", "The chat model, which writes the characters' replies, is missing from models/llm."},
    {"model", "missing", "(--api-model)", "The custom API in Settings needs a model name."},
    {"model", "missing", "a custom API is chosen", "The custom API in Settings needs its address and model name."},
    {"model", "missing", "API", "{}"},
    {"model", "missing", "", "The chat model, which writes the characters' replies, is missing: {}"},
    {"embedder", "ok", "", "{}"},
    {"embedder", "optional", "", "Not installed. The characters answer from their descriptions alone."},
    {"embedder", "missing", "", "The memory model named in the extra options is missing: {}"},
    {"states", "ok", "", "{}"},
    {"states", "optional", "", "Off. The chat model reads the world in afresh at every start."},
    {"voice", "ok", "", "{}"},
    {"voice", "optional", "--no-voice",
     "Off: --no-voice is set under Settings \u203a Advanced, so the replies are shown, not spoken."},
    {"voice", "missing", "",
     "The Kavrel voice, which speaks the characters' replies, is missing. No voice model ships with Wexhollow: "
     "put one in models/kavrel, or add --no-voice under Settings \u203a Advanced to play without spoken replies."},
    {"voices", "ok", " 0 voice(s)", "The folder for imported voices is in place."},
    {"voices", "ok", "", "{}"},
    {"voices", "missing", "holds no voices", "The Kavrel voice in models/kavrel has no voices in its voices folder."},
    {"voices", "missing", "",
     "The folder for imported voices ({}) is missing. Run scripts/install again from the source folder to make it."},
    {"facials", "ok", "", "{}"},
    {"facials", "optional", "", "Not installed. The mod's own jaw movements stand in for the mouth."},
    {"lexicon", "ok", "", "{}"},
    {"lexicon", "optional", "", "Not installed. The mouth's shapes are guessed from the spelling."},
    {"phrases", "ok", "every line is spoken live", "None yet. Every line is spoken as it is written."},
    {"phrases", "ok", "", "{}"},
    {"phrases", "optional", "", "Off. Every line is spoken as it is written."},
    {"ear", "ok", "", "{}"},
    {"ear", "optional", "--no-mic", "Off: the microphone is turned off in Settings. Type what Henry says instead."},
    {"ear", "optional", "", "No speech recognition model is installed. Type what Henry says instead."},
    {"ear", "missing", "", "The speech recognition model named in the extra options is missing: {}"},
};

// Only the first "{}" is replaced; a pattern without one is returned as it is.
std::string filled(std::string_view pattern, const std::string& text) {
    std::string out(pattern);
    if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, text);
    return out;
}

}  // namespace

// The label defaults to the item's name and words to the engine's text, so an unknown name or an
// unmatched state keeps what the engine wrote.
ItemWords item_words(const nlohmann::json& item) {
    const std::string name = string_at(item, "name");
    const std::string state = string_at(item, "state");
    const std::string text = string_at(item, "text");
    ItemWords out{name, text};
    for (const Label& l : labels)
        if (name == l.name) {
            out.label = l.label;
            break;
        }
    // The test is a plain substring search, so order decides. For a missing model with text "a
    // custom API is chosen", that row wins over the broader "API" row below it. The leading space
    // in " 0 voice(s)" keeps "10 voice(s)" from matching.
    for (const Words& w : words)
        if (name == w.name && state == w.state && text.find(w.when) != std::string::npos) {
            out.words = filled(w.words, text);
            break;
        }
    return out;
}

// Each element is copied whole, so fields beyond name, state and text stay. Label and words
// overwrite any the engine already put there.
nlohmann::json items_for_page(const nlohmann::json& items) {
    nlohmann::json out = nlohmann::json::array();
    // Anything but an array gives an empty array; elements that are not objects are copied
    // unchanged.
    if (!items.is_array()) return out;
    for (const auto& item : items) {
        nlohmann::json copy = item;
        if (copy.is_object()) {
            const ItemWords w = item_words(item);
            copy["label"] = w.label;
            copy["words"] = w.words;
        }
        out.push_back(std::move(copy));
    }
    return out;
}

bool repair_restores(std::string_view name) {
    for (const Label& l : labels)
        if (name == l.name) return l.repairable;
    // A name missing from the table counts as restorable.
    return true;
}

bool settings_mends(std::string_view name) {
    for (const Label& l : labels)
        if (name == l.name) return l.in_settings;
    // A name missing from the table counts as not mended by Settings.
    return false;
}

}  // namespace wexhollow::gui
