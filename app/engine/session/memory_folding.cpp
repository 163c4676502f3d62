// Folding an NPC's old remembered entries into one paragraph: planned when a
// conversation ends, written by the model between looks at the log, handed
// to the mod as a journal line of the next turn file.
#include <string>

#include "engine/errands/journal_lines.hpp"
#include "engine/errands/memory_fold.hpp"
#include "engine/errands/remembered_facts.hpp"
#include "engine/llm/context_fit.hpp"
#include "engine/session/session.hpp"

namespace wexhollow {

void Session::schedule_fold() {
    // Fitted now, so that every note, the job and the memory line carry one
    // count and a fold the log stops resumes with the same prompt.
    const Options asked = fold_options(options);
    FoldFits fits;
    if (llm) fits = [&](const std::vector<Message>& prompt) { return prompt_fits(*llm, asked, prompt); };
    std::optional<FoldRequest> request;
    try {
        request = compaction_prompt(soul_record, persona.name, "Henry", fits);
    } catch (const std::exception& error) {
        log_failure("the remembered entries of " + persona.name + " could not be counted for a fold", error);
        return;
    }
    if (!request) return;
    if (request->folded == 0) {
        log("the remembered entries of " + persona.name +
            " are due to be folded, but not even their first line fits the model's context beside the fold's "
            "instructions, so nothing is folded");
        return;
    }
    if (fold_job && fold_job->soul != soul_record.npc)
        log("the fold of " + fold_job->name + "'s " + std::to_string(fold_job->folded) +
            " entries is set aside, not done in time; their next conversation asks again");
    fold_job = FoldJob{soul_record.npc, persona.name, soul_record.rev, static_cast<int32_t>(request->folded),
                       std::move(request->messages), 0};
    log(std::to_string(fold_job->folded) + " remembered entries of " + fold_job->name +
        " are due to be folded into a paragraph, between looks at the log");
}

bool Session::fold(const StopPredicate& stop) {
    if (!fold_job || !llm) return false;
    std::string paragraph;
    try {
        const Options asked = fold_options(options);
        llm->chat(fold_job->messages, asked, collect_until_stopped(paragraph, stop));
    } catch (const Interrupted&) {
        ++fold_job->stopped;
        return true;
    } catch (const std::exception& error) {
        log_failure("the model could not be reached to fold them", error);
        fold_job.reset();
        return false;
    }
    FoldJob job = std::move(*fold_job);
    fold_job.reset();
    std::string reason = check_compacted_memory(paragraph);
    if (!reason.empty()) {
        log("the paragraph was refused (" + reason + "), so nothing was folded");
        return false;
    }
    turn_journal.push_back(write_memory_line(job.soul, job.rev, job.folded, paragraph));
    std::string line = "folded " + std::to_string(job.folded) + " remembered entries of " + job.name + " into " +
                       std::to_string(count_text_words(paragraph)) + " words, for the next turn to carry";
    if (job.stopped > 0) line += " (stopped " + std::to_string(job.stopped) + " times by the log)";
    log(line);
    return false;
}

}  // namespace wexhollow
