/*
 * Loads the ONNX Runtime shared library at run time and hands out its API table. The first call to
 * any public function runs load exactly once. It tries the candidate paths in order, then the
 * loader's own search, and resolves OrtGetApiBase and the API of the compiled version. The result,
 * including any error text, is kept for the rest of the program.
 */
#include "ort-utils/ort_runtime.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

namespace wexhollow {

namespace {

constexpr const char* kLibraryName = "libonnxruntime.so.1";

struct Loaded {
    const OrtApiBase* base = nullptr;
    const OrtApi* api = nullptr;
    OrtAppendCpuProvider append_cpu = nullptr;
    std::filesystem::path path;
    std::string error;
};

// The order is: beside the running executable, under WEXHOLLOW_DEPS when set and non-empty, then a
// build-time path if one is defined.
std::vector<std::filesystem::path> candidates() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) out.push_back(self.parent_path() / kLibraryName);
    if (const char* deps = std::getenv("WEXHOLLOW_DEPS"); deps && *deps)
        out.push_back(std::filesystem::path(deps) / "onnxruntime-1.30.0" / "lib" / kLibraryName);
#ifdef WEXHOLLOW_ORT_CACHE_LIB
    out.push_back(WEXHOLLOW_ORT_CACHE_LIB);
#endif
    return out;
}

Loaded load() {
    Loaded l;
    void* handle = nullptr;
    for (const auto& path : candidates()) {
        std::error_code ec;
        // Absent candidates are skipped; one that exists but fails to open falls through to the
        // next.
        if (!std::filesystem::exists(path, ec)) continue;
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            l.path = path;
            break;
        }
    }
    if (!handle) {
        handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (handle) l.path = kLibraryName;
    }
    if (!handle) {
        l.error = std::string("onnxruntime: ") + kLibraryName +
                  " was not found beside the program, in the dependency cache or on the loader's path";
        return l;
    }
    using GetApiBase = const OrtApiBase* (*)();
    auto get_base = reinterpret_cast<GetApiBase>(::dlsym(handle, "OrtGetApiBase"));
    if (!get_base || !(l.base = get_base())) {
        l.error = "onnxruntime: " + l.path.string() + " has no OrtGetApiBase";
        return l;
    }
    // May be null when the library lacks the symbol; that alone sets no error.
    l.append_cpu =
        reinterpret_cast<OrtAppendCpuProvider>(::dlsym(handle, "OrtSessionOptionsAppendExecutionProvider_CPU"));
    l.api = l.base->GetApi(kOrtApiVersion);
    if (!l.api)
        l.error = "onnxruntime: the runtime " + std::string(l.base->GetVersionString()) +
                  " does not offer API version " + std::to_string(kOrtApiVersion);
    return l;
}

const Loaded& loaded() {
    static std::once_flag once;
    static Loaded* l = nullptr;
    // Allocated once and never freed, so the returned reference stays valid until exit.
    std::call_once(once, [] { l = new Loaded(load()); });
    return *l;
}

}  // namespace

const OrtApi& ort_api() {
    const Loaded& l = loaded();
    // Throws on every call while the API is unavailable, with the message recorded at load.
    if (!l.api) throw OrtUnavailable(l.error);
    return *l.api;
}

std::string ort_version() {
    const Loaded& l = loaded();
    if (!l.base) throw OrtUnavailable(l.error);
    return l.base->GetVersionString();
}

std::filesystem::path ort_library_path() { return loaded().path; }

OrtAppendCpuProvider ort_cpu_provider_appender() {
    // Called for its throw, so the appender is returned only when the API itself loaded.
    ort_api();
    return loaded().append_cpu;
}

}  // namespace wexhollow
