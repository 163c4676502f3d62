#pragma once
// The engine's readiness items as a player reads them: what each is, whether
// it is ready, and what to do when it is not. The engine's own texts are
// written for a terminal; they stay in the launcher's log.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace wexhollow::gui {

struct ItemWords {
    std::string label;  // what the item is
    std::string words;  // its state and, when not ready, what to do
};

// An item whose name the table does not know keeps its name and the
// engine's text.
ItemWords item_words(const nlohmann::json& item);

// A copy of the items, each object with "label" and "words" added.
nlohmann::json items_for_page(const nlohmann::json& items);

// False for an item that Repair cannot bring back when it is missing: no
// installation carries it.
bool repair_restores(std::string_view name);

// True for an item that a change under Settings can mend when it is missing:
// the voice (--no-voice) and the files named in the extra options.
bool settings_mends(std::string_view name);

}  // namespace wexhollow::gui
