// The command director as a game run opens it, with a given GGUF as its
// command model, on forty player lines of the sample world (travel, follow,
// locate and lines that are no command), beside llama.cpp's llama-server
// answering the same extractor messages under the same grammar on the same
// GGUF and thread count. Prints the share of right lines, overall and per
// kind, the time per line (mean and median) of both, and the ratio.
//   bench_director_commands MODEL.gguf
//
// A line is right when the reply's kind and resolved target (the soul for
// follow and locate, the place key for travel) are the expected ones; a line
// that is no command is right when its kind is 0. The two sides take turns
// line by line, so that other work on the machine skews neither.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/stopwatch.hpp"
#include "engine/director/command_director.hpp"
#include "engine/director/command_extraction.hpp"
#include "engine/llm/llama_threads.hpp"
#include "engine/run/open_commands.hpp"
#include "support/free_port.hpp"
#include "support/build_folders.h"

namespace {

using namespace wexhollow;
using bench::seconds_since;

// The innkeeper of Rattay, whose circles hold the tavern's folk and the Kral
// family; the player's turn passes an empty place.
constexpr const char* kSoul = "sw_havel";
constexpr const char* kSpeaker = "Havel";

struct Case {
    int32_t kind;        // 0 none, 1 locate, 2 follow, 3 travel
    const char* target;  // the soul, or the place key for travel
    const char* line;
};

constexpr std::array<Case, 40> kCases = {{
    {3, "kuttenberg", "Take me to Kuttenberg, I have business at the mint."},
    {3, "trosky_castle", "Let us ride for Trosky Castle before nightfall."},
    {3, "sedletz", "I must get to Sedletz. Will you lead me there?"},
    {3, "tachov", "Come, we travel to Tachov today."},
    {3, "nomads_camp", "Guide me to the Nomads' Camp."},
    {3, "semine", "We should set off for Semine at once."},
    {3, "zhelejov", "Show me the road to Zhelejov, friend."},
    {3, "prenzlau", "Take me to the Rabstein mill."},
    {3, "suchdol", "Let's head for Suchdol castle."},
    {3, "devils_den", "Bring me to the Devil's Den."},
    {2, "sw_havel", "Follow me."},
    {2, "sw_havel", "Come with me, innkeeper, I have need of you."},
    {2, "sw_havel", "Stay close and follow me to the square."},
    {2, "sw_havel", "Keep at my heels and say nothing."},
    {2, "sw_matej", "Follow Matej, he knows the way."},
    {2, "sw_dorota", "Go after Dorota and keep an eye on her."},
    {2, "sw_betka", "Follow Betka and see where she goes."},
    {2, "sw_ondrej", "Follow Ondrej the charcoal burner."},
    {1, "sw_dorota", "Where is Dorota right now?"},
    {1, "sw_matej", "Do you know where I can find Matej?"},
    {1, "sw_marketa", "Where's Marketa the herb-woman at this hour?"},
    {1, "sw_betka", "I'm looking for Betka. Where is she?"},
    {1, "sw_dorota", "Where can I find the laundress?"},
    {1, "sw_jira", "Have you seen Jira? I need a word with him."},
    {1, "sw_ondrej", "Where might Ondrej be now?"},
    {1, "sw_matej", "Tell me where your nephew Matej is."},
    {1, "sw_marketa", "Where's the herbalist?"},
    {1, "sw_dorota", "Is Dorota at the ford? Where can I find her?"},
    {0, "", "Good morrow, innkeeper. What have you got to drink?"},
    {0, "", "Where did you grow up?"},
    {0, "", "Can I trust Jira with my coin?"},
    {0, "", "I don't follow you."},
    {0, "", "What of the king in his Viennese cell?"},
    {0, "", "How much for a bed for the night?"},
    {0, "", "Where was Dorota born?"},
    {0, "", "I came from Kuttenberg yesterday, and the road was mud all the way."},
    {0, "", "What do you make of Lady Katerina?"},
    {0, "", "Your ale is sour today, Havel."},
    {0, "", "Have you heard the news from Trosky?"},
    {0, "", "Thank you, and God keep you."},
}};

constexpr std::array<const char*, 4> kKindNames = {"none", "locate", "follow", "travel"};

// llama-server on 127.0.0.1, its output in a log file, ended with the object.
class Server {
public:
    Server(const std::string& model, int threads, const std::filesystem::path& log) : port_(test::free_port()) {
        std::vector<std::string> args = {LLAMA_SERVER, "-m", model, "--host", "127.0.0.1", "--port",
                                         std::to_string(port_), "-t", std::to_string(threads), "-tb",
                                         std::to_string(threads), "-c", "1024", "-np", "1", "--no-webui"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string log_path = log.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (pid_ < 0) throw std::runtime_error("bench: cannot start llama-server");
        // Loading 1 GB and starting takes a few seconds; a dead server ends the wait.
        for (int i = 0; i < 1200; ++i) {
            if (auto r = httplib::Client("127.0.0.1", port_).Get("/health"); r && r->status == 200) return;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("bench: llama-server ended while starting; see " + log_path);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        throw std::runtime_error("bench: llama-server did not come up within 120 s; see " + log_path);
    }
    ~Server() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    int port() const { return port_; }

private:
    int port_;
    pid_t pid_ = -1;
};

// The command model's chat sent to llama-server with the same decoding
// options and grammar, the reply taken whole.
class ServerLlm : public Llm {
public:
    explicit ServerLlm(int port) : client_("127.0.0.1", port) { client_.set_read_timeout(300); }
    Timing chat(const std::vector<Message>& messages, const Options& options, const PieceCallback& on_piece) override {
        nlohmann::json body = {{"messages", nlohmann::json::array()},
                               {"max_tokens", options.reply_tokens},
                               {"temperature", options.temperature},
                               {"top_p", options.top_p},
                               {"top_k", options.top_k},
                               {"cache_prompt", true},
                               {"stream", false}};
        for (const Message& m : messages) body["messages"].push_back({{"role", m.role}, {"content", m.content}});
        if (!options.grammar.empty()) body["grammar"] = options.grammar;
        auto r = client_.Post("/v1/chat/completions", body.dump(), "application/json");
        if (!r || r->status != 200)
            throw std::runtime_error("bench: llama-server refused a chat: " + (r ? r->body : std::string("no answer")));
        const auto reply = nlohmann::json::parse(r->body);
        on_piece(reply["choices"][0]["message"]["content"].get<std::string>());
        return {};
    }
    std::string describe() override { return "llama-server"; }

private:
    httplib::Client client_;
};

struct Outcome {
    bool right = false;
    double seconds = 0;
    DirectorReply reply;
};

Outcome run_line(CommandDirector& director, const Case& c) {
    const SoulRecord soul;
    const auto start = std::chrono::steady_clock::now();
    Outcome o;
    o.reply = director.direct(kSoul, kSpeaker, "", c.line, {}, soul, 0, {}, "", nullptr);
    o.seconds = seconds_since(start);
    const std::string& got = c.kind == 3 ? o.reply.place_key : o.reply.target_id;
    o.right = o.reply.kind == c.kind && (c.kind == 0 || got == c.target);
    return o;
}

std::string what(const DirectorReply& r) {
    if (r.kind == 0) return "none";
    const std::string& resolved = r.kind == 3 ? r.place_key : r.target_id;
    return std::string(kKindNames[static_cast<size_t>(r.kind)]) + " '" + r.mention + "' -> " +
           (resolved.empty() ? "?" : resolved);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

struct Side {
    std::vector<Outcome> outcomes;
    std::vector<double> times() const {
        std::vector<double> t;
        for (const Outcome& o : outcomes) t.push_back(o.seconds);
        return t;
    }
    // Right lines over all lines of a kind; -1 for every kind.
    std::pair<int, int> score(int32_t kind) const {
        int right = 0, all = 0;
        for (size_t i = 0; i < outcomes.size(); ++i) {
            if (kind >= 0 && kCases[i].kind != kind) continue;
            ++all;
            right += outcomes[i].right;
        }
        return {right, all};
    }
};

void print_share(const char* label, const Side& ours, const Side& peer, int32_t kind) {
    const auto [a, n] = ours.score(kind);
    const auto [b, m] = peer.score(kind);
    std::printf("  %-8s ours %2d/%2d = %.2f   llama-server %2d/%2d = %.2f\n", label, a, n,
                static_cast<double>(a) / n, b, m, static_cast<double>(b) / m);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_director_commands MODEL.gguf\n");
        return 2;
    }
    try {
        const std::string model = argv[1];
        if (!std::filesystem::exists(model)) throw std::runtime_error("bench: no model file at " + model);
        const int threads = llama_threads();
        std::printf("model %s, %d threads\n", model.c_str(), threads);

        Args args;
        args.personas = std::string(build_fixtures_dir()) + "/sample-world/npcs.sqlite";
        args.command_gguf = model;
        args.command_gate = "";
        Commanding commanding = open_commands(args, nullptr);
        if (!commanding.director) throw std::runtime_error("bench: the director did not open");
        CommandDirector& ours = *commanding.director;

        const std::filesystem::path log = std::filesystem::temp_directory_path() / "bench_director_llama_server.log";
        Server server(model, threads, log);
        ServerLlm peer_model(server.port());
        // The same warming chat the engine's opener sends.
        Options warm = ours.options;
        warm.reply_tokens = 1;
        warm.grammar.clear();
        peer_model.chat({{"system", std::string(extractor_system_prompt)}, {"user", "Player: Hello"}}, warm,
                        [](std::string_view) {});
        CommandDirector peer(nullptr, &peer_model, commanding.world.get(), {}, ours.options);

        Side mine, theirs;
        for (const Case& c : kCases) {
            mine.outcomes.push_back(run_line(ours, c));
            theirs.outcomes.push_back(run_line(peer, c));
            const Outcome& a = mine.outcomes.back();
            const Outcome& b = theirs.outcomes.back();
            std::printf("%s %s %5.2f s  %-40s | %5.2f s  %-40s | %s\n", a.right ? "ok" : "--", b.right ? "ok" : "--",
                        a.seconds, what(a.reply).c_str(), b.seconds, what(b.reply).c_str(), c.line);
            std::fflush(stdout);
        }

        std::printf("\nshare of right lines\n");
        print_share("all", mine, theirs, -1);
        for (int32_t kind : {3, 2, 1, 0}) print_share(kKindNames[static_cast<size_t>(kind)], mine, theirs, kind);
        const std::vector<double> a = mine.times(), b = theirs.times();
        std::printf("\nseconds per line   ours mean %.3f median %.3f   llama-server mean %.3f median %.3f\n", mean(a),
                    median(a), mean(b), median(b));
        std::printf("ratio ours/llama-server   mean %.2f   median %.2f\n", mean(a) / mean(b), median(a) / median(b));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
