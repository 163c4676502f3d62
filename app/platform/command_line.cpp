/*
 * Builds the launcher's display form of a command and the child's environment. Each argument is
 * quoted so that the Windows command-line parser would read it back unchanged. The environment
 * comes out as sorted NAME=value strings, built from the process's own variables, then the
 * removals, then the overrides.
 */
#include "platform/command.hpp"

#include <unistd.h>

#include <algorithm>
#include <map>

extern char** environ;

namespace wexhollow::platform {

std::string quote_argument(std::string_view argument) {
    // An argument with no space, tab, line feed, vertical tab or quote passes as it is. An empty
    // one still gets quotes and becomes "".
    if (!argument.empty() && argument.find_first_of(std::string_view(" \t\n\v\"", 5)) == std::string_view::npos)
        return std::string(argument);
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        // Backslashes are only counted here, because their number matters only if a quote or the
        // closing quote follows them.
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, each pending backslash is doubled and one more escapes the quote, so x\"
        // inside a quoted argument becomes x\\\".
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        out += c;
        backslashes = 0;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string command_line(const Command& command) {
    std::string line = quote_argument(command.program.string());
    for (const auto& arg : command.args) {
        line += ' ';
        line += quote_argument(arg);
    }
    return line;
}

std::vector<std::string> environment_block(const std::vector<std::pair<std::string, std::string>>& env,
                                           const std::vector<std::string>& unset_env) {
    std::map<std::string, std::string, std::less<>> vars;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        size_t eq = text.find('=');
        // Entries with no '=' or an empty name are skipped.
        if (eq == 0 || eq == std::string_view::npos) continue;
        // The first entry of a name is the one getenv sees.
        vars.try_emplace(std::string(text.substr(0, eq)), text.substr(eq + 1));
    }
    for (const auto& name : unset_env) vars.erase(name);
    for (const auto& [name, value] : env) {
        // Empty names and names containing '=' cannot form a NAME=value entry, so they are
        // dropped.
        if (name.empty() || name.find('=') != std::string::npos) continue;
        vars[name] = value;
    }
    std::vector<std::string> block;
    block.reserve(vars.size());
    // std::map keeps names in byte order, which gives the sorted result.
    for (const auto& [name, value] : vars) block.push_back(name + "=" + value);
    return block;
}

}  // namespace wexhollow::platform
