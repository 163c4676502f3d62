#pragma once
// The number of physical cores that the speech models' intra-op threads are
// sized to, read from the kernel's CPU topology.
#include <filesystem>
#include <optional>
#include <set>

namespace wexhollow {

// The CPUs this process may run on (sched_getaffinity); nullopt when the
// kernel does not say.
std::optional<std::set<long>> process_cpu_affinity();

// Cores of the highest performance class only: on a hybrid processor the
// performance cores (cpu_core beside cpu_atom), elsewhere the cores of the
// largest cpu_capacity, or every core when the kernel tells no class. SMT
// siblings count once (one core per package and core id). A core counts only
// when one of its CPUs is in usable_cpus (every core when nullopt), so a
// process pinned to some CPUs sizes its threads to those. 0 when the tree
// cannot be read or no core is usable. cpu_root is /sys/devices/system/cpu;
// the hybrid lists are read from the devices folder two levels above it.
int physical_core_count(const std::filesystem::path& cpu_root,
                        const std::optional<std::set<long>>& usable_cpus = std::nullopt);

// The cores of this machine that this process may use.
int physical_core_count();

}  // namespace wexhollow
