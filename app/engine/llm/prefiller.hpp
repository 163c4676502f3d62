#pragma once
// Sends the world prefix and personas' system texts to the model ahead of
// need, so its prompt cache holds them when the player speaks; also measures
// how fast fresh prompt text is computed.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/llm/llm.hpp"
#include "engine/options.hpp"
#include "engine/world/persona.hpp"

namespace wexhollow {

struct WorldWarmup {
    Timing world;  // the warm-up of the world prefix
    Timing fresh;  // the measuring prefill; empty when it did not run

    // Tokens computed fresh by the measurement.
    int32_t fresh_tokens() const;
};

// Tokens per second of fresh prompt text; 0 when the warm-up gives no rate.
// A world restored from disk gives the rate it was computed at.
double prefill_rate(const WorldWarmup& warmup);

// Tokens per second of what one call computed afresh, where the backend says
// what it had cached; 0 when it computed too little to tell.
double fresh_rate(const Timing& timing);

class Prefiller {
public:
    Prefiller(Llm* llm, Options options);

    WorldWarmup warm_world(std::string_view world);
    // In the cache, where the backend says what it holds; else marked warm.
    bool is_warm(const Persona& persona) const;
    Timing warm_sheet(std::string_view world, const Persona& persona);
    // False when stop said so during the warm-up; the persona stays cold.
    bool warm_persona(std::string_view world, const Persona& persona, const std::function<bool()>& stop);
    // The persona's sheet was read by a call made elsewhere (a player's call,
    // a guess): for a backend that cannot say what it holds, that is its read-in.
    void mark_warm(const Persona& persona);
    // Tells the model where the persona's sheet stops being the same from
    // meeting to meeting; is_warm and the warm-ups do so themselves.
    void keep_stable_head(std::string_view world, const Persona& persona) const;
    // The world prefix asked for again; stop is asked on every piece and sign
    // of life, and ends the call with an empty Timing once it says so.
    Timing rewarm(std::string_view world, const std::function<bool()>& stop);
    void forget();

private:
    Timing prefill(const std::string& system_text, const PieceCallback& on_piece = [](std::string_view) {});

    Llm* llm_;
    Options options_;
    std::set<std::string> warmed_;  // the sheets warmed so far
    std::optional<std::string> world_;  // the world text they were warmed with
};

}  // namespace wexhollow
