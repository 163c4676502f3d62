#include "engine/llm/prefiller.hpp"

#include <chrono>
#include <utility>

#include "engine/llm/reply_limit.hpp"
#include "engine/world/chat_messages.hpp"

namespace wexhollow {

namespace {
// Only counted, never read: behind a fresh nonce no cache can hold it.
constexpr std::string_view kWorldFiller =
    " The road from Rattay to Sasau follows the river, and a carter who leaves at first light will reach the "
    "monastery gate before the bell for sext, unless the ford above the mill is running high, in which case he "
    "will go round by the bridge and arrive hungry and late and complaining of the toll. Millers keep dogs. Bakers "
    "keep cats. The smith at Ledetchko keeps neither and says so to anybody who stands still long enough to hear "
    "it, along with his view of the price of charcoal, the quality of Kuttenberg iron, and the morals of the men "
    "who dig it out of the ground. None of this is worth remembering, which is the point of it: it is here to be "
    "counted, not to be read, and a model will not have seen this paragraph behind this nonce before.";

struct GivenUp {};

std::vector<Message> warm_up_messages(const std::string& system_text) {
    return {{"system", system_text}, {"user", "."}};
}
}  // namespace

int32_t WorldWarmup::fresh_tokens() const {
    if (fresh.prompt_tokens == 0 && world.cached_tokens >= 0) return world.prompt_tokens - world.cached_tokens;
    return fresh.prompt_tokens - world.prompt_tokens;
}

double prefill_rate(const WorldWarmup& w) {
    // Restored, not computed: the rate measured when it was.
    if (w.world.restored_tokens > 0 && w.fresh.prompt_tokens == 0) return w.world.restored_rate;
    int32_t tokens = w.fresh_tokens();
    double seconds =
        (w.fresh.prompt_tokens != 0 || w.world.cached_tokens < 0) ? w.fresh.prompt_seconds : w.world.prompt_seconds;
    if (tokens > 0 && seconds > 0) return tokens / seconds;
    return 0;
}

double fresh_rate(const Timing& t) {
    const int32_t fresh = t.prompt_tokens - t.cached_tokens;
    if (t.cached_tokens < 0 || fresh < 32 || !(t.prompt_seconds > 0)) return 0;
    return fresh / t.prompt_seconds;
}

// Every call it makes is work ahead of need.
Prefiller::Prefiller(Llm* llm, Options options) : llm_(llm), options_(in_background(std::move(options))) {}

Timing Prefiller::prefill(const std::string& system_text, const PieceCallback& on_piece) {
    if (!llm_->caches_prompt()) return Timing{};
    Options one = options_;
    one.reply_tokens = 1;
    try {
        return llm_->chat(warm_up_messages(system_text), one, on_piece);
    } catch (const ReplyCut&) {
        // A server that answers on past the one token has read the prompt all the same.
        return Timing{};
    }
}

WorldWarmup Prefiller::warm_world(std::string_view world) {
    world_ = std::string(world);
    WorldWarmup out;
    if (!llm_->caches_prompt()) return out;
    std::string prefix = persona_preamble(world);
    // Where the backend computed the prefix itself, a warm-up call would only
    // be trimmed off again by the next read-in.
    out.world = llm_->prefill_shared(prefix, [](std::string_view) {});
    if (out.world.prompt_tokens == 0) out.world = prefill(prefix);
    if (out.world.cached_tokens < 0) {
        auto nonce = std::chrono::steady_clock::now().time_since_epoch().count();
        out.fresh =
            prefill(prefix + "\n\n" + std::to_string(static_cast<long long>(nonce)) + std::string(kWorldFiller));
    }
    return out;
}

// Where the backend says what it holds, that alone decides: a sheet the cache
// begins with is warm however it got there (a player's call, a guess), and
// one pushed out since (a fold, another NPC's guess) is cold. What was warmed
// here counts only where the backend cannot say.
bool Prefiller::is_warm(const Persona& persona) const {
    if (!llm_->caches_prompt()) return true;
    if (world_) {
        keep_stable_head(*world_, persona);
        CachedPrefix held = llm_->cached_prefix(persona_system_text(*world_, persona));
        if (held.cached >= 0) return held.cached >= held.tokens;
    }
    return warmed_.count(persona.sheet) > 0;
}

Timing Prefiller::warm_sheet(std::string_view world, const Persona& persona) {
    world_ = std::string(world);
    if (is_warm(persona)) return Timing{};
    Timing t = prefill(persona_system_text(world, persona));
    warmed_.insert(persona.sheet);
    return t;
}

bool Prefiller::warm_persona(std::string_view world, const Persona& persona, const std::function<bool()>& stop) {
    world_ = std::string(world);
    if (is_warm(persona)) return true;
    Options one = options_;
    one.reply_tokens = 1;
    try {
        llm_->chat(warm_up_messages(persona_system_text(world, persona)), one, [&stop](std::string_view) {
            if (stop()) throw GivenUp{};
        });
    } catch (const GivenUp&) {
        return false;
    } catch (const ReplyCut&) {
        // Answered on past the one token: the prompt was read.
    }
    warmed_.insert(persona.sheet);
    return true;
}

void Prefiller::mark_warm(const Persona& persona) { warmed_.insert(persona.sheet); }

// Every read-in of the sheet that passes the head's end keeps it, in this
// run and for later ones.
void Prefiller::keep_stable_head(std::string_view world, const Persona& persona) const {
    if (persona.stable_head > 0) llm_->keep_stable_head(persona_stable_text(world, persona));
}

Timing Prefiller::rewarm(std::string_view world, const std::function<bool()>& stop) {
    if (!llm_->caches_prompt()) return Timing{};
    world_ = std::string(world);
    std::string prefix = persona_preamble(world);
    auto heed = [&stop](std::string_view) {
        if (stop()) throw GivenUp{};
    };
    try {
        Timing shared = llm_->prefill_shared(prefix, heed);
        return shared.prompt_tokens >= 1 ? shared : prefill(prefix, heed);
    } catch (const GivenUp&) {
        return Timing{};
    }
}

void Prefiller::forget() { warmed_.clear(); }

}  // namespace wexhollow
