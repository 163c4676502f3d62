/*
 * Builds and reads the prefixed keys of dialogue rows made from a persona ("ask:", "say:",
 * "alms:"), and shapes a topic label so it can follow "Tell me about". Each builder pairs with a
 * reader: ask_prefix_text(ask_row(k)) gives k back for any non-empty k, and gift_kind only accepts
 * three gift words. topic_phrase lowercases a label that opens with a determiner or an -ing word,
 * and swaps a leading "his" or "her" for the owner word.
 */
#include "engine/world/dialogue_rows.hpp"

#include "engine/world/scripted_rows.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {
std::string_view after_prefix(std::string_view key, std::string_view prefix) {
    // A key no longer than the prefix reads as not of the family, so a bare "ask:" gives empty
    // just as a foreign key does.
    if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) return {};
    return key.substr(prefix.size());
}
}  // namespace

bool is_determiner_word(std::string_view w) {
    static constexpr std::string_view kWords[] = {"the", "a",     "an",    "his",  "her",  "my", "our",
                                                  "their", "your", "that", "this", "what", "how"};
    for (auto d : kWords)
        if (d == w) return true;
    return false;
}

std::string ask_row(std::string_view key) { return "ask:" + std::string(key); }
std::string say_row(std::string_view key) { return "say:" + std::string(key); }
std::string alms_row(std::string_view gift) { return "alms:" + std::string(gift); }

std::string lower_first(std::string text) {
    if (!text.empty()) text[0] = ascii_lower(text[0]);
    return text;
}

std::string topic_phrase(std::string_view text, std::string_view owner) {
    std::string out(text);
    size_t space = out.find(' ');
    // With no space, substr(0, npos) takes the whole text as the first word.
    std::string first = to_lower(std::string_view(out).substr(0, space));
    // The first word must have at least five letters and end in "ing", so "hunting" counts but
    // "king" does not.
    bool ing = first.size() >= 5 && first.compare(first.size() - 3, 3, "ing") == 0;
    if (is_determiner_word(first) || ing) out = lower_first(std::move(out));
    // Example: "His old sword" with owner "your" has first word "his" and space 3, so the result
    // is "your" + " old sword". A lone "Her" gives just the owner word.
    if (first == "his" || first == "her")
        return std::string(owner) + (space == std::string::npos ? std::string() : out.substr(space));
    return out;
}

std::string tell_me_about(const ScriptedTopic& topic) { return "Tell me about " + topic_phrase(topic.label, "your") + "."; }

std::string_view ask_then_reply(uint32_t index) {
    static constexpr std::string_view kReplies[] = {
        "Ask, then.",
        "What is it you want to know?",
        "Ask, then, though I know little but my own story.",
        "Depends what about. Ask.",
        "Ask away. I'll tell you what I can.",
    };
    return kReplies[index % 5];
}

std::string_view ask_prefix_text(std::string_view key) { return after_prefix(key, "ask:"); }
std::string_view say_prefix_text(std::string_view key) { return after_prefix(key, "say:"); }

std::string_view gift_kind(std::string_view key) {
    std::string_view rest = after_prefix(key, "alms:");
    // Any other alms key, including an empty gift, gives an empty view.
    return rest == "money" || rest == "food" || rest == "clothes" ? rest : std::string_view();
}

}  // namespace wexhollow
