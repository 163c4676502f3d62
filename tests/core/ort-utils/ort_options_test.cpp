// Session options: the provider list, the single-thread switch, the two
// recipes (through a copy of the API table whose setters record what they are
// given; the session.* entries read back through the runtime) and the core
// count over fake CPU trees.
#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ort-utils/ort_utils.hpp"
#include "ort-utils/physical_cores.hpp"
#include "ort_test_support.hpp"
#include "support/process.hpp"

namespace wexhollow {
namespace {

using test::ScopedEnv;
using test::stderr_of;

// Names are trimmed and lowercased, and an "ExecutionProvider" or "Provider" suffix is dropped.
// Order and duplicates are kept, and blank input gives an empty list. For example, " CPU ,
// CoreMLExecutionProvider " gives cpu, coreml.
TEST(OrtProviders, ParseOptionValues) {
    struct Case {
        const char* value;
        std::vector<std::string> providers;
    };
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {" CPU , CoreMLExecutionProvider ", {"cpu", "coreml"}},
        {"cuda", {"cuda"}},
        {"cpu,cpu", {"cpu", "cpu"}},
        {"NNAPIProvider,nnapiexecutionprovider,CPUExecutionProvider", {"nnapi", "nnapi", "cpu"}},
        {" TensorRT ", {"tensorrt"}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_ort_providers(c.value), c.providers) << "value '" << c.value << "'";
}

TEST(OrtProviders, EmptyNamesAreRefused) {
    // An empty name between or after commas throws, even after trimming spaces, while input that
    // is blank as a whole is an empty list.
    for (const char* value : {"cpu,", ",cpu", "cpu,,coreml", "cpu, ,coreml"}) {
        try {
            parse_ort_providers(value);
            ADD_FAILURE() << value << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "ort_providers contains an empty provider name") << value;
        }
    }
}

TEST(OrtProviders, SingleThreadSwitch) {
    struct Case {
        const char* value;  // null: unset
        bool on;
    };
    // Only unset, empty or exactly "0" mean off; "00", "false" and "yes" all turn it on, so the
    // value is compared as text, not parsed.
    for (const Case& c : {Case{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"00", true},
                          {"false", true}, {"yes", true}}) {
        ScopedEnv env("WEXHOLLOW_ORT_SINGLE_THREAD", c.value);
        EXPECT_EQ(ort_single_thread_requested(), c.on) << (c.value ? c.value : "(unset)");
    }
}

// ---- the recording seam

std::vector<std::string>* g_calls = nullptr;

// A copy of the runtime's table built once, with five setters replaced by lambdas that log a call
// and then forward to the real table. They capture nothing so they convert to the table's function
// pointers, which is why they reach the log through g_calls; g_calls must point at a live vector
// before any of these setters runs.
const OrtApi& recording_api() {
    static const OrtApi api = [] {
        OrtApi copy = ort_api();
        copy.SetIntraOpNumThreads = [](OrtSessionOptions* o, int n) noexcept -> OrtStatus* {
            g_calls->push_back("intra " + std::to_string(n));
            return ort_api().SetIntraOpNumThreads(o, n);
        };
        copy.SetInterOpNumThreads = [](OrtSessionOptions* o, int n) noexcept -> OrtStatus* {
            g_calls->push_back("inter " + std::to_string(n));
            return ort_api().SetInterOpNumThreads(o, n);
        };
        copy.SetSessionGraphOptimizationLevel = [](OrtSessionOptions* o, GraphOptimizationLevel l) noexcept
            -> OrtStatus* {
            g_calls->push_back("level " + std::to_string(static_cast<int>(l)));
            return ort_api().SetSessionGraphOptimizationLevel(o, l);
        };
        copy.SetSessionExecutionMode = [](OrtSessionOptions* o, ExecutionMode m) noexcept -> OrtStatus* {
            g_calls->push_back(m == ORT_SEQUENTIAL ? "sequential" : "parallel");
            return ort_api().SetSessionExecutionMode(o, m);
        };
        copy.EnableCpuMemArena = [](OrtSessionOptions* o) noexcept -> OrtStatus* {
            g_calls->push_back("arena");
            return ort_api().EnableCpuMemArena(o);
        };
        return copy;
    }();
    return api;
}

std::optional<std::string> config_entry(const OrtSessionOptions* options, const char* key) {
    const OrtApi& api = ort_api();
    int has = 0;
    Ort::throw_on_error(api.HasSessionConfigEntry(options, key, &has));
    if (!has) return std::nullopt;
    size_t size = 0;
    // The first call with no buffer only reports the size, and the second fills the buffer.
    Ort::throw_on_error(api.GetSessionConfigEntry(options, key, nullptr, &size));
    std::string value(size, '\0');
    Ort::throw_on_error(api.GetSessionConfigEntry(options, key, value.data(), &size));
    // The reported size counts the terminating NUL: "ORT" reports 4 and is cut to 3.
    value.resize(size ? size - 1 : 0);
    return value;
}

std::string cores_call() {
    const int cores = physical_core_count();
    // The expected "intra N" call exists only when the machine's core count is known (above 0);
    // otherwise it is empty, and without_empty drops it so the same expectation holds on both
    // kinds of machine.
    return cores > 0 ? "intra " + std::to_string(cores) : "";
}

std::vector<std::string> without_empty(std::vector<std::string> calls) {
    std::erase(calls, "");
    return calls;
}

TEST(OrtRecipes, SpeechModelRecipe) {
    struct Case {
        const char* single_thread;
        std::vector<std::string> calls;
        std::optional<std::string> spinning;
    };
    // With the switch on the recipe forces 1 intra and 1 inter thread and sequential mode, and
    // sets no spinning entry. With it off the core count sets the intra threads and spinning is
    // set to "0". Both use graph level 2 and the arena.
    const Case cases[] = {
        {"1", {"intra 1", "inter 1", "sequential", "level 2", "arena"}, std::nullopt},
        {nullptr, without_empty({"level 2", cores_call(), "arena"}), "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.single_thread ? "switch on" : "switch off");
        ScopedEnv env("WEXHOLLOW_ORT_SINGLE_THREAD", c.single_thread);
        std::vector<std::string> calls;
        g_calls = &calls;
        Ort::SessionOptions options = Ort::SessionOptions::create();
        ort_maybe_force_single_thread(&recording_api(), options);
        ort_configure_ort_file_session(&recording_api(), options);
        ort_configure_execution_providers(&recording_api(), options, {}, "");
        // The calls are compared in order, so changing the order of the setters in the recipe
        // fails this check.
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(config_entry(options, "session.intra_op.allow_spinning"), c.spinning);
        EXPECT_EQ(config_entry(options, "session.load_model_format"), "ORT");
        EXPECT_EQ(config_entry(options, "session.use_ort_model_bytes_directly"), "1");
        EXPECT_EQ(config_entry(options, "session.use_env_allocators"), "1");
        EXPECT_EQ(config_entry(options, "session.disable_prepacking"), "1");
    }
}

TEST(OrtRecipes, EngineRecipe) {
    struct Case {
        const char* single_thread;
        int intra, inter;
        std::vector<std::string> calls;
        std::optional<std::string> spinning;
    };
    // The engine recipe sets level 99 first, then the requested counts. With count 0 and the
    // switch off it adds the core count and spinning "0"; with the switch on, the zeros stay.
    // Unlike the speech recipe, it does not set use_ort_model_bytes_directly.
    const Case cases[] = {
        {"1", 0, 0, {"level 99", "intra 0", "inter 0"}, std::nullopt},
        {nullptr, 0, 0, without_empty({"level 99", "intra 0", "inter 0", cores_call()}), "0"},
        // Counts of 1 never consult the core count or the switch.
        {nullptr, 1, 1, {"level 99", "intra 1", "inter 1"}, std::nullopt},
        {"1", 1, 1, {"level 99", "intra 1", "inter 1"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.single_thread ? "switch on, " : "switch off, ") + std::to_string(c.intra));
        ScopedEnv env("WEXHOLLOW_ORT_SINGLE_THREAD", c.single_thread);
        std::vector<std::string> calls;
        g_calls = &calls;
        Ort::SessionOptions options = make_session_options(recording_api(), {"cpu"}, "", c.intra, c.inter);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(config_entry(options, "session.intra_op.allow_spinning"), c.spinning);
        EXPECT_EQ(config_entry(options, "session.load_model_format"), "ORT");
        EXPECT_EQ(config_entry(options, "session.use_ort_model_bytes_directly"), std::nullopt);
    }
}

TEST(OrtRecipes, UnavailableProvidersFailWithTheirMessage) {
    struct Case {
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"CPU, CoreMLExecutionProvider", "CoreML execution provider is not available on this platform"},
        {"nnapi", "NNAPI execution provider is not available on this platform"},
        {"cpu,cuda,coreml", "Unknown ONNX Runtime execution provider: cuda"},
    };
    for (const auto& c : cases) {
        try {
            // This overload takes no table, and it throws Ort::Exception with
            // ORT_INVALID_ARGUMENT. With "cpu,cuda,coreml" the message names cuda, the first name
            // in the list that cannot be used.
            make_session_options(parse_ort_providers(c.value), "/tmp/coreml-cache", 1, 1);
            ADD_FAILURE() << c.value << " was accepted";
        } catch (const Ort::Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.error_code(), ORT_INVALID_ARGUMENT);
        }
        // The speech models' recipe logs the same failure and goes on.
        Ort::SessionOptions options = Ort::SessionOptions::create();
        const std::string err = stderr_of(
            [&] { ort_configure_execution_providers(&ort_api(), options, parse_ort_providers(c.value), ""); });
        // The logged line carries the source file and function name before "ORT Error: " and the
        // same message the exception had.
        EXPECT_NE(err.find(std::string("ort_utils.cpp:")), std::string::npos) << err;
        EXPECT_NE(err.find(std::string(":ort_configure_execution_providers(): ORT Error: ") + c.message + "\n"),
                  std::string::npos)
            << err;
    }
}

TEST(OrtRecipes, AppendingNeedsATableAndOptions) {
    Ort::SessionOptions options = Ort::SessionOptions::create();
    // Each of these gives null: no table, no options, an empty list, or a list of only cpu, even
    // twice.
    EXPECT_EQ(ort_append_execution_providers(nullptr, options, {"cuda"}, nullptr), nullptr);
    EXPECT_EQ(ort_append_execution_providers(&ort_api(), nullptr, {"cuda"}, nullptr), nullptr);
    EXPECT_EQ(ort_append_execution_providers(&ort_api(), options, {}, nullptr), nullptr);
    EXPECT_EQ(ort_append_execution_providers(&ort_api(), options, {"cpu", "cpu"}, nullptr), nullptr);
}

// ---- the core count

class FakeCpuTree {
public:
    // The tree copies the sysfs layout devices/system/cpu/cpuN inside a temporary folder.
    std::filesystem::path root() const { return dir_ / "devices" / "system" / "cpu"; }
    // Each value is written with a trailing newline, as sysfs files have; capacity is written only
    // when given.
    void cpu(int n, int package, int core, std::optional<int> capacity = std::nullopt) {
        const auto folder = root() / ("cpu" + std::to_string(n));
        std::filesystem::create_directories(folder / "topology");
        test::write_file(folder / "topology" / "physical_package_id", std::to_string(package) + "\n");
        test::write_file(folder / "topology" / "core_id", std::to_string(core) + "\n");
        if (capacity) test::write_file(folder / "cpu_capacity", std::to_string(*capacity) + "\n");
    }
    void hybrid_list(const char* kind, const char* cpus) {
        std::filesystem::create_directories(dir_ / "devices" / kind);
        // The file holds a range list in the form "0-15".
        test::write_file(dir_ / "devices" / kind / "cpus", std::string(cpus) + "\n");
    }

private:
    test::TempDir temp_;
    // temp_ is declared before dir_, so it is built before dir_ reads its path.
    std::filesystem::path dir_ = temp_.path();
};

TEST(PhysicalCores, CountsTheCoresOfTheHighestClass) {
    {
        SCOPED_TRACE("8 performance cores with two threads each, 16 efficiency cores");
        FakeCpuTree tree;
        // CPUs 0 to 15 pair into core ids 0 to 7, and CPUs 16 to 31 have core ids 8 to 23; only
        // the cpu_core list counts, giving 8.
        for (int n = 0; n < 16; ++n) tree.cpu(n, 0, n / 2);
        for (int n = 16; n < 32; ++n) tree.cpu(n, 0, 8 + (n - 16));
        tree.hybrid_list("cpu_core", "0-15");
        tree.hybrid_list("cpu_atom", "16-31");
        // The cpufreq folder does not match cpuN, so it is skipped.
        std::filesystem::create_directories(tree.root() / "cpufreq");  // not a CPU
        EXPECT_EQ(physical_core_count(tree.root()), 8);
    }
    {
        SCOPED_TRACE("12 uniform cores with two threads each, on two packages");
        FakeCpuTree tree;
        // CPUs 0 and 1 are (package 0, core 0) and CPUs 12 and 13 are (package 1, core 0); cores
        // are counted by package and core id together, so 24 CPUs give 12 cores.
        for (int n = 0; n < 24; ++n) tree.cpu(n, n / 12, (n % 12) / 2);
        EXPECT_EQ(physical_core_count(tree.root()), 12);
    }
    {
        SCOPED_TRACE("4 big and 4 little cores by capacity");
        FakeCpuTree tree;
        for (int n = 0; n < 4; ++n) tree.cpu(n, 0, n, 446);
        for (int n = 4; n < 8; ++n) tree.cpu(n, 0, n, 1024);
        // Only the 4 CPUs with the highest capacity, 1024, count, and a trailing slash on the path
        // is accepted.
        EXPECT_EQ(physical_core_count(tree.root().string() + "/"), 4);
    }
    {
        SCOPED_TRACE("an offline CPU has no topology");
        FakeCpuTree tree;
        tree.cpu(0, 0, 0);
        tree.cpu(1, 0, 1);
        // cpu2 has no topology folder, so it is skipped and not counted as a core.
        std::filesystem::create_directories(tree.root() / "cpu2");
        EXPECT_EQ(physical_core_count(tree.root()), 2);
    }
}

// Only the cores with a CPU the process may run on count.
TEST(PhysicalCores, CountsOnlyTheCoresOfTheAffinityMask) {
    FakeCpuTree hybrid;  // 8 performance cores with two threads each, 16 efficiency cores
    for (int n = 0; n < 16; ++n) hybrid.cpu(n, 0, n / 2);
    for (int n = 16; n < 32; ++n) hybrid.cpu(n, 0, 8 + (n - 16));
    hybrid.hybrid_list("cpu_core", "0-15");
    hybrid.hybrid_list("cpu_atom", "16-31");
    FakeCpuTree uniform;  // 12 cores with two threads each, on two packages
    for (int n = 0; n < 24; ++n) uniform.cpu(n, n / 12, (n % 12) / 2);
    FakeCpuTree by_capacity;  // 4 little and 4 big cores
    for (int n = 0; n < 8; ++n) by_capacity.cpu(n, 0, n, n < 4 ? 446 : 1024);
    struct Case {
        const char* what;
        const FakeCpuTree& tree;
        std::set<long> mask;
        int cores;
    };
    // The highest class is picked among the masked CPUs only. Efficiency CPUs 16 to 19 alone give
    // 4, but beside CPU 1 only its performance core counts (1). CPUs 0, 1, 12 and 13 in the
    // uniform tree are two cores on two packages. CPUs missing from the tree, or an empty mask,
    // give 0.
    const Case cases[] = {
        {"both threads of two performance cores", hybrid, {0, 1, 2, 3}, 2},
        {"one thread each of three performance cores", hybrid, {0, 2, 4}, 3},
        {"efficiency cores only: the class left out", hybrid, {16, 17, 18, 19}, 4},
        {"one performance core beside efficiency cores", hybrid, {1, 16, 17}, 1},
        {"the same core id on two packages", uniform, {0, 1, 12, 13}, 2},
        {"one big core beside little ones", by_capacity, {0, 1, 4}, 1},
        {"CPUs the tree does not have", uniform, {100, 101}, 0},
        {"an empty mask", uniform, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(physical_core_count(c.tree.root(), c.mask), c.cores);
    }
}

// The machine's own count follows this thread's affinity.
TEST(PhysicalCores, ProcessCountFollowsTheAffinity) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &saved)) ++first;
    ASSERT_LT(first, CPU_SETSIZE);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const auto usable = process_cpu_affinity();
    const int cores = physical_core_count();
    // The saved mask is put back before any expectation is checked, so a failed check never leaves
    // the process pinned to one CPU.
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
    EXPECT_EQ(usable, std::optional<std::set<long>>(std::set<long>{first}));
    EXPECT_EQ(cores, 1);
}

TEST(PhysicalCores, UnreadableTreeGivesZero) {
    test::TempDir temp;
    // A missing path, an empty folder and a regular file all give 0, not an error.
    EXPECT_EQ(physical_core_count(temp / "missing"), 0);
    EXPECT_EQ(physical_core_count(temp.path()), 0);
    test::write_file(temp / "file", "x");
    EXPECT_EQ(physical_core_count(temp / "file"), 0);
}

}  // namespace
}  // namespace wexhollow
