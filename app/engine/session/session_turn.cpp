// One turn of the player: a written or fixed reply, a picked row, or a reply
// of the model with the judge's, the director's and the knowledge notes.
#include <algorithm>
#include <array>
#include <cstdio>

#include "engine/errands/journal_lines.hpp"
#include "engine/errands/row_keys.hpp"
#include "engine/llm/collapse_spaces.hpp"
#include "engine/session/reply_stream.hpp"
#include "engine/session/session.hpp"
#include "engine/session/speakable_text.hpp"
#include "engine/world/dialogue_rows.hpp"

namespace wexhollow {

namespace {

// answer_turn picks one of these by a hash taken modulo 4, so the count must stay four.
constexpr std::array<const char*, 4> kTurnAsideLines = {
    "That's not a thing I'll talk about. Was there something else?",
    "I've nothing to say on that, and I'd thank you not to ask. Anything else?",
    "Not with me, you don't. Ask me something else or be on your way.",
    "I keep my tongue off that, and so should you. What else is there?",
};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_blank_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

bool Session::sensitive_topic(std::string_view line) const {
    std::string lower;
    lower.reserve(line.size());
    // Only ASCII capitals are lowered; other bytes are kept as they are.
    for (char c : line) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // The place names are blanked with as many spaces as they had, so offsets stay put and those
    // names alone never count: "the Jewish Quarter" returns false.
    for (std::string_view place : {"jewish quarter", "jewish street"})
        for (size_t at = lower.find(place); at != std::string::npos; at = lower.find(place, at + 1))
            lower.replace(at, place.size(), place.size(), ' ');
    struct Stem {
        std::string_view stem;
        std::vector<std::string_view> words;
    };
    static const std::vector<Stem> stems = {
        {"jew", {"jew", "jews", "jewish", "jewess", "jewry"}},
        {"gyps", {"gypsy", "gypsies"}},
        {"romani", {"romani", "romanies"}},
        {"roma", {"roma"}},
    };
    for (const auto& s : stems) {
        // Each hit must start a word and is read to the end of its letters, and only whole words
        // from the list count. "jewel" matches the stem "jew" but is not in the list, so it
        // passes.
        for (size_t at = lower.find(s.stem); at != std::string::npos; at = lower.find(s.stem, at + 1)) {
            if (at > 0 && is_letter(lower[at - 1])) continue;
            size_t end = at;
            while (end < lower.size() && is_letter(lower[end])) ++end;
            std::string_view word = std::string_view(lower).substr(at, end - at);
            if (std::find(s.words.begin(), s.words.end(), word) != s.words.end()) return true;
        }
    }
    return false;
}

bool Session::help_offered(std::string_view line) {
    if (!knowledge || line.empty()) return false;
    double best = 0;
    bool offers = false;
    try {
        // offer_match fills best with its score, which is logged to two decimals. A failing
        // knowledge base is treated as no offer.
        offers = knowledge->offer_match(line, best);
    } catch (const std::exception& error) {
        log_failure("the knowledge base could not be asked", error);
        return false;
    }
    if (offers) {
        char score[32];
        std::snprintf(score, sizeof score, "%.2f", best);
        log("\"" + std::string(first_bytes(line, 40)) + "\" offers help (" + score +
            "), so the quest comes before anything they know");
    }
    return offers;
}

std::string Session::told_about_self(std::string_view key) const {
    // Each note is appended to the prompt for the row picked this turn. The about note appears
    // only once the persona has told about itself or the about key is spent, and any other key
    // adds nothing.
    if (key == "about")
        return persona.scripted.about_told || key_used("about")
                   ? " [You have told them about yourself before; do not say it again word for word.]"
                   : "";
    if (key == "give_up")
        return " [They have just told you they are giving up the errand you asked of them; they will not do it. It "
               "is over between you from here. Answer as you would, in a line or two, and ask nothing more of them.]";
    if (key == "accept_again")
        return " [They have just agreed to take it up again the way you have put it to them. Answer as you would, in "
               "a line or two, and let them go to it.]";
    if (key == "take_chest")
        return " [They have just agreed to go to the girl you named and get into his chest. Answer as you would, in "
               "a line or two, and let them go to it.]";
    if (key == "decline_chest")
        return " [They have just refused to go at his chest; they call it thieving, and they are done with the "
               "errand. It is over between you from here. Answer as you would, in a line or two, and ask nothing "
               "more of them.]";
    if (key == "named_more")
        return " [They have asked who the girl you named is. Tell them, in a line or two: who she is to the house, "
               "where she is found by day, and that she has her price.]";
    return "";
}

int32_t Session::offer_state() const {
    const ErrandRecord& errand = persona.errand;
    // Returns 0 when this persona gives no errand (role 1 gives) and 3 when the question is
    // settled. It returns 2 when help was asked for or a recent reply came from a "quest:" item,
    // and 1 when the errand has not come up yet.
    if (errand.quest_id.empty() || errand.role != 1) return 0;
    if (persona.errand_brief.question.empty()) return 3;
    if (key_used("help")) return 2;
    bool asked = std::any_of(recent_replies.begin(), recent_replies.end(),
                             [](const RecentReply& r) { return r.item.size() >= 6 && r.item.starts_with("quest:"); });
    return asked ? 2 : 1;
}

KnowledgeNote Session::knowledge_note(std::string_view query, bool help) {
    if (!knowledge || query.empty()) return {};
    const ErrandRecord& errand = persona.errand;
    // Only an errand giver passes its quest and offer to the gate; others pass empty strings.
    bool gives = errand.role == 1;
    std::string quest_id = gives ? errand.quest_id : "";
    std::string offer_text = gives ? errand.offer : "";
    // An offer of help is answered from the errand alone, without consulting the knowledge base.
    if (help) return offer_help_note(errand.quest_id, errand.offer, errand.reward_groschen, offer_state());
    KnowledgeNote found;
    try {
        found = knowledge->consult(soul, query, persona.scripted.trust, recent_replies);
    } catch (const std::exception& error) {
        log_failure("the knowledge base could not be asked", error);
        return {};
    }
    KnowledgeNote gated = gated_note(found, persona.scripted.kb_gate, quest_id, offer_text, offer_state() == 2,
                                     persona.errand_brief.block);
    KnowledgeNote note = put_off_note(gated, put_off);
    // The price and deflection are added to put_off only after this note is built, so put_off_note
    // sees them from the next question on.
    if (!gated.price.empty()) put_off.push_back(gated.price);
    if (!gated.deflect.empty()) put_off.push_back(gated.deflect);
    return note;
}

std::string Session::listening_context() const {
    std::vector<std::string> lines;
    // The persona's name leads the listener's context, followed by spoken history and the rows on
    // offer, one per line.
    if (!persona.name.empty()) lines.push_back(persona.name + ". " + persona.name + ".");
    for (const auto& m : history)
        if ((m.role == "user" || m.role == "assistant") && !m.content.empty()) lines.push_back(m.content);
    for (const auto& row : offered_rows)
        if (!row.text.empty()) lines.push_back(row.text);
    std::string context;
    for (size_t i = 0; i < lines.size(); ++i) context += (i ? "\n" : "") + lines[i];
    return context;
}

void Session::make_greeting_ahead(const Persona& p) {
    if (!hooks.make_ahead || !p.greeting_fits()) return;
    for (const auto& paragraph : split_paragraphs(p.greeting)) hooks.make_ahead(paragraph, p.voice);
}

bool Session::run_stopping() const { return hooks.stopping && hooks.stopping(); }

bool Session::conversation_over() const { return hooks.conversation_ended && hooks.conversation_ended(); }

void Session::heed_turn() const {
    // answer catches TurnOver and undoes what the turn had added.
    if (conversation_over() || run_stopping()) throw TurnOver{};
}

void Session::answer(std::string_view line, bool write_said) {
    // Sizes and the stance flag are taken before the turn so a TurnOver can roll back what it
    // added. min keeps resize from growing a list that shrank in the meantime.
    const size_t journal = turn_journal.size();
    const size_t keys = errand_keys.size();
    const bool stance_before = next_persona.has_value();
    try {
        answer_turn(line, write_said);
    } catch (const TurnOver&) {
        // What the turn put in the journal, and a yes it took, go with it.
        turn_journal.resize(std::min(journal, turn_journal.size()));
        errand_keys.resize(std::min(keys, errand_keys.size()));
        if (!stance_before) next_persona.reset();
        log(run_stopping() ? "the run is stopping, so the turn ends here"
                           : "the conversation is over, so the turn ends here with nothing more written");
    }
}

void Session::answer_turn(std::string_view line, bool write_said) {
    // 1. The guard asked again.
    if (pending_row_key == "guard_find_again") {
        // The key is cleared first so the next line is read as the name sought. Rows are offered
        // again only when the reply was written.
        pending_row_key.clear();
        asking_guard = true;
        log("the player asked the guard to find someone else");
        if (write_reply_turn(line, "Who are you looking for?", write_said, "")) offer_rows();
        return;
    }
    // 2. A people the NPC will not speak of.
    if (pending_row_key.empty() && sensitive_topic(line)) {
        log("the line asks after a people the bible keeps us off, so it is turned aside as written");
        // The hash of history length and soul picks the line, so the same soul varies it as the
        // talk grows. With two messages and soul "a", h is 2*31+97 = 159, and 159 % 4 picks the
        // fourth line.
        uint32_t h = static_cast<uint32_t>(history.size());
        for (unsigned char c : soul) h = h * 31 + c;
        pending_row_key.clear();
        if (write_reply_turn(line, kTurnAsideLines[h % 4], write_said, "")) offer_rows();
        return;
    }
    // 3. The player offers help.
    bool help_path = false;
    // With a written help reply the turn goes on as if the help row were picked; otherwise
    // help_path still steers the director and knowledge below.
    if (!asking_guard && pending_row_key.empty() && help_offered(line)) {
        help_path = true;
        if (written_reply("help")) pending_row_key = "help";
    }
    // 4. A picked row with a written reply.
    if (!pending_row_key.empty() && pick_row(line, write_said)) {
        pending_row_key.clear();
        return;
    }
    // 5. A way of writing a dictated part that is not the part being written.
    if (row_mode(pending_row_key).step >= 1) {
        log("picked as " + pending_row_key + " out of its turn in the dictation, so nothing is said");
        pending_row_key.clear();
        offer_rows();
        return;
    }
    // 6. What the player said, for the game to show.
    if (write_said && !line.empty()) turn_journal.push_back(write_said_line(line));
    // 7. The judge.
    std::string prompt(line);
    // A yes from the judge adds the errand's direction to the prompt. Being non-empty, it also
    // keeps the director and the knowledge notes out of this turn.
    std::string judged = judge(line);
    if (!judged.empty()) prompt += " " + judged;
    // 8. The row's note.
    prompt += told_about_self(pending_row_key);
    // 9. The director.
    std::string query(line);
    DirectorReply directed;
    try {
        // The guard pass runs once, for the line after the guard's question. The ordinary pass
        // runs only when no yes, row or help offer has claimed the line.
        if (asking_guard && pending_row_key.empty()) {
            asking_guard = false;
            if (director) directed = director->guard_name_pass(*this, line, query);
        } else if (director && judged.empty() && pending_row_key.empty() && !help_path) {
            directed = director->ordinary_pass(*this, line, query);
        }
    } catch (const std::exception& error) {
        log_failure("the command director could not be asked", error);
        // A failing director leaves an empty reply, and the turn goes on without it.
        directed = DirectorReply{};
    }
    // 10. What the NPC knows.
    KnowledgeNote note;
    if (judged.empty() && (pending_row_key.empty() || pending_row_key == "help")) {
        note = knowledge_note(query, help_path || pending_row_key == "help");
        if (director) {
            try {
                if (auto where = director->where_pass(*this, line, directed, !note.item.empty(),
                                                      help_path || pending_row_key == "help"))
                    directed = std::move(*where);
            } catch (const std::exception& error) {
                log_failure("the command director could not be asked", error);
            }
        }
        // A director result of status 4 with no gateable note is treated as a knowledge hit built
        // from the director's log, so it passes the same gate as one.
        if (directed.status == 4 && !note.gateable) {
            KnowledgeNote hit;
            hit.log = directed.log;
            hit.gateable = true;
            const ErrandRecord& errand = persona.errand;
            bool gives = errand.role == 1;
            note = gated_note(hit, persona.scripted.kb_gate, gives ? errand.quest_id : "", gives ? errand.offer : "",
                              offer_state() == 2, persona.errand_brief.block);
        }
        // When the director has a note and the knowledge base found no item, the director's note
        // is used alone.
        if (!note.text.empty() && !(!directed.note.empty() && note.item.empty())) {
            prompt += " " + note.text;
            log("knowledge: " + note.log);
        }
    }
    // 11. What the director found.
    if (directed.kind != 0 || !directed.note.empty()) {
        if (!directed.turn_command.empty()) turn_journal.push_back(directed.turn_command);
        if (!directed.heard_key.empty() &&
            std::find(heard_keys.begin(), heard_keys.end(), directed.heard_key) == heard_keys.end()) {
            heard_keys.push_back(directed.heard_key);
            turn_journal.push_back("@heard " + directed.heard_key);
        }
        if (!directed.note.empty()) prompt += " " + directed.note;
        if (!directed.log.empty()) log("command: " + directed.log);
    }
    // 12. Keys.
    talk_button_down = false;
    // told_about_self ran before this, so the first about carries no note and a later one carries
    // the reminder not to repeat.
    if (pending_row_key == "help" || pending_row_key == "about" || pending_row_key == "ask") use_key(pending_row_key);
    pending_row_key.clear();
    // 13 and 14. The reply.
    ReplyStream stream(*this, next_turn_number());
    stream.candidates = repeat_candidates(history);
    if (!ask_for_reply(stream, prompt, options)) return;
    // 15. Guards against a reply that repeats, acts or stars.
    auto only_repeat = [&] {
        return (!is_blank_text(stream.reply) && !stream.opening.decided) ||
               (stream.opening.decided && is_blank_text(stream.spoken_part()) && !stream.reply.empty() &&
                stream.opening.skip > 0);
    };
    if (!stream.cut && only_repeat()) {
        log("the model only repeated its last line; asking again");
        stream.reset_reply();
        Options warmer = options;
        // A retry is warmer by 0.3, capped at 1.5: 0.8 becomes 1.1, and 1.4 becomes 1.5.
        warmer.temperature = std::min(warmer.temperature + 0.3, 1.5);
        if (!ask_for_reply(stream, prompt + " [You have said your last line already. Do not say it again; answer them.]",
                           warmer))
            return;
        if (!stream.cut && only_repeat()) {
            log("the model repeated its last line twice over, and it is said as it stands");
            // After a second repeat the opening is forced decided with nothing skipped, so the
            // repeated line is voiced as written.
            stream.opening = OpeningCheck{0, true};
            stream.feed_voice(false);
        }
    } else if (stream.opening.decided && stream.opening.skip > 0) {
        log("the reply opened by repeating the last line, which was dropped");
    }
    // A reply such as "*nods*" has spoken text but nothing speakable once the asterisk span is
    // dropped, so the model is asked again for words.
    if (!stream.cut && !stream.turn_written && stream.opening.decided && !is_blank_text(stream.spoken_part()) &&
        is_blank_text(speakable_text(stream.spoken_part(), true))) {
        log("the model wrote only what " + persona.name + " does, and no words; asking again");
        stream.reset_reply();
        if (!ask_for_reply(stream, prompt + " [Answer in words, spoken aloud. Write nothing of what you do.]", options))
            return;
    }
    if (stream.opening.decided && stream.spoken_part().find('*') != std::string_view::npos)
        log("the model wrote asterisks; they were left out, with any stage direction between them");
    // A reply asked of the model read the sheet in: nothing ahead need do it again.
    if (stream.streamed && !stream.cut && !stream.failed && prefiller) prefiller->mark_warm(persona);
    // 16 and 17. The final text.
    std::string text = stream.finish();
    if (text.empty()) {
        log("the model said nothing");
        return;
    }
    stream.write_lip_lines(text, Body::text);
    // A reply not written to the game leaves history, timing and rows untouched.
    if (!stream.turn_written || stream.write_failed) return;
    last_streamed_reply = stream.streamed && voiced && hooks.speak ? collapse_spaces(text) : "";
    // The user message stored is the prompt with its notes, not the bare line, so later turns see
    // what the model was told.
    if (!prompt.empty()) history.push_back({"user", prompt});
    history.push_back({"assistant", text});
    if (hooks.history_added) hooks.history_added(history.back());
    // A failure part-way stays in the status until a later reply comes whole.
    if (hooks.report_timing && !stream.cut && !stream.failed) hooks.report_timing(stream.timing);
    // The note's item goes into recent_replies, where offer_state looks for a "quest:" item.
    add_history(note.item, text);
    // A stance queued this turn, such as the abandon from judge, is settled only after the reply
    // is in history.
    if (next_persona) {
        QuestStance stance = std::move(*next_persona);
        next_persona.reset();
        settle_errand(stance);
    }
    offer_rows();
}

}  // namespace wexhollow
