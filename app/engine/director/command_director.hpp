#pragma once
// Reads travel, follow and locate commands out of the player's words and
// answers who-is-where questions from the NPC database. Built once per game
// run; the passes keep no state between lines.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/director/command_gate.hpp"
#include "engine/director/director_records.hpp"
#include "engine/errands/soul_record.hpp"
#include "engine/llm/llm.hpp"
#include "engine/options.hpp"
#include "engine/world/embedder.hpp"
#include "engine/world/person_record.hpp"
#include "engine/world/world_db.hpp"

namespace wexhollow {

struct Presence;

// Called with a comma-separated list of key terms, it gives the player's
// last spoken line heard again with those terms as hints.
using Rehear = std::function<std::string(std::string_view)>;

class CommandDirector {
public:
    // Forces the command model's options: greedy, no thinking, the command
    // grammar when none is given, and 1 to 48 reply tokens (else 32).
    CommandDirector(Embedder* embedder, Llm* extractor, WorldDb* world, CommandGate gate, Options options);

    // An ordinary free line: the gate, the command model, then the command
    // carried out, with a second hearing of a weak spoken result. `heed` is
    // asked on every piece and sign of life of the command model; what it
    // throws ends the call and leaves this unchanged.
    DirectorReply direct(std::string_view soul_id, std::string_view speaker_name, std::string_view place,
                         std::string_view line, const std::vector<Message>& history, const SoulRecord& soul,
                         int32_t kb_gate, const Rehear& rehear, std::string_view location, const Presence* present,
                         const std::function<void()>& heed = {});
    // The answer to a guard's "Who are you looking for?": read without the
    // model and never gated by trust.
    DirectorReply direct_without_model(std::string_view soul_id, std::string_view speaker_name,
                                       std::string_view location, std::string_view line,
                                       const std::vector<Message>& history, const SoulRecord& soul,
                                       const Rehear& rehear, const Presence* present);
    // A question about a person the NPC can speak of, answered from chosen
    // particulars; kind is always 0.
    DirectorReply ask_about_person(std::string_view soul_id, std::string_view speaker_name, std::string_view line,
                                   const std::vector<Message>& history, const SoulRecord& soul, int32_t kb_gate,
                                   const Presence* present);

    // Key-term lists for the ear: names joined by ", ", the likeliest first.
    std::string location_key_terms(std::string_view location, size_t most, std::string_view mention,
                                   const Presence* presence);
    std::string npc_key_terms(std::string_view soul_id, const std::vector<Message>& history, const SoulRecord& soul,
                              size_t most, const Presence* presence);
    // People first (all but 18 places when there are 19 or more), then
    // travel destinations up to `most`.
    std::string npc_and_place_key_terms(std::string_view soul_id, const std::vector<Message>& history,
                                        const SoulRecord& soul, size_t most, const Presence* presence);

    std::vector<PersonRecord> people_at_location(std::string_view location, const Presence* presence);
    std::vector<PersonRecord> people_npc_knows(std::string_view soul_id, const SoulRecord& soul,
                                               const Presence* presence);

    Embedder* const embedder;
    Llm* const extractor;
    WorldDb* const world;
    const CommandGate gate;
    const Options options;

private:
    ExtractedCommand run_extractor(std::string_view speaker_name, std::string_view place, std::string_view line,
                                   const std::vector<Message>& history, const std::function<void()>& heed);

    std::mutex extractor_lock;
};

}  // namespace wexhollow
