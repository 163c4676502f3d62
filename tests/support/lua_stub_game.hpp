#pragma once
// A real Lua 5.1 with stub Wexhollow and Game tables that record what they
// are called with: hook chunks are written as the game finds them, run in
// one Lua process, and each chunk's calls and result compared on their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bridge/game_folders.hpp"
#include "engine/bridge/mod_files.hpp"
#include "process.hpp"

namespace wexhollow::test {

// Prints one line per stub call ("Name arg arg ..."), then the chunk's result.
// Strings come out as hex so that every byte can be compared.
inline constexpr const char* kLuaHarness = R"LUA(
local function hex(s)
  return (string.gsub(s, '.', function(c) return string.format('%02x', string.byte(c)) end))
end
local function show(v)
  local t = type(v)
  if t == 'string' then return 's:' .. hex(v) end
  if t == 'number' then return 'n:' .. string.format('%.17g', v) end
  if t == 'boolean' then return 'b:' .. tostring(v) end
  if t == 'table' then
    local parts = {}
    for i = 1, #v do parts[#parts + 1] = show(v[i]) end
    return '{' .. table.concat(parts, ',') .. '}'
  end
  return t
end
local function recorder(name, result)
  return function(...)
    local parts = {name}
    for i = 1, select('#', ...) do parts[#parts + 1] = show((select(i, ...))) end
    io.write(table.concat(parts, ' '), '\n')
    return result
  end
end
for i = 1, #arg, 2 do
  io.write('== ', arg[i], '\n')
  Wexhollow = {}
  for _, name in ipairs({'Teleport', 'QuestAll', 'Spoken', 'SayHeard', 'SayDeaf', 'Log'}) do
    Wexhollow[name] = recorder(name, nil)
  end
  Wexhollow.QuestSwitch = recorder('QuestSwitch', 3)
  Game = { SendInfoText = recorder('SendInfoText', nil) }
  if arg[i + 1] == 'nogame' then Game = nil end
  local chunk, err = loadfile(arg[i])
  if not chunk then io.write('load error ', err, '\n') else
    local ok, r = pcall(chunk)
    if ok then io.write('return ', show(r), '\n') else io.write('run error ', tostring(r), '\n') end
  end
end
)LUA";

// Strings as the harness prints them: "s:" and the bytes in hex.
inline std::string lua_hex(std::string_view s) {
    std::string out;
    char buf[3];
    for (char c : s) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(c));
        out += buf;
    }
    return out;
}
inline std::string lua_str(std::string_view s) { return "s:" + lua_hex(s); }

inline std::filesystem::path find_lua() {
    std::stringstream path(run_program("/bin/sh", {"-c", "command -v lua5.1"}).out);
    std::string found;
    std::getline(path, found);
    return found;
}

class LuaStubGame {
public:
    LuaStubGame() : lua_(find_lua()) {
        folders_.root = dir_ / "game";
        folders_.user = dir_ / "user";
        write_file(dir_ / "harness.lua", kLuaHarness);
    }

    // Adds a chunk, written the way the game finds it: as a hook file. The
    // expected text is one line per stub call, then "return " and the result.
    void add(const std::string& chunk, const std::string& expected, bool no_game = false) {
        ++hooks_;
        ASSERT_TRUE(write_hook_file(folders_, hooks_, chunk));
        args_.push_back(hook_paths(folders_, hooks_)[0].string());
        args_.push_back(no_game ? "nogame" : "-");
        chunks_.push_back(chunk);
        expected_.push_back(expected);
    }

    // One Lua run for all chunks; each chunk's output is compared on its own.
    void run_all() {
        ASSERT_FALSE(lua_.empty()) << "lua5.1 is not installed (scripts/bootstrap installs it)";
        std::vector<std::string> args = {(dir_ / "harness.lua").string()};
        args.insert(args.end(), args_.begin(), args_.end());
        ProcessResult r = run_program(lua_, args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> got;
        std::stringstream out(r.out);
        for (std::string line; std::getline(out, line);) {
            if (line.rfind("== ", 0) == 0) got.emplace_back();
            else if (!got.empty()) got.back() += line + "\n";
        }
        ASSERT_EQ(got.size(), expected_.size()) << r.out;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected_[i]) << "chunk: " << chunks_[i];
        args_.clear();
        chunks_.clear();
        expected_.clear();
    }

private:
    TempDir dir_;
    GameFolders folders_;
    std::filesystem::path lua_;
    int hooks_ = 0;
    std::vector<std::string> args_;
    std::vector<std::string> chunks_;
    std::vector<std::string> expected_;
};

}  // namespace wexhollow::test
