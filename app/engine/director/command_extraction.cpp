/*
 * Turns a player's line into an ExtractedCommand. fitted_extractor_messages builds the prompt from
 * the line and the recent history, trimmed until it fits the model's context.
 * command_model_options pins the model to greedy output bound by the command grammar.
 * parse_tool_call reads the one-line answer into kind 1 (locate), 2 (follow) or 3 (travel) with a
 * target, and leaves the command default-constructed for NONE or anything it cannot read.
 * strip_locate_request is a separate path that uses no model: it peels request framing off a line
 * to leave the name asked for.
 */
#include "engine/director/command_extraction.hpp"

#include <array>

#include "engine/director/name_matching.hpp"
#include "engine/line_fields.hpp"
#include "engine/llm/context_fit.hpp"

namespace wexhollow {

// The answer is either NONE or one of three headings followed by a target of 1 to 48 characters
// from the listed set, with an optional trailing newline; parse_tool_call reads only this first
// line.
const std::string_view command_grammar =
    "root ::= (\"NONE\" | (\"LOCATE: \" | \"FOLLOW: \" | \"TRAVEL: \") target) \"\\n\"?\n"
    "target ::= [A-Za-z0-9'\" .,-]{1,48}\n";

const std::string_view extractor_system_prompt =
    "You classify player utterances in a medieval RPG dialogue into an immediate NPC command or NONE.\n"
    "Output EXACTLY ONE line in one of these four formats:\n"
    "NONE\n"
    "LOCATE: <person name, role like 'your brother', trade like 'the blacksmith', or pronoun like 'him'/'her'>\n"
    "FOLLOW: <person name or 'me'>\n"
    "TRAVEL: <settlement, castle, or landmark name>\n"
    "\n"
    "Rules:\n"
    "- Output LOCATE only when the player asks where someone currently is or how to find them right now.\n"
    "- Output NONE for past/biographical questions ('Where did X grow up?', 'Where was X born?'), "
    "opinions/gossip ('Can I trust X?'), idioms ('I don't follow you'), and ordinary conversation.";

namespace {

constexpr int32_t default_reply_tokens = 32;
constexpr int32_t most_reply_tokens = 48;

// strip_locate_request cuts these in a loop until none matches, so stacked framing such as "can
// you tell me where " followed by "it's " is removed in turn.
constexpr std::array<std::string_view, 27> locate_openings = {
    "can you tell me where ", "could you tell me where ", "do you know where ", "can you help me find ",
    "could you help me find ", "help me find ", "where can i find ", "where could i find ", "where might i find ",
    "i am looking for ", "i'm looking for ", "im looking for ", "looking for ", "i am searching for ",
    "i'm searching for ", "searching for ", "i need to find ", "i want to find ", "have you seen ", "where is ",
    "where's ", "wheres ", "find me ", "find ", "it is ", "it's ", "its "};

constexpr std::array<std::string_view, 8> locate_endings = {
    " right now", " around here", " in this town", " in this village", " in town", " here", " please", " is"};

// Removes every leading character found in chars and can return an empty view; without_back does
// the same from the end.
std::string_view without_front(std::string_view text, std::string_view chars) {
    while (!text.empty() && chars.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
    return text;
}

std::string_view without_back(std::string_view text, std::string_view chars) {
    while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

ExtractedCommand with_target(ExtractedCommand command, int32_t kind, std::string target) {
    command.kind = kind;
    // The reference flag is computed before the move, because target is empty once it has been
    // moved into the command.
    command.target_is_reference = is_person_reference(target);
    command.target = std::move(target);
    return command;
}

// The "call:name{target_mention:<escape>value<escape>}" form.
ExtractedCommand read_call_form(ExtractedCommand command, std::string_view rest) {
    int32_t kind = 0;
    if (rest.starts_with("locate_npc"))
        kind = 1;
    else if (rest.starts_with("follow_npc"))
        kind = 2;
    else if (rest.starts_with("travel_to"))
        kind = 3;
    if (kind == 0) return command;
    constexpr std::string_view mention_key = "target_mention:";
    const auto at = rest.find(mention_key);
    // With a known call name but no mention key, the kind is set and the target stays empty.
    if (at == std::string_view::npos) {
        command.kind = kind;
        return command;
    }
    std::string_view value = rest.substr(at + mention_key.size());
    // Only text up to the first closing brace counts, so "<escape>Bram<escape>}" becomes
    // "<escape>Bram<escape>" and then "Bram" after the escape tokens are stripped below.
    if (const auto brace = value.find('}'); brace != std::string_view::npos) value = value.substr(0, brace);
    constexpr std::string_view escape = "<escape>";
    while (value.starts_with(escape)) value.remove_prefix(escape.size());
    if (value.ends_with(escape)) value.remove_suffix(escape.size());
    value = without_back(without_front(trim_view(value), "\"'"), "\"'");
    return with_target(std::move(command), kind, trim_copy(value));
}

}  // namespace

Options command_model_options(Options options) {
    if (options.grammar.empty()) options.grammar = std::string(command_grammar);
    options.temperature = 0;
    options.disable_thinking = true;
    // Out-of-range values fall back to 32 rather than being clamped, so a request for 100 tokens
    // gets 32, not 48.
    if (options.reply_tokens <= 0 || options.reply_tokens > most_reply_tokens)
        options.reply_tokens = default_reply_tokens;
    return options;
}

std::vector<Message> extractor_messages(std::string_view speaker_name, std::string_view place, std::string_view line,
                                        const std::vector<Message>& history) {
    const std::string_view speaker = speaker_name.empty() ? std::string_view("Villager") : speaker_name;
    std::string text = "NPC Speaker: ";
    text.append(speaker).append(" (").append(place.empty() ? std::string_view("Bohemia") : place).append(")");
    // Takes at most the last four entries; entries with other roles are skipped, so fewer than
    // four lines may appear.
    const size_t from = history.size() > 4 ? history.size() - 4 : 0;
    for (size_t i = from; i < history.size(); ++i) {
        const Message& entry = history[i];
        if (entry.role != "user" && entry.role != "assistant") continue;
        text.append("\n").append(entry.role == "user" ? std::string_view("Player") : speaker).append(": ");
        text.append(entry.content);
    }
    text.append("\nPlayer: ").append(line);
    return {{"system", std::string(extractor_system_prompt)}, {"user", std::move(text)}};
}

std::string player_words(std::string_view entry) {
    std::string_view words = without_back(entry, " \t\r\n");
    // Each pass removes one trailing bracketed group by walking back and counting nesting depth,
    // so "Where is Bram? [a] [b]" loses "[b]", then "[a]", and leaves "Where is Bram?".
    while (words.ends_with(']')) {
        size_t at = words.size(), depth = 0;
        do {
            const char c = words[--at];
            if (c == ']') ++depth;
            else if (c == '[') --depth;
        } while (depth > 0 && at > 0);
        if (depth > 0) break;  // a bracket the player typed, not a note
        words = without_back(words.substr(0, at), " \t\r\n");
    }
    return std::string(words);
}

std::vector<Message> fitted_extractor_messages(Llm& llm, const Options& options, std::string_view speaker_name,
                                               std::string_view place, std::string_view line,
                                               const std::vector<Message>& history) {
    std::vector<Message> recent;
    // Same four-entry window as extractor_messages, but player lines are reduced to their own
    // words and entries with other roles are dropped.
    for (size_t i = history.size() > 4 ? history.size() - 4 : 0; i < history.size(); ++i) {
        const Message& entry = history[i];
        if (entry.role == "user")
            recent.push_back({entry.role, player_words(entry.content)});
        else if (entry.role == "assistant")
            recent.push_back(entry);
    }
    // Whole exchanges, oldest first, as the reply's own history is fitted.
    for (size_t from = 0; from < recent.size(); ++from) {
        // A start that would open on an assistant reply to a user line is skipped, so history
        // never begins mid-exchange. For user, assistant, user, assistant, only starts 0 and 2 are
        // tried.
        if (from > 0 && recent[from].role == "assistant" && recent[from - 1].role == "user") continue;
        const std::vector<Message> kept(recent.begin() + static_cast<std::ptrdiff_t>(from), recent.end());
        std::vector<Message> messages = extractor_messages(speaker_name, place, line, kept);
        if (prompt_fits(llm, options, messages)) return messages;
    }
    // This fallback with no history is returned even if it still does not fit.
    return extractor_messages(speaker_name, place, line, {});
}

ExtractedCommand parse_tool_call(std::string_view reply) {
    ExtractedCommand command;
    command.raw = std::string(reply);
    std::string text = trim_copy(reply);
    // Only the first line of the answer is read; anything after a newline is ignored.
    if (const auto feed = text.find('\n'); feed != std::string::npos) text = trim_copy(text.substr(0, feed));
    if (text.empty() || text == "NONE" || text == "NO_ACTION") return command;
    // The call form is found anywhere in the line, and 5 is the length of "call:".
    if (const auto call = text.find("call:"); call != std::string::npos)
        return read_call_form(std::move(command), std::string_view(text).substr(call + 5));
    const auto colon = text.find(':');
    if (colon == std::string::npos) return command;
    std::string head = trim_copy(std::string_view(text).substr(0, colon));
    // The heading is upper-cased in ASCII so that "locate:" and "Locate:" match.
    for (char& c : head) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    std::string_view value = trim_view(std::string_view(text).substr(colon + 1));
    // A trailing period is also stripped here, so 'LOCATE: "Bram".' yields Bram; the call form
    // does not strip periods.
    value = without_back(without_front(value, "\"'"), "\"'.");
    int32_t kind = 0;
    if (head == "LOCATE" || head == "LOCATE_NPC")
        kind = 1;
    else if (head == "FOLLOW" || head == "FOLLOW_NPC")
        kind = 2;
    else if (head == "TRAVEL" || head == "TRAVEL_TO")
        kind = 3;
    if (kind == 0) return command;
    return with_target(std::move(command), kind, trim_copy(value));
}

std::string strip_locate_request(std::string_view line) {
    const std::string whole = trim_marks(line);
    if (whole.empty()) return {};
    std::string work = whole;
    while (!work.empty() && cut_opening(work, locate_openings)) {
    }
    while (!work.empty() && cut_ending(work, locate_endings)) {
    }
    // If the framing consumed the whole line, the trimmed line is returned rather than an empty
    // name.
    return work.empty() ? whole : work;
}

}  // namespace wexhollow
