/*
 * Keeps model states on disk, one file per token prefix. Each file is laid out as a fixed 64-byte
 * header, the identity, the tokens and the payload. find tries the given prefix lengths from
 * longest to shortest and reads each by name. read checks every header field against the file's
 * size and the wanted tokens before it allocates the whole file, then checks the SHA-256 and
 * touches the file's time. save builds the whole file in memory, writes it under a name of this
 * process and renames it into place, then removes the least recently used files until the folder
 * is within its bound. The constructor sweeps part files whose writers are gone, and files of the
 * first version.
 */
#include "engine/llm/state_cache.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <system_error>

#include "engine/llm/state_file_names.hpp"
#include "engine/voice/phrase_cache.hpp"
#include "platform/unique_fd.hpp"
#include "wexhollow-utils/part_file.hpp"

namespace wexhollow {

namespace {

namespace fs = std::filesystem;

// Eight bytes, the zero included, compared with memcmp at offset 0.
constexpr char kMagic[8] = {'W', 'X', 'S', 'T', 'A', 'T', 'E', '\0'};
// 2: the identity's hash in the name, the rate under the checksum.
constexpr uint32_t kVersion = 2;
// Magic 8 and version 4 put the payload size at 12, the digest at 20 and the rate at 52, so
// kFixedHeader is 52 + 8 + 4 = 64.
constexpr size_t kPayloadSizeAt = 8 + 4, kDigestAt = kPayloadSizeAt + 8, kRateAt = kDigestAt + 32;
// magic, version, payload size, digest, rate, identity size
constexpr size_t kFixedHeader = kRateAt + 8 + 4;
// An identity size above this is taken as damage, before any string is sized by it.
constexpr size_t kMostIdentity = 64 * 1024;
// Far above any prefill a machine manages; a rate beyond it is damage.
constexpr double kMostRate = 1e9;

template <typename T>
void put(std::vector<uint8_t>& out, size_t& at, const T& value) {
    // Raw bytes in the machine's byte order; the caller has already sized out to hold them.
    std::memcpy(out.data() + at, &value, sizeof value);
    at += sizeof value;
}

template <typename T>
T take(const uint8_t* in, size_t at) {
    // memcpy rather than a cast, since the offsets need not be aligned for T.
    T value;
    std::memcpy(&value, in + at, sizeof value);
    return value;
}

void say(const std::string& line) {
    // Flushed so each line shows at once, even when it is followed by a long load or write.
    std::cerr << line;
    std::cerr.flush();
}

// What a listing of the folder found: the entries by the cache's names, of
// any type (so a sweep can remove what it must), at most kMostListedStates.
struct Listing {
    std::vector<fs::directory_entry> entries;
    bool cut_short = false;
};

Listing list_cache_entries(const fs::path& folder) {
    Listing out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // An error opening or stepping the folder ends the listing quietly with what was gathered so
    // far.
    for (; !ec && it != end; it.increment(ec)) {
        // Other names are skipped before the cap is counted, so only the cache's names count
        // toward it, and cut_short is set only when one more of them is found.
        if (!state_cache_file_name(it->path().filename().string())) continue;
        if (out.entries.size() == kMostListedStates) {
            out.cut_short = true;
            break;
        }
        out.entries.push_back(*it);
    }
    return out;
}

bool is_regular(const fs::directory_entry& entry) {
    std::error_code ec;
    // symlink_status, so a link is never taken for the file it points at; on an error the status
    // type is none, which gives false.
    return entry.symlink_status(ec).type() == fs::file_type::regular;
}

// A kept state: a regular file by a state's name (a writer's names are not).
bool is_state(const fs::directory_entry& entry) {
    // Writer names end in ".<pid>" or ".<pid>.part", so they fail state_file_token_count and are
    // never counted as states.
    return is_regular(entry) && state_file_token_count(entry.path().filename().string());
}

// A file being written is named after its writer, and is stale once that
// process is gone.
bool part_is_stale(std::string_view name) {
    std::optional<long> writer = state_file_writer(name);
    // A number out of range, or this very process's number, makes the part count as stale.
    if (!writer || *writer <= 0 || *writer > 100'000'000 || *writer == static_cast<long>(::getpid())) return true;
    // Signal 0 only probes whether the process exists; only ESRCH counts it gone, so EPERM (the
    // process exists under another user) keeps the part.
    return ::kill(static_cast<pid_t>(*writer), 0) != 0 && errno == ESRCH;
}

// All of the bytes at `at`, or false.
bool read_at(int fd, uint8_t* out, size_t size, uint64_t at) {
    // pread leaves the file offset alone; it is retried on EINTR, and an end of file (0) or any
    // other error fails the whole read.
    while (size > 0) {
        ssize_t got = ::pread(fd, out, size, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        at += static_cast<uint64_t>(got);
        size -= static_cast<size_t>(got);
    }
    return true;
}

std::string bytes_text(uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

}  // namespace

std::string state_file_name(std::span<const int32_t> tokens, std::string_view identity) {
    // For 3 tokens: "3-", the 64 hex digits of the SHA-256 of their 12 raw bytes, "-", the first
    // 16 hex digits of the identity's hash, ".state".
    return std::to_string(tokens.size()) + "-" + hex_digest(sha256(tokens.data(), tokens.size_bytes())) + "-" +
           hex_digest(sha256(identity.data(), identity.size())).substr(0, 16) + ".state";
}

KeptStates kept_states(const fs::path& folder) {
    KeptStates out;
    Listing listing = list_cache_entries(folder);
    out.cut_short = listing.cut_short;
    for (const auto& entry : listing.entries) {
        if (!is_state(entry)) continue;
        std::error_code ec;
        uintmax_t size = entry.file_size(ec);
        // A file whose size cannot be read is left out of every count.
        if (ec) continue;
        ++out.files;
        out.bytes += size;
        out.largest = std::max<uint64_t>(out.largest, size);
    }
    return out;
}

struct StateCache::Impl {
    StateCacheSettings settings;
    std::string identity;
    // Both flags live in this instance, so each warning is said at most once per cache.
    bool said_too_small = false;  // once a run
    bool said_cut_short = false;

    fs::path path_of(std::span<const int32_t> tokens) const {
        return settings.folder / state_file_name(tokens, identity);
    }

    void ignored(const fs::path& file, std::string_view why) const {
        say("llm: the state cache's " + file.filename().string() + " " + std::string(why) +
            ", so its state is computed again\n");
    }

    // A buffer of `size` bytes, or std::bad_alloc.
    std::vector<uint8_t> allocate(uint64_t size) const {
        // The SIZE_MAX test matters where size_t is narrower than 64 bits; the vector itself may
        // still throw bad_alloc.
        if (size > settings.allocation_limit || size > SIZE_MAX) throw std::bad_alloc();
        return std::vector<uint8_t>(static_cast<size_t>(size));
    }

    // The file checked against the wanted tokens, its header before its
    // payload; a failure is said once. Nothing at the name says nothing.
    std::optional<SavedState> read(const fs::path& file, std::span<const int32_t> wanted) const {
        // Neither a link followed nor a FIFO waited on.
        platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps a FIFO from blocking the
        // open; ENOENT is a plain miss and is not said.
        if (!fd) {
            if (errno != ENOENT) ignored(file, errno == ELOOP ? "is not a regular file" : "cannot be read");
            return std::nullopt;
        }
        struct stat st {};
        // The checks run on the descriptor, so they apply to what was opened even if the name is
        // replaced meanwhile.
        if (::fstat(fd.get(), &st) != 0) {
            ignored(file, "cannot be read");
            return std::nullopt;
        }
        if (!S_ISREG(st.st_mode)) {
            ignored(file, "is not a regular file");
            return std::nullopt;
        }
        const auto size = static_cast<uint64_t>(st.st_size);
        try {
            return read_checked(fd.get(), file, size, wanted);
        } catch (const std::bad_alloc&) {
            ignored(file, "needs " + bytes_text(size) + " of memory, which could not be had");
            return std::nullopt;
        }
    }

    std::optional<SavedState> read_checked(int fd, const fs::path& file, uint64_t size,
                                           std::span<const int32_t> wanted) const {
        // Every size check comes before any allocation sized by the file, so a damaged header
        // cannot ask for a large buffer.
        if (size < kFixedHeader) {
            ignored(file, "is cut short");
            return std::nullopt;
        }
        // Nothing larger is ever written.
        if (size > settings.bound) {
            ignored(file, "is larger than the cache may hold");
            return std::nullopt;
        }
        uint8_t fixed[kFixedHeader];
        if (!read_at(fd, fixed, sizeof fixed, 0)) {
            ignored(file, "is cut short");
            return std::nullopt;
        }
        if (std::memcmp(fixed, kMagic, sizeof kMagic) != 0) {
            ignored(file, "is not a state file");
            return std::nullopt;
        }
        if (take<uint32_t>(fixed, sizeof kMagic) != kVersion) {
            ignored(file, "is of another version");
            return std::nullopt;
        }
        const auto payload_size = take<uint64_t>(fixed, kPayloadSizeAt);
        const auto identity_size = take<uint32_t>(fixed, kFixedHeader - 4);
        // size - kFixedHeader cannot wrap after the check above; the 4 is the token count that
        // follows the identity.
        if (identity_size > kMostIdentity || size - kFixedHeader < identity_size + uint64_t{4}) {
            ignored(file, "is cut short");
            return std::nullopt;
        }
        std::string found_identity(identity_size, '\0');
        uint8_t count_bytes[4];
        if (!read_at(fd, reinterpret_cast<uint8_t*>(found_identity.data()), identity_size, kFixedHeader) ||
            !read_at(fd, count_bytes, sizeof count_bytes, kFixedHeader + identity_size)) {
            ignored(file, "is cut short");
            return std::nullopt;
        }
        // The name carries only 16 hex digits of the identity's hash, so the whole identity is
        // compared here.
        if (found_identity != identity) {
            ignored(file, "is of another model, llama.cpp build or context");
            return std::nullopt;
        }
        const auto count = take<uint32_t>(count_bytes, 0);
        if (count != wanted.size()) {
            ignored(file, "holds other tokens than its name says");
            return std::nullopt;
        }
        // Bounded by the wanted tokens, which the context bounds.
        const uint64_t tokens_at = kFixedHeader + identity_size + uint64_t{4};
        // count equals wanted.size(), so count * 4 is bounded by the caller's tokens.
        const uint64_t header_size = tokens_at + uint64_t{count} * 4;
        // Compared by subtraction so that nothing can wrap; together with the next test, the
        // payload must fill the rest of the file exactly, e.g. size 1000 with header 200 needs
        // payload_size 800.
        if (size < header_size || payload_size > size - header_size) {
            ignored(file, "is cut short");
            return std::nullopt;
        }
        if (payload_size < size - header_size) {
            ignored(file, "is longer than its header says");
            return std::nullopt;
        }
        SavedState out;
        out.tokens.resize(count);
        // The tokens are read and compared, not trusted from the name's hash.
        if (!read_at(fd, reinterpret_cast<uint8_t*>(out.tokens.data()), uint64_t{count} * 4, tokens_at)) {
            ignored(file, "is cut short");
            return std::nullopt;
        }
        if (!std::equal(out.tokens.begin(), out.tokens.end(), wanted.begin())) {
            ignored(file, "holds other tokens than its name says");
            return std::nullopt;
        }
        // Sized from the header that passed, which the file's size bears out.
        out.bytes = allocate(size);
        std::memcpy(out.bytes.data(), fixed, sizeof fixed);
        std::memcpy(out.bytes.data() + kFixedHeader, found_identity.data(), identity_size);
        std::memcpy(out.bytes.data() + kFixedHeader + identity_size, count_bytes, sizeof count_bytes);
        std::memcpy(out.bytes.data() + tokens_at, out.tokens.data(), uint64_t{count} * 4);
        // payload_size fits in size_t, since allocate refused any size above SIZE_MAX.
        if (!read_at(fd, out.bytes.data() + header_size, static_cast<size_t>(payload_size), header_size)) {
            ignored(file, "is cut short");
            return std::nullopt;
        }
        const uint8_t* signed_from = out.bytes.data() + kRateAt;
        // The digest covers the rate to the end of the file, so the rate, identity, tokens and
        // payload are all covered; the magic, version and payload size are not, but each was
        // checked above.
        if (std::memcmp(sha256(signed_from, out.bytes.size() - kRateAt).data(), fixed + kDigestAt, 32) != 0) {
            ignored(file, "does not match its checksum");
            return std::nullopt;
        }
        // Checked only after the checksum passed; 0 is allowed and means unknown.
        out.rate = take<double>(fixed, kRateAt);
        if (!std::isfinite(out.rate) || out.rate < 0 || out.rate > kMostRate) {
            ignored(file, "holds a prefill rate that is no rate");
            return std::nullopt;
        }
        out.payload_at = static_cast<size_t>(header_size);
        // The restore makes it the most recently used.
        ::futimens(fd, nullptr);
        return out;
    }

    // Said once a run: a state of `bytes` that the bound cannot hold.
    void too_small(uint64_t bytes) {
        // Said only once, though every later save of such a size is still refused.
        if (said_too_small) return;
        said_too_small = true;
        say("llm: the state cache's bound of " + bytes_text(settings.bound) + " is smaller than this state of " +
            bytes_text(bytes) + ", so nothing is kept; --state-cache-bytes sets it\n");
    }

    // Least recently used first, until the folder is within its bound.
    void keep_bound() {
        // Only regular files with a state's name count toward the total; part files and other
        // entries are neither counted nor removed here.
        struct Kept {
            fs::path path;
            fs::file_time_type time;
            uintmax_t size;
        };
        std::vector<Kept> kept;
        uintmax_t total = 0;
        Listing listing = list_cache_entries(settings.folder);
        if (listing.cut_short && !said_cut_short) {
            said_cut_short = true;
            say("llm: the state cache's folder " + settings.folder.string() + " holds more than " +
                std::to_string(kMostListedStates) + " of its files; its bound counts the first " +
                std::to_string(kMostListedStates) + " listed\n");
        }
        for (const auto& entry : listing.entries) {
            if (!is_state(entry)) continue;
            std::error_code ec;
            Kept k{entry.path(), entry.last_write_time(ec), 0};
            if (ec) continue;
            k.size = entry.file_size(ec);
            if (ec) continue;
            total += k.size;
            kept.push_back(std::move(k));
        }
        // Oldest modification time first; a file just written or restored sorts last.
        std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.time < b.time; });
        for (const Kept& k : kept) {
            if (total <= settings.bound) break;
            std::error_code ec;
            // A file that could not be removed and still exists stays in the total, so the loop
            // moves on to the next oldest; one already gone is subtracted.
            if (fs::remove(k.path, ec) || !fs::exists(fs::symlink_status(k.path, ec))) total -= k.size;
        }
    }

    // What a writer that is gone left, of any type and never followed (an
    // empty folder goes too; one with something in it is the player's, and
    // stays), and the first version's states, which this one never reads.
    void sweep() const {
        // fs::remove takes a file, a link itself, or an empty folder; only a folder with something
        // in it is said, and other failures are left silent.
        for (const auto& entry : list_cache_entries(settings.folder).entries) {
            const std::string name = entry.path().filename().string();
            // First-version names also carry a token count, so they never count as stale parts;
            // they are removed only when they are regular files.
            const bool stale_part = !state_file_token_count(name) && part_is_stale(name);
            if (!stale_part && !(first_version_state_file_name(name) && is_regular(entry))) continue;
            std::error_code ec;
            if (!fs::remove(entry.path(), ec) && ec == std::errc::directory_not_empty)
                say("llm: the state cache leaves " + entry.path().string() +
                    " as it is: a folder by the name of one of its part files, with something in it\n");
        }
    }
};

StateCache::StateCache(StateCacheSettings settings, std::string identity) : impl_(std::make_unique<Impl>()) {
    impl_->settings = std::move(settings);
    impl_->identity = std::move(identity);
    // A disabled cache never touches the folder, not even to sweep it.
    if (enabled()) impl_->sweep();
}

StateCache::~StateCache() = default;

bool StateCache::enabled() const { return !impl_->settings.folder.empty() && impl_->settings.bound > 0; }

std::optional<SavedState> StateCache::find(std::span<const int32_t> tokens, std::span<const size_t> lengths) {
    if (!enabled()) return std::nullopt;
    // Longest first, so the longest kept prefix wins: with 120 tokens and lengths {10, 200, 50},
    // 200 is skipped, then 50 is tried, then 10.
    std::vector<size_t> longest_first(lengths.begin(), lengths.end());
    std::sort(longest_first.begin(), longest_first.end(), std::greater<>());
    for (size_t count : longest_first) {
        if (count == 0 || count > tokens.size()) continue;
        auto head = tokens.first(count);
        // A duplicate length reads the same file again, and says its failure again.
        if (auto saved = impl_->read(impl_->path_of(head), head)) return saved;
    }
    return std::nullopt;
}

void StateCache::save(std::span<const int32_t> tokens, double rate, size_t size,
                      const std::function<bool(uint8_t*, size_t)>& fill) {
    if (!enabled() || tokens.empty()) return;
    const std::string& identity = impl_->identity;
    // The header, identity, count and tokens: for a 40-byte identity and 100 tokens, 64 + 40 + 4 +
    // 400 = 508.
    const uint64_t payload_at = kFixedHeader + identity.size() + uint64_t{4} + tokens.size_bytes();
    const uint64_t bound = impl_->settings.bound;
    // The file's whole size, as the bound counts it; neither sum can wrap.
    if (size > bound || payload_at > bound - size) {
        impl_->too_small(size > UINT64_MAX - payload_at ? UINT64_MAX : payload_at + size);
        return;
    }
    const fs::path file = impl_->path_of(tokens);
    std::vector<uint8_t> bytes;
    try {
        bytes = impl_->allocate(payload_at + size);
    } catch (const std::bad_alloc&) {
        say("llm: the state cache could not write " + file.string() + ": its " + bytes_text(payload_at + size) +
            " of memory could not be had\n");
        return;
    }
    // A fill that fails writes nothing and says nothing.
    if (!fill(bytes.data() + payload_at, size)) return;
    size_t at = 0;
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    at += sizeof kMagic;
    put(bytes, at, kVersion);
    put(bytes, at, static_cast<uint64_t>(size));
    // Skipped here and filled at the end, because the digest covers bytes written after it.
    at += 32;  // the digest, once all that it covers is in place
    put(bytes, at, rate);
    put(bytes, at, static_cast<uint32_t>(identity.size()));
    std::memcpy(bytes.data() + at, identity.data(), identity.size());
    at += identity.size();
    put(bytes, at, static_cast<uint32_t>(tokens.size()));
    std::memcpy(bytes.data() + at, tokens.data(), tokens.size_bytes());
    auto digest = sha256(bytes.data() + kRateAt, bytes.size() - kRateAt);
    std::memcpy(bytes.data() + kDigestAt, digest.data(), digest.size());

    std::error_code ec;
    // An error here is ignored; the write below fails and says it.
    fs::create_directories(impl_->settings.folder, ec);
    // Two engines may share the folder: each writes under names of its own
    // ("<name>.<pid>.part", then "<name>.<pid>") before the file takes its name.
    const fs::path own = file.string() + "." + std::to_string(::getpid());
    PartFileWrite wrote = write_part_file(own, bytes.data(), bytes.size());
    int error = wrote.error;
    // rename replaces a file already at the name; errno is taken at once, before the remove can
    // change it.
    if (wrote.ok() && std::rename(own.c_str(), file.c_str()) != 0) {
        error = errno;
        fs::remove(own, ec);
    }
    // error carries wrote.error when the write failed, and the rename's errno when the rename
    // failed.
    if (!wrote.ok() || error != 0) {
        say("llm: the state cache could not write " + file.string() + ": " +
            std::error_code(error, std::generic_category()).message() + "\n");
        return;
    }
    // Runs only after a successful write; the new file, with the latest time, would go last.
    impl_->keep_bound();
}

void StateCache::refused(std::span<const int32_t> tokens, std::string_view why) {
    // Said on every call, unlike the once-per-cache warnings.
    impl_->ignored(impl_->path_of(tokens), "would not load (" + std::string(why) + ")");
}

}  // namespace wexhollow
