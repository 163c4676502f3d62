/*
 * Appends three fixed choices after a rebuff: taking up the chest, refusing it as theft, and
 * asking who the helper is.
 */
#include "engine/errands/errand_paragraphs.hpp"

namespace wexhollow {

void named_more_rows(const ErrandRecord& e, const std::string& helper, ErrandProse& p, const std::string& after) {
    // Row holds reply by reference to the record's strings, and each ErrandRow gets its own copy.
    // The two chest rows share a group and take the errand; named_more does neither and has no
    // command.
    struct Row {
        const char* intent;
        std::string text;
        const std::string& reply;
        const char* command;
        bool takes_errand;
        const char* group;
    };
    const Row rows[] = {
        {"take_chest", !e.named_row.empty() ? e.named_row : "The chest, then. I'll find this " + helper + ".",
         e.named_reply, "named", true, "chest"},
        {"decline_chest",
         !e.decline_row.empty() ? e.decline_row : "That sounds like thieving to me. I'll not break into a man's chest.",
         e.decline_reply, "abandon", true, "chest"},
        {"named_more", !e.named_more.empty() ? e.named_more : "Who is this " + helper + "?", e.named_more_reply, "",
         false, "named_more"},
    };
    for (const auto& r : rows) {
        ErrandRow row;
        row.intent = r.intent;
        row.text = r.text;
        row.reply = r.reply;
        row.command = r.command;
        row.takes_errand = r.takes_errand;
        row.group = r.group;
        row.after = after;
        p.rows.push_back(std::move(row));
    }
}

}  // namespace wexhollow
