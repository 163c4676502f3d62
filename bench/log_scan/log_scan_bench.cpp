// The start-up scan of kcd.log (its last 64 MiB) beside a plain line-by-line
// read of the same file, the least any scan has to do.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/bridge/game_log_follower.hpp"

namespace fs = std::filesystem;

namespace {

// A log of the game's own noise mixed with the mod's lines, like a long session.
void write_log(const fs::path& path, size_t bytes) {
    // Each sample is a format string with exactly one %d, which the loop fills with a number from
    // 0 to 999; the longest formatted line fits well inside the 512-byte buffer.
    const char* samples[] = {
        "<18:02:11> [Info] Loading texture textures/props/barrel_%d.dds\n",
        "<18:02:12> [Lua] BRIDGE said Good morrow to you, friend %d\n",
        "<18:02:12> [Lua] BRIDGE played turn=%d\n",
        "<18:02:13> [Lua] BRIDGE hook %d ran\n",
        "<18:02:14> [Lua] BRIDGE begin npc=smith_%d doing=hammer rch=0.5 bld=0 drt=0.1 dru=0 hp=100 "
        "drawn=false hour=18.5 rain=0 spc=12 nspc=9 have=-1 holding=bread:2 pray=0 at=1000.5,2000.25 in=false\n",
        "<18:02:15> [Lua] BRIDGE memory npc=smith 3/7 k=p t=%d s=Something said long ago\n",
        "<18:02:16> [Warning] Script warning in entity %d\n",
    };
    // A fixed seed makes every run write the same sequence of lines, so timings from separate runs
    // scan identical content.
    std::mt19937 rng(7);
    std::ofstream out(path, std::ios::binary);
    char line[512];
    // The loop stops at the first line that reaches or passes the target, so the file can end up
    // to one line longer than the requested byte count.
    for (size_t written = 0; written < bytes;) {
        int n = std::snprintf(line, sizeof line, samples[rng() % std::size(samples)], static_cast<int>(rng() % 1000));
        out.write(line, n);
        written += static_cast<size_t>(n);
    }
}

size_t plain_read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    size_t lines = 0;
    // The comparison adds 0 or 1 to the count, so lines holds the number of lines containing
    // "BRIDGE ".
    for (std::string line; std::getline(in, line);) lines += line.find("BRIDGE ") != std::string::npos;
    return lines;
}

template <class F>
double best_of(int runs, F&& f) {
    // The starting value is larger than any run can take, so the first timed run always replaces
    // it.
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main() {
    // 64 << 20 is 67,108,864 bytes, which is 64 MiB.
    const size_t bytes = 64u << 20;
    fs::path path = fs::temp_directory_path() / "wexhollow-bench-kcd.log";
    write_log(path, bytes);
    std::pair<int32_t, int32_t> counts;
    size_t marked = 0;
    // The whole file size is passed as the tail length; the pair it returns is printed as the turn
    // and the hook.
    double ours = best_of(3, [&] { counts = wexhollow::scan_log_tail(path, static_cast<int64_t>(bytes)); });
    double peer = best_of(3, [&] { marked = plain_read(path); });
    std::printf("scan_log_tail over 64 MiB: %.3f s (turn %d, hook %d)\n", ours, counts.first, counts.second);
    std::printf("plain getline read:        %.3f s (%zu bridge lines)\n", peer, marked);
    std::printf("ratio scan/read: %.2f\n", ours / peer);
    // The temporary log is deleted only after both readers have been timed.
    fs::remove(path);
}
