#pragma once
// One reply of the NPC as it streams in: cleaned for speech, handed to the
// voice sentence by sentence, and shown through "@more" turn files that
// never run ahead of the sentence being spoken.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/errands/row_keys.hpp"
#include "engine/llm/llm.hpp"
#include "engine/session/sentence_splitter.hpp"
#include "engine/session/session.hpp"

namespace wexhollow {

// Thrown out of the piece callback when the game skipped the reply.
struct Cut {};

// The NPC's last line and every long enough tail of it after a sentence end.
std::vector<std::string> repeat_candidates(const std::vector<Message>& history);
// At most `count` bytes, never cutting a UTF-8 sequence.
std::string_view first_bytes(std::string_view text, size_t count);

class ReplyStream {
public:
    ReplyStream(Session& session, int32_t first_turn);

    // Every piece of the model's reply.
    void take_piece(std::string_view piece);
    void check_opening();
    void feed_voice(bool final);
    void emit_sentence(const std::string& sentence);
    // Whether the voice had finished any line.
    bool report_spoken_lines();
    std::string more_text() const;
    // Writes the text as the reply's next turn file.
    void write_lip_lines(std::string_view text, Session::Body kind);
    // Empties the reply for another ask; the splitter, the voice's queue
    // and the turn numbers carry on.
    void reset_reply();
    // The voice fed to the end; the text the reply's last turn file holds.
    std::string finish();
    // The reply after where speech starts.
    std::string_view spoken_part() const;

    std::string reply;
    OpeningCheck opening;  // skip is where speech starts, decided once checked
    std::vector<std::string> candidates;
    size_t fed = 0;
    size_t split = 0;
    SentenceSplitter splitter{45};
    size_t emit_position = 0;
    std::deque<std::pair<std::string, size_t>> awaiting;  // collapsed sentence, its end in the full text
    std::vector<std::string> lip;
    int32_t first_turn;
    int32_t next_turn;
    std::chrono::steady_clock::time_point last_more{};
    bool force = false;
    bool shown_stale = false;  // what "@more" would show may differ from last_shown
    std::string last_shown;
    bool streamed = false;
    bool cut = false;
    bool failed = false;  // the model failed part-way; the text so far stands
    bool turn_written = false;
    bool write_failed = false;
    Timing timing;

private:
    Session& session_;
};

}  // namespace wexhollow
