/*
 * Adapts one CommandDirector to the conversation's director seam for each pass of the player's
 * turn. Each pass reads the Session's soul, persona, history, soul record and presence, and may
 * write back into the Session or into the caller's query line. ordinary_pass and where_pass both
 * rerun their director call with a gate of 0 when trust held back the NPC's own errand target.
 * key_terms picks location or NPC terms by whether the session has a place.
 */
#include "engine/director/session_director.hpp"

#include "engine/session/session.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

// These cap how many terms key_terms asks for. A session with a place uses location_terms; one
// without uses npc_terms.
constexpr size_t location_terms = 60;
constexpr size_t npc_terms = 45;

// A spoken line may be heard again; a typed one never is.
Rehear rehearing(const Session& session) {
    // This gives an empty Rehear unless the talk button is down and the hook is set.
    if (session.talk_button_down && session.hooks.transcribe_again) return session.hooks.transcribe_again;
    return {};
}

// A reply withheld by trust about the very person of the errand the NPC has
// on offer, which the NPC must tell the player about.
bool errand_own_person(const Session& session, const DirectorReply& reply) {
    const std::string& target = session.persona.errand.target_soul;
    // All three must hold: status 4, a non-empty errand target equal to the reply's target, and a
    // persona gate of 2.
    return reply.status == 4 && !target.empty() && reply.target_id == target &&
           session.persona.scripted.kb_gate == 2;
}

}  // namespace

DirectorReply SessionDirector::guard_name_pass(Session& session, std::string_view line, std::string& query_line) {
    DirectorReply reply = director_.direct_without_model(session.soul, session.persona.name, session.place, line,
                                                         session.history, session.soul_record, rehearing(session),
                                                         &session.presence);
    // A status of 6 marks the session as asking a guard. Any other status queues the
    // "guard_find_again" row instead.
    if (reply.status == 6)
        session.asking_guard = true;
    else
        session.extra_rows.push_back({0, "guard_find_again", "I'm looking for someone else."});
    // Only a status 1 reply with a name replaces the whole query line with that name.
    if (reply.status == 1 && !reply.target_name.empty()) query_line = reply.target_name;
    return reply;
}

DirectorReply SessionDirector::ordinary_pass(Session& session, std::string_view line, std::string& query_line) {
    const int32_t gate = session.persona.scripted.kb_gate;
    // The director is handed this so it can call heed_turn on the session during direct.
    const auto heed = [&session] { session.heed_turn(); };
    DirectorReply reply = director_.direct(session.soul, session.persona.name, "", line, session.history,
                                           session.soul_record, gate, rehearing(session), session.place,
                                           &session.presence, heed);
    // The call is repeated with gate 0 and no rehearing, so the NPC is not kept from naming the
    // person its own offered errand is about.
    if (reply.kind == 1 && errand_own_person(session, reply))
        reply = director_.direct(session.soul, session.persona.name, "", line, session.history, session.soul_record, 0,
                                 {}, session.place, &session.presence, heed);
    // Only the first case-insensitive match is replaced, at the index found in the lowered copy.
    // For example, query "where is HANS", mention "hans" and target "Hans Capon" give "where is
    // Hans Capon".
    if (!reply.mention.empty() && !reply.target_name.empty() && (reply.status == 1 || reply.status == 2)) {
        const auto at = to_lower(query_line).find(to_lower(reply.mention));
        if (at != std::string::npos) query_line.replace(at, reply.mention.size(), reply.target_name);
    }
    return reply;
}

std::optional<DirectorReply> SessionDirector::where_pass(Session& session, std::string_view line,
                                                         const DirectorReply& so_far, bool note_chose_item,
                                                         bool help_path) {
    // Any one of these ends the pass with no reply: an earlier reply of a kind other than 0, a
    // note that chose an item, a pending row, the help path, or a set place.
    if (so_far.kind != 0 || note_chose_item || !session.pending_row_key.empty() || help_path ||
        !session.place.empty())
        return std::nullopt;
    DirectorReply reply = director_.ask_about_person(session.soul, session.persona.name, line, session.history,
                                                     session.soul_record, session.persona.scripted.kb_gate,
                                                     &session.presence);
    // The same gate-0 retry as ordinary_pass. Here it does not depend on the reply's kind.
    if (errand_own_person(session, reply))
        reply = director_.ask_about_person(session.soul, session.persona.name, line, session.history,
                                           session.soul_record, 0, &session.presence);
    // A status of 0 means there is nothing to add, so the caller gets nullopt.
    if (reply.status == 0) return std::nullopt;
    return reply;
}

std::string SessionDirector::key_terms(Session& session) {
    const std::string list =
        !session.place.empty()
            ? director_.location_key_terms(session.place, location_terms, "", &session.presence)
            : director_.npc_key_terms(session.soul, session.history, session.soul_record, npc_terms,
                                      &session.presence);
    // The persona name always leads. The result is either "Name" alone or "Name, " followed by the
    // list.
    if (list.empty()) return session.persona.name;
    return session.persona.name + ", " + list;
}

}  // namespace wexhollow
