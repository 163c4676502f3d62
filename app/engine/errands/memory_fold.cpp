/*
 * Builds the chat request that folds a soul's older conversations into one remembered paragraph,
 * and judges the paragraph that comes back. compaction_prompt groups the memories before the last
 * gap into talks and lists the prompt spans it could send, from smallest to largest. It then uses
 * the caller's `fits` test to pick the largest that fits. fold_text renders each candidate,
 * fold_system_text supplies the instructions, and check_compacted_memory vets the reply.
 */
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

// The user text of the talks before `end`, the last of them cut to `lines` lines.
std::string fold_text(const std::vector<Talk>& talks, size_t end, size_t lines, std::string_view player) {
    std::string user;
    // f holds the time of the latest talk so far with a known time, summaries included, and each
    // head is measured from it: talks at 1000 and 100000 seconds are 99000 apart, which gives "The
    // next day".
    double f = -1.0;
    for (size_t i = 0; i < end; ++i) {
        const Talk& t = talks[i];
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
            // Only the last talk is cut, and on a copy, so the shared talks stay whole.
            if (i + 1 == end && lines < t.lines.size()) {
                Talk opening = t;
                opening.lines.erase(opening.lines.begin() + static_cast<std::ptrdiff_t>(lines), opening.lines.end());
                user += earlier_talk(opening, std::move(head), player);
            } else {
                user += earlier_talk(t, std::move(head), player);
            }
        }
        if (t.time >= 0) f = t.time;
    }
    return user;
}

// What a prompt may hold: the talks before `end`, the last of them cut to
// `lines` lines, and the index of the first entry it leaves out.
struct FoldSpan {
    size_t end = 0;
    size_t lines = 0;
    size_t next_entry = 0;
};

}  // namespace

std::optional<FoldRequest> compaction_prompt(const SoulRecord& record, std::string_view npc_name,
                                             std::string_view player_name, const FoldFits& fits) {
    const auto& memories = record.memories;
    size_t g = last_gap_index(memories);
    if (g == 0 || g >= memories.size()) return std::nullopt;
    std::vector<Talk> talks = group_talks(memories, g);
    int64_t words = 0;
    for (const Talk& t : talks)
        if (!t.summary) words += t.words;
    // Summaries do not count toward the 600 words; only spoken lines do.
    if (words <= 600) return std::nullopt;

    // The spans a prompt may hold, growing: the oldest conversation line by
    // line (with the paragraphs before it), then each later talk whole.
    std::vector<FoldSpan> spans;
    bool split = false;
    // Leading summaries get no span of their own but appear in every prompt, since each span's end
    // covers them. The first conversation yields spans of 1 to size-1 lines, each with next_entry
    // set to the index of the first line left out, found from its reference into memories. For 4
    // lines that gives three partial spans, then the whole talk, whose next_entry is the next
    // talk's first entry or the gap.
    for (size_t i = 0; i < talks.size(); ++i) {
        const Talk& t = talks[i];
        const size_t next = i + 1 < talks.size() ? talks[i + 1].first : g;
        if (t.summary && !split) continue;
        if (!split && !t.lines.empty()) {
            split = true;
            for (size_t n = 1; n < t.lines.size(); ++n)
                spans.push_back({i + 1, n, static_cast<size_t>(&t.lines[n].get() - memories.data())});
        }
        split = true;
        spans.push_back({i + 1, t.lines.size(), next});
    }

    const Message system{"system", fold_system_text(npc_name, player_name)};
    auto prompt = [&](const FoldSpan& span) {
        return std::vector<Message>{system, {"user", fold_text(talks, span.end, span.lines, player_name)}};
    };
    FoldRequest request;
    if (spans.empty() || (fits && !fits(prompt(spans.front())))) return request;
    // The most spans that fit: a longer span never counts fewer tokens.
    size_t kept = spans.size();
    if (fits && !fits(prompt(spans.back()))) {
        size_t fit = 0, over = spans.size() - 1;
        while (over - fit > 1) {
            size_t mid = fit + (over - fit) / 2;
            (fits(prompt(spans[mid])) ? fit : over) = mid;
        }
        kept = fit + 1;
    }
    request.folded = spans[kept - 1].next_entry;
    request.messages = prompt(spans[kept - 1]);
    return request;
}

Options fold_options(Options options) {
    options.reply_tokens = 256;
    options.temperature = 0.3;
    options.top_p = 0.9;
    options.background = true;
    return options;
}

// Judges the text as one line. An empty text, 200 or more words, a "You: " label at the start or
// after a space, or "as an ai" or "language model" in any case each return a reason.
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
