// Prompt processing and generation rates of the in-process model beside
// llama.cpp's own llama-bench, on the same GGUF files and thread count, in one
// run; prints both rates and their ratio.
//   bench_llm_generation [--prompt N] [--gen N] [--repeats R] [--rounds K] MODEL.gguf...
//
// Each rate is the best of R repeats over K rounds, ours and llama-bench's
// taking turns, so that other work on the machine skews neither side.
// Our prefill decodes in 64-token batches, so it is set beside llama-bench
// with -b 64 -ub 64 as well as with its defaults; generation is set beside
// llama-bench's tg at a depth of the prompt's length, where ours runs.
// llama-bench always lets llama.cpp repack the weights for the processor's
// kernels, so ours runs both ways: with repacking (like for like) and without
// (the engine's default).
#include <llama.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/prompt_filler.hpp"
#include "engine/llm/chat_template.hpp"
#include "engine/llm/llama_llm.hpp"
#include "engine/llm/llama_threads.hpp"

namespace {

using namespace wexhollow;
namespace fs = std::filesystem;

constexpr std::string_view kAsk = "Tell me the whole story of the road, the mill and the smith, at length.";

struct Rates {
    double prefill = 0;  // tokens per second
    double generation = 0;
    int32_t prompt = 0;  // tokens computed fresh
    int32_t depth = 0;   // where generation starts
    int32_t generated = 0;
};

std::vector<Message> messages_for(const std::string& nonce, size_t filler_chars) {
    return {{"system", bench::filled_text(nonce, filler_chars)}, {"user", std::string(kAsk)}};
}

// The filler length whose prompt comes to about the wanted number of tokens.
size_t filler_for(const fs::path& model, int32_t wanted) {
    llama_model_params mp = llama_model_default_params();
    mp.vocab_only = true;
    llama_model* m = llama_model_load_from_file(model.c_str(), mp);
    if (!m) throw std::runtime_error("cannot read the vocabulary of " + model.string());
    const char* tmpl = llama_model_chat_template(m, nullptr);
    const llama_vocab* vocab = llama_model_get_vocab(m);
    auto count = [&](size_t chars) {
        std::string prompt = format_chat(tmpl ? tmpl : "", messages_for("Run 0. ", chars), true);
        return -llama_tokenize(vocab, prompt.data(), static_cast<int32_t>(prompt.size()), nullptr, 0, true, true);
    };
    size_t lo = 0, hi = static_cast<size_t>(wanted) * 16;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (count(mid) < wanted)
            lo = mid + 1;
        else
            hi = mid;
    }
    llama_model_free(m);
    return lo;
}

Rates ours(const fs::path& model, bool repack, size_t filler, int32_t gen, int repeats) {
    Options o;
    o.repack = repack;
    LlamaLlm llm(model, o);
    Options run = o;
    run.temperature = 0;
    run.reply_tokens = gen;
    Options one = run;
    one.reply_tokens = 1;
    llm.chat({{"user", "Hello"}}, one, [](std::string_view) {});  // warm-up, as llama-bench does
    Rates r;
    for (int i = 1; i <= repeats; ++i) {
        // A new beginning each time, so that nothing but the template's first
        // tokens comes from the cache.
        Timing t = llm.chat(messages_for("Run " + std::to_string(i) + ". ", filler), run, [](std::string_view) {});
        r.depth = t.prompt_tokens;
        r.prompt = t.prompt_tokens - t.cached_tokens;
        r.generated = t.reply_tokens;
        r.prefill = std::max(r.prefill, r.prompt / t.prompt_seconds);
        r.generation = std::max(r.generation, t.reply_tokens / t.reply_seconds);
    }
    return r;
}

std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// One llama-bench run; the best tokens per second of its one test.
double peer(const std::string& args) {
    std::string command = quoted(LLAMA_BENCH) + " -o json " + args + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string out;
    std::array<char, 4096> block;
    for (size_t n; (n = fread(block.data(), 1, block.size(), pipe.get())) > 0;) out.append(block.data(), n);
    auto json = nlohmann::json::parse(out, nullptr, false);
    if (!json.is_array() || json.empty()) throw std::runtime_error("llama-bench said nothing useful: " + command);
    double best = 0;
    for (double ts : json[0].at("samples_ts")) best = std::max(best, ts);
    return best;
}

void line(const char* what, double mine, double theirs) {
    std::printf("  %-44s %9.1f %9.1f   %.3f\n", what, mine, theirs, mine / theirs);
}

}  // namespace

int main(int argc, char** argv) {
    int32_t prompt = 512, gen = 128;
    int repeats = 3, rounds = 2;
    std::vector<fs::path> models;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--prompt" && i + 1 < argc)
            prompt = std::atoi(argv[++i]);
        else if (a == "--gen" && i + 1 < argc)
            gen = std::atoi(argv[++i]);
        else if (a == "--repeats" && i + 1 < argc)
            repeats = std::atoi(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else
            models.emplace_back(a);
    }
    if (models.empty()) {
        std::fprintf(stderr,
                     "usage: bench_llm_generation [--prompt N] [--gen N] [--repeats R] [--rounds K] MODEL.gguf...\n");
        return 2;
    }
    llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    const int32_t threads = llama_threads();
    for (const auto& model : models) {
        if (!fs::exists(model)) {
            std::printf("%s: missing, skipped\n", model.c_str());
            continue;
        }
        size_t filler = filler_for(model, prompt);
        Rates plain, packed;
        double pp_default = 0, pp_64 = 0, tg = 0;
        auto better = [](Rates& best, const Rates& r) {
            Rates keep = r;
            keep.prefill = std::max(best.prefill, r.prefill);
            keep.generation = std::max(best.generation, r.generation);
            best = keep;
        };
        for (int round = 0; round < rounds; ++round) {
            better(packed, ours(model, true, filler, gen, repeats));
            std::string common = "-m " + quoted(model.string()) + " -t " + std::to_string(threads) + " -r " +
                                 std::to_string(repeats);
            std::string pp = common + " -n 0 -p " + std::to_string(packed.prompt);
            pp_64 = std::max(pp_64, peer(pp + " -b 64 -ub 64"));
            pp_default = std::max(pp_default, peer(pp));
            tg = std::max(tg, peer(common + " -p 0 -n " + std::to_string(packed.generated) + " -d " +
                                   std::to_string(packed.depth)));
            better(plain, ours(model, false, filler, gen, repeats));
        }

        std::printf("%s, %d threads: prefill %d tokens, generation %d tokens after %d\n",
                    model.filename().c_str(), threads, packed.prompt, packed.generated, packed.depth);
        std::printf("  %-44s %9s %9s   %s\n", "tokens per second", "ours", "llama", "ratio");
        line("prefill vs -b 64 -ub 64", packed.prefill, pp_64);
        line("prefill vs defaults (-b 2048 -ub 512)", packed.prefill, pp_default);
        line("generation vs tg at the prompt's depth", packed.generation, tg);
        line("prefill, no repacking, vs -b 64 -ub 64", plain.prefill, pp_64);
        line("generation, no repacking", plain.generation, tg);
        std::fflush(stdout);
    }
    return 0;
}
