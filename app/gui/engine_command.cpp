/*
 * Builds the engine's command lines from the paths and the settings. engine_command and
 * check_command each put their own leading options before common_arguments. common_arguments adds
 * the local models it finds, the root and API options from the settings, and then the user's extra
 * arguments split like a shell line. command_for sets the program and the working folder, and
 * either the API variables or their removal. extra_arguments_problem refuses extra words that
 * clash with what the launcher writes or builds.
 */
#include "gui/engine_command.hpp"

#include <algorithm>
#include <array>

#include "gui/text.hpp"

namespace wexhollow::gui {
namespace {

// Options that write files of their own choosing or turn the run into
// something else; the launcher sets the ones a game run needs.
constexpr std::array<std::string_view, 17> run_options = {
    "--log",   "--status", "--out",   "--render",   "--bake-phrases", "--phrase-cache", "--serve",    "--world",
    "--game",  "--quit-on-eof", "--where", "--voices", "--speak",    "--soul",        "--api-test", "--hear",
    "--state-cache",
};

// Options common_arguments builds from the settings.
constexpr std::array<std::string_view, 9> settings_options = {
    "--gguf", "--stt-model", "--root", "--api-url", "--api-model", "--guessing", "--no-mic", "--henry-voice",
    "--all-quests",
};

// Only whole words match, so "--log=x" is not listed.
bool listed(auto const& list, std::string_view word) { return std::find(list.begin(), list.end(), word) != list.end(); }

}  // namespace

// Every option named here is in run_options, so the extra arguments cannot repeat or override any
// of them.
platform::Command engine_command(const Paths& paths, const Settings& settings, const std::string& api_key) {
    return command_for(paths, settings, api_key,
                       {"--game", "--world", "setting.txt", "--log", narrow_path(paths.app_log), "--status",
                        narrow_path(paths.status), "--quit-on-eof"});
}

platform::Command check_command(const Paths& paths, const Settings& settings, const std::string& api_key) {
    return command_for(paths, settings, api_key, {"--where", "--json"});
}

platform::Command command_for(const Paths& paths, const Settings& settings, const std::string& api_key,
                    std::vector<std::string> leading) {
    platform::Command command;
    command.program = paths.app;
    command.args = std::move(leading);
    auto common = common_arguments(paths, settings);
    command.args.insert(command.args.end(), common.begin(), common.end());
    // The engine runs in the installation root, which is what the relative "models/..." paths
    // given by common_arguments rely on.
    command.folder = paths.root;
    // With the API off, no key is passed; both variables go into unset_env instead of env.
    if (settings.api) {
        command.env = {{api_key_variable, api_key}, {api_extra_variable, settings.api_extra}};
    } else {
        command.unset_env = {api_key_variable, api_extra_variable};
    }
    return command;
}

std::string local_chat_model(const Paths& paths) {
    // Takes the alphabetically first regular ".gguf" file; the name is empty when there is none or
    // the folder is missing.
    return first_matching_name(paths.root / "models" / "llm", [](const std::filesystem::directory_entry& e) {
        std::error_code ec;
        return e.is_regular_file(ec) && e.path().extension() == ".gguf";
    });
}

std::vector<std::string> common_arguments(const Paths& paths, const Settings& settings) {
    std::vector<std::string> args;
    const auto models = paths.root / "models";
    std::string gguf = local_chat_model(paths);
    if (!gguf.empty()) args.insert(args.end(), {"--gguf", "models/llm/" + gguf});
    // The speech model is the first subfolder of models/stt by name.
    std::string stt = first_matching_name(models / "stt", [](const std::filesystem::directory_entry& e) {
        std::error_code ec;
        return e.is_directory(ec);
    });
    if (!stt.empty()) args.insert(args.end(), {"--stt-model", "models/stt/" + stt});
    if (!settings.root.empty()) args.insert(args.end(), {"--root", settings.root});
    // The API address, the model and guessing are passed only when the API is on.
    if (settings.api) {
        args.insert(args.end(), {"--api-url", settings.api_url, "--api-model", settings.api_model});
        if (settings.api_guessing) args.push_back("--guessing");
    }
    if (!settings.mic) args.push_back("--no-mic");
    if (!settings.henry_voice.empty()) args.insert(args.end(), {"--henry-voice", settings.henry_voice});
    if (settings.experimental_quests) args.push_back("--all-quests");
    // The extra arguments come last, after every option built from the settings.
    auto extra = split_arguments(settings.args);
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// A quote toggles quoting and starts a word, so "" gives an empty argument, while \" gives a
// literal quote. For example, a "b c" \"d splits into a, b c and "d.
std::vector<std::string> split_arguments(std::string_view line) {
    std::vector<std::string> args;
    std::string current;
    bool quoted = false, started = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
            current += '"';
            started = true;
            ++i;
        } else if (!quoted && (c == ' ' || (c >= '\t' && c <= '\r'))) {
            if (started) args.push_back(std::move(current));
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started) args.push_back(std::move(current));
    return args;
}

std::string first_matching_name(const std::filesystem::path& folder,
                                const std::function<bool(const std::filesystem::directory_entry&)>& test) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // A listing error ends the loop, and the names gathered so far are still used.
    for (; !ec && it != end; it.increment(ec))
        if (test(*it)) names.push_back(narrow_path(it->path().filename()));
    if (names.empty()) return {};
    // Taking the smallest name in byte order keeps the choice independent of the order in which
    // the folder is listed.
    return *std::min_element(names.begin(), names.end());
}

std::string extra_arguments_problem(std::string_view args) {
    // The words are checked in order, and the first offending word gives the message; an empty
    // answer means the line is accepted.
    for (const auto& word : split_arguments(args)) {
        if (listed(run_options, word))
            return "The extra arguments cannot include " + word + ", because it writes files or changes how the "
                   "app runs.";
        if (listed(settings_options, word))
            return "The extra arguments cannot include " + word + ", because Wexhollow sets it from the settings.";
    }
    return {};
}

}  // namespace wexhollow::gui
