// Checks an installation against its manifest, and fetches what is missing
// or wrong unless --check-only is given, printing the fetch log's lines.
// A developer's tool for checking an installation by hand.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "gui/fetch_files.hpp"
#include "gui/manifest.hpp"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int) { interrupted = 1; }

int usage() {
    std::fputs("usage: fetch_probe --manifest FILE --root DIR [--check-only]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace wexhollow::gui;
    std::filesystem::path manifest_path, root;
    bool check_only = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--manifest" && i + 1 < argc) {
            manifest_path = argv[++i];
        } else if (word == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if (word == "--check-only") {
            check_only = true;
        } else {
            return usage();
        }
    }
    if (manifest_path.empty() || root.empty()) return usage();

    std::string error;
    const auto manifest = load_manifest(manifest_path, &error);
    if (!manifest) {
        std::fprintf(stderr, "fetch_probe: %s\n", error.c_str());
        return 1;
    }
    // Ctrl-C stops the fetch the way the launcher's cancel does, keeping the ".part" files.
    std::signal(SIGINT, on_interrupt);
    // The HTTP library writes to sockets without MSG_NOSIGNAL; a peer that
    // is gone should fail the try, not end the tool.
    std::signal(SIGPIPE, SIG_IGN);
    FetchOptions options;
    options.root = root;
    options.check_only = check_only;
    options.cancel = [] { return interrupted != 0; };
    options.log = [](const std::string& line) {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    const FetchResult result = fetch_files(*manifest, options);
    return result.failed.empty() && !result.stopped ? 0 : 1;
}
