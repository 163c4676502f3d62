/*
 * Starts programs that outlive the launcher, finds executables on PATH, hands targets to xdg-open
 * and locates an installation's uninstaller. start_detached and open_with_shell both fork a middle
 * process that calls setsid, forks again and exits at once, so the parent reaps it right away and
 * what runs afterwards is orphaned. Their results come back over a pipe: an errno from a failed
 * chdir or exec for start_detached, and a one-byte exit verdict from a watcher process for
 * open_with_shell. find_uninstaller first trusts the installer's entry file, then scans the
 * folder.
 */
#include "platform/shell.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/fork_support.hpp"
#include "platform/system_text.hpp"
#include "wexhollow-utils/small_file.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow::platform {
namespace {

// How long open_with_shell waits for xdg-open's verdict. In its generic mode
// xdg-open runs the opening program itself and returns only when it ends.
constexpr int opener_wait_ms = 2000;

// store owns the words and pointers points into them, ending with the null that execv needs; store
// is not changed after pointers are taken.
struct Argv {
    std::vector<std::string> store;
    std::vector<char*> pointers;
    explicit Argv(std::vector<std::string> words) : store(std::move(words)) {
        for (auto& w : store) pointers.push_back(w.data());
        pointers.push_back(nullptr);
    }
};

// In the detached grandchild: no terminal streams, only what exec needs.
void become_detached_program(int null_fd, const std::string& folder, const Argv& argv, int error_pipe) {
    reset_signals_after_fork();
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    close_other_fds_after_fork();
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) report_errno_after_fork(error_pipe, errno);
    ::execv(argv.pointers[0], argv.pointers.data());
    report_errno_after_fork(error_pipe, errno);
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa, sb;
    // Device and inode are compared, so two spellings of one folder match; a failed stat counts as
    // different.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// "unins", three digits, ".exe", letters in any case.
bool uninstaller_name(std::string_view name) {
    // 12 is 5 letters, 3 digits and ".exe", as in "unins000.exe".
    if (name.size() != 12 || !equal_ignoring_case(name.substr(0, 5), "unins") ||
        !equal_ignoring_case(name.substr(8), ".exe"))
        return false;
    for (size_t i = 5; i < 8; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

int compare_ignoring_case(std::string_view a, std::string_view b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(ascii_lower(a[i]));
        unsigned char y = static_cast<unsigned char>(ascii_lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // With an equal common part the shorter sorts first: "abc" before "abcd".
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::filesystem::path registered_uninstaller(const std::filesystem::path& folder) {
    // The registry value it stands for has a 4096-byte buffer: longer counts
    // as absent, as does anything but a regular file (never waited on).
    SmallFile entry = read_small_file(folder / uninstall_entry_name, 4096);
    if (!entry.ok()) return {};
    std::string text = std::move(entry.bytes);
    // Only the first line is used; the '\r' of a CRLF ending is dropped next.
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // Quotes go wherever they are, so a quoted path such as "\"/games/x/unins000.exe\"" becomes
    // the bare path.
    std::erase(text, '"');
    if (text.empty()) return {};
    std::filesystem::path path(text);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || ec) return {};
    // A bare file name has no parent, so it is checked against the current directory.
    return same_folder(path.parent_path().empty() ? "." : path.parent_path(), folder) ? path
                                                                                     : std::filesystem::path();
}

}  // namespace

std::filesystem::path find_on_path(const char* name) {
    const char* path = std::getenv("PATH");
    // An unset PATH uses this list; a set but empty PATH gives one empty entry, which is skipped,
    // so nothing is found.
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            std::filesystem::path candidate = std::filesystem::path(dir) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

bool start_detached(const Command& command, std::string* error) {
    // The name serves only in the error texts.
    const std::string name = command.program.filename().string();
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    Argv argv([&] {
        std::vector<std::string> words{command.program.string()};
        words.insert(words.end(), command.args.begin(), command.args.end());
        return words;
    }());
    const std::string folder = command.folder.string();
    UniqueFd err_read, err_write;
    if (!make_pipe(err_read, err_write)) return fail(with_last_error("could not start " + name));
    UniqueFd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_fd) return fail(with_last_error("could not start " + name));

    // Fork twice, so that the program is nobody's child and leaves no zombie.
    pid_t middle = ::fork();
    if (middle < 0) return fail(with_last_error("could not start " + name));
    if (middle == 0) {
        ::setsid();
        pid_t program = ::fork();
        if (program < 0) report_errno_after_fork(err_write.get(), errno);
        // The middle exits once the program is forked, so the program is reparented and the
        // launcher reaps only the middle.
        if (program > 0) ::_exit(0);
        become_detached_program(null_fd.get(), folder, argv, err_write.get());
    }
    // Closing the parent's write end leaves the pipe open only through the children's copies.
    err_write.reset();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // A nonzero code from the pipe means a child reported a failure before or at exec.
    if (int code = read_child_errno(err_read.get())) return fail(with_error_code("could not start " + name, code));
    return true;
}

bool open_with_shell(std::string_view target) {
    const std::filesystem::path opener = find_on_path("xdg-open");
    // Without xdg-open on PATH nothing is forked.
    if (opener.empty()) return false;
    Argv argv({opener.string(), std::string(target)});
    UniqueFd verdict_read, verdict_write;
    if (!make_pipe(verdict_read, verdict_write)) return false;
    UniqueFd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_fd) return false;

    // The middle process ends at once; a watcher, orphaned and reaped by the
    // system, waits for xdg-open and passes its exit status back.
    pid_t middle = ::fork();
    if (middle < 0) return false;
    if (middle == 0) {
        ::setsid();
        pid_t watcher = ::fork();
        // This also catches a failed fork (-1): the middle exits, nothing is written, and the
        // parent then reads no byte and returns false.
        if (watcher != 0) ::_exit(0);
        pid_t opener_pid = ::fork();
        if (opener_pid < 0) ::_exit(1);
        // A failed exec shows as exit status 127.
        if (opener_pid == 0) become_detached_program(null_fd.get(), {}, argv, -1);
        // The watcher outlives the call: holding the launcher's pipes (an
        // engine's standard input among them) would keep them from closing.
        close_fds_above_stdio_after_fork(verdict_write.get());
        int status = 0;
        while (::waitpid(opener_pid, &status, 0) < 0 && errno == EINTR) {
        }
        // 1 only for a normal exit with status 0; an opener killed by a signal gives 0.
        unsigned char ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ssize_t ignored = ::write(verdict_write.get(), &ok, 1);
        (void)ignored;
        ::_exit(0);
    }
    verdict_write.reset();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    pollfd p = {verdict_read.get(), POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, opener_wait_ms)) < 0 && errno == EINTR) {
    }
    // No verdict within 2000 ms is taken as xdg-open still working on it.
    if (ready == 0) return true;  // still busy opening it
    unsigned char ok = 0;
    // A hangup with no byte reads 0 bytes and gives false.
    return ::read(verdict_read.get(), &ok, 1) == 1 && ok == 1;
}

std::filesystem::path find_uninstaller(const std::filesystem::path& folder) {
    // The entry wins only when it names an existing file in this folder.
    if (auto path = registered_uninstaller(folder); !path.empty()) return path;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    std::filesystem::path best;
    // An iterator error ends the scan and what was found so far is returned.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!uninstaller_name(name)) continue;
        auto data = it->path();
        // unins001.exe needs unins001.dat; an error checking it counts as absent.
        data.replace_extension(".dat");
        std::error_code exists_ec;
        if (!std::filesystem::exists(data, exists_ec)) continue;
        // With unins000.exe and unins001.exe both paired with .dat files, unins001.exe wins; a
        // name equal when case is ignored keeps the first one seen.
        if (best.empty() || compare_ignoring_case(name, best.filename().string()) > 0) best = it->path();
    }
    return best;
}

}  // namespace wexhollow::platform
