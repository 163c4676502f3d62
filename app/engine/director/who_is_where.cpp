#include "engine/director/who_is_where.hpp"

#include "engine/director/director_records.hpp"

namespace wexhollow {

std::string first_sentences(std::string_view text, size_t count) {
    std::string t = trim_copy(text);
    if (t.empty() || count == 0) return {};
    size_t found = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c != '.' && c != '!' && c != '?') continue;
        char next = i + 1 < t.size() ? t[i + 1] : ' ';
        bool white = next == ' ' || next == '\t' || next == '\n' || next == '\v' || next == '\f' || next == '\r';
        if (white && ++found == count) return trim_copy(std::string_view(t).substr(0, i + 1));
    }
    return t;
}

LifeFacts locked_life_facts(WorldDb& world, std::string_view soul) {
    std::lock_guard hold(world.lock_);
    if (!world.is_open() || soul.empty()) return {};
    return world.life_facts(soul);
}

std::vector<RoutineSpot> locked_schedule(WorldDb& world, std::string_view soul) {
    std::lock_guard hold(world.lock_);
    if (!world.is_open() || soul.empty()) return {};
    return world.schedule(soul);
}

}  // namespace wexhollow
