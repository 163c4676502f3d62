#include "engine/errands/memory_fold.hpp"

#include "engine/errands/remembered_facts.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

std::string fold_system_text(std::string_view npc, std::string_view player) {
    const std::string n(npc), p(player);
    return "You keep the memories of " + n + ", a character in a game set in Bohemia in 1403. Below is what " + n +
           " remembers of earlier meetings with " + p +
           ": perhaps a paragraph already remembered, then conversations as they were spoken, with " + n +
           "'s own lines marked \"You:\".\n\nFold all of it into one paragraph of at most 120 words that " + n +
           " could be told before the next meeting. Write in the second person to " + n + " and in the past tense (\"" +
           p + " came to you while you were working and asked...\"). Keep what was asked, promised, given, refused or "
           "learned, and what " + n + " made of " + p +
           ". Do not quote lines, do not invent names or events, and write nothing but the paragraph.";
}

}  // namespace

std::optional<FoldRequest> compaction_prompt(const SoulRecord& record, std::string_view npc_name,
                                             std::string_view player_name) {
    const auto& memories = record.memories;
    size_t g = last_gap_index(memories);
    if (g == 0 || g >= memories.size()) return std::nullopt;
    std::vector<Talk> talks = group_talks(memories, g);
    int64_t words = 0;
    for (const Talk& t : talks)
        if (!t.summary) words += t.words;
    if (words <= 600) return std::nullopt;

    std::string user;
    double f = -1.0;
    for (const Talk& t : talks) {
        bool first = user.empty();
        if (!first) user += "\n\n";
        if (t.summary) {
            user += "What you already remembered:\n" + t.summary_text;
        } else {
            std::string head;
            if (t.time >= 0 && f >= 0)
                head = capitalized(time_later(t.time - f));
            else if (first)
                head = "One day";
            user += earlier_talk(t, std::move(head), player_name);
        }
        if (t.time >= 0) f = t.time;
    }

    FoldRequest request;
    request.folded = g;
    request.messages = {{"system", fold_system_text(npc_name, player_name)}, {"user", std::move(user)}};
    return request;
}

Options fold_options(Options options) {
    options.reply_tokens = 256;
    options.temperature = 0.3;
    options.top_p = 0.9;
    return options;
}

std::string check_compacted_memory(std::string_view text) {
    std::string t = one_line(text);
    if (t.empty()) return "the model wrote nothing";
    int32_t words = count_text_words(t);
    if (words >= 200) return "too long at " + std::to_string(words) + " words";
    if (t.starts_with("You: ") || t.find(" You: ") != std::string::npos) return "reads as a transcript, not a memory";
    std::string lower = to_lower(t);
    if (lower.find("as an ai") != std::string::npos || lower.find("language model") != std::string::npos)
        return "the model spoke as itself";
    return {};
}

}  // namespace wexhollow
