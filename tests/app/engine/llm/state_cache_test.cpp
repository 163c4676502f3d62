// The states kept on disk between runs, with SmolLM2: a second engine on the
// same folder restores the world prefix and a sheet's stable head instead of
// computing them and answers as a cold one does; a damaged or foreign file is
// said once and computed again; the folder keeps to its bound.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/llm/llama_llm.hpp"
#include "engine/llm/prefiller.hpp"
#include "engine/llm/state_file_names.hpp"
#include "engine/run/read_world.hpp"
#include "engine/voice/phrase_cache.hpp"
#include "engine/world/chat_messages.hpp"
#include "support/engine_files.hpp"
#include "support/process.hpp"
#include "support/processors.hpp"
#include "support/stderr_capture.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using test::engine_files::kSmolLm;
using test::engine_files::kWorld;

Options greedy() {
    Options o;
    o.temperature = 0;
    o.reply_tokens = 16;
    return o;
}

// A sheet whose head stays and whose last paragraph, the scene, changes.
Persona villager(const std::string& name, const std::string& trade, const std::string& scene) {
    Persona p;
    p.name = name;
    std::string head = "You are " + name + ", a " + trade +
                       " in Rattay. You have worked by the river all your life and you know every cart on the road.";
    p.sheet = head + "\n\n" + scene;
    p.stable_head = head.size();
    return p;
}

std::string ask(Llm& llm, const std::vector<Message>& messages, Timing* timing = nullptr) {
    std::string said;
    Timing t = llm.chat(messages, greedy(), [&said](std::string_view piece) { said.append(piece); });
    if (timing) *timing = t;
    return said;
}

size_t count_in_name(const fs::path& file) { return state_file_token_count(file.filename().string()).value_or(0); }

// The state files, fewest tokens first.
std::vector<fs::path> state_files(const fs::path& folder) {
    std::vector<fs::path> out;
    if (!fs::is_directory(folder)) return out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (state_file_token_count(entry.path().filename().string())) out.push_back(entry.path());
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return count_in_name(a) < count_in_name(b); });
    return out;
}

// For what does not depend on the length: a prefix quick to compute.
const std::string kShortPrefix =
    "Rattay is a town on the river, with a mill by the ford, a bridge below the castle and a market on the square, "
    "where carters from Sasau sell grain and salt.";

class StateCacheRun : public testing::Test {
protected:
    void SetUp() override {
        test::engine_files::need_smollm2();
        test::use_two_processors();
        world = read_world(kWorld);
    }
    StateCacheSettings kept(uint64_t bound = kStateCacheDefaultBytes) const { return {dir / "states", bound}; }

    test::TempDir dir;
    std::string world;
};

// The same calls as a game run makes (the world at the start, the sheet read
// in, the player's line), by an engine that computes everything and by one
// that restores what an earlier engine kept.
TEST_F(StateCacheRun, ASecondEngineRestoresTheWorldAndTheSheetsHeadAndAnswersAsACold) {
    const Persona ota = villager("Ota", "miller", "It is early in the morning, and the road is dry.");
    const auto messages = build_messages(world, ota, {}, "Good morning. What do you do here?");
    struct Run {
        WorldWarmup warm;
        Timing sheet;
        std::string reply;
    };
    auto run = [&](Llm& llm) {
        Run r;
        Prefiller prefiller(&llm, greedy());
        r.warm = prefiller.warm_world(world);
        r.sheet = prefiller.warm_sheet(world, ota);
        r.reply = ask(llm, messages);
        return r;
    };
    LlamaLlm cold_model(kSmolLm, greedy());
    const Run cold = run(cold_model);
    ASSERT_FALSE(cold.reply.empty());

    LlamaLlm first_model(kSmolLm, greedy(), kept());
    const Run first = run(first_model);
    EXPECT_EQ(first.warm.world.restored_tokens, 0);
    EXPECT_EQ(first.warm.world.cached_tokens, 0);
    EXPECT_EQ(first.sheet.restored_tokens, 0);
    EXPECT_EQ(first.reply, cold.reply);
    const int32_t world_tokens = first.warm.world.prompt_tokens;
    const auto files = state_files(dir / "states");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(count_in_name(files[0]), static_cast<size_t>(world_tokens));
    const auto head_tokens = static_cast<int32_t>(count_in_name(files[1]));
    EXPECT_GT(head_tokens, world_tokens + 20);

    LlamaLlm second_model(kSmolLm, greedy(), kept());
    Run second;
    EXPECT_EQ(test::stderr_of([&] { second = run(second_model); }), "");
    EXPECT_EQ(second.warm.world.prompt_tokens, world_tokens);
    EXPECT_EQ(second.warm.world.cached_tokens, world_tokens);
    EXPECT_EQ(second.warm.world.restored_tokens, world_tokens);
    EXPECT_GT(prefill_rate(second.warm), 0);  // as the first engine measured it
    EXPECT_EQ(second.sheet.cached_tokens, head_tokens);
    EXPECT_EQ(second.sheet.restored_tokens, head_tokens);
    EXPECT_EQ(second.reply, cold.reply);

    // A later meeting, in another scene: only what changed is computed.
    const Persona ota_later = villager("Ota", "miller", "It is evening, and rain is coming over the hill.");
    LlamaLlm third(kSmolLm, greedy(), kept());
    // As the session does when the NPC is met: the head is known, and so looked up.
    third.keep_stable_head(persona_stable_text(world, ota_later));
    Timing t;
    ask(third, build_messages(world, ota_later, {}, "Good evening."), &t);
    EXPECT_EQ(t.cached_tokens, head_tokens);
    EXPECT_EQ(t.restored_tokens, head_tokens);
}

// The payload is the file's last bytes; its size and the SHA-256 of all
// from the rate on come right after the magic and the version.
constexpr size_t kPayloadSizeAt = 12, kDigestAt = 20, kSignedFrom = 52;

std::vector<uint8_t> bytes_of(const fs::path& file) {
    std::string text = test::read_file(file);
    return std::vector<uint8_t>(text.begin(), text.end());
}

void write_bytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
    test::write_file(file, std::string(bytes.begin(), bytes.end()));
}

size_t payload_at(const std::vector<uint8_t>& bytes) {
    uint64_t size = 0;
    std::memcpy(&size, bytes.data() + kPayloadSizeAt, sizeof size);
    return bytes.size() - size;
}

TEST_F(StateCacheRun, ABadFileIsSaidOnceAndComputedAgain) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::string why;
    };
    const Case cases[] = {
        {"a file cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }, "is cut short"},
        {"flipped payload bytes",
         [](std::vector<uint8_t>& b) {
             for (size_t i = 0; i < 16; ++i) b[(payload_at(b) + b.size()) / 2 + i] ^= 0x5A;
         },
         "does not match its checksum"},
        // Checksum made good again: only the count is wrong, and llama.cpp
        // would allocate for it before it looked.
        {"a damaged cell count",
         [](std::vector<uint8_t>& b) {
             const size_t at = payload_at(b);
             uint32_t cells = 0;
             // after llama.cpp's magic, the sequence and the stream count
             std::memcpy(&cells, b.data() + at + 12, sizeof cells);
             cells += 7;
             std::memcpy(b.data() + at + 12, &cells, sizeof cells);
             auto digest = sha256(b.data() + kSignedFrom, b.size() - kSignedFrom);
             std::memcpy(b.data() + kDigestAt, digest.data(), digest.size());
         },
         "would not load (its cell count is not its token count)"},
        // The identity's hash in the name keeps other models' files apart;
        // one renamed to this one's name is still told by its identity.
        {"a file of another model under its name", [](std::vector<uint8_t>& b) { b[kSignedFrom + 12 + 6] ^= 1; },
         "is of another model, llama.cpp build or context"},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir / "states");
        int32_t world_tokens = 0;
        {
            LlamaLlm first(kSmolLm, greedy(), kept());
            world_tokens = first.prefill_shared(kShortPrefix, [](std::string_view) {}).prompt_tokens;
        }
        const auto files = state_files(dir / "states");
        ASSERT_EQ(files.size(), 1u) << c.what;
        auto bytes = bytes_of(files[0]);
        c.damage(bytes);
        write_bytes(files[0], bytes);

        LlamaLlm second(kSmolLm, greedy(), kept());
        Timing t;
        std::string said = test::stderr_of([&] { t = second.prefill_shared(kShortPrefix, [](std::string_view) {}); });
        EXPECT_EQ(said, "llm: the state cache's " + files[0].filename().string() + " " + c.why +
                            ", so its state is computed again\n")
            << c.what;
        EXPECT_EQ(t.restored_tokens, 0) << c.what;
        EXPECT_EQ(t.cached_tokens, 0) << c.what;
        EXPECT_EQ(t.prompt_tokens, world_tokens) << c.what;
        // Written again, whole: the next engine of that model restores it.
        LlamaLlm third(kSmolLm, greedy(), kept());
        EXPECT_EQ(third.prefill_shared(kShortPrefix, [](std::string_view) {}).restored_tokens, world_tokens) << c.what;
    }
}

// One model at two paths, alternating on one folder: each keeps its own
// state beside the other's. The copy then rewritten in place, one byte of
// its weights changed and its times put back as a copy tool would: its
// state is of other weights, and is not restored.
TEST_F(StateCacheRun, EachModelFileRestoresOnlyItsOwnState) {
    const fs::path copy = dir / "copy.gguf";
    fs::copy_file(kSmolLm, copy);
    auto restored = [&](const fs::path& model, std::string* said = nullptr) {
        LlamaLlm llm(model, greedy(), kept());
        Timing t;
        std::string err = test::stderr_of([&] { t = llm.prefill_shared(kShortPrefix, [](std::string_view) {}); });
        if (said) *said = err;
        EXPECT_GT(t.prompt_tokens, 0);
        return t.restored_tokens == t.prompt_tokens;
    };
    for (int round = 1; round <= 3; ++round) {
        for (const fs::path& model : {fs::path(kSmolLm), copy}) {
            std::string said;
            EXPECT_EQ(restored(model, &said), round > 1) << model << " in round " << round;
            EXPECT_EQ(said, "") << model << " in round " << round;
        }
    }
    EXPECT_EQ(state_files(dir / "states").size(), 2u);

    struct stat before {};
    ASSERT_EQ(::stat(copy.c_str(), &before), 0);
    {
        std::fstream weights(copy, std::ios::in | std::ios::out | std::ios::binary);
        const auto middle = static_cast<std::streamoff>(fs::file_size(copy) / 2);  // in the tensors' data
        weights.seekg(middle);
        char byte = 0;
        weights.read(&byte, 1);
        byte ^= 1;
        weights.seekp(middle);
        weights.write(&byte, 1);
        ASSERT_TRUE(weights.good());
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    EXPECT_FALSE(restored(copy));
    EXPECT_TRUE(restored(kSmolLm));
}

TEST_F(StateCacheRun, TheBoundDropsTheLeastRecentlyUsedFile) {
    const Persona ota = villager("Ota", "miller", "It is morning.");
    const Persona ita = villager("Ita", "baker", "It is morning.");
    {
        LlamaLlm first(kSmolLm, greedy(), kept());
        Prefiller prefiller(&first, greedy());
        prefiller.warm_world(world);
        prefiller.warm_sheet(world, ota);
    }
    auto files = state_files(dir / "states");
    ASSERT_EQ(files.size(), 2u);
    const fs::path world_file = files[0], ota_file = files[1];
    // The world is the older of the two; a restore makes it the newer.
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(world_file, now - std::chrono::hours(2));
    fs::last_write_time(ota_file, now - std::chrono::hours(1));
    const uint64_t bound = fs::file_size(world_file) + fs::file_size(ota_file) + 200000;
    // A part no process is writing goes; one a live process writes, and a
    // file that is not the cache's, stay.
    const std::string stale = ota_file.filename().string() + ".999999999.part";
    const std::string live = ota_file.filename().string() + "." + std::to_string(::getppid()) + ".part";
    for (const std::string& name : {stale, live, std::string("notes.txt")}) test::write_file(dir / "states" / name, "x");

    LlamaLlm second(kSmolLm, greedy(), kept(bound));
    EXPECT_FALSE(fs::exists(dir / "states" / stale));
    EXPECT_TRUE(fs::exists(dir / "states" / live));
    Prefiller prefiller(&second, greedy());
    EXPECT_GT(prefiller.warm_world(world).world.restored_tokens, 0);
    prefiller.warm_sheet(world, ita);
    files = state_files(dir / "states");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], world_file);
    EXPECT_NE(files[1], ota_file);
    EXPECT_FALSE(fs::exists(ota_file));
    EXPECT_TRUE(fs::exists(dir / "states/notes.txt"));
}

// Nothing is kept with a bound of 0, nor without a folder.
TEST_F(StateCacheRun, ABoundOfNothingKeepsNothing) {
    for (const StateCacheSettings& settings : {kept(0), StateCacheSettings{}}) {
        LlamaLlm llm(kSmolLm, greedy(), settings);
        llm.prefill_shared(kShortPrefix, [](std::string_view) {});
        llm.keep_stable_head(kShortPrefix + " You are Ota.");
        ask(llm, {{"system", kShortPrefix + " You are Ota.\n\nIt is morning."}, {"user", "Hello."}});
        EXPECT_FALSE(fs::exists(dir / "states"));
    }
}

}  // namespace
}  // namespace wexhollow
