/*
 * Streams one NPC reply into speech and "@more" turn files, and writes whole written replies as
 * text turns. ask_for_reply either pours in a ready guessed reply or calls the model, whose pieces
 * reach take_piece; each piece is appended, checked against a repeated opening, cleaned and fed to
 * the sentence splitter. Its sentences go to show_line and, for a streamed reply in a voiced
 * session, to speak. The awaiting queue holds each spoken sentence's end in the splitter's text,
 * so "@more" files stop at the sentence being spoken, and lines the voice reports finished pop
 * that queue.
 */
#include "engine/session/reply_stream.hpp"

#include <algorithm>

#include "engine/bridge/mod_files.hpp"
#include "engine/errands/journal_lines.hpp"
#include "engine/llm/collapse_spaces.hpp"
#include "engine/llm/context_fit.hpp"
#include "engine/session/speakable_text.hpp"
#include "engine/world/chat_messages.hpp"

namespace wexhollow {

namespace {

bool blank_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Every "@more" file holds the whole text shown so far. Past this length (far
// beyond any line of an NPC's) a file is written again only once the text has
// grown by a quarter, so that the bytes written stay within five times the
// reply's length instead of growing with its square.
constexpr size_t kMoreRewriteBytes = 4096;

// With 8000 bytes last shown, the next file needs at least 10000 bytes; at or below 4096 bytes,
// every change is written.
bool grown_enough(size_t shown, size_t before) { return shown <= kMoreRewriteBytes || shown >= before + before / 4; }

}  // namespace

// Candidates are the whole last assistant message, then each tail after an end mark and its
// blanks, kept only when 24 or more bytes remain. For "Hi. Come in, traveller, the fire is warm."
// the 37-byte tail after "Hi. " is added. The list is empty when the last message is not the
// assistant's.
std::vector<std::string> repeat_candidates(const std::vector<Message>& history) {
    std::vector<std::string> list;
    if (history.empty() || history.back().role != "assistant") return list;
    const std::string& text = history.back().content;
    list.push_back(text);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '.' && text[i] != '?' && text[i] != '!') continue;
        size_t j = i + 1;
        // An end mark not followed by white space, such as the dot in 3.5, starts no tail.
        if (j >= text.size() || !blank_char(text[j])) continue;
        while (j < text.size() && blank_char(text[j])) ++j;
        if (text.size() - j >= 24) list.push_back(text.substr(j));
    }
    return list;
}

std::string_view first_bytes(std::string_view text, size_t count) {
    if (text.size() <= count) return text;
    while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) --count;
    return text.substr(0, count);
}

ReplyStream::ReplyStream(Session& session, int32_t first)
    : first_turn(first), next_turn(first), session_(session) {}

void ReplyStream::take_piece(std::string_view piece) {
    // Both throws unwind out of the model's chat call. Cut is caught in ask_for_reply, but
    // TurnOver passes through it, since that function catches only Cut and std::exception.
    if (session_.conversation_over()) throw TurnOver{};
    if (session_.run_stopping()) throw Cut{};
    // Most pieces are signs of life from inside a decode: they carry no text,
    // so only the voice's progress can change what is shown.
    if (!piece.empty()) {
        reply.append(piece);
        check_opening();
        feed_voice(false);
        shown_stale = true;
    }
    // A line the voice has finished can move the end of what is shown even when no new text came.
    if (report_spoken_lines()) shown_stale = true;
    // Once this reply has written a turn file, the game may skip it; the check is keyed by the
    // reply's first turn number.
    if (turn_written && session_.hooks.turn_skipped && session_.hooks.turn_skipped(first_turn)) throw Cut{};
    if (!force && !shown_stale) return;
    auto now = session_.clock();
    // A forced write, set after a sentence goes to the voice, ignores the interval; other writes
    // come at most once per more_interval_ms.
    if (force || now - last_more >= std::chrono::milliseconds(session_.more_interval_ms)) {
        force = false;
        std::string text = more_text();
        // Empty or unchanged text clears the stale flag without writing. Text that has not grown
        // enough stays stale, so a later piece tries again.
        if (text.empty() || text == last_shown) {
            shown_stale = false;
        } else if (grown_enough(text.size(), last_shown.size())) {
            shown_stale = false;
            last_shown = text;
            last_more = now;
            write_lip_lines("@more " + text, Session::Body::more);
        }
    }
}

void ReplyStream::check_opening() {
    std::vector<std::string_view> earlier(candidates.begin(), candidates.end());
    skip_repeated_opening(opening, earlier, reply);
}

std::string_view ReplyStream::spoken_part() const {
    return opening.skip < reply.size() ? std::string_view(reply).substr(opening.skip) : std::string_view();
}

// Nothing reaches the splitter until the opening check has decided where speech starts. The spoken
// part is cleaned afresh on each call, and only its bytes past split are appended, so split stays
// right only while the cleaned text grows at its end. Because of fed, a call with no new bytes
// does nothing unless final.
void ReplyStream::feed_voice(bool final) {
    if (!opening.decided) return;
    if (opening.skip < reply.size() && (final || fed < reply.size())) {
        // A body that began with "@" would read to the mod as a tag.
        std::string cleaned = drop_leading_marks(speakable_text(spoken_part(), final));
        if (cleaned.size() > split) {
            for (const auto& sentence : splitter.append(std::string_view(cleaned).substr(split)))
                emit_sentence(sentence);
            split = cleaned.size();
        }
    }
    fed = reply.size();
}

// Every sentence is shown, but it is spoken and queued as a lip line only for a streamed reply in
// a voiced session. Its end is found by searching the splitter's text from the previous end; if it
// is not found, the end of the whole text is used.
void ReplyStream::emit_sentence(const std::string& sentence) {
    if (session_.hooks.show_line) session_.hooks.show_line(sentence);
    if (!streamed || !session_.voiced || !session_.hooks.speak) return;
    session_.hooks.speak(sentence);
    lip.push_back(sentence);
    const std::string& full = splitter.full_text();
    size_t at = full.find(sentence, emit_position);
    size_t end = at == std::string::npos ? full.size() : at + sentence.size();
    emit_position = end;
    awaiting.emplace_back(collapse_spaces(sentence), end);
    // Makes the next piece write a "@more" file at once, carrying the new lip line.
    force = true;
}

bool ReplyStream::report_spoken_lines() {
    if (!session_.hooks.finished_lines) return false;
    const std::vector<std::string> finished = session_.hooks.finished_lines();
    for (const auto& line : finished) {
        // The queue is popped only when a finished line matches its front after spaces are
        // collapsed, so a line out of order leaves the queue as it is. Every finished line still
        // goes to notify_spoken.
        if (!awaiting.empty() && awaiting.front().first == collapse_spaces(line)) awaiting.pop_front();
        session_.notify_spoken(line);
    }
    return !finished.empty();
}

std::string ReplyStream::more_text() const {
    const std::string& full = splitter.full_text();
    // Shows text up to the end of the oldest sentence the voice has not finished, or all of it
    // when nothing is awaited.
    if (awaiting.empty()) return trim_blanks(full);
    return trim_blanks(std::string_view(full).substr(0, std::min(awaiting.front().second, full.size())));
}

// Each queued sentence becomes "@lip <byte length>:<text> ", for example "@lip 5:Hello " for
// "Hello", followed by the menu lines. After one failed write, this reply writes nothing more. A
// success moves next_turn on and clears the session's errand keys and turn journal.
void ReplyStream::write_lip_lines(std::string_view text, Session::Body kind) {
    if (write_failed) return;
    session_.note_mentions(text);
    std::string content;
    for (const auto& sentence : lip) {
        std::string c = collapse_spaces(sentence);
        content += "@lip " + std::to_string(c.size()) + ":" + c + " ";
    }
    lip.clear();
    content += session_.menu_lines(text, true, kind);
    if (!session_.write_turn(next_turn, content)) {
        session_.log_unwritten_turn(next_turn);
        write_failed = true;
        return;
    }
    session_.last_turn = next_turn;
    ++next_turn;
    session_.errand_keys.clear();
    session_.turn_journal.clear();
    turn_written = true;
}

void ReplyStream::reset_reply() {
    reply.clear();
    opening = OpeningCheck{};
    fed = 0;
    split = 0;
}

// After a cut, the voice is fed no further and queued lip lines are dropped; the result is what
// the screen last showed.
std::string ReplyStream::finish() {
    if (cut) {
        lip.clear();
        return last_shown;
    }
    feed_voice(true);
    if (auto rest = splitter.flush()) emit_sentence(*rest);
    report_spoken_lines();
    return trim_blanks(splitter.full_text());
}

// A ready guess for exactly this prompt is used once and then removed. Its text goes through the
// same opening check and voice feed, but streamed stays false, so emit_sentence shows it without
// speaking it.
bool Session::ask_for_reply(ReplyStream& stream, const std::string& prompt, const Options& with) {
    for (auto it = guesses.begin(); it != guesses.end(); ++it) {
        if (!it->ready || it->prompt != prompt) continue;
        if (!it->player_line.empty())
            log("the reply to \"" + std::string(first_bytes(it->player_line, 40)) +
                "\" was guessed ahead, and is said at once");
        stream.reply += it->reply;
        stream.check_opening();
        stream.feed_voice(false);
        stream.timing = it->timing;
        stream.timing.guessed = true;
        guesses.erase(it);
        return true;
    }
    // last_more starts at now, so the first "@more" file waits one interval unless it is forced.
    stream.last_more = clock();
    stream.streamed = true;
    stream.failed = false;
    try {
        std::vector<Message> messages =
            fit_history(*llm, with, build_messages(world, persona, history, prompt), history_left_out);
        stream.timing = llm->chat(messages, with, [&stream](std::string_view piece) { stream.take_piece(piece); });
        return true;
    } catch (const Cut&) {
        stream.cut = true;
        log(run_stopping() ? "the run is stopping; the reply ends where it was on the screen"
                           : "the player skipped the reply; it ends where it was on the screen");
        return true;
    } catch (const std::exception& error) {
        stream.failed = true;
        log_failure("the model could not be reached", error);
        // A failure after some turn file was written still counts, since that text stands; before
        // any file, the ask fails.
        return stream.turn_written;
    }
}

// Writes a whole reply as text turns, then shows it sentence by sentence with the same 45-byte
// minimum as streaming. It adds the player line to history, preferring history_line, and then the
// reply. On failure, history is left unchanged.
bool Session::write_reply_turn(std::string_view line, std::string_view raw, bool write_said,
                               std::string_view history_line) {
    std::string text = clean_written_text(raw);
    if (write_said && !line.empty()) turn_journal.push_back(write_said_line(line));
    note_mentions(text);
    int32_t n = next_turn_number();
    int32_t written = write_text_turn(n, text);
    // A result of 0 means no file was written; otherwise the result becomes last_turn.
    if (written == 0) {
        log_unwritten_turn(n);
        return false;
    }
    last_turn = written;
    errand_keys.clear();
    turn_journal.clear();
    if (hooks.show_line) {
        SentenceSplitter splitter(45);
        for (const auto& sentence : splitter.append(text)) hooks.show_line(sentence);
        if (auto rest = splitter.flush()) hooks.show_line(*rest);
    }
    if (!history_line.empty())
        history.push_back({"user", std::string(history_line)});
    else if (!line.empty())
        history.push_back({"user", std::string(line)});
    history.push_back({"assistant", text});
    if (hooks.history_added) hooks.history_added(history.back());
    add_history("", text);
    return true;
}

}  // namespace wexhollow
