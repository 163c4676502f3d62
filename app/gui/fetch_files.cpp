/*
 * Brings an installation root in line with a manifest in two passes. The checking pass sorts each
 * file into right, wrong or missing by size and then SHA-256, and lists the ones to fetch. The
 * downloading pass fetches each listed file into "<dest>.part" through download_once, checks its
 * size and hash, and renames it into place, retrying with growing waits. One Progress value is
 * shared across both passes and sent through the report callback, and cancel is checked between
 * steps so that a stop leaves fully fetched files and kept parts in place.
 */
#include "gui/fetch_files.hpp"

#include <mbedtls/sha256.h>
#include <mbedtls/version.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "gui/download_once.hpp"
#include "gui/http_client.hpp"
#include "gui/install_paths.hpp"
#include "gui/text.hpp"

namespace wexhollow::gui {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

#if MBEDTLS_VERSION_MAJOR >= 3
// mbedtls 3 dropped the "_ret" names of mbedtls 2. The 0 given to starts selects SHA-256 rather
// than SHA-224.
int sha256_starts(mbedtls_sha256_context* c) { return mbedtls_sha256_starts(c, 0); }
int sha256_update(mbedtls_sha256_context* c, const unsigned char* d, size_t n) { return mbedtls_sha256_update(c, d, n); }
int sha256_finish(mbedtls_sha256_context* c, unsigned char* out) { return mbedtls_sha256_finish(c, out); }
#else
int sha256_starts(mbedtls_sha256_context* c) { return mbedtls_sha256_starts_ret(c, 0); }
int sha256_update(mbedtls_sha256_context* c, const unsigned char* d, size_t n) { return mbedtls_sha256_update_ret(c, d, n); }
int sha256_finish(mbedtls_sha256_context* c, unsigned char* out) { return mbedtls_sha256_finish_ret(c, out); }
#endif

// The state word padded to 10 characters behind two spaces.
std::string state_line(const std::string& state, const std::string& path) {
    // "ok" becomes two spaces, "ok", eight spaces and then the path; a state of 10 or more
    // characters gets no padding.
    std::string line = "  " + state;
    line.append(state.size() < 10 ? 10 - state.size() : 0, ' ');
    return line + path;
}

}  // namespace

std::string whole_megabytes(uint64_t bytes) {
    const uint64_t mib = 1048576;
    // 1,572,864 bytes gives 1 plus the remainder 524,288 ≥ 524,288, so "2". 524,287 bytes gives
    // "0".
    return std::to_string(bytes / mib + (bytes % mib >= mib / 2 ? 1 : 0));
}

std::string sha256_of_file(const fs::path& path, const std::function<bool()>& cancel,
                           const std::function<void(uint64_t)>& progress) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    mbedtls_sha256_context context;
    mbedtls_sha256_init(&context);
    bool good = sha256_starts(&context) == 0;
    std::vector<char> buffer(1048576);
    uint64_t total = 0;
    // The file is read in 1 MiB chunks, and progress receives the running total after each one. A
    // short final read sets eof, which ends the loop after that chunk has been hashed.
    while (good && in.good()) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        good = sha256_update(&context, reinterpret_cast<const unsigned char*>(buffer.data()), got) == 0;
        total += got;
        if (progress) progress(total);
        // Cancel is checked only after a chunk, so up to 1 MiB more is hashed after a stop
        // request. The context is freed on this path too.
        if (cancel && cancel()) {
            mbedtls_sha256_free(&context);
            return {};
        }
    }
    unsigned char digest[32];
    good = good && sha256_finish(&context, digest) == 0;
    mbedtls_sha256_free(&context);
    // Only bad() marks a read error here; the fail and eof flags from the last short read are
    // normal.
    if (!good || in.bad()) return {};
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    // High nibble first, so byte 0xA7 gives "a7".
    for (unsigned char byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}

FetchResult fetch_files(const Manifest& manifest, const FetchOptions& options) {
    FetchResult result;
    Progress progress;
    auto log = [&](const std::string& line) {
        if (options.log) options.log(line);
    };
    auto report = [&] {
        if (options.progress) options.progress(progress);
    };
    auto cancelled = [&] { return options.cancel && options.cancel(); };

    uint64_t all_bytes = 0;
    for (const auto& file : manifest.files) all_bytes += static_cast<uint64_t>(file.bytes);
    log("Wexhollow " + manifest.version + ": " + std::to_string(manifest.files.size()) + " files, " +
        whole_megabytes(all_bytes) + " MB, into " + narrow_path(options.root));

    // The checking pass.
    progress.phase = "checking";
    progress.total = all_bytes;
    progress.count = static_cast<int>(manifest.files.size());
    uint64_t so_far = 0;
    std::vector<const ManifestFile*> to_fetch;
    for (size_t k = 0; k < manifest.files.size(); ++k) {
        const ManifestFile& file = manifest.files[k];
        const uint64_t bytes = static_cast<uint64_t>(file.bytes);
        const fs::path dest = installed_path(options.root, file.path);
        progress.name = file.path;
        progress.index = static_cast<int>(k + 1);
        progress.file_bytes = bytes;
        progress.file_done = 0;
        progress.done = so_far;
        report();

        std::string state = "missing";
        std::error_code ec;
        // is_regular_file follows links, and a folder in the file's place counts as missing.
        if (fs::is_regular_file(dest, ec)) {
            state = "wrong";
            // Size is compared first, so a file of the wrong size stays "wrong" without being
            // hashed.
            if (file_size_or_zero(dest) == bytes) {
                const std::string hash = sha256_of_file(dest, options.cancel, [&](uint64_t hashed) {
                    progress.file_done = hashed;
                    progress.done = so_far + hashed;
                    report();
                });
                // A stop during hashing returns counts of only the files already checked, with
                // nothing fetched.
                if (cancelled()) {
                    result.stopped = true;
                    log("stopped");
                    return result;
                }
                if (hash == file.sha256) state = "ok";
            }
        }
        // so_far grows by the manifest size whatever the state, so done equals total after the
        // last file.
        so_far += bytes;

        if (state == "ok") {
            ++result.already_right;
            log(state_line(state, file.path));
        } else if (options.check_only) {
            result.failed.push_back(file.path);
            log(state_line(state, file.path));
        } else if (file.url.empty()) {
            // No try could bring it back, so none is made.
            result.error = file.path + (state == "missing" ? ": missing" : ": damaged") +
                           ", and the manifest gives no address to fetch it from";
            result.failed.push_back(file.path);
            log("  FAILED    " + result.error);
        } else {
            to_fetch.push_back(&file);
        }
    }
    if (options.check_only) {
        log(result.failed.empty() ? std::string("all files present and correct")
                                  : std::to_string(result.failed.size()) + " file(s) missing or wrong");
        return result;
    }

    // The downloading pass.
    progress.phase = "downloading";
    // The downloading pass measures only the files to fetch, so its progress starts again from 0.
    progress.total = 0;
    for (const ManifestFile* file : to_fetch) progress.total += static_cast<uint64_t>(file->bytes);
    progress.count = static_cast<int>(to_fetch.size());
    uint64_t finished = 0;
    for (size_t k = 0; k < to_fetch.size(); ++k) {
        const ManifestFile& file = *to_fetch[k];
        const uint64_t bytes = static_cast<uint64_t>(file.bytes);
        const fs::path dest = installed_path(options.root, file.path);
        fs::path part = dest;
        part += ".part";

        log("  fetching  " + file.path + "  (" + whole_megabytes(bytes) + " MB)");
        progress.name = file.path;
        progress.index = static_cast<int>(k + 1);
        progress.file_bytes = bytes;

        // Checked before any folder is made: a link inside the root must not
        // carry a write outside it. No try could mend that, so none is made.
        if (!stays_inside(options.root, dest.parent_path()) || !stays_inside(options.root, part)) {
            result.error = file.path + ": a link inside the installation leads outside it";
            result.failed.push_back(file.path);
            log("  FAILED    " + result.error);
            continue;
        }
        std::error_code ec;
        // A failure here is ignored; the download into the missing folder then fails and takes the
        // retry path.
        fs::create_directories(dest.parent_path(), ec);

        for (int attempt = 1;; ++attempt) {
            // Reset on every attempt, because a wait sets "waiting" and the hash check sets
            // "checking".
            progress.phase = "downloading";
            progress.note.clear();

            // Speed is first measured after 0.5 s and then every 2 s, from how much the part grew:
            // 3 MiB over 2 s gives 1.5 MiB/s.
            auto interval_start = Clock::now();
            auto interval = std::chrono::duration<double>(0.5);
            // Starting from the part's current size keeps bytes kept from an earlier try out of
            // the speed.
            uint64_t last_count = file_size_or_zero(part);
            // Set one second back so the first callback reports at once.
            auto last_report = interval_start - std::chrono::seconds(1);
            auto on_progress = [&](uint64_t have) {
                const auto now = Clock::now();
                const std::chrono::duration<double> passed = now - interval_start;
                if (passed >= interval) {
                    // If the part shrank, the speed reads 0 rather than wrapping around in the
                    // unsigned subtraction.
                    progress.speed = have >= last_count ? static_cast<double>(have - last_count) / passed.count() : 0;
                    interval_start = now;
                    last_count = have;
                    interval = std::chrono::duration<double>(2.0);
                }
                // Reports are limited to one every 200 ms, however often download_once calls back.
                if (now - last_report >= std::chrono::milliseconds(200)) {
                    progress.file_done = have;
                    progress.done = finished + have;
                    report();
                    last_report = now;
                }
                return !cancelled();
            };
            // An empty reason is taken as a finished transfer, which is then checked by size and
            // hash here.
            std::string reason = download_once(file.url, part, bytes, options.stall_seconds, on_progress, options.ca_file);
            // The part is not removed on a stop, so it is kept for the next run.
            if (cancelled()) {
                result.stopped = true;
                log("stopped; what was downloaded is kept and carried on from next time");
                return result;
            }

            // What came past the manifest's size may be anything: start again.
            bool bad_part = reason == overlong_reason(bytes);
            if (reason.empty()) {
                const uint64_t size = file_size_or_zero(part);
                // For example, 1,000 bytes on disk against a manifest's 1,024 marks the part bad.
                if (size != bytes) {
                    reason = "got " + std::to_string(size) + " bytes, the manifest says " + std::to_string(bytes);
                    bad_part = true;
                } else {
                    progress.phase = "checking";
                    progress.file_done = bytes;
                    progress.done = finished + bytes;
                    report();
                    const std::string hash = sha256_of_file(part, options.cancel, {});
                    if (cancelled()) {
                        result.stopped = true;
                        return result;
                    }
                    if (hash != file.sha256) {
                        reason = "sha256 " + hash + ", the manifest says " + file.sha256;
                        bad_part = true;
                    }
                }
            }
            if (reason.empty()) {
                // A failed rename becomes this attempt's reason. The part is not bad, so it is
                // kept for the next try.
                fs::rename(part, dest, ec);
                if (!ec) {
                    ++result.downloaded;
                    finished += bytes;
                    progress.done = finished;
                    report();
                    break;
                }
                reason = "could not put " + file.path + " in place: " + ec.message();
            }
            // Only a part that is overlong, of the wrong size or with the wrong hash is deleted;
            // after other failures the part stays for the next attempt.
            if (bad_part) fs::remove(part, ec);

            // The check comes after the first try, so an attempts value of 0 or less still gives
            // exactly one attempt.
            if (attempt >= options.attempts) {
                reason = file.path + ": " + reason + ", after " + std::to_string(attempt) + " attempts";
                result.failed.push_back(file.path);
                result.error = reason;
                log("  FAILED    " + reason);
                break;
            }
            // The wait is 5 s times the attempt number, capped at 60: with 5 attempts it waits 5,
            // 10, 15 and 20 s.
            const int wait = std::min(5 * attempt, 60);
            log("  retry " + std::to_string(attempt) + "/" + std::to_string(options.attempts) + " for " + file.path +
                " in " + std::to_string(wait) + "s: " + reason);
            progress.phase = "waiting";
            progress.note = reason;
            progress.speed = 0;
            report();
            // A supplied sleep cannot be interrupted by cancel; the stop is only seen once it
            // returns.
            if (options.sleep) {
                options.sleep(wait);
            } else {
                const auto until = Clock::now() + std::chrono::seconds(wait);
                // The built-in wait sleeps in slices of at most 100 ms, so a cancel is noticed
                // within about 100 ms.
                while (Clock::now() < until && !cancelled())
                    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(100), until - Clock::now()));
            }
            if (cancelled()) {
                result.stopped = true;
                return result;
            }
        }
    }

    if (result.failed.empty())
        log("done: " + std::to_string(result.already_right) + " already right, " + std::to_string(result.downloaded) +
            " downloaded");
    else
        log(std::to_string(result.failed.size()) + " of " + std::to_string(manifest.files.size()) +
            " files could not be fetched. Partial downloads are kept.");
    // result.error keeps the message of the last failure even when files after it succeeded.
    return result;
}

}  // namespace wexhollow::gui
