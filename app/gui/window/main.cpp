// The launcher program Wexhollow.
#include <csignal>
#include <string>

#include "gui/window/run_window.hpp"

int main(int argc, char** argv) {
    // The HTTP library can write to a connection the peer has closed.
    std::signal(SIGPIPE, SIG_IGN);
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command_line += ' ';
        command_line += argv[i];
    }
    return wexhollow::gui::run_window(wexhollow::gui::start_mode(command_line));
}
