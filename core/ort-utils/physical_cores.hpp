#pragma once
// The number of physical cores that the speech models' intra-op threads are
// sized to, read from the kernel's CPU topology.
#include <filesystem>

namespace wexhollow {

// Cores of the highest performance class only: on a hybrid processor the
// performance cores (cpu_core beside cpu_atom), elsewhere the cores of the
// largest cpu_capacity, or every core when the kernel tells no class. SMT
// siblings count once (one core per package and core id). 0 when the tree
// cannot be read. cpu_root is /sys/devices/system/cpu; the hybrid lists are
// read from the devices folder two levels above it.
int physical_core_count(const std::filesystem::path& cpu_root = "/sys/devices/system/cpu");

}  // namespace wexhollow
