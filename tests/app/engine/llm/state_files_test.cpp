// The state cache's files without a model: what is read of a file before it
// is trusted, what the bound keeps, what the start-up sweep removes, and the
// names the launcher's uninstall shares.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/llm/state_cache.hpp"
#include "engine/llm/state_file_names.hpp"
#include "support/peak_memory.hpp"
#include "support/process.hpp"
#include "support/stderr_capture.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;

const std::string kIdentity = "model /models/a.gguf 1000 1 changed 2.000000003\n";
const std::vector<int32_t> kTokens = {1, 17, 4242, 9, 300};

// A payload whose bytes can be told apart.
bool fill_counting(uint8_t* out, size_t size) {
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
    return true;
}

class StateFiles : public testing::Test {
protected:
    StateCacheSettings settings(uint64_t bound = kStateCacheDefaultBytes) const { return {folder(), bound}; }
    fs::path folder() const { return dir / "states"; }
    fs::path state_file() const { return folder() / state_file_name(kTokens, kIdentity); }
    std::string line(const std::string& why) const {
        return "llm: the state cache's " + state_file().filename().string() + " " + why +
               ", so its state is computed again\n";
    }
    void save(StateCache& cache, size_t payload, double rate = 100) {
        cache.save(kTokens, rate, payload, fill_counting);
    }
    std::optional<SavedState> find(StateCache& cache) {
        const size_t lengths[] = {kTokens.size()};
        return cache.find(kTokens, lengths);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder())) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    test::TempDir dir;
};

TEST_F(StateFiles, AStateComesBackAsItWasWritten) {
    {
        StateCache cache(settings(), kIdentity);
        save(cache, 5000, 812.5);
    }
    StateCache cache(settings(), kIdentity);
    auto saved = find(cache);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->tokens, kTokens);
    EXPECT_EQ(saved->rate, 812.5);
    std::vector<uint8_t> expected(5000);
    fill_counting(expected.data(), expected.size());
    EXPECT_TRUE(std::equal(saved->payload().begin(), saved->payload().end(), expected.begin(), expected.end()));
    // Of another identity, another name: nothing is found and nothing said.
    StateCache other(settings(), kIdentity + "x");
    EXPECT_EQ(test::stderr_of([&] { EXPECT_FALSE(find(other)); }), "");
}

// A file of zeros named as a wanted state is refused by its header, and
// what the read holds stays small whatever the file's size.
TEST_F(StateFiles, AHugeFileOfZerosIsRefusedByItsHeaderAlone) {
    fs::create_directories(folder());
    test::write_file(state_file(), "");
    fs::resize_file(state_file(), uint64_t{256} << 20);  // sparse: no disk taken
    StateCache cache(settings(uint64_t{1} << 30), kIdentity);
    ASSERT_TRUE(test::reset_peak_memory());
    const int64_t before = test::peak_memory();
    std::string said = test::stderr_of([&] { EXPECT_FALSE(find(cache)); });
    const int64_t grown = test::peak_memory() - before;
    EXPECT_EQ(said, line("is not a state file"));
    EXPECT_LT(grown, int64_t{32} << 20);
    std::printf("peak memory grew by %.1f MiB over a 256 MiB file of zeros\n", grown / 1048576.0);
}

// Memory that cannot be had, for the read or the write, is one more refusal.
TEST_F(StateFiles, MemoryThatCannotBeHadIsARefusalNotAnExit) {
    {
        StateCache cache(settings(), kIdentity);
        save(cache, 100000);
    }
    const uint64_t file_size = fs::file_size(state_file());
    StateCacheSettings limited = settings();
    limited.allocation_limit = 50000;
    StateCache cache(limited, kIdentity);
    std::string said;
    EXPECT_NO_THROW(said = test::stderr_of([&] { EXPECT_FALSE(find(cache)); }));
    EXPECT_EQ(said, line("needs " + std::to_string(file_size) + " bytes of memory, which could not be had"));
    EXPECT_NO_THROW(said = test::stderr_of([&] { save(cache, 100000); }));
    EXPECT_EQ(said, "llm: the state cache could not write " + state_file().string() + ": its " +
                        std::to_string(file_size) + " bytes of memory could not be had\n");
    EXPECT_EQ(fs::file_size(state_file()), file_size);  // the kept file untouched
}

// The rate is under the checksum, and a bound at the top of its range does
// not wrap the size checks.
TEST_F(StateFiles, AChangedRateIsDamageAndAHugeBoundStillRestores) {
    {
        StateCache cache(settings(), kIdentity);
        save(cache, 3000, 250);
    }
    // Near the top of the range, where the bound and a header's most added would wrap.
    StateCache huge(settings(std::numeric_limits<uint64_t>::max() - 65000), kIdentity);
    EXPECT_TRUE(find(huge));

    std::string bytes = test::read_file(state_file());
    const double rate = 1e300;
    std::memcpy(bytes.data() + 8 + 4 + 8 + 32, &rate, sizeof rate);  // after magic, version, size and digest
    test::write_file(state_file(), bytes);
    StateCache cache(settings(), kIdentity);
    EXPECT_EQ(test::stderr_of([&] { EXPECT_FALSE(find(cache)); }), line("does not match its checksum"));
}

// A bound that cannot hold the state says so once a run, keeps nothing,
// and the save counts the file's size as the eviction does.
TEST_F(StateFiles, ABoundSmallerThanAStateSaysSoOnce) {
    StateCache probe(settings(), kIdentity);
    save(probe, 20000);
    const uint64_t file_size = fs::file_size(state_file());
    fs::remove_all(folder());
    // Below the payload; and between the payload and the whole file.
    for (uint64_t bound : {uint64_t{1000}, uint64_t{20000}, file_size - 1}) {
        SCOPED_TRACE(bound);
        StateCache cache(settings(bound), kIdentity);
        std::string said = test::stderr_of([&] {
            save(cache, 20000);
            save(cache, 20000);
        });
        EXPECT_EQ(said, "llm: the state cache's bound of " + std::to_string(bound) +
                            " bytes is smaller than this state of " + std::to_string(file_size) +
                            " bytes, so nothing is kept; --state-cache-bytes sets it\n");
        EXPECT_FALSE(fs::exists(state_file()));
    }
    StateCache fits(settings(file_size), kIdentity);
    EXPECT_EQ(test::stderr_of([&] { save(fits, 20000); }), "");
    EXPECT_TRUE(find(fits));
}

// A state is looked up by its name: no number of other files beside it
// hides it, and the count of kept states counts only the cache's. Several
// states, so that no order of the folder's listing puts them all first.
TEST_F(StateFiles, TwentyThousandOtherFilesHideNoState) {
    auto tokens_of = [](int i) { return std::vector<int32_t>{1, 17, 4242, 9, 300 + i}; };
    constexpr int kStates = 16;
    StateCache first(settings(), kIdentity);
    for (int i = 0; i < kStates; ++i) first.save(tokens_of(i), 0, 1000, fill_counting);
    for (int i = 0; i < 20000; ++i) {
        const std::string name = (folder() / ("other-" + std::to_string(i) + ".txt")).string();
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    StateCache cache(settings(), kIdentity);
    int found = 0;
    for (int i = 0; i < kStates; ++i) {
        const auto tokens = tokens_of(i);
        const size_t lengths[] = {tokens.size()};
        found += cache.find(tokens, lengths) ? 1 : 0;
    }
    EXPECT_EQ(found, kStates);
    KeptStates kept = kept_states(folder());
    EXPECT_EQ(kept.files, static_cast<uint64_t>(kStates));
    EXPECT_EQ(kept.bytes, kStates * fs::file_size(state_file()));
    EXPECT_FALSE(kept.cut_short);
}

// What stands at a wanted state's name and is not a file is refused at once,
// never followed or waited on.
TEST_F(StateFiles, WhatIsNoFileAtAStatesNameIsRefused) {
    {
        StateCache cache(settings(), kIdentity);
        save(cache, 1000);
    }
    const fs::path outside = dir / "outside.state";
    fs::rename(state_file(), outside);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
    };
    const Case cases[] = {
        {"a link to a whole state", [&](const fs::path& p) { fs::create_symlink(outside, p); }},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(state_file());
        c.plant(state_file());
        StateCache cache(settings(), kIdentity);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(test::stderr_of([&] { EXPECT_FALSE(find(cache)); }), line("is not a regular file"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

// The sweep at start-up takes what a writer that is gone left at its names,
// whatever it is, without following it; a folder with something in it is
// left and said; the first version's states go, as this one never reads
// them; a live writer's part and the player's files stay.
TEST_F(StateFiles, TheSweepRemovesStalePartsOfAnyTypeAndTheFirstVersionsStates) {
    const std::string state = state_file_name(kTokens, kIdentity);
    const std::string first_version = "5-" + std::string(64, 'a') + ".state";
    const std::string live = state + "." + std::to_string(::getppid()) + ".part";
    const fs::path outside = dir / "outside.txt";
    test::write_file(outside, "the player's");
    fs::create_directories(folder());
    test::write_file(folder() / (state + ".999999999.part"), "x");
    fs::create_symlink(outside, folder() / (state + ".999999998.part"));
    ASSERT_EQ(::mkfifo((folder() / (state + ".999999997.part")).c_str(), 0600), 0);
    fs::create_directory(folder() / (state + ".999999996"));
    fs::create_directories(folder() / (state + ".999999995.part") / "inside");
    fs::create_symlink(outside, folder() / (first_version + ".999999994.part"));
    test::write_file(folder() / first_version, "old");
    test::write_file(folder() / live, "x");
    test::write_file(folder() / "notes.txt", "mine");

    std::string said = test::stderr_of([&] { StateCache cache(settings(), kIdentity); });
    EXPECT_EQ(said, "llm: the state cache leaves " + (folder() / (state + ".999999995.part")).string() +
                        " as it is: a folder by the name of one of its part files, with something in it\n");
    std::vector<std::string> left = {state + ".999999995.part", live, "notes.txt"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names(), left);
    EXPECT_EQ(test::read_file(outside), "the player's");
}

// The names the engine writes, which the launcher's uninstall removes too.
TEST(StateFileNames, TheCurrentAndTheFirstVersionsNamesAreTheCaches) {
    const std::string tokens_hash(64, 'b'), identity_hash(16, 'c');
    struct Case {
        std::string name;
        std::optional<size_t> tokens;
        bool first_version;
        std::optional<long> writer;
    };
    const Case cases[] = {
        {"480-" + tokens_hash + "-" + identity_hash + ".state", 480, false, std::nullopt},
        {"480-" + tokens_hash + ".state", 480, true, std::nullopt},
        {"480-" + tokens_hash + "-" + identity_hash + ".state.4242.part", std::nullopt, false, 4242},
        {"480-" + tokens_hash + "-" + identity_hash + ".state.4242", std::nullopt, false, 4242},
        {"480-" + tokens_hash + ".state.77.part", std::nullopt, false, 77},
        {"480-" + tokens_hash + "-" + std::string(15, 'c') + ".state", std::nullopt, false, std::nullopt},
        {"480-" + tokens_hash + "-" + std::string(16, 'C') + ".state", std::nullopt, false, std::nullopt},
        {"480-" + tokens_hash + "_" + identity_hash + ".state", std::nullopt, false, std::nullopt},
        {"480-" + tokens_hash + "-" + identity_hash + ".state.part", std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(state_file_token_count(c.name), c.tokens) << c.name;
        EXPECT_EQ(first_version_state_file_name(c.name), c.first_version) << c.name;
        EXPECT_EQ(state_file_writer(c.name), c.writer) << c.name;
        EXPECT_EQ(state_cache_file_name(c.name), c.tokens || c.writer) << c.name;
    }
    EXPECT_EQ(state_file_name(kTokens, kIdentity).size(), std::string("5-").size() + 64 + 1 + 16 + 6);
    EXPECT_TRUE(state_file_token_count(state_file_name(kTokens, kIdentity)));
}

}  // namespace
}  // namespace wexhollow
