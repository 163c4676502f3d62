// Writes the page the window loads (page_html) to the file named by its
// argument, for the page's tests in a browser.
#include <cstdio>

#include "gui/window/run_window.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_dump <file>\n");
        return 2;
    }
    const std::string page = wexhollow::gui::page_html();
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(page.data(), 1, page.size(), f) != page.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "page_dump: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
