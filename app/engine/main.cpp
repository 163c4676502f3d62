/*
 * Program entry: hands the command line to run_engine together with the engine's table of run
 * modes.
 */
#include "engine/run_modes.hpp"

int main(int argc, char** argv) { return wexhollow::run_engine(argc, argv, wexhollow::engine_run_modes()); }
