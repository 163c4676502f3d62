#include "engine/run/terminal_conversation.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/bounded_lines.hpp"
#include "engine/console.hpp"
#include "engine/llm/context_fit.hpp"
#include "engine/llm/prefiller.hpp"
#include "engine/session/sentence_splitter.hpp"
#include "engine/world/chat_messages.hpp"
#include "engine/seconds_since.hpp"

namespace wexhollow {

namespace {

using Clock = std::chrono::steady_clock;

// One block, so the line stays whole in the log.
void emit(const std::string& text) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
}

void prompt() { print_out("you> "); }

std::string cached_part(const Timing& t) {
    if (t.cached_tokens < 0) return "";
    return ", " + std::to_string(t.cached_tokens) + " of them cached";
}

// Of a sheet's prompt, what came back from the state cache and what was computed.
std::string restored_part(const Timing& t) {
    if (t.restored_tokens <= 0) return "";
    const int32_t fresh = t.prompt_tokens - std::max(t.cached_tokens, t.restored_tokens);
    return ": " + std::to_string(t.restored_tokens) + " restored from the state cache, " + std::to_string(fresh) +
           " computed fresh";
}

std::string held_part(const Timing& t) {
    if (!(t.held_seconds > 0.05)) return "";
    char fixed[64];
    std::snprintf(fixed, sizeof fixed, "%f", t.held_seconds);
    return ", stood aside " + std::string(fixed).substr(0, 4) + "s while the voice spoke";
}

// On a slow machine the line's own tokens alone take longer than the
// threshold; where the cached count is known, only a cache that served less
// than the pre-warm left in it is a lost prefix.
bool prefix_lost(const Timing& t, int32_t prewarmed, double warn_seconds) {
    if (!(t.prompt_seconds > warn_seconds)) return false;
    if (t.cached_tokens < 0 || prewarmed <= 0) return true;
    return t.cached_tokens < prewarmed;
}

}  // namespace

int run_terminal_conversation(const Args& args, std::string_view world, const Persona& persona, Llm& llm,
                              std::istream& in, Speaker* voice) {
    emit("sheet " + std::to_string(persona.sheet.size()) + " chars\n");
    Prefiller prefiller(&llm, args.options);
    auto noted = Clock::now();
    int32_t prewarmed = -1;  // the world and sheet tokens the pre-warm left cached, -1 unknown
    if (llm.caches_prompt()) {
        Timing t = prefiller.rewarm(world, [] { return false; });
        std::ostringstream line;
        line << std::fixed << std::setprecision(2);
        // A restore's own time: the call around it may do more than read the file back.
        if (t.restored_tokens > 0)
            line << "restored the world from the state cache in " << t.prompt_seconds << "s (";
        else
            line << "prefilled the world in " << seconds_since(noted) << "s (";
        line << t.prompt_tokens << " tokens)\n";
        emit(line.str());
        noted = Clock::now();
        t = prefiller.warm_sheet(world, persona);
        prewarmed = llm.cached_prefix(persona_system_text(world, persona)).cached;
        line.str("");
        line << "prefilled " << persona.name << " in " << seconds_since(noted) << "s (" << t.prompt_tokens
             << " tokens" << restored_part(t) << ")\n\n";
        emit(line.str());
    } else {
        emit("nothing prefilled: the model is an API\n\n");
    }
    prompt();

    std::vector<Message> history;
    BoundedLineReader typed(in, [](int64_t number, int64_t length) {
        emit("-- " + long_line_note("typed line " + std::to_string(number), length) + "\n");
        prompt();
    });
    for (std::string line; typed.next(line);) {
        // A line typed on Windows ends in CR LF; the CR is part of the line end.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            prompt();
            continue;
        }
        if (line == "/quit") break;
        if (voice) voice->hush();

        SentenceSplitter splitter(args.buffer);
        auto start = Clock::now();
        double first_audio = -1;
        std::string reply;
        auto sentence_out = [&](const std::string& sentence) {
            if (first_audio < 0) first_audio = seconds_since(start);
            emit(persona.name + "> " + sentence + "\n");
            if (voice) voice->say(sentence, persona.voice);
        };
        Timing t;
        size_t left_out = 0;
        try {
            // What the prompt leaves out is gone for good: nothing else reads it.
            std::vector<Message> messages =
                fit_history(llm, args.options, build_messages(world, persona, history, line), left_out);
            history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(left_out));
            t = llm.chat(messages, args.options, [&](std::string_view piece) {
                reply.append(piece);
                for (const auto& sentence : splitter.append(piece)) sentence_out(sentence);
            });
        } catch (const std::exception& e) {
            // One failed line does not end the conversation; it is not remembered.
            emit(std::string("    [no reply: ") + e.what() + "]\n");
            prompt();
            continue;
        }
        if (auto rest = splitter.flush()) sentence_out(*rest);

        double rate = t.reply_seconds > 0 ? t.reply_tokens / t.reply_seconds : 0;
        std::string cached = cached_part(t), held = held_part(t);
        // With no voice there is no audio: the first figure is when the first sentence was shown.
        print_out("    [%s %.2fs, whole reply %.2fs, prefill %d tok in %.2fs%s, %d tok out at %.0f tok/s%s]\n",
                  voice ? "first audio" : "first sentence", first_audio, seconds_since(start), t.prompt_tokens,
                  t.prompt_seconds, cached.c_str(), t.reply_tokens, rate, held.c_str());
        // A line that left history out pays once for the history it kept: no sign that reuse has stopped.
        if (llm.caches_prompt() && prefix_lost(t, prewarmed, args.prefix_warn_seconds) && left_out == 0) {
            if (history.empty())
                print_out("    [the pre-warm was not reused, so this model pays for the character sheet on the "
                          "opening line]\n");
            else
                print_out("    [warning: prefix reuse has stopped; every line is now paying for the whole prompt]\n");
        }
        history.push_back({"user", line});
        history.push_back({"assistant", std::move(reply)});
        prompt();
    }
    return 0;
}

}  // namespace wexhollow
