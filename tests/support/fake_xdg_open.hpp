#pragma once
// A stand-in xdg-open put first on PATH for the life of the object: it
// records what it was given (one argument a line, appended) and fails for a
// target that does not exist on disk, as the real one does. Steam links
// ("steam://...") count as taken.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/child_scripts.hpp"

namespace wexhollow::test {

class FakeXdgOpen {
public:
    FakeXdgOpen() {
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        std::filesystem::create_directories(dir_ / "bin");
        write_script(dir_ / "bin" / "xdg-open", "printf '%s\\n' \"$@\" >> '" + given().string() +
                                                    "'\ncase \"$1\" in steam://*) exit 0;; esac\n"
                                                    "[ -e \"$1\" ] || exit 2");
        ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
    }
    ~FakeXdgOpen() { ::setenv("PATH", old_path_.c_str(), 1); }
    FakeXdgOpen(const FakeXdgOpen&) = delete;
    FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;

    std::filesystem::path given() const { return dir_ / "given"; }
    std::string given_text() const { return read_file(given()); }
    const std::filesystem::path& folder() const { return dir_.path(); }
    const std::string& old_path() const { return old_path_; }

private:
    TempDir dir_;
    std::string old_path_;
};

}  // namespace wexhollow::test
