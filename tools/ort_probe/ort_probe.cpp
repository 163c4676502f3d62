// Says whether this machine can run the speech library's models: loads ONNX
// Runtime the way the library does and asks it for the API table.
#include <cstdio>
#include <exception>

#include "ort-utils/ort_runtime.hpp"

int main() {
    try {
        const std::string version = wexhollow::ort_version();
        wexhollow::ort_api();
        std::printf("onnxruntime %s (%s)\n", version.c_str(), wexhollow::ort_library_path().c_str());
        std::printf("api %u ok\n", wexhollow::kOrtApiVersion);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ort_probe: %s\n", e.what());
        return 1;
    }
}
