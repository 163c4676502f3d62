#include "engine/llm/llama_llm.hpp"

#include <ggml-backend.h>
#include <ggml-cpu.h>
#include <llama.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>
#include <utility>

#include "engine/llm/chat_template.hpp"
#include "engine/llm/llama_log.hpp"
#include "engine/llm/llama_threads.hpp"
#include "engine/llm/state_cache.hpp"
#include "engine/llm/yes_share.hpp"
#include "engine/seconds_since.hpp"

namespace wexhollow {

namespace {

using Clock = std::chrono::steady_clock;

// Tokens a prompt is decoded in at a time. A player's prompt goes in batches
// large enough to run at full speed; work ahead goes in small pieces, since a
// give-way throws away the piece in progress and keeps every finished one.
constexpr int32_t kPlayerBatch = 64;
constexpr int32_t kBackgroundPiece = 16;

struct SamplerFree {
    void operator()(llama_sampler* s) const { llama_sampler_free(s); }
};
using Sampler = std::unique_ptr<llama_sampler, SamplerFree>;

size_t common_prefix(const std::vector<llama_token>& a, const std::vector<llama_token>& b) {
    return static_cast<size_t>(std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
                               a.begin());
}

// Bytes of text at the front that end on a character boundary. A character's
// length comes from its first byte; a stray continuation byte counts as one.
size_t complete_characters(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        auto lead = static_cast<unsigned char>(text[at]);
        size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
        if (at + length > text.size()) break;
        at += length;
    }
    return at;
}

// Whether ggml has a GPU device to offload to; this build may have none.
bool has_gpu_device() {
    return ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_GPU) != nullptr ||
           ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_IGPU) != nullptr;
}

std::string meta_value(const llama_model* model, const char* key) {
    char buffer[256];
    return llama_model_meta_val_str(model, key, buffer, sizeof buffer) < 0 ? std::string() : std::string(buffer);
}

// Runs the call's check of whether it is still wanted (an empty piece) from
// inside llama.cpp's graph, between its nodes, so that a call given up stops
// within a fraction of a second even in the middle of a long batch. An
// exception must not cross llama.cpp: it is kept, the decode aborted, and it
// is thrown again once llama_decode has returned.
class StopCheck {
public:
    StopCheck(llama_context* context, const PieceCallback& on_piece) : context_(context), on_piece_(on_piece) {
        llama_set_abort_callback(context_, &StopCheck::poll, this);
    }
    ~StopCheck() { llama_set_abort_callback(context_, nullptr, nullptr); }
    StopCheck(const StopCheck&) = delete;
    StopCheck& operator=(const StopCheck&) = delete;

    void rethrow_if_stopped() const {
        if (stopped_) std::rethrow_exception(stopped_);
    }

private:
    // Often enough for a quarter second, seldom enough to cost nothing.
    static constexpr auto kInterval = std::chrono::milliseconds(20);

    static bool poll(void* data) noexcept {
        auto& self = *static_cast<StopCheck*>(data);
        if (self.stopped_) return true;
        auto now = Clock::now();
        if (self.checked_ && now - *self.checked_ < kInterval) return false;
        self.checked_ = now;
        try {
            InsideAPiece inside;
            self.on_piece_({});
        } catch (...) {
            self.stopped_ = std::current_exception();
            self.hush_.emplace();  // the abort is ours, not a failure to report
            return true;
        }
        return false;
    }

    llama_context* context_;
    const PieceCallback& on_piece_;
    std::optional<Clock::time_point> checked_;  // empty: the first node checks at once
    std::exception_ptr stopped_;
    std::optional<LlamaLogHush> hush_;
};

// What a kept state belongs to: a state of another model, llama.cpp build or
// context layout must never reach llama.cpp.
std::string state_identity(const std::filesystem::path& path, const llama_context* context, bool cpu_only) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    uintmax_t size = std::filesystem::file_size(path, ec);
    auto time = std::filesystem::last_write_time(path, ec).time_since_epoch().count();
    return "model " + (absolute.empty() ? path : absolute).string() + " " + std::to_string(size) + " " +
           std::to_string(time) + "\nggml " + ggml_version() + " " + ggml_commit() + "\ncontext " +
           std::to_string(llama_n_ctx(context)) + " " + std::to_string(llama_n_seq_max(context)) + " swa_full " +
           (cpu_only ? "cpu" : "gpu") + "\n";
}

std::span<const int32_t> token_span(const std::vector<llama_token>& tokens, size_t count) {
    static_assert(sizeof(llama_token) == sizeof(int32_t));
    return std::span<const int32_t>(reinterpret_cast<const int32_t*>(tokens.data()), count);
}

// A sequence's state as llama.cpp writes it starts with its own magic, the
// sequence, the cache's stream count and the first stream's cell count;
// llama.cpp allocates for that count before it checks it, so a count other
// than the tokens' is refused here.
bool cells_match(std::span<const uint8_t> state, size_t tokens) {
    uint32_t words[4] = {};
    if (state.size() < sizeof words) return false;
    std::memcpy(words, state.data(), sizeof words);
    return words[1] == 0 && words[2] == 1 && words[3] == tokens;
}

// Rates from a few tokens are noise, and a noisy rate misleads every later run.
constexpr int32_t kFewestTokensForARate = 32;

}  // namespace

struct LlamaLlm::Impl {
    std::filesystem::path path;
    llama_model* model = nullptr;
    llama_context* context = nullptr;
    ggml_threadpool* threads = nullptr;  // kept for every decode, not made afresh for each
    const llama_vocab* vocab = nullptr;
    std::string chat_template;
    int32_t context_size = 0;
    bool cpu_only = true;
    std::vector<llama_token> cached;  // token i is at position i of sequence 0
    std::vector<llama_token> shared_prefix;
    std::vector<uint8_t> shared_state;
    std::string prefix_text;  // the last text prefix_tokens was asked for
    std::vector<llama_token> prefix_of_text;
    std::function<bool()> hold;
    TrimStep trim;      // empty: llama.cpp's removal
    int32_t window = 0;  // the sliding window of the model's attention, 0 for none
    std::unique_ptr<StateCache> disk;  // states kept across runs; null when off
    // The boundaries whose state is kept: the world prefix and the sheets'
    // stable heads, each by the text it was asked for; newest last.
    std::vector<std::pair<std::string, std::vector<llama_token>>> heads;
    static constexpr size_t kMostHeads = 64;

    ~Impl() {
        if (context) llama_free(context);
        if (threads) ggml_threadpool_free(threads);
        if (model) llama_model_free(model);
    }

    llama_memory_t memory() const { return llama_get_memory(context); }

    void remove_all() {
        llama_memory_seq_rm(memory(), 0, -1, -1);
        cached.clear();
    }

    bool llama_trim(int32_t keep) const {
        llama_memory_t mem = memory();
        if (!llama_memory_seq_rm(mem, 0, keep, -1)) return false;
        // A sliding-window cache can have dropped old positions long before,
        // and a removal that succeeds does not say so: the window that the
        // next position attends to must still be there.
        llama_pos first = llama_memory_seq_pos_min(mem, 0);
        llama_pos needed = window > 0 ? std::max(0, keep - window) : 0;
        return first >= 0 && first <= needed && llama_memory_seq_pos_max(mem, 0) == keep - 1;
    }

    bool trim_to(int32_t keep) { return trim ? trim(keep) : llama_trim(keep); }

    // After a failed decode: the memory back to what cached says, or nothing.
    void resync() {
        if (!llama_memory_seq_rm(memory(), 0, static_cast<llama_pos>(cached.size()), -1)) remove_all();
    }

    bool begins_with_shared(const std::vector<llama_token>& tokens) const {
        return !shared_prefix.empty() && shared_prefix.size() < tokens.size() &&
               std::equal(shared_prefix.begin(), shared_prefix.end(), tokens.begin());
    }

    // The saved shared prefix as the whole of sequence 0; false, and nothing
    // cached, when llama.cpp does not read it.
    bool restore_shared() {
        remove_all();
        if (llama_state_seq_set_data(context, shared_state.data(), shared_state.size(), 0) == 0) {
            remove_all();
            return false;
        }
        cached = shared_prefix;
        return true;
    }

    // Decodes a batch; an abort by the stop check throws what stopped it.
    void decode(const StopCheck& check, llama_token* first, int32_t count, const char* failure) {
        int32_t status = llama_decode(context, llama_batch_get_one(first, count));
        if (status == 0) return;
        resync();
        if (status == 2) check.rethrow_if_stopped();
        throw std::runtime_error(failure);
    }

    int32_t piece_size(bool background) const {
        return std::min<int32_t>(background ? kBackgroundPiece : kPlayerBatch,
                                 static_cast<int32_t>(llama_n_batch(context)));
    }

    // Decodes the tokens from `from` on, piece by piece, each appended to
    // cached once computed. A piece also ends at each kept boundary, whose
    // state is saved there unless only the last token was computed again.
    // Between pieces a sign of life, then any hold. Returns the seconds held.
    double prefill(std::vector<llama_token>& tokens, int32_t from, int32_t piece, const PieceCallback& on_piece,
                   const StopCheck& check, const char* failure) {
        double held = 0;
        const auto start = Clock::now();
        const auto n = static_cast<int32_t>(tokens.size());
        const std::vector<int32_t> boundaries = boundaries_in(tokens, from);
        auto next_boundary = boundaries.begin();
        for (int32_t at = from; at < n;) {
            if (at > from) {
                on_piece({});
                held += wait_while_held(on_piece);
            }
            int32_t count = std::min(piece, n - at);
            if (next_boundary != boundaries.end()) count = std::min(count, *next_boundary - at);
            decode(check, tokens.data() + at, count, failure);
            cached.insert(cached.end(), tokens.begin() + at, tokens.begin() + at + count);
            at += count;
            if (next_boundary != boundaries.end() && at == *next_boundary) {
                if (at - from > 1) save_boundary(at - from, seconds_since(start) - held);
                ++next_boundary;
            }
        }
        return held;
    }

    std::vector<llama_token> tokenize_prompt(const std::string& text) const {
        auto length = static_cast<int32_t>(text.size());
        int32_t count = -llama_tokenize(vocab, text.data(), length, nullptr, 0, true, true);
        std::vector<llama_token> tokens(static_cast<size_t>(std::max(count, 0)));
        if (count > 0 && llama_tokenize(vocab, text.data(), length, tokens.data(), count, true, true) < 0)
            throw std::runtime_error("llama.cpp could not tokenise the prompt");
        return tokens;
    }

    // The share of a yes at the reply's first token, from the logits the
    // prompt's last token left; the vocabulary's yes and no tokens are
    // found once.
    std::optional<YesNoTokens> yes_no;
    std::optional<double> first_token_yes_share() {
        const int32_t size = llama_vocab_n_tokens(vocab);
        if (!yes_no)
            yes_no = yes_no_tokens(size, [this](int32_t id) {
                char text[256];
                int32_t length = llama_token_to_piece(vocab, id, text, sizeof text, 0, false);
                return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
            });
        return yes_share_of_logits(llama_get_logits_ith(context, -1), size, *yes_no);
    }

    // What the text, as the beginning of a system message, yields whatever
    // text follows it: its end, a space or a letter can each change how its
    // last characters are cut (a text ending in blank lines, as the world's
    // preamble does, keeps them whole only before a space or its end).
    const std::vector<llama_token>& prefix_tokens(std::string_view prefix) {
        if (prefix == prefix_text && !prefix_of_text.empty()) return prefix_of_text;
        std::string text(prefix);
        prefix_of_text = tokens_whatever_follows(text, {" and more", "And more"});
        prefix_text = std::move(text);
        return prefix_of_text;
    }

    std::vector<llama_token> tokens_whatever_follows(const std::string& text,
                                                     std::initializer_list<const char*> endings) const {
        auto a = tokenize_prompt(format_chat(chat_template, {{"system", text}, {"user", "x"}}, true));
        size_t common = a.size();
        for (const char* more : endings) {
            auto b = tokenize_prompt(format_chat(chat_template, {{"system", text + more}, {"user", "x"}}, true));
            common = std::min(common, common_prefix(a, b));
        }
        a.resize(common);
        return a;
    }

    // A boundary to keep; the newest stays, the oldest beyond the bound goes.
    void keep_head(std::string_view text, std::vector<llama_token> tokens) {
        auto same = [&](const auto& h) { return h.first == text; };
        std::erase_if(heads, same);
        if (tokens.empty()) return;
        heads.emplace_back(std::string(text), std::move(tokens));
        if (heads.size() > kMostHeads) heads.erase(heads.begin());
    }

    // The kept boundaries that a prefill of the tokens from keep onwards
    // passes, by length, in order: the prefill ends a piece at each, with a
    // state cache or without, so that a state restored and one computed
    // afresh by the same calls were computed in the same pieces.
    std::vector<int32_t> boundaries_in(const std::vector<llama_token>& tokens, int32_t keep) const {
        std::vector<int32_t> out;
        for (const auto& [text, head] : heads)
            if (static_cast<int32_t>(head.size()) > keep && head.size() <= tokens.size() &&
                std::equal(head.begin(), head.end(), tokens.begin()))
                out.push_back(static_cast<int32_t>(head.size()));
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    // Sequence 0 holds exactly what cached says: its state is kept on disk
    // as the state of those tokens.
    void save_boundary(int32_t computed, double seconds) {
        if (!disk) return;
        double rate = computed >= kFewestTokensForARate && seconds > 0 ? computed / seconds : 0;
        disk->save(token_span(cached, cached.size()), rate, llama_state_seq_get_size(context, 0),
                   [this](uint8_t* out, size_t size) {
                       return llama_state_seq_get_data(context, out, size, 0) == size;
                   });
    }

    // A state kept on disk for a beginning of the tokens, longer than
    // longer_than and at most at_most, as the whole of sequence 0. Returns
    // how many tokens it holds, 0 when none was found (the memory untouched)
    // and -1 when one was found and would not load (the memory cleared).
    int32_t restore_kept(const std::vector<llama_token>& tokens, int32_t longer_than, int32_t at_most,
                         double& rate) {
        if (!disk || at_most <= longer_than) return 0;
        auto saved = disk->find(token_span(tokens, tokens.size()), static_cast<size_t>(longer_than),
                                static_cast<size_t>(at_most));
        if (!saved) return 0;
        const auto head = token_span(tokens, saved->tokens.size());
        if (!cells_match(saved->payload(), saved->tokens.size())) {
            disk->refused(head, "its cell count is not its token count");
            return 0;
        }
        remove_all();
        size_t read = 0;
        {
            LlamaLogHush hush;  // a refusal is said once, below
            read = llama_state_seq_set_data(context, saved->payload().data(), saved->payload().size(), 0);
        }
        if (read == 0) {
            remove_all();
            disk->refused(head, "llama.cpp did not take it");
            return -1;
        }
        cached.assign(saved->tokens.begin(), saved->tokens.end());
        rate = saved->rate;
        return static_cast<int32_t>(cached.size());
    }

    // Seconds spent waiting while the hold predicate says so. The call's
    // check runs every 50 ms of it, so that a call given up while held ends.
    double wait_while_held(const PieceCallback& on_piece) const {
        if (!hold || !hold()) return 0;
        auto start = Clock::now();
        auto checked = start;
        while (hold()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (Clock::now() - checked >= std::chrono::milliseconds(50)) {
                checked = Clock::now();
                on_piece({});
            }
        }
        return seconds_since(start);
    }
};

LlamaLlm::LlamaLlm(std::filesystem::path path, const Options& options, StateCacheSettings kept)
    : impl_(std::make_unique<Impl>()) {
    init_llama_backend();
    LlamaLogOwner owner("llm");
    Impl& m = *impl_;
    m.path = std::move(path);
    if (!std::filesystem::exists(m.path)) throw std::runtime_error("no model file at " + m.path.string());

    llama_model_params mp = llama_model_default_params();
    static ggml_backend_dev_t no_devices[] = {nullptr};
    if (options.cpu_only) {
        mp.devices = no_devices;  // the game keeps the GPU to itself
        mp.n_gpu_layers = 0;
    } else {
        mp.n_gpu_layers = 999;
    }
    mp.use_extra_bufts = options.repack;
    m.cpu_only = options.cpu_only;
    m.model = llama_model_load_from_file(m.path.string().c_str(), mp);
    if (!m.model) throw std::runtime_error("llama.cpp could not load " + m.path.string());
    m.vocab = llama_model_get_vocab(m.model);
    if (const char* tmpl = llama_model_chat_template(m.model, nullptr)) m.chat_template = tmpl;
    m.window = std::max(0, llama_model_n_swa(m.model));

    llama_context_params cp = llama_context_default_params();
    cp.n_ctx = static_cast<uint32_t>(options.context_tokens);
    cp.n_batch = static_cast<uint32_t>(options.context_tokens);
    cp.n_threads = cp.n_threads_batch = llama_threads();
    cp.op_offload = !options.cpu_only;
    // Reuse cuts the cache back to any earlier position, so a sliding-window
    // cache must keep every position, not only the last window's worth.
    cp.swa_full = true;
    m.context = llama_init_from_model(m.model, cp);
    if (!m.context) throw std::runtime_error("llama.cpp could not make a context for " + m.path.string());
    m.context_size = static_cast<int32_t>(llama_n_ctx(m.context));
    // Without a pool of its own, llama.cpp starts and joins its threads for
    // every decode, which costs a generated token a good part of its time.
    ggml_threadpool_params pool = ggml_threadpool_params_default(cp.n_threads);
    m.threads = ggml_threadpool_new(&pool);
    if (m.threads) llama_attach_threadpool(m.context, m.threads, nullptr);
    if (!kept.folder.empty() && kept.bound > 0)
        m.disk = std::make_unique<StateCache>(std::move(kept), state_identity(m.path, m.context, m.cpu_only));
}

LlamaLlm::~LlamaLlm() = default;

Timing LlamaLlm::chat(const std::vector<Message>& messages, const Options& options, const PieceCallback& on_piece) {
    LlamaLogOwner owner("llm");
    Impl& m = *impl_;
    std::vector<llama_token> tokens = m.tokenize_prompt(format_chat(m.chat_template, messages, options.disable_thinking));
    if (tokens.empty()) throw std::runtime_error("the prompt came to no tokens at all");
    const auto n = static_cast<int32_t>(tokens.size());
    if (static_cast<int64_t>(n) + options.reply_tokens > m.context_size)
        throw std::runtime_error("the prompt is " + std::to_string(n) + " tokens and the reply wants " +
                                 std::to_string(options.reply_tokens) + ", which is more than the " +
                                 std::to_string(m.context_size) + " this context holds");

    // The last prompt token is always computed again, to sample from.
    auto keep = static_cast<int32_t>(std::min(common_prefix(tokens, m.cached), tokens.size() - 1));
    // The saved prefix serves every prompt that begins with it and finds less
    // of it in the cache, as after a prompt with another system text.
    const bool shared = m.begins_with_shared(tokens);
    const auto shared_size = static_cast<int32_t>(m.shared_prefix.size());
    if (shared && keep < shared_size) {
        keep = m.restore_shared() ? shared_size : 0;
    } else if (keep == 0) {
        m.remove_all();
    } else if (!m.trim_to(keep)) {
        keep = shared && m.restore_shared() ? shared_size : 0;
        if (keep == 0) m.remove_all();
    }
    m.cached.resize(static_cast<size_t>(keep));

    Timing t;
    t.prompt_tokens = n;
    auto prompt_start = Clock::now();
    // A state kept on disk serves a prompt that begins with it and finds less of it here.
    if (int32_t restored = m.restore_kept(tokens, keep, n - 1, t.restored_rate); restored != 0) {
        keep = restored > 0 ? restored : shared && m.restore_shared() ? shared_size : 0;
        t.restored_tokens = std::max(restored, 0);
    }
    t.cached_tokens = keep;
    StopCheck check(m.context, on_piece);
    t.held_seconds = m.prefill(tokens, keep, m.piece_size(options.background), on_piece, check,
                               "llama.cpp could not prefill the prompt");
    t.prompt_seconds = seconds_since(prompt_start) - t.held_seconds;
    if (options.read_yes_share) t.yes_share = m.first_token_yes_share();

    Sampler chain(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    if (!options.grammar.empty()) {
        llama_sampler* grammar = llama_sampler_init_grammar(m.vocab, options.grammar.c_str(), "root");
        if (!grammar) throw std::runtime_error("llama.cpp could not parse the GBNF grammar");
        llama_sampler_chain_add(chain.get(), grammar);
    }
    if (options.temperature <= 0) {
        llama_sampler_chain_add(chain.get(), llama_sampler_init_greedy());
    } else {
        if (options.top_k > 0) llama_sampler_chain_add(chain.get(), llama_sampler_init_top_k(options.top_k));
        llama_sampler_chain_add(chain.get(), llama_sampler_init_top_p(static_cast<float>(options.top_p), 1));
        llama_sampler_chain_add(chain.get(), llama_sampler_init_temp(static_cast<float>(options.temperature)));
        llama_sampler_chain_add(chain.get(), llama_sampler_init_dist(LLAMA_DEFAULT_SEED));
    }

    auto reply_start = Clock::now();
    const double held_before = t.held_seconds;
    std::string pending;
    while (t.reply_tokens < options.reply_tokens) {
        llama_token token = llama_sampler_sample(chain.get(), m.context, -1);
        if (llama_vocab_is_eog(m.vocab, token)) break;
        ++t.reply_tokens;
        char text[256];
        int32_t length = llama_token_to_piece(m.vocab, token, text, sizeof text, 0, false);
        if (length > 0) pending.append(text, static_cast<size_t>(length));
        if (size_t complete = complete_characters(pending); complete > 0) {
            on_piece(std::string_view(pending).substr(0, complete));
            pending.erase(0, complete);
        }
        // Nothing is sampled after the token at the limit, so its decode would
        // only cost: the cache ends before it.
        if (t.reply_tokens == options.reply_tokens) break;
        t.held_seconds += m.wait_while_held(on_piece);
        m.decode(check, &token, 1, "llama.cpp could not decode the reply");
        m.cached.push_back(token);
    }
    t.reply_seconds = seconds_since(reply_start) - (t.held_seconds - held_before);
    return t;
}

Timing LlamaLlm::prefill_shared(std::string_view prefix, const PieceCallback& on_piece) {
    LlamaLogOwner owner("llm");
    Impl& m = *impl_;
    on_piece({});
    std::vector<llama_token> shared = m.prefix_tokens(prefix);
    if (shared.empty()) return Timing{};
    // What the context cannot hold fails before any of it is computed.
    if (static_cast<int64_t>(shared.size()) > m.context_size)
        throw std::runtime_error("llama.cpp could not prefill the shared prefix");
    m.keep_head(prefix, shared);
    const auto size = static_cast<int32_t>(shared.size());

    auto keep = static_cast<int32_t>(std::min(common_prefix(shared, m.cached), shared.size() - 1));
    // The same prefix saved before: its state is put back, not computed again.
    if (shared == m.shared_prefix && keep + 1 < size && m.restore_shared()) keep = size - 1;
    Timing t;
    t.prompt_tokens = size;
    auto start = Clock::now();
    // Or kept on disk by an earlier run: then nothing is computed at all.
    int32_t restored = keep + 1 < size ? m.restore_kept(shared, keep, size, t.restored_rate) : 0;
    if (restored == size) {
        t.restored_tokens = t.cached_tokens = size;
    } else {
        if (restored != 0) keep = std::max(restored, 0);
        if (keep == 0 || !m.trim_to(keep)) {
            m.remove_all();
            keep = 0;
        }
        m.cached.resize(static_cast<size_t>(keep));
        t.cached_tokens = keep;
        // Work ahead: a stop keeps the pieces computed, and the next call goes on from them.
        StopCheck check(m.context, on_piece);
        t.held_seconds = m.prefill(shared, keep, m.piece_size(true), on_piece, check,
                                   "llama.cpp could not prefill the shared prefix");
    }
    t.prompt_seconds = seconds_since(start) - t.held_seconds;

    std::vector<uint8_t> state(llama_state_seq_get_size(m.context, 0));
    if (llama_state_seq_get_data(m.context, state.data(), state.size(), 0) == state.size()) {
        m.shared_state = std::move(state);
        m.shared_prefix = std::move(shared);
    }
    return t;
}

std::string LlamaLlm::describe() {
    const Impl& m = *impl_;
    std::string name = meta_value(m.model, "general.name");
    if (name.empty()) {
        std::string arch = meta_value(m.model, "general.architecture");
        std::string size = meta_value(m.model, "general.size_label");
        if (!arch.empty()) name = size.empty() ? arch : arch + " " + size;
    }
    if (name.empty()) name = m.path.filename().string();
    if (m.cpu_only) return "llama.cpp in this process, " + name + " on the CPU";
    if (!has_gpu_device())
        return "llama.cpp in this process, " + name + " on the CPU, as this build has no GPU backend";
    return "llama.cpp in this process, " + name + " on the GPU";
}

bool LlamaLlm::reads_first_token_share() { return true; }

uint64_t LlamaLlm::cached_tokens() { return impl_->cached.size(); }

// What the next call would find: the saved shared prefix counts, as it
// serves any prompt that begins with it.
CachedPrefix LlamaLlm::cached_prefix(std::string_view system_text) {
    LlamaLogOwner owner("llm");
    Impl& m = *impl_;
    const std::vector<llama_token>& tokens = m.prefix_tokens(system_text);
    size_t cached = common_prefix(tokens, m.cached);
    if (m.begins_with_shared(tokens) || m.shared_prefix == tokens) cached = std::max(cached, m.shared_prefix.size());
    return CachedPrefix{static_cast<int32_t>(tokens.size()), static_cast<int32_t>(cached)};
}

void LlamaLlm::set_hold(std::function<bool()> hold) { impl_->hold = std::move(hold); }

void LlamaLlm::keep_stable_head(std::string_view system_head) {
    Impl& m = *impl_;
    if (system_head.empty()) return;
    if (!m.heads.empty() && m.heads.back().first == system_head) return;
    for (auto& [text, tokens] : m.heads)
        if (text == system_head) return m.keep_head(system_head, std::move(tokens));
    LlamaLogOwner owner("llm");
    // The head ends a sheet, or a blank line parts it from what changes.
    m.keep_head(system_head, m.tokens_whatever_follows(std::string(system_head), {"\n\nAnd more", "\n\nYou"}));
}

int32_t LlamaLlm::prompt_tokens(const std::vector<Message>& messages, const Options& options) {
    LlamaLogOwner owner("llm");
    const Impl& m = *impl_;
    std::string prompt = format_chat(m.chat_template, messages, options.disable_thinking);
    return static_cast<int32_t>(m.tokenize_prompt(prompt).size());
}

void LlamaLlm::set_trim_step(TrimStep step) { impl_->trim = std::move(step); }

}  // namespace wexhollow
