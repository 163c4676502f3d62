/*
 * Counts the physical cores a process should size its threads to, by walking the kernel's per-CPU
 * sysfs directories. Small helpers read the first line of a file and parse it as a number or as a
 * CPU range list. Another helper takes the index out of a "cpuN" directory name.
 * physical_core_count files each usable CPU's (package, core) pair under a performance class and
 * returns the size of the highest class. The class comes from the cpu_core list on a hybrid
 * machine or from cpu_capacity otherwise. process_cpu_affinity supplies the usable set from
 * sched_getaffinity, growing the mask until the kernel accepts its size.
 */
#include "ort-utils/physical_cores.hpp"

#include <sched.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace wexhollow {
namespace {

// Only the first line is kept. A file that opens but is empty yields an empty string, not nullopt,
// because getline then sets only failbit and eofbit.
std::optional<std::string> read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string text;
    std::getline(in, text);
    if (in.bad()) return std::nullopt;
    return text;
}

std::optional<long> read_number(const std::filesystem::path& path) {
    auto text = read_text(path);
    if (!text) return std::nullopt;
    long value = 0;
    const char* begin = text->data();
    const char* end = begin + text->size();
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // An empty or non-numeric line fails. Characters after the digits are not checked, so "7
    // extra" reads as 7.
    if (ec != std::errc() || ptr == begin) return std::nullopt;
    return value;
}

// A kernel CPU list such as "0-15,32,40-41".
std::optional<std::set<long>> read_cpu_list(const std::filesystem::path& path) {
    auto text = read_text(path);
    if (!text) return std::nullopt;
    std::set<long> cpus;
    const char* p = text->data();
    const char* end = p + text->size();
    // For "0-2,5" the first pass adds 0, 1 and 2, steps over the comma, then adds 5 and stops at
    // the end. A malformed piece stops the loop and keeps what was already read, so an empty line
    // gives an empty set, not nullopt.
    while (p < end) {
        long first = 0;
        auto [after_first, ec] = std::from_chars(p, end, first);
        if (ec != std::errc()) break;
        long last = first;
        p = after_first;
        if (p < end && *p == '-') {
            auto [after_last, ec2] = std::from_chars(p + 1, end, last);
            if (ec2 != std::errc()) break;
            p = after_last;
        }
        // The range is inclusive. A range written as "5-3" adds nothing.
        for (long cpu = first; cpu <= last; ++cpu) cpus.insert(cpu);
        if (p < end && *p == ',') ++p;
        else break;
    }
    return cpus;
}

// Accepts only "cpu" followed by digits up to the end. "cpu12" gives 12, while "cpufreq",
// "cpuidle" and a bare "cpu" give nullopt.
std::optional<long> cpu_number(const std::string& name) {
    if (name.size() < 4 || name.compare(0, 3, "cpu") != 0) return std::nullopt;
    long value = 0;
    auto [ptr, ec] = std::from_chars(name.data() + 3, name.data() + name.size(), value);
    if (ec != std::errc() || ptr != name.data() + name.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::set<long>> process_cpu_affinity() {
    // The kernel's mask may be wider than cpu_set_t: grow until it fits.
    for (int count = CPU_SETSIZE; count <= (1 << 20); count *= 2) {
        const size_t size = CPU_ALLOC_SIZE(count);
        std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> mask(CPU_ALLOC(count), [](cpu_set_t* set) { CPU_FREE(set); });
        if (!mask) return std::nullopt;
        CPU_ZERO_S(size, mask.get());
        if (sched_getaffinity(0, size, mask.get()) == 0) {
            std::set<long> cpus;
            // Only indexes below count can be set, since the mask holds no more.
            for (int cpu = 0; cpu < count; ++cpu)
                if (CPU_ISSET_S(cpu, size, mask.get())) cpus.insert(cpu);
            return cpus;
        }
        // errno is read right after the failed call, before anything else can change it.
        if (errno != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

// When the affinity can't be read, the nullopt it passes lets every CPU count.
int physical_core_count() { return physical_core_count("/sys/devices/system/cpu", process_cpu_affinity()); }

int physical_core_count(const std::filesystem::path& cpu_root, const std::optional<std::set<long>>& usable_cpus) {
    // Normalizing and then dropping an empty filename makes "/sys/devices/system/cpu/" and
    // "/sys/devices/system/cpu" both lead to "/sys/devices" two levels up.
    std::filesystem::path root = cpu_root.lexically_normal();
    if (root.filename().empty()) root = root.parent_path();
    const std::filesystem::path devices = root.parent_path().parent_path();
    const auto performance = read_cpu_list(devices / "cpu_core" / "cpus");
    const auto efficiency = read_cpu_list(devices / "cpu_atom" / "cpus");
    // A readable list file marks the machine as hybrid even if its list is empty.
    const bool hybrid = performance || efficiency;

    // Class -> the (package, core) pairs seen in it.
    std::map<long, std::set<std::pair<long, long>>> cores;
    std::error_code ec;
    // A folder that can't be opened, or an error during iteration, gives 0 instead of a partial
    // count.
    std::filesystem::directory_iterator it(root, ec);
    if (ec) return 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return 0;
        const auto cpu = cpu_number(it->path().filename().string());
        if (!cpu || (usable_cpus && !usable_cpus->count(*cpu))) continue;
        const auto package = read_number(it->path() / "topology" / "physical_package_id");
        const auto core = read_number(it->path() / "topology" / "core_id");
        if (!package || !core) continue;  // offline, or no topology
        long efficiency_class = 0;
        if (hybrid) {
            // On a hybrid machine, CPUs in the cpu_core list are class 1 and all others are class
            // 0. Elsewhere cpu_capacity is the class, and a missing capacity file leaves a CPU in
            // class 0.
            efficiency_class = performance && performance->count(*cpu) ? 1 : 0;
        } else if (auto capacity = read_number(it->path() / "cpu_capacity")) {
            efficiency_class = *capacity;
        }
        // The set counts SMT siblings once: two CPUs that both report package 0 and core 3 add one
        // pair.
        cores[efficiency_class].insert({*package, *core});
    }
    if (cores.empty()) return 0;
    // std::map is ordered by key, so rbegin is the highest class. For example, capacity 1024 on
    // cores 0-3 and 512 on cores 4-7 gives 4.
    return static_cast<int>(cores.rbegin()->second.size());
}

}  // namespace wexhollow
