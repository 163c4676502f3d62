// Whether a free-form line of the player says yes to the errand on offer.
#include <algorithm>

#include "engine/errands/yes_no_judge.hpp"
#include "engine/llm/context_fit.hpp"
#include "engine/session/reply_stream.hpp"
#include "engine/session/session.hpp"
#include "engine/world/chat_messages.hpp"

namespace wexhollow {

// Returns the text to add to the player's line in the prompt: the brief's direction when the line
// counts as a yes, otherwise an empty string. answer_turn calls it before clearing the pending
// key, so pending_row_key still names the row picked this turn.
std::string Session::judge(std::string_view line) {
    if (line.empty()) return "";
    ErrandProse& brief = persona.errand_brief;
    const std::string key = pending_row_key;
    if (!key.empty()) {
        // A picked row with no written reply owes its command to the model's reply. The first row
        // with this intent and an empty reply is carried out here, once, while key_unused still
        // allows it.
        auto owed = std::find_if(brief.rows.begin(), brief.rows.end(),
                                 [&](const ErrandRow& r) { return r.intent == key && r.reply.empty(); });
        if (owed != brief.rows.end() && key_unused(key)) {
            ErrandRow row = *owed;
            log("picked as " + key + ", answered by the model with the command owed");
            if (!row.command.empty()) accept_errand(row.command);
            use_key(key);
            if (row.takes_errand) closing = true;
            // Abandoning spends every row's intent and the reminder, and clears the question, so
            // later lines return at the open-question check. It also queues the abandon stance in
            // next_persona, which answer_turn settles after the reply is written.
            if (row.command == "abandon") {
                for (const auto& r : brief.rows) use_key(r.intent);
                use_key("remind");
                brief.question.clear();
                next_persona = quest_stance("abandon");
            }
            return "";
        }
    }
    if (brief.question.empty()) return "";
    // Clearing the question after a yes means no later line can be taken as a second yes.
    auto take_yes = [&] {
        std::string direction = brief.direction;
        accept_errand(brief.on_yes);
        brief.question.clear();
        return direction;
    };
    if (!key.empty()) {
        if (is_accept_key(key)) {
            log("picked as " + key + ", so the judge was not asked");
            return take_yes();
        }
        if (key != "agree" && key != "help") {
            log("picked as " + key + ", so the judge was not asked");
            return "";
        }
        // A line that is word for word the help row's wording is the row itself being spoken, not
        // an answer to the question.
        if (line == "Is there anything I can help you with?" || line == help_row_words()) {
            log("picked as " + key + ", so the judge was not asked");
            return "";
        }
        log("picked as " + key + ", which may be a yes; asking the judge");
    }
    std::vector<Message> messages = yes_no_question(build_messages(world, persona, history, line), brief.question);
    const Options asked = judge_options(options, llm->reads_first_token_share());
    std::string verdict_text;
    Timing judged;
    try {
        messages = fit_history(*llm, asked, std::move(messages), history_left_out);
        // heed_turn runs on each streamed piece, so an ended conversation or a stopping run can
        // cut the judge off mid-answer.
        judged = llm->chat(messages, asked, [&](std::string_view piece) {
            heed_turn();
            verdict_text.append(piece);
        });
    } catch (const std::exception& error) {
        log_failure("the judge could not be reached", error);
        return "";
    }
    if (prefiller) prefiller->mark_warm(persona);
    int verdict = judge_verdict(judged.yes_share, verdict_text);
    // What the judge found in the cache says what the work ahead left it.
    std::string cached = judged.cached_tokens < 0 ? "" : ", " + std::to_string(judged.cached_tokens) + " of " +
                                                            std::to_string(judged.prompt_tokens) + " tokens cached";
    log("judged \"" + std::string(first_bytes(line, 40)) + "\" as " + verdict_word(verdict) + " (" + verdict_text +
        ")" + yes_share_note(judged.yes_share) + cached);
    return verdict == kVerdictYes ? take_yes() : "";
}

}  // namespace wexhollow
