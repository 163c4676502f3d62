// The log view's pieces of the two logs, the log collector, and opening the
// installation's places with the desktop's handler.
#include <fstream>

#include "gui/controller_impl.hpp"
#include "gui/http_client.hpp"
#include "gui/launcher_text.hpp"
#include "gui/maintenance_text.hpp"
#include "gui/text.hpp"

namespace wexhollow::gui {

namespace fs = std::filesystem;

namespace {

// At most 256 KiB are returned by one call. A fresh start shows the last 96 KiB.
constexpr int64_t read_log_piece = 262144;
constexpr int64_t read_log_tail = 98304;

}  // namespace

// The page reads a log in pieces: it passes back the returned "next" as "from". A missing or
// unknown "which" means the app log.
nlohmann::json Controller::read_log(const nlohmann::json& args) {
    const Paths& paths = impl_->parts.paths;
    const std::string which = args.is_object() && args.contains("which") && args["which"].is_string()
                                  ? args["which"].get<std::string>()
                                  : "app";
    const fs::path file = which == "launcher" ? paths.launcher_log : paths.app_log;
    const int64_t size = static_cast<int64_t>(file_size_or_zero(file));
    int64_t from = -1;
    if (args.is_object() && args.contains("from") && args["from"].is_number_integer()) from = args["from"].get<int64_t>();

    // No usable "from", or one past the end because the log was replaced or shortened, restarts at
    // the tail. For a 200000-byte log, start is 200000 - 98304 = 101696.
    const bool reset = from < 0 || from > size;
    const int64_t start = reset ? std::max<int64_t>(0, size - read_log_tail) : from;
    std::string text;
    if (start < size) {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            in.seekg(start);
            text.resize(static_cast<size_t>(std::min(size - start, read_log_piece)));
            in.read(text.data(), static_cast<std::streamsize>(text.size()));
            // gcount shrinks the text if the file became shorter since its size was taken.
            text.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
        }
    }
    int64_t next = start + static_cast<int64_t>(text.size());

    // An unfinished character at the end waits for the next call.
    size_t continuation = 0;
    // Walks back over at most three continuation bytes to the lead byte, whose high bits give how
    // many should follow. If the text ends with E2 82, then continuation is 1 and the lead E2
    // wants 2, so both bytes are cut and next moves back 2 so that the next call rereads them.
    while (continuation < 3 && continuation < text.size() &&
           (static_cast<unsigned char>(text[text.size() - 1 - continuation]) & 0xC0) == 0x80)
        ++continuation;
    if (continuation < text.size()) {
        const auto lead = static_cast<unsigned char>(text[text.size() - 1 - continuation]);
        const size_t wanted = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        if (wanted > continuation) {
            text.resize(text.size() - continuation - 1);
            next -= static_cast<int64_t>(continuation + 1);
        }
    }
    // A fresh start inside the file begins mid-line.
    if (reset && start > 0) {
        const size_t feed = text.find('\n');
        text = feed == std::string::npos ? std::string() : text.substr(feed + 1);
    }
    return {{"text", text}, {"next", next}, {"reset", reset}, {"file", narrow_path(file)}};
}

// symlink_status lets a dangling link count as present, while any error reading the status is
// refused. The script runs under the shell from powershell_path for up to 300000 ms and polls
// cancel.
CollectedLogs run_log_collector(Controller::Impl& c, std::vector<std::pair<std::string, std::string>> env,
                                const std::function<bool()>& cancel) {
    CollectedLogs out;
    const fs::path script = c.parts.paths.root / log_collector_name;
    std::error_code ec;
    if (fs::symlink_status(script, ec).type() == fs::file_type::not_found || ec) {
        out.error = std::string("The log collector (") + log_collector_name +
                    ") is not in this installation. The logs themselves are in the logs folder.";
        return out;
    }
    platform::Command command;
    command.program = powershell_path();
    command.args = {narrow_path(script)};
    command.folder = c.parts.paths.root;
    command.env = std::move(env);
    command.env.emplace_back("WEXHOLLOW_NO_PAUSE", "1");
    const platform::Ran ran = c.parts.run(command, 300000, cancel);
    size_t begin = 0;
    while (begin < ran.output.size()) {
        size_t end = ran.output.find('\n', begin);
        if (end == std::string::npos) end = ran.output.size();
        // The last "written: " and "desktop: " lines win, and 9 is the length of either prefix.
        const std::string line = trim_in_place(ran.output.substr(begin, end - begin));
        if (line.starts_with("written: ")) out.written = trim_in_place(line.substr(9));
        if (line.starts_with("desktop: ")) out.desktop = trim_in_place(line.substr(9));
        begin = end + 1;
    }
    // Without a "written:" line the run counts as failed. The error is the output's last line if
    // the program started, else the start error.
    if (out.written.empty())
        out.error = "The logs could not be collected. " + (ran.started ? last_line(ran.output) : ran.error);
    return out;
}

void Controller::collect_logs() {
    // Nothing runs when begin_task refuses the task.
    if (!begin_task("collect", "Collecting logs")) return;
    Impl& c = *impl_;
    run_in_background([&c] { c.collect_logs_job(); });
}

void Controller::Impl::collect_logs_job() {
    // The collector stops when the controller is stopping.
    const CollectedLogs logs = run_log_collector(*this, {}, [this] { return stopping.load(); });
    if (logs.written.empty()) return owner.end_task(logs.error, "");
    {
        // task.path is written under state_mutex because open reads it under the same lock.
        std::lock_guard lock(state_mutex);
        task.path = logs.written;
    }
    owner.end_task("", "Saved to your desktop as " + base_name(logs.written) +
                           ". Send that file with a sentence or two about what you were doing.");
}

// A missing "what" or null args leaves what empty, which matches no place and gives "There is
// nothing to open.". A non-string value is refused as bad.
nlohmann::json Controller::open(const nlohmann::json& args) {
    Impl& c = *impl_;
    std::string what;
    if (args.is_object()) {
        if (auto it = args.find("what"); it != args.end()) {
            if (!it->is_string()) return error_answer("The page sent a bad value for what.");
            what = it->get<std::string>();
        }
    } else if (!args.is_null()) {
        return error_answer("The page sent a bad value for what.");
    }
    const fs::path& root = c.parts.paths.root;
    fs::path target;
    if (what == "logs") {
        target = c.parts.paths.logs;
    } else if (what == "home") {
        target = root;
    } else if (what == "readme") {
        // When neither README exists, first_existing gives an empty path and the answer is that
        // there is nothing to open.
        target = first_existing({root / "README.txt", root / "README.md"});
    } else if (what == "licences") {
        target = first_existing({root / "LICENSES" / "README.txt", root / "installer" / "LICENSES" / "README.txt"});
    } else if (what == "task") {
        std::string path;
        {
            std::lock_guard lock(c.state_mutex);
            path = c.task.path;
        }
        // "task" opens the folder holding the file the last task saved, such as the collected
        // logs.
        if (!path.empty()) target = widen_view(path).parent_path();
    } else if (what == "game") {
        const std::string game = game_root();
        if (!game.empty()) target = widen_view(game);
    }
    if (target.empty()) return error_answer("There is nothing to open.");
    // Without an open handler the answer is ok false, not an error.
    const bool opened = c.parts.open && c.parts.open(narrow_path(target));
    return {{"ok", opened}};
}

}  // namespace wexhollow::gui
