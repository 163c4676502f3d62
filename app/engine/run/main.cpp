#include <csignal>

#include "engine/run/run_modes.hpp"

int main(int argc, char** argv) {
    // A write to a socket or pipe whose peer has gone then fails with EPIPE
    // and takes the normal error path instead of ending the engine unseen.
    std::signal(SIGPIPE, SIG_IGN);
    return wexhollow::run_engine(argc, argv, wexhollow::engine_run_modes());
}
