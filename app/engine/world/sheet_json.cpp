/*
 * Writes a soul's persona sheet as an indented JSON document by appending text to one string.
 * write_sheet_json builds the persona first, then emits top-level members through
 * sheet_json_member and nests the quest, scripted, options and source objects through inner;
 * write_quest and write_scripted fill two of these. Strings go through sheet_json_escape and
 * fractional numbers through sheet_json_number, while values given to sheet_json_member and inner
 * are inserted as raw JSON. Commas are placed by hand: each member ends with one except the member
 * marked last in its object, so the order of calls fixes both layout and validity.
 */
#include "engine/world/sheet_json.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/errands/row_keys.hpp"
#include "engine/session/scene_sentence.hpp"
#include "engine/world/chat_messages.hpp"
#include "engine/world/dialogue_rows.hpp"
#include "engine/world/persona_text.hpp"
#include "engine/world/trust.hpp"
#include "wexhollow-utils/utf8_clean.hpp"

namespace wexhollow {

namespace {

std::string str(std::string_view text) { return sheet_json_escape(text); }
std::string num(int64_t v) { return std::to_string(v); }

// Four spaces, the key, the value, then ",\n" (or "\n" when last).
void inner(std::string& d, std::string_view key, const std::string& value, bool last = false) {
    d += "    " + str(key) + ": " + value + (last ? "\n" : ",\n");
}

// Writes a one-line array of escaped strings; an empty list gives "[]".
std::string string_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + str(items[i]);
    return out + "]";
}

// Roles 1, 3 and 4 have their own words; every other value, 0 and 2 included, writes "target".
std::string role_word(int32_t role) {
    return role == 1 ? "giver" : role == 3 ? "onward" : role == 4 ? "wed" : "target";
}

void write_quest(std::string& d, const Persona& p, const Approach& approach, const QuestFacts& facts) {
    const ErrandRecord& e = p.errand;
    const ErrandProse& b = p.errand_brief;
    // With no quest id, the member is null but still followed by a comma, since more members come
    // after it.
    if (e.quest_id.empty()) {
        sheet_json_member(d, "quest", "null", false);
        return;
    }
    d += "  \"quest\": {\n";
    inner(d, "id", str(e.quest_id));
    inner(d, "kind", str(e.kind));
    inner(d, "role", str(role_word(e.role)));
    inner(d, "visit_greeting", str(b.visit_greeting));
    inner(d, "name", str(e.name));
    inner(d, "item_name", str(e.item_name));
    inner(d, "item_class", str(e.item_class));
    inner(d, "giver_name", str(e.giver_name));
    inner(d, "giver_soul", str(e.giver_soul));
    inner(d, "target_name", str(e.target_name));
    inner(d, "target_soul", str(e.target_soul));
    inner(d, "reward_groschen", num(e.reward_groschen));
    inner(d, "reward_text", str(e.reward_text));
    inner(d, "difficulty", str(e.difficulty));
    inner(d, "offer", str(e.offer));
    inner(d, "thanks", str(e.thanks));
    inner(d, "chain_id", str(e.chain_id));
    inner(d, "chain_order", num(e.chain_order));
    inner(d, "after_quest_id", str(e.after_quest_id));
    inner(d, "requires_quest_id", str(e.requires_quest_id));
    inner(d, "dispute", std::string(sheet_json_bool(e.dispute)));

    // A negative have in the facts is taken as unset, so the approach's count is written instead.
    int32_t have = facts.have < 0 ? approach.have : facts.have;
    d += "    \"facts\": { \"accepted\": " + std::string(sheet_json_bool(facts.accepted));
    auto flag = [&](const char* key, bool v) { d += std::string(", \"") + key + "\": " + std::string(sheet_json_bool(v)); };
    flag("handed", facts.handed);
    flag("done", facts.done);
    d += ", \"have\": " + num(have);
    flag("broker", facts.broker);
    flag("apologised", facts.apologised);
    flag("refused", facts.refused);
    flag("onward", facts.onward);
    flag("keepsake", facts.keepsake);
    // wed, how and wrote are emitted only when set, so readers must treat them as optional keys.
    if (facts.wed) d += ", \"wed\": true";
    if (!facts.how.empty()) d += ", \"how\": " + str(facts.how);
    if (!facts.wrote.empty()) d += ", \"wrote\": " + str(facts.wrote);
    d += " },\n";

    inner(d, "apologise_row", str(b.apologise_row));
    inner(d, "apologise_reply", str(b.apologise_reply));
    inner(d, "apologise_command", str(b.apologise_command));
    d += "    \"rows\": [";
    for (size_t i = 0; i < b.rows.size(); ++i) {
        const ErrandRow& r = b.rows[i];
        d += (i ? ", " : "") + std::string("{ \"intent\": ") + str(r.intent) + ", \"text\": " + str(r.text) +
             ", \"reply\": " + str(r.reply) + ", \"command\": " + str(r.command) + " }";
    }
    d += "],\n";
    inner(d, "block", str(b.block));
    inner(d, "opening_commands", string_list(b.opening_commands));
    inner(d, "question", str(b.question));
    inner(d, "on_yes", str(b.on_yes));
    inner(d, "direction", str(b.direction));
    std::vector<std::string> tags;
    // Each opening command also becomes a tagged directive line for this quest, in the same order.
    // This list is the object's last member, so it takes no comma.
    for (const auto& directive : b.opening_commands) tags.push_back(quest_tag_line(e.quest_id, directive));
    inner(d, "directives", string_list(tags), true);
    d += "  },\n";
}

void write_scripted(std::string& d, const ScriptedRows& s, const RememberedFacts& remembered, const QuestFacts& facts) {
    d += "  \"scripted\": {\n";
    // The trust word is computed from the facts passed in, not read from s.trust, which
    // build_scripted_rows derives with done giver errands from every pair folded in.
    inner(d, "trust", str(trust_gate_word(trust_level(remembered, facts))));
    inner(d, "kb_gate", str(kb_gate_word(s.kb_gate)));
    inner(d, "offer", str(s.offer));
    inner(d, "help_row", str(s.help_row));
    inner(d, "accept_row", str(s.accept_row));
    inner(d, "accept_reply", str(s.accept_reply));
    inner(d, "more_row", str(s.more_row));
    inner(d, "more_reply", str(s.more_reply));
    inner(d, "threat_row", str(s.threat_row));
    inner(d, "threat_reply", str(s.threat_reply));
    inner(d, "no_row", str(s.no_row));
    inner(d, "no_reply", str(s.no_reply));
    inner(d, "help", str(s.help));
    inner(d, "about", str(s.about));
    inner(d, "about_told", std::string(sheet_json_bool(s.about_told)));
    inner(d, "withheld", std::string(sheet_json_bool(s.withheld)));
    // ask_reply is ask_then_reply(0) only when there is at least one topic, and an empty string
    // otherwise.
    inner(d, "ask_reply", str(s.topics.empty() ? std::string_view() : ask_then_reply(0)));
    d += "    \"topics\": [";
    for (size_t i = 0; i < s.topics.size(); ++i) {
        const ScriptedTopic& t = s.topics[i];
        d += (i ? ",\n" : "\n");
        d += "      { \"key\": " + str(t.key) + ", \"label\": " + str(t.label) + ", \"intent\": " + str(ask_row(t.key)) +
             ", \"row\": " + str(tell_me_about(t)) + ", \"text\": " + str(t.text) + " }";
    }
    // An empty list closes inline as "[]"; a filled one puts each entry on its own line and the
    // closing bracket on a new line.
    d += s.topics.empty() ? "],\n" : "\n    ],\n";
    d += "    \"remarks\": [";
    for (size_t i = 0; i < s.remarks.size(); ++i) {
        const SoulRemark& r = s.remarks[i];
        d += (i ? ",\n" : "\n");
        d += "      { \"key\": " + str(r.remark_key) + ", \"intent\": " + str(say_row(r.remark_key)) +
             ", \"row\": " + str(r.row) + ", \"text\": " + str(r.text) + " }";
    }
    // Remarks are the scripted object's last member, so no comma follows.
    d += s.remarks.empty() ? "]\n" : "\n    ]\n";
    d += "  },\n";
}

}  // namespace

std::string sheet_json_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            i += append_clean_utf8_unit(out, text, i);
            continue;
        }
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20) {
                    char code[7];
                    std::snprintf(code, sizeof code, "\\u%04x", c);
                    out += code;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string sheet_json_number(double value) {
    // JSON has no text for these; null keeps the document readable.
    if (!std::isfinite(value)) return "null";
    char text[64];
    for (int p = 6; p <= 16; ++p) {
        std::snprintf(text, sizeof text, "%.*g", p, value);
        if (p == 16 || std::strtod(text, nullptr) == value) break;
    }
    return text;
}

std::string_view sheet_json_bool(bool value) { return value ? "true" : "false"; }

// value is appended unescaped and must already be valid JSON text.
void sheet_json_member(std::string& d, std::string_view key, std::string_view value, bool last) {
    d += "  ";
    d += sheet_json_escape(key);
    d += ": ";
    d.append(value);
    d += last ? "\n" : ",\n";
}

std::string write_sheet_json(const SoulSheet& sheet, std::string_view world, const Approach& approach,
                             const AnimClause& clause, const Options& options, uint64_t buffer, bool say_written,
                             const QuestFacts& facts, const std::string& memory, const RememberedFacts& remembered) {
    Persona p = persona_text(sheet, approach, clause, say_written, facts, memory, remembered);
    std::string d = "{\n";
    auto member = [&](std::string_view key, const std::string& value) { sheet_json_member(d, key, value, false); };
    member("found", "true");
    member("soul", str(sheet.soul_name));
    member("name", str(p.name));
    member("met", std::string(sheet_json_bool(approach.met)));
    member("prose", str(scene_sentence(approach, clause.clause)));
    member("daypart", str(daypart(approach.hour)));
    member("sky", str(weather_words(approach.rain)));
    member("clause", str(clause.clause));
    member("activity", str(clause.activity));
    // An approach position of -1 on either axis, or a sheet with no routine positions, gives the
    // string "unknown" instead of a boolean, so away can hold either type.
    bool unknown = approach.at_x == -1.0 || approach.at_y == -1.0 || sheet.routine_positions.empty();
    member("away", unknown ? "\"unknown\"" : std::string(sheet_json_bool(NpcDatabase::is_away(sheet, approach))));
    member("system", str(persona_system_text(world, p)));
    member("prefix", str(persona_preamble(world)));
    member("sheet", str(p.sheet));
    member("world", str(world));
    member("speaking", str(kSpeakingPreamble));

    d += "  \"parts\": [";
    for (size_t i = 0; i < p.parts.size(); ++i) {
        d += (i ? ",\n" : "\n");
        d += "    { \"label\": " + str(p.parts[i].label) + ", \"text\": " + str(p.parts[i].text) + " }";
    }
    // Same closing rule as the scripted lists: "[]" when empty, otherwise the bracket on its own
    // line.
    d += p.parts.empty() ? "],\n" : "\n  ],\n";

    member("greeting", str(p.greeting));
    member("greeting_exact", std::string(sheet_json_bool(p.greeting_exact)));
    write_quest(d, p, approach, facts);
    write_scripted(d, p.scripted, remembered, facts);
    member("say_written", std::string(sheet_json_bool(say_written)));
    member("approached", str(kGreetingCueFirstMeeting));
    d += "  \"greetings\": { \"first\": " + str(sheet.greeting_first) + ", \"again\": " + str(sheet.greeting_again) +
         " },\n";

    d += "  \"options\": {\n";
    inner(d, "model", str(options.model));
    inner(d, "temperature", sheet_json_number(options.temperature));
    inner(d, "top_p", sheet_json_number(options.top_p));
    inner(d, "top_k", num(options.top_k));
    inner(d, "context_tokens", num(options.context_tokens));
    inner(d, "reply_tokens", num(options.reply_tokens));
    inner(d, "disable_thinking", std::string(sheet_json_bool(options.disable_thinking)));
    inner(d, "keep_alive", str(options.keep_alive));
    // buffer_chars is the last options member and takes no comma.
    inner(d, "buffer_chars", std::to_string(buffer), true);
    d += "  },\n";

    d += "  \"source\": {\n";
    inner(d, "occupation", str(sheet.occupation));
    inner(d, "trade", str(sheet.trade));
    inner(d, "social_class", str(sheet.social_class));
    inner(d, "settlement", str(sheet.settlement));
    inner(d, "region", str(sheet.region));
    inner(d, "gender", str(sheet.gender));
    // card and bio are reported only as present or absent, and kin as the number of relations.
    inner(d, "card", std::string(sheet_json_bool(!sheet.card.empty())));
    inner(d, "bio", std::string(sheet_json_bool(!sheet.bio.empty())));
    inner(d, "kin", std::to_string(sheet.relations.size()));
    inner(d, "trouble", str(sheet.hook), true);
    // trouble is written last with no comma, and the two closing braces end the document with a
    // newline.
    d += "  }\n}\n";
    return d;
}

}  // namespace wexhollow
