// The Session's turn files and Lua hooks.
#include <algorithm>

#include "engine/bridge/lua_chunks.hpp"
#include "engine/bridge/mod_files.hpp"
#include "engine/errands/row_keys.hpp"
#include "engine/llm/collapse_spaces.hpp"
#include "engine/session/session.hpp"

namespace wexhollow {

std::string Session::turn_flags(bool ending) const {
    // Each flag ends in a space; ending with voice gives "@end @voiced ".
    std::string flags;
    if (ending) flags += "@end ";
    if (voiced) flags += "@voiced ";
    return flags;
}

// Whether a body is a menu or an update is the caller's to say: a reply
// that happens to begin "@rows" is still a reply.
std::string Session::menu_lines(std::string_view body, bool last_piece, Body kind) {
    // Every body starts with the pending errand tags and journal lines. Menus get nothing more,
    // not even turn flags.
    std::string head;
    for (const auto& key : errand_keys) head += quest_tag_line(taken_errand.quest_id, key) + " ";
    for (const auto& line : turn_journal) head += line + " ";
    if (kind == Body::menu) return head + std::string(body);
    head += turn_flags(closing && last_piece);
    // Leading marks are dropped only from text bodies. A text body that closes the conversation is
    // kept in last_text for notify_spoken.
    std::string text = kind == Body::text ? drop_leading_marks(body) : std::string(body);
    if (closing && last_piece && kind == Body::text) last_text = text;
    return head + text;
}

WriteOutcome Session::write_turn(int32_t n, std::string_view content) {
    WriteOutcome wrote = write_turn_file(*folders, n, content);
    // The failure reason is kept so log_unwritten_turn can report it.
    if (wrote) {
        turn_write_error.clear();
        if (hooks.turn_written) hooks.turn_written();
    } else {
        turn_write_error = wrote.reason();
        if (hooks.turn_not_written) hooks.turn_not_written(wrote);
    }
    return wrote;
}

void Session::log_unwritten_turn(int32_t n) const {
    log("turn " + std::to_string(n) + " could not be written: " + turn_write_error);
}

int32_t Session::write_text_turn(int32_t first, std::string_view text) {
    std::vector<std::string> pieces = split_paragraphs(text);
    const int32_t k = static_cast<int32_t>(pieces.size());
    // Every piece but the last starts with "@beat ". Only the first piece carries the menu_lines
    // head. For first=5 and three paragraphs, files 5, 6 and 7 are written and 7 is returned.
    for (int32_t i = 0; i < k; ++i) {
        bool last = i == k - 1;
        std::string content = last ? "" : "@beat ";
        if (i == 0) {
            content += menu_lines(pieces[0], k == 1, Body::text);
        } else {
            std::string piece = drop_leading_marks(pieces[i]);
            content += turn_flags(closing && last) + piece;
            if (last && closing) last_text = piece;
        }
        // A failure returns 0 even when earlier pieces were already written.
        if (!write_turn(first + i, content)) return 0;
    }
    return first + k - 1;
}

bool Session::write_rows_turn(bool closed) {
    std::string content = menu_lines(encode_menu(offered_rows, closed), true, Body::menu);
    // Errand keys and journal lines are cleared only after a successful write, so after a failure
    // they stay pending for the next turn.
    int32_t n = next_turn_number();
    if (!write_turn(n, content)) {
        log_unwritten_turn(n);
        return false;
    }
    last_turn = n;
    errand_keys.clear();
    turn_journal.clear();
    return true;
}

bool Session::send_hook(std::string_view chunk, std::string_view label) {
    // The next hook number follows the larger of the hooks seen and the hooks written. last_hook
    // advances only when the write succeeds.
    int32_t n = std::max(hooks_seen, last_hook) + 1;
    if (WriteOutcome wrote = write_hook_file(*folders, n, chunk); !wrote) {
        log("hook " + std::to_string(n) + " could not be written anywhere the mod looks: " + wrote.reason());
        return false;
    }
    last_hook = n;
    log("hook " + std::to_string(n) + " written, " + std::string(label) + "; the game runs it within a second or two");
    return true;
}

void Session::notify_spoken(std::string_view line) {
    if (!open || !voiced) return;
    std::string key = collapse_spaces(line);
    // Lines are compared with collapsed spaces. Each stored line is cleared on its match, so its
    // hook is sent only once.
    if (!last_player_line.empty() && collapse_spaces(last_player_line) == key) {
        last_player_line.clear();
        if (send_hook(spoken_lua("henry"), "Henry's line spoken"))
            log("Henry's line has been spoken; the camera may move on");
    } else if (!last_text.empty() && collapse_spaces(last_text) == key) {
        last_text.clear();
        if (send_hook(spoken_lua("npc"), "the closing line spoken"))
            log("the closing line has been spoken to the end; the mod may leave");
    }
}

void Session::notify_heard(std::string_view words, bool done) {
    if (!listening || !open) return;
    std::string t = collapse_spaces(words);
    bool d = done && !t.empty();
    // Unchanged text and done state send nothing.
    if (t == heard_so_far && d == heard_done) return;
    auto now = clock();
    bool just_completed = d && !heard_done;
    // Updates come at most once every 400 ms, except the one that first marks the words done. For
    // example, a change 200 ms after the last send is dropped.
    if (!just_completed && heard_sent_at != std::chrono::steady_clock::time_point{} &&
        now - heard_sent_at < std::chrono::milliseconds(400))
        return;
    heard_so_far = t;
    heard_done = d;
    heard_sent_at = now;
    send_hook(say_heard_lua(t, d), (d ? "heard (done): " : "heard: ") + t);
}

void Session::resume_hooks(int32_t hooks_run) {
    // Counts of zero or less are ignored, and the counters only ever move forward.
    if (hooks_run <= 0) return;
    hooks_seen = std::max(hooks_seen, hooks_run);
    last_hook = std::max(last_hook, hooks_run);
    log("the game has run " + std::to_string(hooks_run) + " hooks already; the next is " +
        std::to_string(hooks_run + 1));
}

}  // namespace wexhollow
