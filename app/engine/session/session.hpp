#pragma once
// The conversation engine of a game run: fed the game's BridgeEvents, it
// opens and closes conversations, says written replies, asks the model and
// streams its reply into numbered turn files, offers rows and sends the Lua
// hooks. One thread at a time calls it (the game loop holds its mutex); it
// owns no thread and no lock. The voice, the ear, the game loop, the
// knowledge base and the command director reach it only through `hooks`,
// `find_persona`, `knowledge` and `director`, each of which may be absent.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bridge/bridge_event.hpp"
#include "engine/bridge/game_folders.hpp"
#include "engine/bridge/menu_rows.hpp"
#include "engine/bridge/mod_files.hpp"
#include "engine/director/director_records.hpp"
#include "engine/errands/errand_record.hpp"
#include "engine/errands/soul_record.hpp"
#include "engine/llm/llm.hpp"
#include "engine/llm/prefiller.hpp"
#include "engine/options.hpp"
#include "engine/scene.hpp"
#include "engine/session/conversation_seams.hpp"
#include "engine/world/knowledge_note.hpp"
#include "engine/world/persona.hpp"

namespace wexhollow {

class ReplyStream;

struct Position {
    double x = 0, y = 0, z = 0;
};

// The people around the player: the guards of the place and those near the NPC.
struct Presence {
    bool received = false;  // a guard list has begun
    double x = -1.0, y = -1.0;
    std::map<std::string, Position> guards;
    std::set<std::string> guards_out;
    std::map<std::string, Position> nearby;
};

// One opening line made ahead for a soul the player looks at.
struct LookAhead {
    std::string soul;
    Persona persona;
    std::string greeting;
    Timing timing;
    bool done = false;
    bool sheet_only = false;  // only the sheet is warmed, no line is made
    int32_t stopped = 0;
    int32_t taken_up = 0;
};

// One reply guessed ahead for a row on offer; an empty prompt is the opening line.
struct GuessedReply {
    std::string key;
    std::string player_line;
    std::string prompt;
    std::string reply;
    Timing timing;
    bool ready = false;
};

// The persona after an errand settles, and what the conversation does with it.
struct QuestStance {
    Persona persona;
    bool settled = false;
    bool next_errand = false;
    bool replace = false;
};

// The reply written for a picked row.
struct WrittenReply {
    std::string reply;
    std::string what;  // which written text was used, for the log
    std::vector<MenuOption> rows;
    std::vector<std::string> errand_keys;
    std::vector<std::string> used_keys;
    std::vector<std::string> tags;
    bool topics_shown = false;
    bool closing = false;
};

// The opening menu a look wrote ahead: for whom, after which greeting, and
// the turn file it stands in.
struct RowsAhead {
    std::string soul;
    std::string greeting;
    int32_t turn = 0;
};

struct GreetingLines {
    std::vector<std::string> paragraphs;
    std::string voice;
};

// The fold of a soul's remembered entries, due between polls.
struct FoldJob {
    std::string soul;
    std::string name;
    int32_t rev = 0;     // the soul record's revision, handed back with the paragraph
    int32_t folded = 0;  // entries the paragraph replaces
    std::vector<Message> messages;
    int32_t stopped = 0;  // times the log took the model back
};

// Thrown out of a background call's piece callback when the game loop needs the model back.
struct Interrupted {};

// Thrown out of a model call of the player's turn once the run is stopping or
// the conversation is over in the log: the turn ends with nothing more written.
struct TurnOver {};

using StopPredicate = std::function<bool()>;

// Appends each piece to `made`, then throws Interrupted once stop says so.
PieceCallback collect_until_stopped(std::string& made, const StopPredicate& stop);

using PersonaSource =
    std::function<std::optional<Persona>(std::string_view soul, const Approach&, std::string_view doing,
                                         const SoulRecord&)>;
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

class Session {
public:
    // Other parts of the engine know these callbacks by other names:
    // make_ahead is voice_ahead, drop_ahead voice_drop_ahead, log log_note,
    // report_error status_error, quest_command errand_taken, ear_key_terms
    // ear_keyterms, transcribe_again ear_retranscribe, speak say_line and
    // turn_skipped cut_check. An empty callback is never called.
    struct Hooks {
        std::function<void(std::string_view)> show_line;
        std::function<void(std::string_view text, std::string_view voice)> make_ahead;
        std::function<void()> drop_ahead;
        std::function<void(const Message&)> history_added;
        std::function<void(std::string_view)> log;
        std::function<void(std::string_view)> report_error;
        std::function<void(const Timing&)> report_timing;
        std::function<void(std::string_view quest_id, std::string_view key)> quest_command;
        std::function<void(const MenuOption&)> show_row;
        std::function<bool(bool on, std::string_view context)> ear_listen;
        std::function<void(std::string_view)> ear_key_terms;
        std::function<std::string(std::string_view)> transcribe_again;
        std::function<void(std::string_view)> speak;
        std::function<std::vector<std::string>()> finished_lines;
        std::function<bool(int32_t turn)> turn_skipped;
        // The run is stopping: a reply that streams ends at its next piece.
        std::function<bool()> stopping;
        // An event that ends the conversation waits in the log: the
        // conversation's model calls end at their next piece.
        std::function<bool()> conversation_ended;
        // A turn file could not be written anywhere the mod looks; and each
        // turn file written after that.
        std::function<void(const WriteOutcome&)> turn_not_written;
        std::function<void()> turn_written;
    };

    Session(Llm* llm, GameFolders* folders, Prefiller* prefiller, Options options);

    // --- members, in order ---
    std::optional<QuestStance> next_persona;
    Llm* llm;
    GameFolders* folders;
    Prefiller* prefiller;
    Options options;
    Hooks hooks;
    PersonaSource find_persona;
    std::string world;
    std::string soul;
    Persona persona;
    std::vector<Message> history;
    size_t history_left_out = 0;  // the oldest messages of history that prompts leave out, to fit the context
    bool open = false;
    ConversationKnowledge* knowledge = nullptr;
    ConversationDirector* director = nullptr;
    bool talk_button_down = false;
    std::vector<RecentReply> recent_replies;
    std::vector<std::string> put_off;
    int32_t turns_played = 0;
    int32_t last_turn = 0;
    int32_t hooks_seen = 0;
    int32_t last_hook = 0;
    int64_t more_interval_ms = 100;
    std::vector<std::string> errand_keys;
    ErrandRecord taken_errand;
    bool closing = false;
    int32_t dictation_part = 0;
    std::string letter_choices;
    bool dictation_due = false;
    bool answers_due = false;
    bool voiced = false;
    std::string last_text;
    std::string last_player_line;
    std::string last_streamed_reply;
    std::vector<std::string> turn_journal;
    SoulRecord soul_record;
    Approach approach;
    std::string doing;
    bool menu_on = false;
    std::vector<MenuOption> offered_rows;
    std::vector<MenuOption> extra_rows;
    std::vector<std::string> used_row_keys;
    int32_t topics_offered = 0;
    std::vector<std::string> heard_keys;
    std::string alms;
    int32_t topic_rotation = 0;
    std::string pending_row_key;
    bool listening = false;
    std::string heard_so_far;
    bool heard_done = false;
    std::chrono::steady_clock::time_point heard_sent_at{};  // the epoch: none since listening changed
    bool guessing = false;
    std::vector<GuessedReply> guesses;
    int32_t wasted_guesses = 0;  // guesses made and never said
    std::optional<LookAhead> opening_ahead;
    std::optional<FoldJob> fold_job;
    std::string sheet_failed;  // a sheet the model failed to read in; not tried again this conversation
    int64_t look_delay_ms = 1500;
    std::chrono::steady_clock::time_point look_ready_at{};
    std::string looked_at;
    std::optional<GreetingLines> greeting_lines;
    std::optional<RowsAhead> rows_ahead;
    std::vector<LookAhead> kept_guesses;
    std::string place;
    std::string guard_list_place;
    Presence guard_list;
    std::string nearby_soul;
    std::map<std::string, Position> nearby_list;
    Presence presence;
    bool asking_guard = false;
    std::string turn_write_error;  // why the last turn file was not written; empty once one was
    // Every time the Session reads; tests replace it.
    SteadyClock clock;

    // --- state and helpers ---
    void log(std::string_view text) const;
    void log_failure(std::string_view what, const std::exception& error) const;
    bool has_background_work() const;
    // The open conversation's sheet is not in the model's cache yet and has not failed to go in.
    bool sheet_to_warm() const;
    bool look_ready() const;
    std::optional<LookAhead> take_kept_guess(std::string_view soul_id, std::string_view sheet);
    bool has_kept_guess(std::string_view soul_id, std::string_view sheet) const;
    void keep_guess(LookAhead entry);
    void drop_guesses();
    bool key_used(std::string_view key) const;
    bool key_unused(std::string_view key) const { return !key_used(key); }
    void use_key(std::string_view key);
    std::string wrote_key(std::string_view way_digit) const;
    bool topic_known(const ScriptedTopic& topic) const;
    bool some_topic_open() const;
    bool hides_ask_row() const;
    void note_mentions(std::string_view text);
    std::string help_row_words() const;
    void add_history(std::string item, std::string words);
    void accept_errand(std::string_view key);
    void join_at_turn(int32_t turns);
    int32_t next_turn_number() const;

    // --- events ---
    void handle_event(const BridgeEvent& event);
    void take_player_line(std::string_view line, bool from_game);
    void begin_conversation(std::string_view soul_id, const Approach& scene, std::string_view doing_text);
    void end_conversation();
    void look_at(std::string_view soul_id, const Approach& scene, std::string_view doing_text);
    void restart_turns();
    void listen(bool on, std::string_view reason);
    void write_opening_turn(const std::string& greeting);
    Persona load_persona(std::string_view soul_id, const Approach& scene, std::string_view doing_text);
    // Plans the fold of the ending conversation's remembered entries.
    void schedule_fold();

    // --- between polls ---
    // One piece of background work; true when it was interrupted or more waits.
    bool speculate(const StopPredicate& stop);
    // The look's part of speculate; empty when the look has nothing to do.
    std::optional<bool> look_ahead(const StopPredicate& stop);
    // True when stop interrupted the fold, which stays for a later call.
    bool fold(const StopPredicate& stop);

    // --- the player's turn ---
    // A turn that the run's stop or the conversation's end cuts short leaves
    // nothing of its own behind.
    void answer(std::string_view line, bool write_said);
    void answer_turn(std::string_view line, bool write_said);
    bool run_stopping() const;
    bool conversation_over() const;
    // Every model call of a turn asks this on each piece and sign of life:
    // throws TurnOver once the run is stopping or the conversation is over.
    void heed_turn() const;
    bool sensitive_topic(std::string_view line) const;
    bool help_offered(std::string_view line);
    std::string told_about_self(std::string_view key) const;
    KnowledgeNote knowledge_note(std::string_view query, bool help);
    int32_t offer_state() const;
    std::string listening_context() const;
    void make_greeting_ahead(const Persona& p);

    // --- the streamed reply ---
    bool ask_for_reply(ReplyStream& stream, const std::string& prompt, const Options& with);
    bool write_reply_turn(std::string_view line, std::string_view text, bool write_said,
                          std::string_view history_line);

    // --- the judge ---
    std::string judge(std::string_view line);

    // --- written replies and rows ---
    std::optional<WrittenReply> written_reply(std::string_view key) const;
    bool pick_row(std::string_view line, bool write_said);
    void settle_errand(const QuestStance& stance);
    void offer_rows();
    void row_set(std::vector<MenuOption>& out, bool first, int32_t room);
    void write_opening_rows(std::string_view soul_id, const Persona& p);
    // Removes the menu written ahead from every folder, unless the
    // conversation has reached its turn.
    void drop_rows_ahead();
    void add_offered_rows(const std::vector<MenuOption>& rows);
    std::vector<MenuOption> dictation_rows() const;
    std::vector<std::pair<std::string, std::string>> gift_rows() const;
    std::optional<std::string> row_prompt(const MenuOption& row) const;
    void plan_row_guesses();
    QuestStance quest_stance(std::string_view word);

    // --- turn files and hooks ---
    std::string turn_flags(bool ending) const;
    enum class Body { text, more, menu };
    std::string menu_lines(std::string_view body, bool last_piece, Body kind);
    // Every turn file goes through here, so that the hooks hear of each.
    WriteOutcome write_turn(int32_t n, std::string_view content);
    // "turn N could not be written: " and the reason of the last failed write.
    void log_unwritten_turn(int32_t n) const;
    int32_t write_text_turn(int32_t first, std::string_view text);
    bool write_rows_turn(bool closed);
    bool send_hook(std::string_view chunk, std::string_view label);
    void notify_spoken(std::string_view line);
    void notify_heard(std::string_view words, bool done);
    void resume_hooks(int32_t hooks);

private:
    void take_guard_present(const BridgeEvent& event);
    void take_nearby(const BridgeEvent& event);
    void summary_line(std::string_view soul_id);
    void forget_conversation();
    std::vector<MenuOption> opening_rows(int32_t limit, int32_t before) const;
    void scripted_rows_into(std::vector<MenuOption>& rows, bool& give_up_held, size_t already) const;
};

// The text of a turn file's body never begins with "@", which the mod would
// read as a tag: the run of "@" and white space at its start is dropped.
std::string drop_leading_marks(std::string_view text);
// Each paragraph without leading marks, joined by blank lines.
std::string clean_written_text(std::string_view text);
std::string trim_blanks(std::string_view text);
// Removes, keeping order, every row keyed "ask".
void drop_ask_rows(std::vector<MenuOption>& rows);
bool is_accept_key(std::string_view key);
// The words of one way of writing a dictated part: 1 reconsider, 2 soften,
// 3 embellish, else write.
const std::string& dictation_text(const DictationPart& part, int32_t way);
const std::string& dictation_row_text(const DictationPart& part, int32_t way);

}  // namespace wexhollow
