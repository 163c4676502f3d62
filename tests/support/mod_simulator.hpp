#pragma once
// Plays the game's part for a Session: a temporary game tree with kcd.log
// and a user folder, "BRIDGE" lines appended to the log and handed on as
// the game loop does, the turn and hook files read in number order from one
// mod folder and reported back as played, and a transcript of every file
// read and every running note.
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/bridge/game_log_follower.hpp"
#include "engine/bridge/mod_files.hpp"
#include "engine/llm/prefiller.hpp"
#include "engine/session/session.hpp"
#include "process.hpp"

namespace wexhollow::test {

class ModSimulator {
public:
    explicit ModSimulator(Llm& llm, PersonaSource source = {}, Options options = Options{})
        : folders_(make_folders(dir_)),
          follower_((write_file(dir_ / "kcd.log", ""), game_log_path(folders_))),
          prefiller_(&llm, options),
          session(&llm, &folders_, &prefiller_, options) {
        session.clock = [this] { return now; };
        session.find_persona = std::move(source);
        session.menu_on = true;
        session.guessing = true;
        Session::Hooks& h = session.hooks;
        h.show_line = [this](std::string_view text) { note("> " + std::string(text)); };
        h.log = [this](std::string_view text) { note("-- " + std::string(text)); };
        h.report_error = [this](std::string_view text) { note("!! " + std::string(text)); };
        h.report_timing = [this](const Timing& t) { note(t.guessed ? "[timing, guessed]" : "[timing]"); };
        h.show_row = [this](const MenuOption& row) {
            note("   " + std::to_string(row.number) + ". [" + row.key + "] " + row.text);
        };
        h.turn_skipped = [this](int32_t turn) {
            follower_.collect();
            for (const auto& e : follower_.pending())
                if (e.kind == BridgeEvent::Kind::skipped_turn && e.number >= turn) return true;
            return false;
        };
    }

    // A recording voice whose lines finish one call of finished_lines later.
    void add_voice() {
        session.voiced = true;
        session.hooks.speak = [this](std::string_view sentence) {
            note("speak: " + std::string(sentence));
            speaking_.emplace_back(sentence);
        };
        session.hooks.finished_lines = [this] {
            std::vector<std::string> done(finishing_.begin(), finishing_.end());
            finishing_.assign(speaking_.begin(), speaking_.end());
            speaking_.clear();
            for (const auto& line : done) note("finished: " + line);
            return done;
        };
    }
    // The voice says a line of the player's (the game speaks it for Henry).
    void voice_says(const std::string& line) { speaking_.push_back(line); }

    // Appends the line to the log and plays everything that follows from it.
    void send(const std::string& line) {
        append(line);
        play();
    }
    void append(const std::string& line) {
        note("<< " + line);
        std::ofstream log(dir_ / "kcd.log", std::ios::app | std::ios::binary);
        log << line << "\n";
    }
    // Hands each event to the Session, reads the files it wrote and reports
    // them played, until nothing more happens.
    void play() {
        for (int round = 0; round < 64; ++round) {
            for (const auto& event : follower_.take_events()) session.handle_event(event);
            if (session.hooks.finished_lines)
                for (const auto& line : session.hooks.finished_lines()) session.notify_spoken(line);
            bool more = read_turns();
            while (read_hook(next_hook_)) {
                append("BRIDGE hook " + std::to_string(next_hook_) + " ran");
                ++next_hook_;
                more = true;
            }
            if (!more && follower_.pending().empty()) {
                std::vector<BridgeEvent> rest = follower_.take_events();
                if (rest.empty()) break;
                for (const auto& event : rest) session.handle_event(event);
            }
        }
        note_files_ahead();
    }

    // Reads the turn files written so far and reports them played, as the
    // game does while the engine is still at work; true when it read any.
    bool read_turns() {
        bool read = false;
        while (read_turn(next_turn_)) {
            append("BRIDGE played turn=" + std::to_string(next_turn_));
            ++next_turn_;
            read = true;
        }
        return read;
    }

    std::filesystem::path turn_path(int64_t n) const { return turn_paths(folders_, n)[0]; }
    std::filesystem::path hook_path(int64_t n) const { return hook_paths(folders_, n)[0]; }
    const std::filesystem::path& root() const { return dir_.path(); }
    GameFolders& folders() { return folders_; }
    GameLogFollower& follower() { return follower_; }
    std::string transcript() const {
        std::string all;
        for (const auto& line : lines) all += line + "\n";
        return all;
    }
    void note(std::string line) { lines.push_back(std::move(line)); }
    // Turns already read; the next one read is this plus one.
    void skip_turns_to(int32_t n) { next_turn_ = n + 1; }

    std::vector<std::string> lines;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);

private:
    static GameFolders make_folders(const TempDir& dir) {
        GameFolders f;
        f.root = dir.path();
        f.user = dir.path() / "user";
        std::filesystem::create_directories(f.user);
        return f;
    }
    bool read_turn(int32_t n) {
        std::filesystem::path p = turn_path(n);
        if (!std::filesystem::exists(p)) return false;
        std::string text = read_file(p);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        note("turn " + std::to_string(n) + ": " + text);
        return true;
    }
    // A turn file written ahead of the numbers the game has reached.
    void note_files_ahead() {
        for (int32_t n = next_turn_ + 1; n <= next_turn_ + 4; ++n) {
            std::filesystem::path p = turn_path(n);
            if (!std::filesystem::exists(p)) continue;
            std::string text = read_file(p);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            if (ahead_[n] == text) continue;
            ahead_[n] = text;
            note("turn " + std::to_string(n) + " written ahead: " + text);
        }
    }
    bool read_hook(int32_t n) {
        std::filesystem::path p = hook_path(n);
        if (!std::filesystem::exists(p)) return false;
        std::string text = read_file(p);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        note("hook " + std::to_string(n) + ": " + text);
        return true;
    }

    TempDir dir_;
    GameFolders folders_;
    GameLogFollower follower_;
    Prefiller prefiller_;

public:
    Session session;

private:
    int32_t next_turn_ = 1;
    int32_t next_hook_ = 1;
    std::deque<std::string> speaking_;
    std::deque<std::string> finishing_;
    std::map<int32_t, std::string> ahead_;
};

}  // namespace wexhollow::test
