// Reading every row about one soul into its sheet. Ids, keys and codes are
// read as stored; only texts that are spoken or shown are cleaned for
// speech, so that an id holding "--" still finds its rows.
#include <sqlite3.h>

#include "engine/world/npc_database.hpp"
#include "engine/world/scripted_rows.hpp"
#include "engine/world/sqlite_statement.hpp"

namespace wexhollow {

namespace {

// Strips ASCII whitespace (space, tab, newline, CR, VT, FF) from both ends. All-blank text becomes
// empty.
std::string trim(std::string_view text) {
    size_t b = 0, e = text.size();
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (b < e && space(text[b])) ++b;
    while (e > b && space(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

// The soul's first row of a one-column query, cleaned; nothing when none.
void first_text(sqlite3* db, const char* sql, std::string_view soul, std::string& out) {
    SqliteStatement s(db, sql);
    s.bind(1, soul);
    // Only the first row is read. With no row, or a statement that could not be prepared, `out`
    // keeps whatever it held before.
    if (s.step()) out = s.clean(0);
}

}  // namespace

// npc_person.issues is a semicolon-separated list. The writing counts as clean when every
// non-empty item ends in "(soft)". For example, "dup name (soft); ;tone (soft)" is clean, while
// "tone (soft);typo" is not. When the soul has no npc_person row, its npc_bio issues must be empty
// instead, and having neither row counts as not clean.
bool NpcDatabase::writing_is_clean(std::string_view soul) const {
    {
        SqliteStatement s(db_, "SELECT COALESCE(issues, '') FROM npc_person WHERE soul_name = ?1");
        s.bind(1, soul);
        if (s.step()) {
            std::string issues = s.raw(0);
            size_t start = 0;
            // The `<=` also covers the text after the last semicolon. Setting start past the end
            // stops the loop. An empty list runs once with an empty item and so counts as clean.
            while (start <= issues.size()) {
                size_t semi = issues.find(';', start);
                std::string item = trim(std::string_view(issues).substr(
                    start, semi == std::string::npos ? std::string::npos : semi - start));
                start = semi == std::string::npos ? issues.size() + 1 : semi + 1;
                if (item.empty()) continue;
                // The item is trimmed, so trailing blanks do not hide the marker. "(soft)" alone,
                // at six characters, also counts as soft.
                bool soft = item.size() > 5 && item.compare(item.size() - 6, 6, "(soft)") == 0;
                if (!soft) return false;
            }
            // A person row with no hard issue decides the result, and npc_bio is not consulted.
            return true;
        }
    }
    SqliteStatement s(db_, "SELECT COALESCE(issues, '') FROM npc_bio WHERE soul_name = ?1");
    s.bind(1, soul);
    return s.step() && s.raw(0).empty();
}

// Returns nothing without a connection, for an empty soul, or when no npc row matches. Otherwise
// each block fills one part of the sheet, and its statement is finalized before the next block
// starts. A query that cannot be prepared leaves its part empty, while a failing step throws
// DatabaseReadError.
std::optional<SoulSheet> NpcDatabase::load_soul(std::string_view soul) const {
    if (db_ == nullptr || soul.empty()) return std::nullopt;
    SoulSheet sheet;
    {
        SqliteStatement s(db_,
                    "SELECT n.soul_name, g.full_name, n.occupation, n.social_class, n.settlement, n.region, n.gender "
                    "FROM npc n LEFT JOIN generated_name g USING (soul_id) WHERE n.soul_name = ?1");
        s.bind(1, soul);
        if (!s.step()) return std::nullopt;
        // soul_name and gender are kept as stored because they are matched as keys. The shown
        // texts are cleaned.
        sheet.soul_name = s.raw(0);
        sheet.full_name = s.clean(1);
        sheet.occupation = s.clean(2);
        sheet.social_class = s.clean(3);
        sheet.settlement = s.clean(4);
        sheet.region = s.clean(5);
        sheet.gender = s.raw(6);
    }
    {
        SqliteStatement s(db_,
                    "SELECT s.voice_id, s.age_label FROM npc n LEFT JOIN skald_character s ON "
                    "s.skald_character_name = n.skald_character_name WHERE n.soul_name = ?1 LIMIT 1");
        s.bind(1, soul);
        if (s.step()) {
            // Without a matching skald_character row the LEFT JOIN gives NULL, and voice_number
            // stays 0.
            if (!s.is_null(0)) sheet.voice_number = s.int32(0);
            sheet.age_label = s.raw(1);
        }
    }
    // The fallback order is the skald character's full name, then npc.display_name. A soul whose
    // id starts with "extraGuards_" then falls back to "Guard".
    if (sheet.full_name.empty()) {
        SqliteStatement named(db_,
                        "SELECT COALESCE(NULLIF(s.full_name, ''), NULLIF(n.display_name, ''), '') FROM npc n LEFT JOIN "
                        "skald_character s ON s.skald_character_name = n.skald_character_name WHERE n.soul_name = ?1 "
                        "LIMIT 1");
        // When the joined query cannot be prepared, only npc.display_name is tried.
        if (named) {
            named.bind(1, soul);
            if (named.step()) sheet.full_name = named.clean(0);
        } else {
            first_text(db_, "SELECT COALESCE(display_name, '') FROM npc WHERE soul_name = ?1", soul, sheet.full_name);
        }
        // substr is safe on ids shorter than 12 characters; it just yields a shorter text that
        // does not match.
        if (sheet.full_name.empty() && soul.substr(0, 12) == "extraGuards_") sheet.full_name = "Guard";
    }
    // The trade is derived from the occupation read in the first block, so this must come after
    // it.
    sheet.trade = trade_of(soul, sheet.occupation);
    // A settlement not found in settlements_ is cleared and replaced by the first non-empty
    // settlement of a social place the soul belongs to. With no such membership it stays empty.
    if (!sheet.settlement.empty() && !settlements_.count(sheet.settlement)) {
        sheet.settlement.clear();
        first_text(db_,
                   "SELECT p.settlement FROM social_membership m JOIN social_place p USING (place_id) "
                   "WHERE m.soul_name = ?1 AND p.settlement IS NOT NULL AND p.settlement <> '' LIMIT 1",
                   soul, sheet.settlement);
    }
    // Bio and card are read only when writing_is_clean passes.
    if (writing_is_clean(soul)) {
        first_text(db_, "SELECT bio FROM npc_bio WHERE soul_name = ?1", soul, sheet.bio);
        first_text(db_, "SELECT card FROM npc_card WHERE soul_name = ?1", soul, sheet.card);
    }
    {
        SqliteStatement s(db_, "SELECT met, words FROM npc_default_greeting WHERE soul_name = ?1");
        s.bind(1, soul);
        while (s.step()) (s.int32(0) != 0 ? sheet.greeting_again : sheet.greeting_first) = s.clean(1);
    }
    {
        // Inner joins drop relations to souls that have no generated name or only an empty one.
        SqliteStatement s(db_,
                    "SELECT r.relationship, g.full_name FROM npc_relationship r JOIN npc o ON "
                    "o.soul_name = r.other_soul_name JOIN generated_name g ON g.soul_id = o.soul_id "
                    "WHERE r.soul_name = ?1 AND g.full_name <> ''");
        s.bind(1, soul);
        while (s.step()) sheet.relations.emplace_back(s.clean(0), s.clean(1));
    }
    {
        SqliteStatement s(db_, "SELECT premise, problem, desire FROM npc_hook WHERE soul_name = ?1 LIMIT 1");
        s.bind(1, soul);
        if (s.step()) {
            std::string premise = s.clean(0), problem = s.clean(1);
            // Worked values: premise "A" with problem "B" gives "A B". Equal texts give just "A".
            // An empty premise gives the problem alone.
            sheet.hook = !premise.empty() ? premise : problem;
            if (!premise.empty() && !problem.empty() && premise != problem) sheet.hook += " " + problem;
            sheet.desire = s.clean(2);
        }
    }
    read_errands(soul, sheet.errands);
    // first_errand stays default-constructed when the soul has no errands.
    if (!sheet.errands.empty()) sheet.first_errand = sheet.errands.front();
    first_text(db_, "SELECT self_account FROM npc_person WHERE soul_name = ?1", soul, sheet.self_account);
    first_text(db_, "SELECT text FROM npc_seed_answer WHERE soul_name = ?1 AND intent = 'about' AND variant = 1", soul,
               sheet.about);
    {
        // Column sets from newest to oldest. The first form that prepares is used, then the loop
        // breaks, and columns the file lacks read as empty text. If no form prepares, knowledge
        // stays empty.
        static constexpr const char* kForms[] = {
            "SELECT topic_key, label, trust, text, COALESCE(after_quest, ''), COALESCE(after_how, ''), "
            "COALESCE(clue_quest, '') FROM npc_knowledge WHERE soul_name = ?1 ORDER BY rowid",
            "SELECT topic_key, label, trust, text, COALESCE(after_quest, ''), COALESCE(after_how, ''), '' "
            "FROM npc_knowledge WHERE soul_name = ?1 ORDER BY rowid",
            "SELECT topic_key, label, trust, text, '', '', '' FROM npc_knowledge WHERE soul_name = ?1 ORDER BY rowid",
        };
        for (const char* sql : kForms) {
            SqliteStatement s(db_, sql);
            if (!s) continue;
            s.bind(1, soul);
            while (s.step())
                sheet.knowledge.push_back({s.raw(0), s.clean(1), s.raw(2), s.clean(3), s.raw(4), s.raw(5), s.raw(6)});
            break;
        }
    }
    {
        SqliteStatement s(db_,
                    "SELECT text, COALESCE(refers_to_quest_id, '') FROM npc_seed_answer WHERE soul_name = ?1 AND "
                    "intent = 'help' ORDER BY variant");
        s.bind(1, soul);
        while (s.step()) sheet.help_answers.emplace_back(s.clean(0), s.raw(1));
    }
    {
        static constexpr const char* kForms[] = {
            "SELECT remark_key, row, text, place FROM npc_remark WHERE soul_name = ?1 ORDER BY rowid",
            "SELECT remark_key, row, text, '' FROM npc_remark WHERE soul_name = ?1 ORDER BY rowid",
        };
        for (const char* sql : kForms) {
            SqliteStatement s(db_, sql);
            if (!s) continue;
            s.bind(1, soul);
            while (s.step()) {
                SoulRemark r{s.raw(0), s.clean(1), s.clean(2), false, s.raw(3)};
                // The place "here" is turned into the here flag, leaving place empty.
                if (r.place == "here") {
                    r.here = true;
                    r.place.clear();
                }
                sheet.remarks.push_back(std::move(r));
            }
            break;
        }
    }
    {
        // Rows missing either coordinate are skipped, and repeated positions are kept once.
        SqliteStatement s(db_,
                    "SELECT DISTINCT pos_x, pos_y FROM npc_routine WHERE soul_name = ?1 AND pos_x IS NOT NULL AND "
                    "pos_y IS NOT NULL");
        s.bind(1, soul);
        while (s.step()) sheet.routine_positions.emplace_back(s.real(0), s.real(1));
    }
    {
        // Lists the other members of every circle the soul belongs to. Binding ?2 to the same soul
        // excludes the soul itself. Members whose given name is empty are skipped.
        SqliteStatement s(db_,
                    "SELECT DISTINCT m.soul_name, COALESCE(g.given, '') FROM npc_circle_member m JOIN "
                    "npc_circle_member j ON j.circle_id = m.circle_id JOIN npc n ON n.soul_name = m.soul_name "
                    "LEFT JOIN generated_name g ON g.soul_id = n.soul_id WHERE j.soul_name = ?1 AND "
                    "m.soul_name <> ?2 ORDER BY m.soul_name");
        s.bind(1, soul).bind(2, soul);
        while (s.step()) {
            std::string given = s.clean(1);
            if (!given.empty()) sheet.circle.emplace_back(s.raw(0), std::move(given));
        }
    }
    {
        // Absentees are names in the soul's circles that have no soul row. They are appended after
        // the members, keyed by "name:" plus the given name in ASCII lowercase, so "Marta" gets
        // the key "name:marta".
        SqliteStatement s(db_,
                    "SELECT DISTINCT a.name FROM npc_absentee a JOIN npc_circle_member j ON j.circle_id = a.circle_id "
                    "WHERE j.soul_name = ?1 ORDER BY a.name");
        s.bind(1, soul);
        while (s.step()) {
            std::string given = given_name(s.clean(0));
            if (given.empty()) continue;
            std::string key = "name:";
            for (char c : given) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            sheet.circle.emplace_back(std::move(key), std::move(given));
        }
    }
    return sheet;
}

// Appends to `errands` without clearing it. The SQL is built from whichever chain, after and line
// columns the file has.
void NpcDatabase::read_errands(std::string_view soul, std::vector<ErrandRecord>& errands) const {
    bool chain = has_column(db_, "npc_slate", "chain_id");
    bool after = has_column(db_, "npc_slate", "after_quest_id");
    bool lines = has_column(db_, "npc_quest_lines", "field");
    bool story = has_column(db_, "npc_slate", "story_id");

    std::string sql =
        "SELECT q.quest_id, q.kind, q.giver_soul, q.giver_name, q.target_soul, q.target_name, q.item_class, "
        "q.item_name, q.reward_groschen, q.skill, q.difficulty, COALESCE(t.name, ''), COALESCE(t.offer, ''), "
        "COALESCE(t.thanks, ''), ";
    if (chain) {
        // The previous quest is the one in the same chain whose chain_order is one lower.
        std::string previous_row =
            "FROM npc_slate p WHERE p.chain_id = s.chain_id AND p.chain_order = s.chain_order - 1 LIMIT 1";
        std::string previous = "(SELECT p.quest_id " + previous_row + ")";
        sql += "COALESCE(s.chain_id, ''), COALESCE(s.chain_order, 0), COALESCE(s.requires_quest_id, ''), "
               "COALESCE(s.dispute, 0), CASE WHEN COALESCE(s.reward_kind, '') IN ('', 'none', 'money') THEN '' "
               "ELSE COALESCE(s.reward_text, '') END, ";
        // A non-empty after_quest_id takes precedence over the chain's previous quest.
        sql += after ? "COALESCE(NULLIF(s.after_quest_id, ''), " + previous + ", ''), "
                     : "COALESCE(" + previous + ", ''), ";
        sql += "COALESCE((SELECT pq.item_name FROM npc_slate p JOIN npc_quest pq ON pq.quest_id = p.quest_id "
               "WHERE p.chain_id = s.chain_id AND p.chain_order = s.chain_order - 1 LIMIT 1), ''), ";
        sql += after ? "COALESCE(s.after_how, '') " : "'' ";
        sql += "FROM npc_quest q LEFT JOIN npc_quest_text t USING (quest_id) LEFT JOIN npc_slate s USING (quest_id) ";
    } else {
        // Placeholder constants keep columns 14 to 21 in the same positions, so one reading loop
        // serves both query shapes.
        sql += "'', 0, '', 0, '', '', '', '' FROM npc_quest q LEFT JOIN npc_quest_text t USING (quest_id) ";
    }
    sql += "WHERE q.giver_soul = ?1 OR q.target_soul = ?1";
    // Also picks up quests that name this soul in an onward_soul or wed_soul line.
    if (lines)
        sql += " OR q.quest_id IN (SELECT quest_id FROM npc_quest_lines WHERE field IN ('onward_soul', 'wed_soul') "
               "AND text = ?1)";
    // Chained errands are grouped by chain and sorted by chain order, with unchained ones keyed by
    // their story or quest id. Rowid breaks ties.
    if (chain && story) sql += " ORDER BY COALESCE(s.chain_id, s.story_id, q.quest_id), COALESCE(s.chain_order, 0), q.rowid";
    else if (chain) sql += " ORDER BY COALESCE(s.chain_id, q.quest_id), COALESCE(s.chain_order, 0), q.rowid";
    else sql += " ORDER BY q.rowid";

    // Marks where this call's errands begin, so the lines loop touches only those.
    size_t first = errands.size();
    {
        SqliteStatement s(db_, sql);
        s.bind(1, soul);
        while (s.step()) {
            ErrandRecord e;
            e.quest_id = s.raw(0);
            e.kind = s.raw(1);
            e.giver_soul = s.raw(2);
            e.giver_name = s.clean(3);
            e.target_soul = s.raw(4);
            e.target_name = s.clean(5);
            e.item_class = s.raw(6);
            e.item_name = s.clean(7);
            e.reward_groschen = s.int32(8);
            e.skill = s.raw(9);
            e.difficulty = s.raw(10);
            e.name = s.clean(11);
            e.offer = s.clean(12);
            e.thanks = s.clean(13);
            e.chain_id = s.raw(14);
            e.chain_order = s.int32(15);
            e.requires_quest_id = s.raw(16);
            e.dispute = s.int32(17) != 0;
            e.reward_text = s.clean(18);
            e.after_quest_id = s.raw(19);
            e.previous_item_name = s.clean(20);
            e.after_how = s.raw(21);
            // Role 1 is giver, 2 is target, and 3 means the soul was found only through quest
            // lines. Giver wins when the soul is both.
            e.role = e.giver_soul == soul ? 1 : e.target_soul == soul ? 2 : 3;
            errands.push_back(std::move(e));
        }
    }
    for (size_t i = first; i < errands.size(); ++i) {
        ErrandRecord& e = errands[i];
        // A role-3 errand whose wed_soul line names this soul becomes role 4.
        if (e.role == 3) {
            SqliteStatement s(db_, "SELECT text FROM npc_quest_lines WHERE quest_id = ?1 AND field = 'wed_soul'");
            s.bind(1, e.quest_id);
            if (s.step() && s.raw(0) == soul) e.role = 4;
        }
        SqliteStatement s(db_, "SELECT field, text FROM npc_quest_lines WHERE quest_id = ?1");
        if (!s) return;  // the remaining errands get no lines
        s.bind(1, e.quest_id);
        while (s.step()) {
            std::string field = s.raw(0);
            if (!quest_line_wanted(e.role, field)) continue;
            // Lines are filtered by role, and each field is kept raw or cleaned as
            // quest_line_is_raw decides.
            apply_quest_line(e, field, quest_line_is_raw(field) ? s.raw(1) : s.clean(1));
        }
    }
}

}  // namespace wexhollow
