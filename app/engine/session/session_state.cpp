/*
 * Keeps the bookkeeping a Session carries between turns: the hooks it logs and reports through,
 * look-ahead guesses kept per soul and sheet, row keys already spent, which scripted topics may be
 * asked about, names heard, the last few replies and errands taken. accept_errand records a taken
 * errand, sends it to the quest_command hook and decides whether it closes the conversation. Each
 * hook is optional and is checked before it is called. The free functions at the end clean text
 * and pick dictation wording for the turn code.
 */
#include <algorithm>

#include "engine/errands/errand_prose.hpp"
#include "engine/errands/row_keys.hpp"
#include "engine/session/session.hpp"
#include "engine/world/scripted_rows.hpp"

namespace wexhollow {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Matches a kept guess by soul and sheet. The lambda holds views, so it must be used while both
// strings still live.
auto made_for(std::string_view soul_id, std::string_view sheet) {
    return [soul_id, sheet](const LookAhead& k) { return k.soul == soul_id && k.persona.sheet == sheet; };
}

}  // namespace

Session::Session(Llm* model, GameFolders* game_folders, Prefiller* warmer, Options opts)
    : llm(model),
      folders(game_folders),
      prefiller(warmer),
      options(std::move(opts)),
      clock([] { return std::chrono::steady_clock::now(); }) {}

void Session::log(std::string_view text) const {
    if (hooks.log) hooks.log(text);
}

void Session::log_failure(std::string_view what, const std::exception& error) const {
    log(std::string(what) + ": " + error.what());
    if (hooks.report_error) hooks.report_error(error.what());
}

bool Session::sheet_to_warm() const {
    return prefiller && !prefiller->is_warm(persona) && persona.sheet != sheet_failed;
}

// While the conversation is open, nothing counts during listening; otherwise the work is a sheet
// to warm or a guess not yet ready. When closed, it is pending greeting lines, an unfinished
// opening or a fold job.
bool Session::has_background_work() const {
    if (open) {
        if (listening) return false;
        if (sheet_to_warm()) return true;
        return std::any_of(guesses.begin(), guesses.end(), [](const GuessedReply& g) { return !g.ready; });
    }
    return greeting_lines.has_value() || (opening_ahead && !opening_ahead->done) || fold_job.has_value();
}

bool Session::look_ready() const { return clock() >= look_ready_at; }

std::optional<LookAhead> Session::take_kept_guess(std::string_view soul_id, std::string_view sheet) {
    auto it = std::find_if(kept_guesses.begin(), kept_guesses.end(), made_for(soul_id, sheet));
    if (it == kept_guesses.end()) return std::nullopt;
    LookAhead found = std::move(*it);
    kept_guesses.erase(it);
    return found;
}

bool Session::has_kept_guess(std::string_view soul_id, std::string_view sheet) const {
    return std::any_of(kept_guesses.begin(), kept_guesses.end(), made_for(soul_id, sheet));
}

// At most one entry is kept per soul and sheet, and the oldest go first so no more than 100
// remain. With 100 held, the front one is dropped before the new one is appended.
void Session::keep_guess(LookAhead entry) {
    std::erase_if(kept_guesses, made_for(entry.soul, entry.persona.sheet));
    while (kept_guesses.size() >= 100) kept_guesses.erase(kept_guesses.begin());
    kept_guesses.push_back(std::move(entry));
}

void Session::drop_guesses() { guesses.clear(); }

bool Session::key_used(std::string_view key) const {
    return std::find(used_row_keys.begin(), used_row_keys.end(), key) != used_row_keys.end();
}

// Duplicates are ignored, so used_row_keys holds each key once.
void Session::use_key(std::string_view key) {
    if (!key_used(key)) used_row_keys.emplace_back(key);
}

// For letter_choices "ab" and way digit "2" this gives "wrote_ab2"; accept_errand closes the
// conversation on any key starting with "wrote_".
std::string Session::wrote_key(std::string_view way_digit) const {
    return "wrote_" + letter_choices + std::string(way_digit);
}

// A topic is open when it names no person, names this soul, or names someone the soul already
// knows or the player has mentioned.
bool Session::topic_known(const ScriptedTopic& topic) const {
    if (topic.person.empty() || topic.person == soul) return true;
    const auto& known = soul_record.known;
    if (std::find(known.begin(), known.end(), topic.person) != known.end()) return true;
    return std::find(heard_keys.begin(), heard_keys.end(), topic.person) != heard_keys.end();
}

bool Session::some_topic_open() const {
    const auto& topics = persona.scripted.topics;
    return std::any_of(topics.begin(), topics.end(), [&](const ScriptedTopic& t) { return topic_known(t); });
}

bool Session::hides_ask_row() const {
    // A persona with no topics that is not withholding keeps the ask row; otherwise the row is
    // hidden when no topic is open.
    if (!persona.scripted.withheld && persona.scripted.topics.empty()) return false;
    return !some_topic_open();
}

void Session::note_mentions(std::string_view text) {
    for (const auto& key : people_named_in(text, persona.scripted.people)) {
        if (std::find(heard_keys.begin(), heard_keys.end(), key) != heard_keys.end()) continue;
        heard_keys.push_back(key);
        const auto& known = soul_record.known;
        // The journal line reaches the game only for names the soul's record does not already
        // know.
        if (std::find(known.begin(), known.end(), key) == known.end()) turn_journal.push_back("@heard " + key);
    }
}

std::string Session::help_row_words() const {
    return persona.scripted.help_row.empty() ? "Is there anything I can help you with?" : persona.scripted.help_row;
}

void Session::add_history(std::string item, std::string words) {
    recent_replies.push_back({std::move(item), std::move(words)});
    // Keeps the last eight replies: the ninth push drops the oldest.
    if (recent_replies.size() >= 9) recent_replies.erase(recent_replies.begin());
}

void Session::accept_errand(std::string_view key) {
    const ErrandRecord& errand = persona.errand;
    if (errand.quest_id.empty()) return;
    taken_errand = errand;
    errand_keys.emplace_back(key);
    // A row still hidden while the question was asked, and not yet spent, means the yes leads on
    // to more rows, so the yes must not close the conversation.
    bool open_after_yes = std::any_of(persona.errand_brief.rows.begin(), persona.errand_brief.rows.end(),
                                      [&](const ErrandRow& r) { return r.hide_while_asking && key_unused(r.intent); });
    // The first accept of a dictated letter starts the dictation instead of closing. Other
    // accepts, and named, close unless rows follow the yes. Written parts and fast travel always
    // close.
    if (key == "accept" && is_dictated_letter(errand)) {
        if (dictation_part == 0) dictation_due = true;
    } else if (key == "accept" && open_after_yes) {
        log("the yes leaves the conversation open for the rows laid after it");
    } else if (key == "accept" || key == "named") {
        closing = true;
    }
    if (key.starts_with("wrote_") || key == "fast_travel" || key == "fast_travel_wait") closing = true;
    log("quest " + errand.quest_id + ": " + std::string(key));
    if (hooks.quest_command) hooks.quest_command(errand.quest_id, key);
}

void Session::join_at_turn(int32_t turns) {
    if (turns <= 0) return;
    // Taking the larger value means a join never moves the count back: joining at 12 with
    // last_turn 5 makes the next turn 13.
    turns_played = std::max(turns_played, turns);
    last_turn = std::max(last_turn, turns);
    log("joining a game that has played " + std::to_string(turns) + " turns already; the next is " +
        std::to_string(std::max(turns_played, last_turn) + 1));
}

int32_t Session::next_turn_number() const { return std::max(last_turn, turns_played) + 1; }

std::string drop_leading_marks(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == '@' || is_blank(text[at]))) ++at;
    return std::string(text.substr(at));
}

std::string clean_written_text(std::string_view text) {
    // Paragraphs that are only '@' marks and blanks are dropped, and the rest are joined with a
    // blank line between them.
    std::string out;
    for (const auto& paragraph : split_paragraphs(text)) {
        std::string cleaned = drop_leading_marks(paragraph);
        if (cleaned.empty()) continue;
        if (!out.empty()) out += "\n\n";
        out += cleaned;
    }
    return out;
}

std::string trim_blanks(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && is_blank(text[begin])) ++begin;
    while (end > begin && is_blank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

void drop_ask_rows(std::vector<MenuOption>& rows) {
    std::erase_if(rows, [](const MenuOption& r) { return r.key == "ask"; });
}

bool is_accept_key(std::string_view key) { return key == "accept" || key == "accept_warn"; }

const std::string& dictation_text(const DictationPart& part, int32_t way) {
    // Ways 1 to 3 pick the reconsidered, softened and embellished text; any other value, 0
    // included, gives the plain written one.
    switch (way) {
        case 1: return part.reconsider_reply;
        case 2: return part.soften_reply;
        case 3: return part.embellish_reply;
        default: return part.write_reply;
    }
}

const std::string& dictation_row_text(const DictationPart& part, int32_t way) {
    switch (way) {
        case 1: return part.reconsider;
        case 2: return part.soften;
        case 3: return part.embellish;
        default: return part.write;
    }
}

}  // namespace wexhollow
