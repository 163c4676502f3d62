#pragma once
// Small builders of errands and facts for the errand tables.
#include <string>

#include "engine/errands/errand_record.hpp"
#include "engine/scene.hpp"

namespace wexhollow::test {

inline ErrandRecord errand(const std::string& id, const std::string& kind, int role) {
    ErrandRecord e;
    e.quest_id = id;
    e.kind = kind;
    e.role = role;
    e.giver_name = "Dorota";
    e.target_name = "Matej";
    e.item_name = "ring";
    return e;
}

// Facts from a few words: accepted, handed, done, waiting, void, onward, wed.
inline QuestFacts facts(const std::string& words, int have = -1) {
    QuestFacts f;
    f.have = have;
    auto has = [&](const char* w) { return (" " + words + " ").find(std::string(" ") + w + " ") != std::string::npos; };
    f.accepted = has("accepted") || has("handed") || has("done");
    f.handed = has("handed");
    f.done = has("done");
    f.waiting = has("waiting");
    f.void_ = has("void");
    f.onward = has("onward");
    f.wed = has("wed");
    f.rebuffed = has("rebuffed");
    f.beaten = has("beaten");
    f.cowed = has("cowed");
    f.dead = has("dead");
    if (has("lied")) f.how = "lied";
    if (has("abandoned")) f.how = "abandoned";
    return f;
}

}  // namespace wexhollow::test
