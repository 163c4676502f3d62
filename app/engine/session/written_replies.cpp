// The replies written in advance for the rows the player picks, and what a
// picked row does to the conversation.
#include <algorithm>

#include "engine/errands/errand_prose.hpp"
#include "engine/errands/row_keys.hpp"
#include "engine/session/session.hpp"
#include "engine/world/dialogue_rows.hpp"

namespace wexhollow {

namespace {

// Whether a speech check passed, and a bracketed note of the two readings that is appended to the
// reply's description.
struct SpeechCheck {
    bool passed = false;
    std::string log;
};

// Passes only when the readings are usable (spc not negative, nspc at least 1) and spc is strictly
// above nspc times factor: spc 5, nspc 2, factor 2.0 gives 5 > 4 and passes; spc 4 fails. Unusable
// readings always fail and the note says unread.
SpeechCheck speech_check(const Approach& scene, double factor) {
    bool read = scene.spc >= 0 && scene.nspc >= 1;
    SpeechCheck check;
    check.passed = read && static_cast<double>(scene.spc) > scene.nspc * factor;
    check.log = " (speech " + std::to_string(scene.spc) + " against " + std::to_string(scene.nspc) +
                (read ? "" : ", unread") + ")";
    return check;
}

// A blank script line lays no row, so an unwritten option never shows.
void add_row(std::vector<MenuOption>& rows, const char* key, const std::string& text) {
    if (!text.empty()) rows.push_back({0, key, text});
}

bool among(const std::vector<std::string>& list, std::string_view key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

// The ask branch picks among these with h % 5, so there must be at least five.
constexpr const char* kAskReplies[] = {"Ask, then.", "What is it you want to know?",
                                       "Ask, then, though I know little but my own story.",
                                       "Depends what about. Ask.", "Ask away. I'll tell you what I can."};

}  // namespace

// Looks up the prepared reply for a row key without changing the session; pick_row applies what it
// returns. Nullopt means there is no written reply: the key does not fit the current state, was
// used already, or its text is empty. Branches are tried in order, dictation steps first and the
// errand brief's rows near the end, so a fixed key such as "help" never reaches the brief's rows.
std::optional<WrittenReply> Session::written_reply(std::string_view key) const {
    const ScriptedRows& s = persona.scripted;
    const ErrandRecord& errand = persona.errand;
    const ErrandProse& brief = persona.errand_brief;
    // The errand is still on offer while its question is set; pick_row clears it on accepting.
    const bool pending = !brief.question.empty();
    const bool letter = is_dictated_letter(errand);
    WrittenReply w;
    // Every branch returns through done, so an empty reply counts as no reply even when rows were
    // laid.
    auto done = [&]() -> std::optional<WrittenReply> {
        if (w.reply.empty()) return std::nullopt;
        return w;
    };
    // Lays the answers to the offer and the follow-up questions still unused, leaving out the one
    // just picked.
    auto offer_answers = [&](std::string_view picked) {
        add_row(w.rows, "accept", s.accept_row);
        add_row(w.rows, "accept_warn", s.accept_warn_row);
        add_row(w.rows, "offer_threat", s.threat_row);
        add_row(w.rows, "offer_no", s.no_row);
        for (auto [k, text] : {std::pair{"more", &s.more_row}, std::pair{"more_2", &s.more_2_row},
                               std::pair{"refuse_lie", &s.refuse_lie_row}})
            if (picked != k && key_unused(k)) add_row(w.rows, k, *text);
    };

    RowMode mode = row_mode(key);
    // A key with a step is a dictation row; it is taken only for a dictated letter and only when
    // its step is the current dictation_part, so rows left from an earlier part are refused.
    if (mode.step >= 1) {
        if (!letter || mode.step != dictation_part) return std::nullopt;
        const auto& parts = errand.dictation.parts;
        // Steps run 1 to 3 over parts[0] to parts[2], so parts must hold at least as many entries
        // as the step.
        const DictationPart& part = parts[mode.step - 1];
        if (dictation_row_text(part, mode.mode).empty()) return std::nullopt;
        w.reply = dictation_text(part, mode.mode);
        if (w.reply.empty()) return std::nullopt;
        // Steps 1 and 2 append the next part's prompt (step 1 appends parts[1]); step 3 appends
        // the closing words and the agreed text and sends wrote_key with the chosen mode.
        if (mode.step < 3) {
            w.reply += "\n\n" + parts[mode.step].dictate;
            w.what = "the writer's answer to " + std::string(key) + ", and the next part";
        } else {
            w.reply += "\n\n" + errand.dictation.dictate_done;
            if (!errand.agreed.empty()) w.reply += "\n\n" + errand.agreed;
            w.what = "the writer's answer to " + std::string(key) + ", and the sealing";
            w.errand_keys.push_back(wrote_key(std::to_string(mode.mode)));
        }
        return done();
    }
    if (key == "help") {
        // The offer comes first while the errand is pending; the plain help reply is the fallback.
        // Both mark help used, so only one of them is ever given.
        if (!s.offer.empty() && pending && key_unused("help")) {
            w.reply = s.offer;
            w.what = "the offer";
            add_row(w.rows, "accept", s.accept_row);
            add_row(w.rows, "accept_warn", s.accept_warn_row);
            add_row(w.rows, "offer_threat", s.threat_row);
            add_row(w.rows, "offer_no", s.no_row);
            // Unlike offer_answers, this also lays pry and excludes no picked key.
            for (auto [k, text] : {std::pair{"more", &s.more_row}, std::pair{"more_2", &s.more_2_row},
                                   std::pair{"refuse_lie", &s.refuse_lie_row}, std::pair{"pry", &s.pry_row}})
                if (key_unused(k)) add_row(w.rows, k, *text);
            w.used_keys = {"help"};
            return done();
        }
        if (!s.help.empty() && key_unused("help")) {
            w.reply = s.help;
            w.what = "the help reply";
            w.used_keys = {"help"};
            return done();
        }
        return std::nullopt;
    }
    if (is_accept_key(key)) {
        // Needs a pending errand and something to say: an accept reply, a dictated letter, or the
        // warning answer.
        if (!(pending && (!s.accept_reply.empty() || letter || key == "accept_warn"))) return std::nullopt;
        if (key == "accept_warn") {
            w.reply = s.accept_warn_reply;
            w.what = "the giver's answer to his agreeing with a warning promised";
        } else if (letter) {
            // For a letter, agreeing starts the dictation at its first part and marks dictate used
            // so that row is not offered again.
            w.reply = errand.dictation.dictate_begin + "\n\n" + errand.dictation.parts[0].dictate;
            w.what = "the dictation begun on his agreeing, with its first part";
            w.used_keys.push_back("dictate");
        } else {
            w.reply = s.accept_reply;
            w.what = !errand.agreed.empty() ? "the written answer to his agreeing" : "the second telling of the offer";
        }
        // Every accept sends the errand's yes command; accept_warn also sends warn.
        w.errand_keys.push_back(brief.on_yes);
        if (key == "accept_warn") w.errand_keys.push_back("warn");
        // accept is marked used for both keys, so neither accept row returns.
        w.used_keys.push_back("accept");
        if (key == "accept_warn") w.used_keys.push_back("accept_warn");
        return done();
    }
    if (key == "offer_threat" || key == "offer_no") {
        bool threat = key == "offer_threat";
        const std::string& reply = threat ? s.threat_reply : s.no_reply;
        if (!pending || reply.empty()) return std::nullopt;
        w.reply = reply;
        w.what = threat ? "the giver's answer to Henry going to the man himself; the errand taken and ended threatened"
                        : "the giver's answer to Henry declining; the errand taken and given up";
        // Both rows take the errand and end it at once, threatened or abandoned, and close the
        // conversation.
        w.errand_keys = {brief.on_yes, threat ? "threaten" : "abandon"};
        w.closing = true;
        w.used_keys = {std::string(key), "accept"};
        return done();
    }
    if (key == "more" || key == "more_2" || key == "refuse_lie") {
        const std::string& reply = key == "more" ? s.more_reply : key == "more_2" ? s.more_2_reply : s.refuse_lie_reply;
        // Each of these is given at most once and only while the errand is pending.
        if (reply.empty() || !pending || key_used(key)) return std::nullopt;
        w.reply = reply;
        w.what = key == "refuse_lie" ? "the giver's answer to Henry refusing to lie for him"
                                     : "the written answer to his question about the errand";
        offer_answers(key);
        w.used_keys = {std::string(key)};
        return done();
    }
    if (key == "remind") {
        if (s.remind_row.empty() || key_used("remind")) return std::nullopt;
        // The reminder's reply is the remind row's own text.
        w.reply = s.remind_row;
        w.what = "the offer again, as a reminder";
        w.used_keys = {"remind"};
        return done();
    }
    if (key == "pry" || key == "pry_press") {
        bool pressing = key == "pry_press";
        const std::string& row = pressing ? s.pry_press_row : s.pry_row;
        if (row.empty() || key_used(key)) return std::nullopt;
        // The pressing row works only after the plain pry was used.
        if (pressing && key_unused("pry")) return std::nullopt;
        // When a pressing row is written, plain pry always refuses and lays that row, and the
        // check runs on pressing. With no pressing row the check runs on the plain pry.
        if (pressing || s.pry_press_row.empty()) {
            SpeechCheck check = speech_check(approach, s.pry_factor);
            if (check.passed) {
                w.reply = s.pry_yes_reply;
                w.what = "the letter's matter, told after a speech check won";
            } else {
                w.reply = pressing ? s.pry_press_no_reply : s.pry_no_reply;
                w.what = "a refusal, the speech check lost";
            }
            w.what += check.log;
            w.tags.push_back(check.passed ? "@check speech pass" : "@check speech fail");
        } else {
            w.reply = s.pry_no_reply;
            w.what = "a refusal; the pressing row is laid";
            add_row(w.rows, "pry_press", s.pry_press_row);
        }
        // While the errand is pending, prying lays the accept rows again.
        if (pending && !s.accept_row.empty()) {
            add_row(w.rows, "accept", s.accept_row);
            add_row(w.rows, "accept_warn", s.accept_warn_row);
        }
        w.used_keys = {std::string(key)};
        return done();
    }
    if (key == "paper") {
        if (s.paper_row.empty() || key_used("paper")) return std::nullopt;
        w.reply = s.paper_reply;
        w.what = "the giver's word on the paper";
        w.used_keys = {"paper"};
        return done();
    }
    if (key == "opinion_1" || key == "opinion_2" || key == "opinion_3") {
        // The last character picks the index: "opinion_2" gives 1. All three mark the shared
        // opinion key, so only one opinion is answered.
        size_t i = static_cast<size_t>(key.back() - '1');
        if (s.opinion_rows[i].empty() || key_used("opinion")) return std::nullopt;
        w.reply = s.opinion_replies[i];
        w.what = "the writer's answer to what Henry thinks";
        w.closing = true;
        w.used_keys = {"opinion"};
        return done();
    }
    if (key == "about") {
        if (s.about.empty() || key_used("about")) return std::nullopt;
        w.reply = s.about;
        w.what = "the self-account";
        w.used_keys = {"about"};
        return done();
    }
    if (key == "ask") {
        std::vector<const ScriptedTopic*> open_topics;
        for (const auto& t : s.topics)
            if (topic_known(t) && key_unused(t.key)) open_topics.push_back(&t);
        if (open_topics.empty()) return std::nullopt;
        size_t n = open_topics.size();
        // With four or more open topics the three shown rotate on each showing: 5 topics after 2
        // showings start at 6 % 5 = 1 and show topics 1 to 3. Fewer than four always start at 0.
        size_t start = n >= 4 ? (static_cast<size_t>(topics_offered) * 3) % n : 0;
        for (size_t i = 0; i < std::min<size_t>(3, n); ++i) {
            const ScriptedTopic& t = *open_topics[(start + i) % n];
            w.rows.push_back({0, ask_row(t.key), tell_me_about(t)});
        }
        // Mixing the showing count with the persona's name makes the opener vary by speaker and by
        // showing.
        uint32_t h = static_cast<uint32_t>(topics_offered);
        for (unsigned char c : persona.name) h = h * 31 + c;
        w.reply = kAskReplies[h % 5];
        w.what = std::to_string(n) + " topics to choose from";
        // pick_row counts the showing, which moves the rotation and the opener next time.
        w.topics_shown = true;
        return done();
    }
    if (key == "alms") {
        for (const auto& [gift, text] : gift_rows())
            if (key_unused(alms_row(gift))) w.rows.push_back({0, alms_row(gift), text});
        if (w.rows.empty()) return std::nullopt;
        // The first alms row gets the longer thanks; later ones the shorter.
        w.reply = key_unused("alms") ? "God bless you, sir. Whatever you can spare, I'll not refuse."
                                     : "Whatever it is, sir, I'll take it gladly.";
        w.what = "the beggar's thanks, with " + std::to_string(w.rows.size()) + " things to give";
        w.used_keys = {"alms"};
        return done();
    }
    if (std::string_view gift = gift_kind(key); !gift.empty()) {
        auto gifts = gift_rows();
        // A gift key counts only when that gift is among the rows gift_rows lays now.
        bool laid = std::any_of(gifts.begin(), gifts.end(), [&](const auto& g) { return g.first == gift; });
        if (!laid || key_used(key)) return std::nullopt;
        w.reply = gift == "money"  ? "Three groschen! God reward you, sir. That's bread for days."
                  : gift == "food" ? "Bless you. I'll not ask what it is; I'll eat it."
                                   : "Clothes? God bless you, sir. Show me, then.";
        w.what = "the thanks for " + std::string(gift);
        w.tags = {"@alms " + std::string(gift)};
        // Only clothes close the conversation.
        w.closing = gift == "clothes";
        w.used_keys = {std::string(key)};
        return done();
    }
    if (std::string_view topic_key = ask_prefix_text(key); !topic_key.empty()) {
        auto t = std::find_if(s.topics.begin(), s.topics.end(), [&](const ScriptedTopic& x) { return x.key == topic_key; });
        if (t == s.topics.end()) return std::nullopt;
        w.reply = t->text;
        w.what = "what they know of " + t->label;
        // Marks the topic's own key used, the key the ask branch checks when it gathers open
        // topics.
        w.used_keys = {t->key};
        if (!t->clue_quest.empty()) w.tags = {"@quest " + t->clue_quest + " clue"};
        return done();
    }
    if (std::string_view remark_key = say_prefix_text(key); !remark_key.empty()) {
        auto r = std::find_if(s.remarks.begin(), s.remarks.end(),
                              [&](const SoulRemark& x) { return x.remark_key == remark_key; });
        if (r == s.remarks.end()) return std::nullopt;
        w.reply = r->text;
        w.what = "the written answer to that remark";
        // Unlike topics, a remark marks the whole prefixed key used.
        w.used_keys = {std::string(key)};
        return done();
    }
    if (key == "apologise") {
        if (brief.apologise_reply.empty() || key_used("apologise")) return std::nullopt;
        w.reply = brief.apologise_reply;
        // The command sent decides the description: "apologise" means the giver gave his word.
        w.what = brief.apologise_command == "apologise" ? "the giver giving his word" : "the giver refusing";
        w.errand_keys = {brief.apologise_command};
        w.used_keys = {"apologise"};
        return done();
    }
    auto row = std::find_if(brief.rows.begin(), brief.rows.end(),
                            [&](const ErrandRow& r) { return r.intent == key && key_unused(r.intent); });
    if (row != brief.rows.end()) {
        bool checked = false;
        if (row->check == "speech") {
            SpeechCheck check = speech_check(approach, row->check_factor);
            w.tags.push_back(check.passed ? "@check speech pass" : "@check speech fail");
            // A lost check gives the fail reply, marks only this row used and sends no command.
            if (!check.passed) {
                w.reply = row->fail_reply;
                w.what = "the writer catching the " + std::string(key) + check.log;
                w.used_keys = {std::string(key)};
                return done();
            }
            checked = true;
        }
        w.reply = row->reply;
        w.what = "the writer's answer to " + std::string(key) + (checked ? ", the speech check won" : "");
        if (!row->command.empty()) w.errand_keys.push_back(row->command);
        // A grouped row uses up every row in its group. Otherwise every row is used up except
        // those whose after names this row, which become the follow-ups, and the reminder goes
        // too.
        if (!row->group.empty()) {
            for (const auto& r : brief.rows)
                if (r.group == row->group) w.used_keys.push_back(r.intent);
        } else {
            for (const auto& r : brief.rows)
                if (r.after != row->intent) w.used_keys.push_back(r.intent);
            w.used_keys.push_back("remind");
        }
        return done();
    }
    if (key == "dictate") {
        // Dictation can begin only for a letter, before any part is under way, and once.
        if (!letter || dictation_part != 0 || key_used("dictate")) return std::nullopt;
        w.reply = errand.dictation.dictate_begin + "\n\n" + errand.dictation.parts[0].dictate;
        w.what = "the dictation begun, with its first part";
        w.used_keys = {"dictate"};
        return done();
    }
    return std::nullopt;
}

// Applies the written reply for pending_row_key, the row last picked, rather than for line, which
// is what is written as said. Returns false only when there is no written reply; the rows are laid
// only when write_reply_turn succeeds.
bool Session::pick_row(std::string_view line, bool write_said) {
    const std::string key = pending_row_key;
    std::optional<WrittenReply> found = written_reply(key);
    if (!found) return false;
    WrittenReply& w = *found;
    // Errand commands go first, before the dictation and stance steps below read the errand.
    for (const auto& k : w.errand_keys) accept_errand(k);
    turn_journal.insert(turn_journal.end(), w.tags.begin(), w.tags.end());
    used_row_keys.insert(used_row_keys.end(), w.used_keys.begin(), w.used_keys.end());
    if (w.topics_shown) ++topics_offered;
    if (w.closing) closing = true;
    const auto& rows = persona.errand_brief.rows;
    // Found again without the unused test; written_reply already made that check.
    auto scripted = std::find_if(rows.begin(), rows.end(), [&](const ErrandRow& r) { return r.intent == key; });
    if (scripted != rows.end() && scripted->takes_errand) closing = true;
    if (is_dictated_letter(persona.errand)) {
        // A matching dictation row records its mode digit and advances: picking step 2 in mode 1
        // appends "1" and moves to part 3, and step 3 returns to part 0. accept, accept_warn and
        // dictate restart at part 1 with no choices.
        if (key != "accept" && key != "accept_warn" && key != "dictate") {
            RowMode mode = row_mode(key);
            if (mode.step >= 1 && mode.step == dictation_part) {
                letter_choices += std::to_string(mode.mode);
                dictation_part = mode.step < 3 ? mode.step + 1 : 0;
            }
        } else {
            dictation_part = 1;
            letter_choices.clear();
            dictation_due = false;
        }
    }
    log("picked as " + key + ", answered with " + w.what + " as written");
    std::string history_line;
    // Accepting adds the errand's direction to the history line and clears the question, so the
    // errand is no longer pending for later rows.
    if (is_accept_key(key)) {
        history_line = std::string(line) + " " + persona.errand_brief.direction;
        persona.errand_brief.question.clear();
    }
    std::string text = w.reply;
    std::optional<QuestStance> stance;
    // A stance is looked up only when the picked brief row's command was actually sent and is one
    // of these settling commands; threat and no map to threaten and abandon.
    static const std::vector<std::string> kSettling = {"complete", "secret", "lie", "quiet", "confess", "keep", "abandon"};
    if (scripted != rows.end() && !scripted->command.empty() && among(w.errand_keys, scripted->command) &&
        among(kSettling, scripted->command))
        stance = quest_stance(scripted->command);
    else if (key == "offer_threat" || key == "offer_no")
        stance = quest_stance(key == "offer_threat" ? "threaten" : "abandon");
    // When another errand follows, the reply becomes the onward thanks (if the errand was
    // completed and such thanks exist) plus the next offer, its rows replace these, and help is
    // marked used since the offer was said.
    if (stance && stance->next_errand) {
        const ScriptedRows& next = stance->persona.scripted;
        if (among(w.errand_keys, "complete") && !persona.errand.thanks_onward.empty())
            text = persona.errand.thanks_onward;
        text += "\n\n" + next.offer;
        w.rows.clear();
        add_row(w.rows, "accept", next.accept_row);
        add_row(w.rows, "accept_warn", next.accept_warn_row);
        add_row(w.rows, "more", next.more_row);
        add_row(w.rows, "more_2", next.more_2_row);
        add_row(w.rows, "refuse_lie", next.refuse_lie_row);
        use_key("help");
    } else if (stance && stance->settled) {
        // A completed report with an opinion question asks it, with its three answer rows, unless
        // an opinion was already given, in which case the conversation closes. Any other settled
        // stance closes.
        if (key == "report" && !persona.scripted.opinion_row.empty() && among(w.errand_keys, "complete")) {
            if (key_used("opinion")) {
                closing = true;
            } else {
                text += "\n\n" + persona.scripted.opinion_row;
                w.rows.clear();
                for (size_t i = 0; i < 3; ++i)
                    add_row(w.rows, i == 0 ? "opinion_1" : i == 1 ? "opinion_2" : "opinion_3",
                            persona.scripted.opinion_rows[i]);
                answers_due = true;
            }
        } else {
            closing = true;
        }
    }
    if (write_reply_turn(line, text, write_said, history_line)) {
        if (w.what == "the offer" && !recent_replies.empty())
            recent_replies.back().item = "quest:" + persona.errand.quest_id;
        // Settling after the turn is written means the quest id tagged next belongs to the new
        // errand.
        if (stance) {
            settle_errand(*stance);
            if (stance->next_errand && !recent_replies.empty())
                recent_replies.back().item = "quest:" + persona.errand.quest_id;
        }
        extra_rows = std::move(w.rows);
        offer_rows();
    }
    return true;
}

void Session::settle_errand(const QuestStance& stance) {
    // Copies the stance persona's sheet, parts, errand and scripted rows but keeps fields such as
    // the name. The opening commands, visit greeting and reminder are cleared so the new plan
    // neither greets nor reminds again.
    if (stance.replace) {
        const Persona& p = stance.persona;
        persona.sheet = p.sheet;
        persona.stable_head = p.stable_head;
        persona.parts = p.parts;
        persona.errand_brief = p.errand_brief;
        persona.errand = p.errand;
        persona.scripted = p.scripted;
        persona.errand_brief.opening_commands.clear();
        persona.errand_brief.visit_greeting.clear();
        persona.scripted.remind_row.clear();
        if (stance.next_errand)
            log("the errand is settled, and " + persona.name + " has " +
                (p.errand.name.empty() ? std::string("another errand") : p.errand.name) + " (" + p.errand.quest_id +
                ") to ask next: its offer is said with the thanks");
        else
            log("the errand is settled, and the rest of the conversation is planned as after it");
    } else {
        // Without a replacement only the reminder goes, since the errand it recalls is settled.
        persona.scripted.remind_row.clear();
    }
}

}  // namespace wexhollow
