// The in-process model's prefill rate for work ahead (16-token steps, which a
// give-way does not throw away) beside that for a player's prompt (full
// batches), on one model in one run; prints both rates, their ratio and the
// machine's load.
//   bench_work_ahead_prefill [--prompt N] [--rounds K] MODEL.gguf
//
// Each round computes one fresh prompt of each kind, taking turns and
// swapping which goes first, so that other work on the machine skews neither
// side; the rates are the medians over the rounds.
#include <llama.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/prompt_filler.hpp"
#include "engine/llm/llama_llm.hpp"
#include "engine/llm/llama_threads.hpp"

namespace {

using namespace wexhollow;
namespace fs = std::filesystem;

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one.empty() ? "unknown" : one + " " + five + " " + fifteen;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nothing but the template's first tokens comes from the cache.
std::vector<Message> fresh_prompt(int nonce, size_t chars) {
    return {{"system", bench::filled_text("Run " + std::to_string(nonce) + ". ", chars)}, {"user", "."}};
}

struct Side {
    const char* name;
    bool background;
    std::vector<double> rates;
    int32_t tokens = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int32_t prompt = 480;  // about the world prefix of the sample world
    int rounds = 5;
    fs::path model;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--prompt" && i + 1 < argc)
            prompt = std::atoi(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else
            model = a;
    }
    if (model.empty() || prompt <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_work_ahead_prefill [--prompt N] [--rounds K] MODEL.gguf\n");
        return 2;
    }
    if (!fs::exists(model)) {
        std::fprintf(stderr, "bench_work_ahead_prefill: no model at %s\n", model.c_str());
        return 1;
    }
    llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    std::printf("load before: %s\n", load_average().c_str());
    Options options;
    options.temperature = 0;
    options.reply_tokens = 0;  // the prompt alone
    LlamaLlm llm(model, options);
    llm.chat({{"user", "Hello"}}, options, [](std::string_view) {});  // a warm-up, counted nowhere

    // Characters for about the wanted tokens: measured once, then scaled.
    const size_t probe_chars = 4 * static_cast<size_t>(prompt);
    const int32_t probe = llm.prompt_tokens(fresh_prompt(0, probe_chars), options);
    const size_t chars = probe > 0 ? probe_chars * static_cast<size_t>(prompt) / static_cast<size_t>(probe) : probe_chars;

    Side sides[] = {{"work ahead, 16-token steps", true, {}, 0}, {"a player's prompt, 64-token batches", false, {}, 0}};
    int nonce = 1;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            Side& side = sides[(round + k) % 2];
            Options asked = options;
            asked.background = side.background;
            Timing t = llm.chat(fresh_prompt(nonce++, chars), asked, [](std::string_view) {});
            side.tokens = t.prompt_tokens - t.cached_tokens;
            if (t.prompt_seconds > 0) side.rates.push_back(side.tokens / t.prompt_seconds);
        }
    }

    std::printf("%s, %d llama thread(s), %d rounds of %d fresh prompt tokens each side\n",
                model.filename().c_str(), llama_threads(), rounds, sides[0].tokens);
    double ahead = median(sides[0].rates), player = median(sides[1].rates);
    for (const Side& side : sides) {
        std::printf("  %-38s median %6.1f tok/s   (", side.name, median(side.rates));
        for (size_t i = 0; i < side.rates.size(); ++i) std::printf("%s%.1f", i ? " " : "", side.rates[i]);
        std::printf(")\n");
    }
    std::printf("  ratio, steps to batches: %.3f\n", player > 0 ? ahead / player : 0.0);
    std::printf("load after: %s\n", load_average().c_str());
    return 0;
}
