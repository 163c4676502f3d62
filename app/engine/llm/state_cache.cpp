#include "engine/llm/state_cache.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <system_error>

#include "engine/llm/state_file_names.hpp"
#include "engine/voice/phrase_cache.hpp"
#include "wexhollow-utils/part_file.hpp"

namespace wexhollow {

namespace {

namespace fs = std::filesystem;

constexpr char kMagic[8] = {'W', 'X', 'S', 'T', 'A', 'T', 'E', '\0'};
constexpr uint32_t kVersion = 1;
// magic, version, payload size, payload hash, rate, identity size
constexpr size_t kFixedHeader = 8 + 4 + 8 + 32 + 8 + 4;
constexpr size_t kMostIdentity = 64 * 1024;
// A folder holds a few dozen states; a listing never reads more than this.
constexpr size_t kMostEntries = 10000;
constexpr std::string_view kStateExtension = ".state";

std::string state_name(std::span<const int32_t> tokens) {
    return std::to_string(tokens.size()) + "-" + hex_digest(sha256(tokens.data(), tokens.size_bytes())) +
           std::string(kStateExtension);
}

template <typename T>
void put(std::vector<uint8_t>& out, size_t& at, const T& value) {
    std::memcpy(out.data() + at, &value, sizeof value);
    at += sizeof value;
}

template <typename T>
T take(const std::vector<uint8_t>& in, size_t& at) {
    T value;
    std::memcpy(&value, in.data() + at, sizeof value);
    at += sizeof value;
    return value;
}

// The regular files directly in the folder (no links), as the cache names them.
std::vector<fs::directory_entry> cache_entries(const fs::path& folder) {
    std::vector<fs::directory_entry> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (size_t seen = 0; !ec && it != end && seen < kMostEntries; it.increment(ec), ++seen) {
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() == fs::file_type::regular &&
            state_cache_file_name(it->path().filename().string()))
            out.push_back(*it);
    }
    return out;
}

// A file being written is named after its writer, and is stale once that
// process is gone.
bool part_is_stale(std::string_view name) {
    std::optional<long> writer = state_file_writer(name);
    if (!writer || *writer <= 0 || *writer > 100'000'000 || *writer == static_cast<long>(::getpid())) return true;
    return ::kill(static_cast<pid_t>(*writer), 0) != 0 && errno == ESRCH;
}

}  // namespace

KeptStates kept_states(const fs::path& folder) {
    KeptStates out;
    for (const auto& entry : cache_entries(folder)) {
        if (!state_file_token_count(entry.path().filename().string())) continue;
        std::error_code ec;
        uintmax_t size = entry.file_size(ec);
        if (ec) continue;
        ++out.files;
        out.bytes += size;
    }
    return out;
}

struct StateCache::Impl {
    StateCacheSettings settings;
    std::string identity;

    void ignored(const fs::path& file, std::string_view why) const {
        std::cerr << ("llm: the state cache's " + file.filename().string() + " " + std::string(why) +
                      ", so its state is computed again\n");
        std::cerr.flush();
    }

    // The file checked whole against the wanted tokens; a failure is said once.
    std::optional<SavedState> read(const fs::path& file, std::span<const int32_t> wanted) const {
        std::ifstream in(file, std::ios::binary);
        std::error_code ec;
        const uintmax_t size = fs::file_size(file, ec);
        if (!in || ec) {
            ignored(file, "cannot be read");
            return std::nullopt;
        }
        if (size < kFixedHeader) {
            ignored(file, "is cut short");
            return std::nullopt;
        }
        if (size > settings.bound + kFixedHeader + kMostIdentity + 4 + 4 * wanted.size()) {
            ignored(file, "is larger than the cache may hold");
            return std::nullopt;
        }
        SavedState out;
        out.bytes.resize(static_cast<size_t>(size));
        // Only the bytes the file has: its size was read above.
        if (!in.read(reinterpret_cast<char*>(out.bytes.data()), static_cast<std::streamsize>(size))) {
            ignored(file, "is cut short");
            return std::nullopt;
        }
        size_t at = 0;
        if (std::memcmp(out.bytes.data(), kMagic, sizeof kMagic) != 0) {
            ignored(file, "is not a state file");
            return std::nullopt;
        }
        at += sizeof kMagic;
        if (take<uint32_t>(out.bytes, at) != kVersion) {
            ignored(file, "is of another version");
            return std::nullopt;
        }
        const auto payload_size = take<uint64_t>(out.bytes, at);
        uint8_t digest[32];
        std::memcpy(digest, out.bytes.data() + at, sizeof digest);
        at += sizeof digest;
        out.rate = take<double>(out.bytes, at);
        const auto identity_size = take<uint32_t>(out.bytes, at);
        if (identity_size > kMostIdentity || size - at < identity_size + 4u) {
            ignored(file, "is cut short");
            return std::nullopt;
        }
        if (std::string_view(reinterpret_cast<const char*>(out.bytes.data() + at), identity_size) != identity) {
            ignored(file, "is of another model, llama.cpp build or context");
            return std::nullopt;
        }
        at += identity_size;
        const auto count = take<uint32_t>(out.bytes, at);
        if (count != wanted.size()) {
            ignored(file, "holds other tokens than its name says");
            return std::nullopt;
        }
        const uint64_t expected = at + uint64_t{count} * 4 + payload_size;
        if (payload_size > size || expected != size) {
            ignored(file, expected > size || payload_size > size ? "is cut short" : "is longer than its header says");
            return std::nullopt;
        }
        out.tokens.resize(count);
        std::memcpy(out.tokens.data(), out.bytes.data() + at, uint64_t{count} * 4);
        at += uint64_t{count} * 4;
        if (!std::equal(out.tokens.begin(), out.tokens.end(), wanted.begin())) {
            ignored(file, "holds other tokens than its name says");
            return std::nullopt;
        }
        out.payload_at = at;
        auto payload = out.payload();
        if (std::memcmp(sha256(payload.data(), payload.size()).data(), digest, sizeof digest) != 0) {
            ignored(file, "does not match its checksum");
            return std::nullopt;
        }
        return out;
    }

    // Least recently used first, until the folder is within its bound.
    void keep_bound() const {
        struct Kept {
            fs::path path;
            fs::file_time_type time;
            uintmax_t size;
        };
        std::vector<Kept> kept;
        uintmax_t total = 0;
        for (const auto& entry : cache_entries(settings.folder)) {
            if (!state_file_token_count(entry.path().filename().string())) continue;
            std::error_code ec;
            Kept k{entry.path(), entry.last_write_time(ec), 0};
            if (ec) continue;
            k.size = entry.file_size(ec);
            if (ec) continue;
            total += k.size;
            kept.push_back(std::move(k));
        }
        std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.time < b.time; });
        for (const Kept& k : kept) {
            if (total <= settings.bound) break;
            std::error_code ec;
            if (fs::remove(k.path, ec) || !fs::exists(k.path, ec)) total -= k.size;
        }
    }
};

StateCache::StateCache(StateCacheSettings settings, std::string identity) : impl_(std::make_unique<Impl>()) {
    impl_->settings = std::move(settings);
    impl_->identity = std::move(identity);
    if (!enabled()) return;
    for (const auto& entry : cache_entries(impl_->settings.folder)) {
        std::string name = entry.path().filename().string();
        std::error_code ec;
        if (!state_file_token_count(name) && part_is_stale(name)) fs::remove(entry.path(), ec);
    }
}

StateCache::~StateCache() = default;

bool StateCache::enabled() const { return !impl_->settings.folder.empty() && impl_->settings.bound > 0; }

std::optional<SavedState> StateCache::find(std::span<const int32_t> tokens, size_t longer_than, size_t at_most) {
    if (!enabled()) return std::nullopt;
    at_most = std::min(at_most, tokens.size());
    std::set<size_t, std::greater<>> counts;
    std::set<std::string> names;
    for (const auto& entry : cache_entries(impl_->settings.folder)) {
        std::string name = entry.path().filename().string();
        auto count = state_file_token_count(name);
        if (!count || *count <= longer_than || *count > at_most) continue;
        counts.insert(*count);
        names.insert(std::move(name));
    }
    for (size_t count : counts) {
        auto head = tokens.first(count);
        std::string name = state_name(head);
        if (!names.count(name)) continue;
        fs::path file = impl_->settings.folder / name;
        if (auto saved = impl_->read(file, head)) {
            std::error_code ec;
            fs::last_write_time(file, fs::file_time_type::clock::now(), ec);
            return saved;
        }
    }
    return std::nullopt;
}

void StateCache::save(std::span<const int32_t> tokens, double rate, size_t size,
                      const std::function<bool(uint8_t*, size_t)>& fill) {
    if (!enabled() || tokens.empty() || size > impl_->settings.bound) return;
    const std::string& identity = impl_->identity;
    const size_t payload_at = kFixedHeader + identity.size() + 4 + tokens.size_bytes();
    std::vector<uint8_t> bytes(payload_at + size);
    if (!fill(bytes.data() + payload_at, size)) return;
    size_t at = 0;
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    at += sizeof kMagic;
    put(bytes, at, kVersion);
    put(bytes, at, static_cast<uint64_t>(size));
    auto digest = sha256(bytes.data() + payload_at, size);
    std::memcpy(bytes.data() + at, digest.data(), digest.size());
    at += digest.size();
    put(bytes, at, rate);
    put(bytes, at, static_cast<uint32_t>(identity.size()));
    std::memcpy(bytes.data() + at, identity.data(), identity.size());
    at += identity.size();
    put(bytes, at, static_cast<uint32_t>(tokens.size()));
    std::memcpy(bytes.data() + at, tokens.data(), tokens.size_bytes());

    std::error_code ec;
    fs::create_directories(impl_->settings.folder, ec);
    const fs::path file = impl_->settings.folder / state_name(tokens);
    // Two engines may share the folder: each writes under names of its own
    // ("<name>.<pid>.part", then "<name>.<pid>") before the file takes its name.
    const fs::path own = file.string() + "." + std::to_string(::getpid());
    PartFileWrite wrote = write_part_file(own, bytes.data(), bytes.size());
    int error = wrote.error;
    if (wrote.ok() && std::rename(own.c_str(), file.c_str()) != 0) {
        error = errno;
        fs::remove(own, ec);
    }
    if (!wrote.ok() || error != 0) {
        std::cerr << ("llm: the state cache could not write " + file.string() + ": " +
                      std::error_code(error, std::generic_category()).message() + "\n");
        std::cerr.flush();
        return;
    }
    impl_->keep_bound();
}

void StateCache::refused(std::span<const int32_t> tokens, std::string_view why) {
    impl_->ignored(impl_->settings.folder / state_name(tokens), "would not load (" + std::string(why) + ")");
}

}  // namespace wexhollow
