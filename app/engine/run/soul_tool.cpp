/*
 * Backs the soul mode. It loads one soul's sheet from the NPC database and can make the quest
 * given by --quest the current one. It then builds what the soul remembers: first from a memory
 * record, then from the quest facts, then from the scene chosen by --before, each step able to
 * override the one before. The result is printed either as JSON or as labelled lines. With --ask
 * it also opens the knowledge search, shows how the line ranks against what the soul knows and
 * shows the note the model would get.
 */
#include "engine/run/soul_tool.hpp"

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "engine/errands/errand_prose.hpp"
#include "engine/errands/remembered_facts.hpp"
#include "engine/errands/row_keys.hpp"
#include "engine/errands/soul_record.hpp"
#include "engine/console.hpp"
#include "engine/run/read_world.hpp"
#include "engine/run/setup_knowledge.hpp"
#include "engine/world/knowledge_note.hpp"
#include "engine/world/npc_database.hpp"
#include "engine/world/persona_text.hpp"
#include "engine/world/sheet_json.hpp"
#include "engine/world/trust.hpp"

namespace wexhollow {

namespace {

// std::quoted wraps the path in double quotes and escapes embedded quotes and backslashes, so a
// path with spaces stays readable in messages.
std::string quoted_path(const std::string& path) {
    std::ostringstream out;
    out << std::quoted(path);
    return out.str();
}

// What the soul does in the errand, from its side.
std::string errand_description(const ErrandRecord& e) {
    // Role 1 is read as the giving side; any other role gets the wording from the other side.
    bool gives = e.role == 1;
    auto spot = [&] { return e.spot_text.empty() ? std::string("a place") : e.spot_text; };
    // The kind tests run in this order and the first match wins; an errand that matches none falls
    // through to the item wording at the end.
    if (e.is_travel()) return gives ? "wants a look taken at " + e.target_name : "is looked at for " + e.giver_name;
    if (e.is_beat()) return gives ? "wants amends from " + e.target_name : "must make it right with " + e.giver_name;
    if (e.is_pray()) return "wants a prayer said at " + spot();
    // Leaving and returning share one test; is_return only picks the verb.
    if (e.is_leave_or_return())
        return "wants " + e.item_name + (e.is_return() ? " put back at " : " left at ") + spot();
    if (e.is_seek())
        return "wants " + e.item_name + " looked for" +
               (e.spot_text.empty() ? ", and does not know where it went" : " at " + e.spot_text);
    if (e.is_mind())
        return gives ? "wants " + e.target_name + " looked in on, " + std::to_string(e.count) + " visits"
                     : "is looked in on for " + e.giver_name;
    if (e.is_ask()) return gives ? "wants the truth out of " + e.target_name : "keeps a truth from " + e.giver_name;
    if (e.is_ambush()) return gives ? "wants the way out of " + e.target_name : "gives a false way for " + e.giver_name;
    if (e.is_buy())
        return gives ? "sends for a " + e.item_name + " from " + e.target_name
                     : "sells a " + e.item_name + " to " + e.giver_name;
    return gives ? "asks for " + e.item_name : "holds " + e.item_name;
}

// Builds "quest:" for the current errand and "also:" for the others. For example "quest:      q1,
// asks for a ring (A -> B, 20 groschen, 'The Ring', a dispute)".
std::string errand_line(const ErrandRecord& e, bool current) {
    std::string line = current ? "quest:      " : "also:       ";
    line += e.quest_id + ", " + errand_description(e) + " (" + e.giver_name + " -> " + e.target_name + ", ";
    // A reward of 0 or less groschen shows the reward text instead, or "no money" when that is
    // empty too.
    if (e.reward_groschen > 0) line += std::to_string(e.reward_groschen) + " groschen";
    else line += e.reward_text.empty() ? "no money" : e.reward_text;
    line += e.name.empty() ? ", no text written yet" : ", '" + e.name + "'";
    if (!e.chain_id.empty()) line += ", link " + std::to_string(e.chain_order) + " of " + e.chain_id;
    if (!e.requires_quest_id.empty()) line += ", waits on " + e.requires_quest_id;
    // The "after" part is shown only for errands outside a chain; chain links show their link
    // number instead.
    if (!e.after_quest_id.empty() && e.chain_id.empty()) {
        line += ", after " + e.after_quest_id;
        if (!e.after_how.empty()) line += " ended " + e.after_how;
    }
    if (e.dispute) line += ", a dispute";
    return line + ")";
}

// A line the NPC has said, what the player may answer, and the NPC's reply.
void option(const std::string& key, const std::string& said, const std::string& answer, const std::string& reply) {
    // A row with no answer or no reply prints nothing, so unwritten rows leave no trace.
    if (answer.empty() || reply.empty()) return;
    std::string line = key + ":";
    // Pads labels to the 12 columns of the fixed labels: key "more" (4 chars) gets 7 spaces after
    // "more:"; a key of 11 or more chars gets a single space.
    line += std::string(key.size() < 11 ? 11 - key.size() : 1, ' ');
    print_line(line + said + "  answer:   " + answer + " -> " + reply);
}

// Only called when the persona has a current errand; prints its listening and apology rows, its
// answer options, owed commands and written greetings.
void print_current_errand(const Persona& p) {
    const ErrandProse& b = p.errand_brief;
    const ScriptedRows& s = p.scripted;
    const ErrandRecord& e = p.errand;
    if (!b.question.empty()) print_line("listening:  " + b.question + " -> " + b.on_yes);
    if (!b.apologise_row.empty())
        print_line("apologise:  " + b.apologise_row + "  answer:   " + b.apologise_reply + " -> " + b.apologise_command);

    // The rows that answer the errand's offer (or, once it is taken, the
    // errand itself) stand after the offer; the offer is not repeated.
    const std::string offered = !s.offer.empty() ? "(the offer)" : "(the errand taken)";
    option("more", offered, s.more_row, s.more_reply);
    option("more_2", offered, s.more_2_row, s.more_2_reply);
    option("refuse_lie", offered, s.refuse_lie_row, s.refuse_lie_reply);
    option("accept_warn", offered, s.accept_warn_row, s.accept_warn_reply);
    option("threat", offered, s.threat_row, s.threat_reply);
    option("no", offered, s.no_row, s.no_reply);
    // pry_yes and pry_no share the one player row and differ only in the reply.
    option("pry_yes", offered, s.pry_row, s.pry_yes_reply);
    option("pry_no", offered, s.pry_row, s.pry_no_reply);
    option("pry_press", offered, s.pry_press_row, s.pry_press_no_reply);
    option("paper", offered, s.paper_row, s.paper_reply);
    for (const auto& row : b.rows) option(row.intent, offered, row.text, row.reply);
    // The three opinion answers respond to the opinion row, not to the offer.
    for (size_t i = 0; i < 3; ++i)
        option("opinion_" + std::to_string(i + 1), s.opinion_row, s.opinion_rows[i], s.opinion_replies[i]);
    // A dictated letter has three parts with four modes each; the 1-based step and the 0-based
    // mode build the option's key, and only pairs that mode_pair_usable accepts are printed.
    if (is_dictated_letter(e)) {
        for (int32_t step = 1; step <= 3; ++step) {
            const DictationPart& part = e.dictation.parts[static_cast<size_t>(step - 1)];
            const std::pair<const std::string*, const std::string*> modes[] = {
                {&part.write, &part.write_reply},
                {&part.reconsider, &part.reconsider_reply},
                {&part.soften, &part.soften_reply},
                {&part.embellish, &part.embellish_reply},
            };
            for (int32_t mode = 0; mode < 4; ++mode)
                if (mode_pair_usable(*modes[mode].first, *modes[mode].second))
                    option(plea_rewrite_mode(step, mode), part.dictate, *modes[mode].first, *modes[mode].second);
        }
    }

    // One "owed:" line per opening command, each tagged with the current quest id.
    for (const auto& directive : b.opening_commands) print_line("owed:       " + quest_tag_line(e.quest_id, directive));
    if (!b.visit_greeting.empty()) print_line("opens on:   (written for this visit) " + b.visit_greeting);
    else if (!b.opening_commands.empty()) print_line("opens on:   nothing written for a settling visit, so the model");

    // Printed in this order under their own names; empty texts are skipped.
    const std::pair<const char*, const std::string*> lines[] = {
        {"greet_owed", &e.greet_owed},
        {"greet_settle_unasked", &e.greet_settle_unasked},
        {"greet_rebuffed", &e.greet_rebuffed},
        {"greet_rebuffed_ask", &e.greet_rebuffed_ask},
        {"rebuffed_row", &e.rebuffed_row},
        {"decline_row", &e.decline_row},
        {"decline_reply", &e.decline_reply},
        {"named_more", &e.named_more},
        {"named_more_reply", &e.named_more_reply},
        {"greet_gone_target", &e.greet_gone_target},
        {"greet_wed_target", &e.greet_wed_target},
        {"greet_wed", &e.greet_wed},
        {"wed_more_target", &e.wed_more_target},
        {"wed_more_target_reply", &e.wed_more_target_reply},
        {"wed_more", &e.wed_more},
        {"wed_more_reply", &e.wed_more_reply},
        {"named_row", &e.named_row},
        {"named_reply", &e.named_reply},
        {"give_up_reply", &e.give_up_reply},
    };
    for (const auto& [name, text] : lines)
        if (!text->empty()) print_line(std::string(name) + ": " + *text);
}

// Prints the summary lines, every errand, the current errand's details, then the whole character
// sheet and its greetings.
void print_sheet(const Args& args, const SoulSheet& sheet, const Persona& p, const QuestFacts& facts,
                 const RememberedFacts& remembered) {
    print_line("soul:       " + args.soul);
    print_line("name:       " + (sheet.full_name.empty() ? std::string("(never renamed)") : sheet.full_name));
    print_line("occupation: " + sheet.occupation + " (" + sheet.social_class + ")");
    print_line("place:      " + (sheet.settlement.empty() ? std::string("(none that is a real place)") : sheet.settlement) +
        ", " + sheet.region);
    print_line(std::string("bio:        ") + (sheet.bio.empty() ? "not written yet" : "written"));
    print_line(std::string("card:       ") + (sheet.card.empty() ? "not written yet" : "written"));
    print_line("kin:        " + std::to_string(sheet.relations.size()) + " named");
    // The trust word comes from the remembered record together with the current quest facts.
    print_line("trust:      " + std::string(trust_gate_word(trust_level(remembered, facts))));

    const ScriptedRows& s = p.scripted;
    // An offer row (with its accept row) takes precedence over plain help text.
    if (!s.help_row.empty()) {
        print_line("help:       (the offer) " + s.help_row);
        print_line("accept row: " + s.accept_row);
    } else if (!s.help.empty()) {
        print_line("help:       " + s.help);
    }
    if (!s.about.empty()) print_line("about:      " + std::string(s.about_told ? "(asked again) " : "") + s.about);
    for (const auto& t : s.topics)
        print_line("ask:        " + t.key + " (" + t.label + ") " +
            (t.person.empty() ? std::string() : "[about " + t.person + ", once heard of] ") + t.text);
    for (const auto& r : s.remarks) print_line("say:        " + r.remark_key + " \"" + r.row + "\" -> " + r.text);
    // The current errand is the one whose quest id matches the persona's; with no current errand
    // every errand is printed as "also".
    for (const auto& e : sheet.errands) print_line(errand_line(e, !p.errand.quest_id.empty() && e.quest_id == p.errand.quest_id));
    if (!p.errand.quest_id.empty()) print_current_errand(p);

    print_line("\n--- character sheet, " + std::to_string(p.sheet.size()) + " chars ---");
    print_line(p.sheet);
    // The greetings block appears when either greeting is written, and says when written greetings
    // are turned off.
    if (!sheet.greeting_first.empty() || !sheet.greeting_again.empty()) {
        print_line(std::string("\n--- what they say first") +
            (args.written_greetings ? "" : " (NOT SAID: written greetings are off)") + " ---");
        print_line("  to a stranger:            " + sheet.greeting_first);
        print_line("  to somebody they have met: " + sheet.greeting_again);
    }
}

// --before: the scene after the quest before the current one ended so.
bool record_scene_before(const Args& args, const SoulSheet& sheet, RememberedFacts& remembered) {
    // Returns false only when --before is given for a current quest that follows no quest; in
    // every other case it returns true.
    const ErrandRecord& current = sheet.first_errand;
    if (args.before.empty() || current.quest_id.empty()) return true;
    if (current.after_quest_id.empty()) {
        std::cerr << ("wexhollow_app: quest " + current.quest_id + " follows nothing; --before has no scene to speak of\n");
        return false;
    }
    // The quest just before is marked done; "truth" leaves no recorded way it ended, any other
    // value is stored as that way.
    remembered.quest_states[current.after_quest_id] = "done";
    if (args.before != "truth") remembered.quest_how[current.after_quest_id] = args.before;
    std::string id = current.after_quest_id;
    // Walks back along after_quest_id, marking each earlier quest done. For example, current C
    // after B, B after A, A after nothing: B is marked above, then A, and the empty id stops the
    // walk. The step bound stops a loop of after links.
    for (size_t step = 0; step < sheet.errands.size() && !id.empty(); ++step) {
        auto it = std::find_if(sheet.errands.begin(), sheet.errands.end(),
                               [&](const ErrandRecord& e) { return e.quest_id == id; });
        id = it != sheet.errands.end() ? it->after_quest_id : std::string();
        if (!id.empty()) remembered.quest_states[id] = "done";
    }
    // A chain order of 0 or less means the current errand is in no chain, so there are no earlier
    // links to settle.
    if (current.chain_order <= 0) return true;
    // Marks as done the earlier links from the same giver that are not marked yet. A link whose
    // condition on how its predecessor ended does not hold is skipped and stays unmarked.
    for (const auto& e : sheet.errands) {
        if (e.quest_id == current.quest_id || e.giver_soul != current.giver_soul || e.chain_order <= 0 ||
            e.chain_order >= current.chain_order || remembered.quest_states.count(e.quest_id))
            continue;
        if (!e.after_quest_id.empty()) {
            auto how = remembered.quest_how.find(e.after_quest_id);
            if (how != remembered.quest_how.end() && !conditions_hold(how->second, e.after_how)) continue;
        }
        remembered.quest_states[e.quest_id] = "done";
    }
    return true;
}

// The first `count` characters of UTF-8 text, never splitting one.
std::string first_characters(const std::string& text, size_t count) {
    // Counts only lead bytes, skipping 10xxxxxx continuation bytes, and stops at the lead byte of
    // character count+1. For example "héllo" with count 2 stops at byte 3 and gives "hé"; count 0
    // gives ""; shorter text is returned whole.
    size_t end = 0;
    for (size_t seen = 0; end < text.size(); ++end) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) continue;
        if (seen++ == count) break;
    }
    return text.substr(0, end);
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// --ask: how the line ranks against what the soul knows, and the note the
// model would be given for it.
int rank_line(const Args& args, const Persona& p) {
    print_line("\n--- \"" + args.ask + "\" ---");
    // The knowledge base, model and search are opened on each call; when any part fails,
    // setup_knowledge has already printed why and this returns 1.
    Knowing knowing = setup_knowledge(args);
    if (!knowing.search) return 1;
    KnowledgeSearch& search = *knowing.search;
    // "known" maps to 2, "vouched" to 1, anything else to 0.
    const int32_t level = args.standing == "known" ? 2 : args.standing == "vouched" ? 1 : 0;

    auto start = std::chrono::steady_clock::now();
    const size_t known = static_cast<size_t>(search.preload(args.soul));
    print_out("knows %zu things, read in %.0f ms\n", known, milliseconds_since(start));

    start = std::chrono::steady_clock::now();
    float closeness = 0.0f;
    // offer_match reports its closeness through the pointer; that closeness is printed whether or
    // not it matches.
    const bool offers = search.offer_match(args.ask, &closeness);
    print_out("offers help: %s (%.2f against the asks, in %.0f ms)\n", offers ? "yes" : "no",
              static_cast<double>(closeness), milliseconds_since(start));

    start = std::chrono::steady_clock::now();
    const std::vector<KnowledgeHit> hits = search.top_items(args.soul, args.ask);
    // At most eight hits are shown, each text cut to 70 characters.
    for (size_t i = 0; i < hits.size() && i < 8; ++i)
        print_out("  %.3f %-9s %-22s %s\n", static_cast<double>(hits[i].score), hits[i].item->trust.c_str(),
                  hits[i].item->item_id.c_str(), first_characters(hits[i].text, 70).c_str());
    print_out("ranked in %.0f ms\n", milliseconds_since(start));

    const ErrandRecord& errand = p.errand;
    const int32_t gate = p.scripted.kb_gate;
    KnowledgeNote note;
    if (offers) {
        // 0 when there is no current errand or the soul is not its giver, 1 when the brief has a
        // question, else 3.
        const int32_t state = errand.quest_id.empty() || errand.role != 1 ? 0
                              : !p.errand_brief.question.empty()          ? 1
                                                                          : 3;
        note = offer_help_note(errand.quest_id, errand.offer, errand.reward_groschen, state);
    } else {
        // When the line is not an offer of help, the consulted items pass through the soul's
        // knowledge gate to become the note.
        note = gated_note(search.consult(args.soul, args.ask, level, {}), gate, errand.quest_id, errand.offer, false, "");
    }
    print_line("knowledge:  " + std::string(kb_gate_word(gate)));
    print_line("direction:  " + note.log);
    print_line("  " + note.text);
    return 0;
}

}  // namespace

// Exits 1 for an unreadable database, an unknown soul, a quest the soul is not party to, a memory
// record of another soul or a failed --before; otherwise exits 0 or with rank_line's result.
int run_soul_tool(const Args& args) {
    NpcDatabase db(args.personas);
    if (!db.is_open()) {
        std::cerr << ("wexhollow_app: cannot read " + quoted_path(args.personas) + ": " + db.error() + "\n");
        return 1;
    }
    std::optional<SoulSheet> found = db.load_soul(args.soul);
    if (!found) {
        // With --json a missing soul still writes a result on stdout, {"found":false,"soul":...},
        // and exits 1.
        if (args.json) {
            nlohmann::ordered_json not_found = {{"found", false}, {"soul", args.soul}};
            // Compact output; the replace handler swaps invalid UTF-8 for a replacement character
            // instead of throwing.
            std::cout << (not_found.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        } else {
            std::cout << (args.soul + " is not in " + quoted_path(args.personas) + "\n");
        }
        return 1;
    }
    SoulSheet& sheet = *found;
    if (!args.quest.empty()) {
        auto it = std::find_if(sheet.errands.begin(), sheet.errands.end(),
                               [&](const ErrandRecord& e) { return e.quest_id == args.quest; });
        if (it == sheet.errands.end()) {
            std::cerr << ("wexhollow_app: " + args.soul + " is not party to quest " + args.quest + "\n");
            return 1;
        }
        // Moves the chosen errand to the front and keeps the others in order: [A,B,C] with C
        // chosen becomes [C,A,B].
        std::rotate(sheet.errands.begin(), it, it + 1);
        // first_errand is what the rest of this function treats as the current quest.
        sheet.first_errand = sheet.errands.front();
    }

    Approach scene = args.approach;
    QuestFacts facts = args.quest_facts;
    std::string memory;
    RememberedFacts remembered;
    remembered.meetings = scene.met ? 2 : 1;
    // A memory record overrides the defaults. Its met count can set met, and its facts replace the
    // command-line ones only when its quest is the current one. The remembered facts are rebuilt
    // from it, replacing the meeting count set above.
    if (!args.memory.empty()) {
        SoulRecord record = read_soul_record(read_world(args.memory));
        if (record.npc != args.soul) {
            std::cerr << ("wexhollow_app: " + args.memory + " is a record of \"" + record.npc + "\", not " + args.soul +
                          "\n");
            return 1;
        }
        if (record.met > 1) scene.met = true;
        if (!sheet.first_errand.quest_id.empty() && sheet.first_errand.quest_id == record.quest) facts = record.facts;
        memory = meetings_summary(record, "Henry");
        remembered = RememberedFacts(record);
    }
    const std::string& current = sheet.first_errand.quest_id;
    if (!current.empty()) {
        // The furthest state that holds is recorded: done over handed over accepted; when none
        // holds, quest_states is left as it is.
        const char* state = facts.done ? "done" : facts.handed ? "handed" : facts.accepted ? "accepted" : nullptr;
        if (state) remembered.quest_states[current] = state;
        if (!facts.how.empty()) remembered.quest_how[current] = facts.how;
    }
    if (!record_scene_before(args, sheet, remembered)) return 1;

    AnimClause clause = db.anim_clause(args.doing);
    // The JSON branch returns before --ask, so no ranking is done with --json.
    if (args.json) {
        std::string world = read_world(args.world);
        std::cout << write_sheet_json(sheet, world, scene, clause, args.options, args.buffer, args.written_greetings,
                                      facts, memory, remembered);
        std::cout.flush();
        return 0;
    }
    Persona p = persona_text(sheet, scene, clause, args.written_greetings, facts, memory, remembered);
    print_sheet(args, sheet, p, facts, remembered);
    std::cout.flush();
    // --ask runs only after the sheet has been printed and flushed.
    if (!args.ask.empty()) return rank_line(args, p);
    return 0;
}

}  // namespace wexhollow
