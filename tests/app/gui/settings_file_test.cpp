// wexhollow.cfg: reading, writing with hand-made lines kept, and the page's form.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "gui/settings_file.hpp"
#include "support/file_size_limit.hpp"
#include "support/planted_file.hpp"
#include "support/planted_part.hpp"
#include "support/process.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::read_file;
using test::write_file;

// Byte order mark that the expected output puts ahead of any written file whose text holds
// non-ASCII bytes; the reader skips it before the first key, so a key right after it is still
// found.
const std::string bom = "\xEF\xBB\xBF";

// Checks settings_text alone, with no file touched. A known key's first line is rewritten in lower
// case and its later duplicates are dropped. Comments and lines with no key are kept word for
// word. New keys are added at the end only when they differ from Settings{}.
TEST(SettingsFile, WritesKeepHandMadeLinesAndOnlyWhatDiffersFromTheDefaults) {
    Settings mic_off_root_x;
    mic_off_root_x.mic = false;
    mic_off_root_x.root = "x";
    // A copy of the first fixture, so the second case differs from the first only by a non-ASCII
    // root, which is what brings in the mark.
    Settings mic_off_root_e = mic_off_root_x;
    mic_off_root_e.root = "\xC3\xA9";  // é
    Settings api;
    api.api = true;
    api.api_url = "https://api.example.com/v1";
    api.api_model = "gpt-x";
    Settings extra;
    // Traced: "1,\r\n \"b\"" becomes "1,   \"b\"", since CR and LF each turn into a space next to
    // the space already there. The final LF goes the same way and is trimmed, so the written value
    // ends at the brace.
    extra.api_extra = "{\"a\": 1,\r\n \"b\": 2}\n";
    Settings mic_off;
    mic_off.mic = false;
    struct Case {
        const char* name;
        std::string old_text;
        Settings settings;
        std::string written;
    };
    // The line ending follows the old text. Any CR LF makes every line CR LF, as does an empty old
    // text. A one-byte "#" with no break gets LF.
    const Case cases[] = {
        {"replace the first, drop the second, keep the comment", "MIC = Off\n# c\nroot = a\nroot = b\n", mic_off_root_x,
         "mic = off\n# c\nroot = x\n"},
        {"non-ASCII gets the mark", "MIC = Off\n# c\nroot = a\nroot = b\n", mic_off_root_e,
         bom + "mic = off\n# c\nroot = \xC3\xA9\n"},
        {"clearing it drops the mark", bom + "mic = off\n# c\nroot = \xC3\xA9\n", mic_off, "mic = off\n# c\n"},
        {"a new file ends lines in CR LF", "", api,
         "model = api\r\napi_url = https://api.example.com/v1\r\napi_model = gpt-x\r\n"},
        {"defaults over default lines give nothing", "mic = on\nmodel = local\nautostart = yes\n", Settings{}, ""},
        {"one CR LF makes every line CR LF", "# a\r\n# b\n", mic_off, "# a\r\n# b\r\nmic = off\r\n"},
        {"a one-byte file gets line feeds", "#", mic_off, "#\nmic = off\n"},
        {"line breaks in a text become spaces", "# x\n", extra, "# x\napi_extra = {\"a\": 1,   \"b\": 2}\n"},
        {"lines that carry nothing stay", "no equals here\n= starts with it\n", mic_off,
         "no equals here\n= starts with it\nmic = off\n"},
    };
    // One table drives every case; SCOPED_TRACE names the failing case in the output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings_text(c.old_text, c.settings), c.written);
    }
}

// Keys and values are matched without regard to case, and an unrecognised boolean keeps its
// default. When a key appears twice, the last line wins. Only the first '=' splits a line, so a
// later '=' or '#' stays in the value. Bytes that are not valid UTF-8 are read as Windows-1252.
TEST(SettingsFile, ReadsCapitalsLastValuesAndTheWindowsCodePage) {
    struct Case {
        const char* name;
        std::string text;
        // The expected mic, api and root after loading; every other field is left unchecked.
        bool mic, api;
        std::string root;
    };
    // In the overlong case, C0 AF is refused as UTF-8, so each byte is taken as Windows-1252 and
    // becomes a two-byte character of its own.
    const Case cases[] = {
        {"capitals in keys and values", "MIC = Off\nModel = API\n", false, true, ""},
        {"an unknown boolean keeps the default", "mic = maybe\nmic =\n", true, false, ""},
        {"the last of two lines counts", "root = a\nroot = b\n", true, false, "b"},
        {"a mark, CR LF and spaces", bom + "  root =  C:\\Games\\KCD2 = x # y \r\n", true, false,
         "C:\\Games\\KCD2 = x # y"},
        {"Windows-1252", "root = Caf\xE9\n", true, false, "Caf\xC3\xA9"},
        {"an undefined Windows-1252 byte", "root = a\x81z\n", true, false, "a\xEF\xBF\xBDz"},
        {"an overlong form is no UTF-8", "root = \xC0\xAF\n", true, false, "\xC3\x80\xC2\xAF"},
        {"comments and lines without a setting", "# mic = off\nmic off\n=off\n", true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no file from an earlier case can be read.
        TempDir dir;
        write_file(dir / "wexhollow.cfg", c.text);
        Settings s = load_settings(dir / "wexhollow.cfg");
        EXPECT_EQ(s.mic, c.mic);
        EXPECT_EQ(s.api, c.api);
        EXPECT_EQ(s.root, c.root);
    }
    // A missing file is no error: it loads as the defaults.
    EXPECT_EQ(load_settings("/nonexistent/wexhollow.cfg"), Settings{});
}

// A file read as Windows-1252 comes back as UTF-8 with the mark, because the converted value now
// holds non-ASCII bytes.
TEST(SettingsFile, AWindows1252FileIsWrittenBackAsUtf8) {
    TempDir dir;
    write_file(dir / "wexhollow.cfg", "root = Caf\xE9\n");
    Settings s = load_settings(dir / "wexhollow.cfg");
    s.mic = false;
    ASSERT_TRUE(write_settings(dir / "wexhollow.cfg", s));
    EXPECT_EQ(read_file(dir / "wexhollow.cfg"), bom + "root = Caf\xC3\xA9\nmic = off\n");
    // The save goes through a sibling ".part" file, and that file is gone after a successful save.
    EXPECT_FALSE(fs::exists(dir / "wexhollow.cfg.part"));
}

// Three ways a save can fail; each one returns false with a message and leaves the existing file's
// bytes as they were.
TEST(SettingsFile, FailedWritesLeaveTheFileAsItWas) {
    Settings s;
    s.mic = false;
    {
        TempDir dir;
        write_file(dir / "wexhollow.cfg", "root = a\n");
        // A folder at the part name means the temporary file cannot be opened. The error gives the
        // part's path and the system's reason.
        fs::create_directories(dir / "wexhollow.cfg.part");
        std::string error;
        EXPECT_FALSE(write_settings(dir / "wexhollow.cfg", s, &error));
        EXPECT_EQ(error, "could not write " + (dir / "wexhollow.cfg.part").string() + ": Is a directory");
        EXPECT_EQ(read_file(dir / "wexhollow.cfg"), "root = a\n");
    }
    {
        TempDir dir;  // a full disk: no file may grow
        write_file(dir / "wexhollow.cfg", "root = a\n");
        std::string error;
        {
            // The limit holds only inside this block, so the checks after it can read the file
            // freely.
            test::FileSizeLimit full(4);
            EXPECT_FALSE(write_settings(dir / "wexhollow.cfg", s, &error));
        }
        EXPECT_EQ(error, "could not write " + (dir / "wexhollow.cfg.part").string() + ": File too large");
        EXPECT_EQ(read_file(dir / "wexhollow.cfg"), "root = a\n");
        // A part that was cut short by the limit is removed, not left next to the settings.
        EXPECT_FALSE(fs::exists(dir / "wexhollow.cfg.part"));
    }
    {
        TempDir dir;
        // A folder at the settings path itself is reported as a read failure. Its contents
        // survive, and no part is created.
        fs::create_directories(dir / "wexhollow.cfg" / "inside");
        std::string error;
        EXPECT_FALSE(write_settings(dir / "wexhollow.cfg", s, &error));
        EXPECT_EQ(error, (dir / "wexhollow.cfg").string() + " cannot be read: Is a directory");
        EXPECT_TRUE(fs::is_directory(dir / "wexhollow.cfg" / "inside"));
        EXPECT_FALSE(fs::exists(dir / "wexhollow.cfg.part"));
    }
}

// Each call saves a different root, so repeated writes never match earlier content. It returns
// only the reason after the fixed "could not write <path>.part: " prefix, or the whole error if it
// has any other form.
TEST(SettingsFile, APlantedPartNameIsNeitherFollowedNorWaitedOn) {
    test::check_planted_parts([](const fs::path& folder) {
        const fs::path path = folder / "wexhollow.cfg";
        // A shared counter, so every copy of the writer lambda counts up the same number.
        auto writes = std::make_shared<int>(0);
        return test::PartWriter{[path, writes] {
                                    Settings s;
                                    s.root = "/games/kcd2-" + std::to_string(++*writes);
                                    std::string error;
                                    write_settings(path, s, &error);
                                    const std::string words = "could not write " + path.string() + ".part: ";
                                    return error.starts_with(words) ? error.substr(words.size()) : error;
                                },
                                [path] { return path; }};
    });
}

// At start and at Save: a FIFO or a folder at the settings' name reads as no
// settings and is left in place; a link is read through.
TEST(SettingsFile, ASettingsFileThatIsNoRegularFileIsNeitherWaitedOnNorReplaced) {
    // The error of the Save after "<path> "; empty: saved.
    for (const auto& [entry, save_error] : test::planted_cases("cannot be read: ")) {
        SCOPED_TRACE(test::planted_name(entry));
        TempDir dir;
        const fs::path config = dir / "wexhollow.cfg";
        // The same setting line is planted under each kind of entry, so only the kind decides
        // whether it loads.
        test::plant_file(config, entry, "root = /games/kcd2\n");
        Settings loaded;
        // Both the load and the save are wrapped so the test fails if either one blocks on a
        // planted FIFO.
        EXPECT_FALSE(test::read_waited_on_fifo(config, [&] { loaded = load_settings(config); }));
        // A non-empty expected error marks the kinds that read as no settings, so root stays at
        // its empty default.
        EXPECT_EQ(loaded.root, save_error.empty() ? "/games/kcd2" : "");
        // A change from the loaded values, so the save has something to write.
        loaded.mic = false;
        std::string error;
        bool saved = false;
        EXPECT_FALSE(test::read_waited_on_fifo(config, [&] { saved = write_settings(config, loaded, &error); }));
        EXPECT_EQ(saved, save_error.empty());
        EXPECT_EQ(error, save_error.empty() ? "" : config.string() + " " + save_error);
        if (saved) EXPECT_EQ(read_file(config), "root = /games/kcd2\nmic = off\n");
        else EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(config)));  // left in place
        // symlink_status, so even a dangling link left at the part name would count as present.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "wexhollow.cfg.part")));
    }
    {
        TempDir dir;  // far larger than any settings: neither read nor replaced
        const fs::path config = dir / "wexhollow.cfg";
        // settings_file_bytes of '#' plus the setting line is more than the limit, so the whole
        // file is refused. Its first line, root, is not read either.
        const std::string text = "root = /games/kcd2\n" + std::string(settings_file_bytes, '#');
        write_file(config, text);
        EXPECT_EQ(load_settings(config), Settings{});
        std::string error;
        EXPECT_FALSE(write_settings(config, Settings{}, &error));
        EXPECT_EQ(error, config.string() + " cannot be read: larger than 4194304 bytes");
        // A plain == comparison, so a failure does not print megabytes of text.
        EXPECT_TRUE(read_file(config) == text);
    }
}

// write_settings on a file of mode 000, by a user for whom that mode binds:
// as root, in a child that has given up root for an unprivileged id that owns
// the folder. "saved", or the error.
std::string save_unreadable(const TempDir& dir, const fs::path& config, const Settings& s) {
    // Returns "saved" on success and the error text otherwise, so one string comparison covers
    // both outcomes.
    auto save = [&] {
        std::string error;
        return write_settings(config, s, &error) ? std::string("saved") : error;
    };
    ::chmod(config.c_str(), 0);
    // Not running as root, so the mode already binds and the save can run in this process.
    if (::geteuid() != 0) return save();
    // This number is used as both the user and the group id below.
    const uid_t nobody = 65534;
    // The folder and the file are both handed over, so the only refusal the child meets is the
    // file's mode.
    if (::chown(dir.path().c_str(), nobody, nobody) != 0 || ::chown(config.c_str(), nobody, nobody) != 0)
        return "could not hand the folder over";
    // A pipe brings the child's result string back, since after fork the child works in its own
    // address space.
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Groups are cleared and the gid is set before the uid, because once setresuid gives up
        // root the process can no longer change its groups.
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
                             ::setresuid(nobody, nobody, nobody) == 0;
        // If root cannot be dropped, the child reports that text instead of saving as root, where
        // mode 000 would not bind.
        const std::string out = dropped ? save() : "could not give up root";
        const ssize_t n = ::write(fds[1], out.data(), out.size());
        ::_exit(n == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

TEST(SettingsFile, AFileThatCannotBeReadIsNeverReplaced) {
    TempDir dir;
    const fs::path config = dir / "wexhollow.cfg";
    const std::string text = "root = /games/kcd2\nlaunch_game = off\n";
    write_file(config, text);
    Settings s;
    s.mic = false;
    // The reason comes from the failed read, and no part may be created before that check.
    EXPECT_EQ(save_unreadable(dir, config, s), config.string() + " cannot be read: Permission denied");
    ::chmod(config.c_str(), 0600);
    // The mode is restored first so the content can be read again; it must be unchanged.
    EXPECT_EQ(read_file(config), text);
    EXPECT_FALSE(fs::exists(dir / "wexhollow.cfg.part"));
}

// The page gets exactly 12 keys and never the report fields. On merge, root is trimmed and inner
// spaces in args are kept. mic given as the string "off" is ignored, so the base true stays. The
// report fields are taken from the base, not the page. A non-object input returns the base
// unchanged.
TEST(SettingsJson, ThePageSeesTwelveSettingsAndSendsOnlyThose) {
    Settings s;
    s.report_name = "Jan";
    s.report_email = "jan@example.com";
    const auto json = settings_json(s);
    EXPECT_EQ(json.size(), 12u);
    EXPECT_FALSE(json.contains("report_name"));
    EXPECT_EQ(json["mic"], true);
    EXPECT_EQ(json["api"], false);

    // The input mixes kinds on purpose: a boolean given as a string, a number where a string
    // belongs, and keys the page may not send.
    const auto args = nlohmann::json::parse(R"({"root": "  D:\\KCD2 \n", "mic": "off", "api": true,
        "api_url": 5, "args": "a  b", "report_name": "Eve", "report_email": "eve@example.com", "autostart": false})");
    Settings merged = settings_from_json(args, s);
    EXPECT_EQ(merged.root, "D:\\KCD2");
    EXPECT_TRUE(merged.mic);
    EXPECT_TRUE(merged.api);
    EXPECT_EQ(merged.api_url, "");
    EXPECT_EQ(merged.args, "a  b");
    EXPECT_FALSE(merged.autostart);
    EXPECT_EQ(merged.report_name, "Jan");
    EXPECT_EQ(merged.report_email, "jan@example.com");
    EXPECT_EQ(settings_from_json(nlohmann::json::array({1}), s), s);
}

}  // namespace
}  // namespace wexhollow::gui
