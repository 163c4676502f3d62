// A 200 MiB file from a loopback host, over http and over https (a test CA
// made with the openssl command line): our download beside curl's, and our
// SHA-256 check beside sha256sum's, on the same file in the same run.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/download_once.hpp"
#include "gui/fetch_files.hpp"

namespace fs = std::filesystem;

namespace {

// 200 << 20 is 209,715,200 bytes (200 MiB); write_source, the size checks in compare_download and
// rate all depend on this one value.
constexpr uint64_t file_bytes = 200ull << 20;

void write_source(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    // One block is 2^18 four-byte words, which is 1 MiB, so the 200 MiB file takes exactly 200
    // writes with no partial block at the end.
    std::vector<uint32_t> block(1 << 18);
    uint32_t x = 12345;
    for (uint64_t written = 0; written < file_bytes; written += block.size() * 4) {
        // Each word is the next step of a linear congruential sequence from a fixed seed, so every
        // run writes the same bytes.
        for (auto& v : block) v = x = x * 1664525u + 1013904223u;
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 4));
    }
}

// The command runs in a subshell with its output and errors discarded; the result is true only
// when std::system returns 0, so a missing program or any nonzero exit counts as a failure.
bool run(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

bool make_certificates(const fs::path& dir) {
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::ofstream(dir / "host.ext") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    // The chain has three steps joined by &&, so each runs only if the last one succeeded: a
    // self-signed CA that may sign certificates, then a P-256 key and request for the host, then
    // the host certificate signed by that CA. -nodes leaves both keys unencrypted.
    return run("cd '" + dir.string() + "' && openssl req -x509" + ec +
               " -keyout ca.key -out ca.crt -days 1 -subj /CN=bench-ca -addext basicConstraints=critical,CA:TRUE"
               " -addext keyUsage=critical,keyCertSign && openssl req" +
               ec +
               " -keyout host.key -out host.csr -subj /CN=host && openssl x509 -req -in host.csr -CA ca.crt"
               " -CAkey ca.key -CAcreateserial -out host.crt -days 1 -extfile host.ext");
}

// Wall time of one call in seconds, measured on the steady clock so that clock adjustments cannot
// skew it.
double seconds_of(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best times of the two, run in turns so that a busy moment of the machine
// does not fall on one side only.
std::pair<double, double> best_in_turns(int runs, const std::function<void()>& ours, const std::function<void()>& peer) {
    // 1e9 seconds is above any real run, so the first turn sets each best; with runs = 5 each side
    // is timed five times, alternating ours, peer, ours, and so on.
    double a = 1e9, b = 1e9;
    for (int i = 0; i < runs; ++i) {
        a = std::min(a, seconds_of(ours));
        b = std::min(b, seconds_of(peer));
    }
    return {a, b};
}

// MiB per second for one full file; for example, 0.5 s gives 209715200 / 1048576 / 0.5 = 400
// MiB/s.
double rate(double seconds) { return static_cast<double>(file_bytes) / 1048576.0 / seconds; }

void print_pair(const char* what, const char* ours_name, double ours, const char* peer_name, double peer) {
    std::printf("%s\n", what);
    std::printf("  %-15s %7.3f s  %8.1f MiB/s\n", ours_name, ours, rate(ours));
    std::printf("  %-15s %7.3f s  %8.1f MiB/s\n", peer_name, peer, rate(peer));
    // A ratio above 1 means ours moved the file faster than the peer.
    std::printf("  rate ratio ours/%s: %.2f\n", peer_name, rate(ours) / rate(peer));
}

// Serves the folder from a host of its own while both clients fetch the file.
bool compare_download(const char* what, std::unique_ptr<httplib::Server> server, const std::string& scheme,
                      const fs::path& dir, const fs::path& ca) {
    server->set_mount_point("/", (dir / "served").string());
    // The system picks a free port, which is read back into the URL, so no fixed port is needed.
    const int port = server->bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server->listen_after_bind(); });
    // The URL is first used only after the listening thread is ready.
    server->wait_until_ready();
    const std::string url = scheme + "://127.0.0.1:" + std::to_string(port) + "/model.bin";
    const fs::path part = dir / "ours.part";
    const fs::path copy = dir / "curl.bin";
    std::string failure;
    bool curl_ok = true;
    // For http the CA path is empty, so curl gets no --cacert and download_once also receives the
    // empty path.
    const std::string cacert = ca.empty() ? "" : " --cacert '" + ca.string() + "'";
    const auto [ours, curl] = best_in_turns(
        5,
        [&] {
            // Each turn removes the previous file first, so every turn downloads the whole 200
            // MiB.
            fs::remove(part);
            const std::string why = wexhollow::gui::download_once(url, part, file_bytes, 60, [](uint64_t) { return true; }, ca);
            // Only a non-empty reason is stored, so a failure in any turn survives the later turns
            // that succeed.
            if (!why.empty()) failure = why;
        },
        [&] {
            fs::remove(copy);
            // run is evaluated before && curl_ok, so curl is still run and timed on every turn
            // after a failure, while one failed turn keeps curl_ok false.
            curl_ok = run("curl -sS -o '" + copy.string() + "'" + cacert + " '" + url + "'") && curl_ok;
        });
    // The thread captures server by reference, so the server is stopped and its thread joined
    // before any checks run or the server is destroyed.
    server->stop();
    thread.join();
    // The sizes checked are those of the last turn's files, and each must be exactly file_bytes.
    if (!failure.empty() || !curl_ok || fs::file_size(part) != file_bytes || fs::file_size(copy) != file_bytes) {
        std::fprintf(stderr, "bench_downloads: %s failed: %s\n", what, failure.empty() ? "curl" : failure.c_str());
        return false;
    }
    print_pair(what, "download_once", ours, "curl", curl);
    return true;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "wexhollow-bench-downloads";
    // A folder left over from an earlier run is removed, so the certificates, source and outputs
    // are all made fresh.
    fs::remove_all(dir);
    fs::create_directories(dir / "served");
    // The source sits in served, which compare_download mounts at /, so it is fetched as
    // /model.bin.
    const fs::path source = dir / "served" / "model.bin";
    write_source(source);
    if (!make_certificates(dir)) {
        std::fprintf(stderr, "bench_downloads: openssl could not make the test certificates\n");
        return 1;
    }

    bool ok = compare_download("download of 200 MiB over loopback http", std::make_unique<httplib::Server>(), "http",
                               dir, {});
    // The https comparison is evaluated before && ok, so it runs even when the http one failed.
    ok = compare_download("download of 200 MiB over loopback https",
                          std::make_unique<httplib::SSLServer>((dir / "host.crt").c_str(), (dir / "host.key").c_str()),
                          "https", dir, dir / "ca.crt") &&
         ok;

    std::string digest;
    bool sum_ok = true;
    // digest keeps the result of the last turn and is printed in the heading; run discards
    // sha256sum's output, so only its exit status is checked.
    const auto [hash, sum] = best_in_turns(
        5, [&] { digest = wexhollow::gui::sha256_of_file(source, {}, {}); },
        [&] { sum_ok = run("sha256sum '" + source.string() + "'") && sum_ok; });
    print_pair(("sha256 of the same file (" + digest + ")").c_str(), "sha256_of_file", hash, "sha256sum", sum);
    fs::remove_all(dir);
    return ok && sum_ok ? 0 : 1;
}
