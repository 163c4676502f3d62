/*
 * Chooses which of an NPC's errands the conversation centres on. It walks matching lists of
 * records and facts in priority passes, and entry i of one list goes with entry i of the other.
 */
#include <algorithm>

#include "engine/errands/errand_state.hpp"

namespace wexhollow {

// Finding none returns errands.size(), which is never below the scanned length n, so a test of i <
// n reads it as none.
size_t first_offerable_giver_errand(const std::vector<ErrandRecord>& errands, const std::vector<QuestFacts>& facts) {
    size_t n = std::min(errands.size(), facts.size());
    for (size_t i = 0; i < n; ++i)
        if (errands[i].role == 1 && can_offer(errands[i], facts[i])) return i;
    return errands.size();
}

size_t current_errand_index(const std::vector<ErrandRecord>& errands, const std::vector<QuestFacts>& facts) {
    size_t n = std::min(errands.size(), facts.size());
    // Returns the first index whose pair passes the test, or n when none does.
    auto first = [&](auto test) -> size_t {
        for (size_t i = 0; i < n; ++i)
            if (test(errands[i], facts[i])) return i;
        return n;
    };
    using E = const ErrandRecord&;
    using F = const QuestFacts&;
    size_t i = first([](E e, F f) { return wed_carried_through(e, f); });
    if (i < n) return i;
    // Find errands must also be accepted before goods in hand put them first.
    i = first([](E e, F f) {
        return e.role == 1 && !f.done && !f.void_ && !f.waiting && (!e.is_find() || f.accepted) &&
               has_what_is_needed(e, f.have);
    });
    if (i < n) return i;
    i = first([](E e, F f) { return e.role == 1 && f.accepted && !f.done; });
    if (i < n) return i;
    i = first_offerable_giver_errand(errands, facts);
    if (i < n) return i;
    // The next two passes cover role 2 errands that are not travel: first accepted and not yet
    // handed, then any still open.
    i = first([](E e, F f) { return e.role == 2 && !e.is_travel() && f.accepted && !f.handed && !f.done; });
    if (i < n) return i;
    i = first([](E e, F f) {
        return e.role == 2 && !e.is_travel() && !f.handed && !f.done && !f.waiting && !f.void_;
    });
    if (i < n) return i;
    i = first([](E e, F f) { return e.role == 3 && f.onward && !f.done; });
    if (i < n) return i;
    // Last resort: anything except role-2 travel and role 4.
    i = first([](E e, F) { return !(e.role == 2 && e.is_travel()) && e.role != 4; });
    if (i < n) return i;
    // Zero comes back whenever no pass matches, even for empty lists, so callers must check the
    // size before indexing.
    return 0;
}

}  // namespace wexhollow
