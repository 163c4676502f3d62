/*
 * Turns one player line into a DirectorReply: an embedding gate, the command model's tool call,
 * then execute_command on the parsed command. When the result is weak and a Rehear callback is
 * given, the line is heard again with key-term hints, and the second result replaces the first
 * only if it does better. direct_without_model does the same for a bare name without the model.
 * ask_about_person matches a person the NPC knows against spans of the line. Calls to the command
 * model are serialized by extractor_lock.
 */
#include "engine/director/command_director.hpp"

#include <algorithm>

#include "engine/director/command_execution.hpp"
#include "engine/director/command_extraction.hpp"
#include "engine/director/name_candidates.hpp"
#include "engine/director/name_matching.hpp"
#include "engine/director/who_is_where.hpp"

namespace wexhollow {

namespace {

constexpr double weak_score = 0.88;
// The most key terms handed to the key-term builders for a second hearing.
constexpr size_t rehear_terms = 95;

// Builds a kind 1 command for a bare name, flagging a person reference so it is resolved from the
// conversation and never reheard.
ExtractedCommand name_request(std::string name) {
    ExtractedCommand command;
    command.kind = 1;
    command.target_is_reference = is_person_reference(name);
    command.target = std::move(name);
    return command;
}

}  // namespace

CommandDirector::CommandDirector(Embedder* embedder_in, Llm* extractor_in, WorldDb* world_in, CommandGate gate_in,
                                 Options options_in)
    : embedder(embedder_in),
      extractor(extractor_in),
      world(world_in),
      gate(std::move(gate_in)),
      options(command_model_options(std::move(options_in))) {}

ExtractedCommand CommandDirector::run_extractor(std::string_view speaker_name, std::string_view place,
                                                std::string_view line, const std::vector<Message>& history,
                                                const std::function<void()>& heed) {
    // Without a command model there is nothing to parse, so an empty command comes back.
    if (!extractor) return {};
    std::string reply;
    {
        // The lock covers building the fitted messages and the whole streamed chat, so two lines
        // never use the model at once; parsing runs after the lock is released.
        std::lock_guard hold(extractor_lock);
        const std::vector<Message> messages =
            fitted_extractor_messages(*extractor, options, speaker_name, place, line, history);
        extractor->chat(messages, options, [&](std::string_view piece) {
            // heed runs on every streamed piece; an exception from it or from chat leaves this
            // call, with the guard releasing the lock.
            if (heed) heed();
            reply += piece;
        });
    }
    return parse_tool_call(reply);
}

DirectorReply CommandDirector::direct(std::string_view soul_id, std::string_view speaker_name, std::string_view place,
                                      std::string_view line, const std::vector<Message>& history,
                                      const SoulRecord& soul, int32_t kb_gate, const Rehear& rehear,
                                      std::string_view location, const Presence* present,
                                      const std::function<void()>& heed) {
    // An empty line or a missing command model gives the default reply.
    if (line.empty() || !extractor) return {};
    // The gate applies only when an embedder exists and the gate is configured; an empty embedding
    // lets the line through.
    if (embedder && gate.configured()) {
        const std::vector<float> embedding = embedder->embed(line, true);
        if (!embedding.empty() && !gate.passes(embedding)) return {};
    }
    const ExtractedCommand command = run_extractor(speaker_name, place, line, history, heed);
    // Kind 0 means the model found no command, so the reply stays empty.
    if (command.kind == 0) return {};
    DirectorReply reply =
        execute_command(*world, soul_id, speaker_name, command, history, soul, kb_gate, location, present);
    // Rehearing is skipped without a callback, for references, and for any result that is not
    // status 5 and scores at least weak_score.
    if (!rehear || command.target_is_reference || !(reply.status == 5 || reply.score < weak_score)) return reply;

    // Locate commands at a known location get hints from that place and the mention; everything
    // else gets the NPC's people and travel places.
    const std::string terms = !location.empty() && command.kind == 1
                                  ? location_key_terms(location, rehear_terms, command.target, present)
                                  : npc_and_place_key_terms(soul_id, history, soul, rehear_terms, present);
    const std::string heard = trim_copy(rehear(terms));
    // A second hearing that normalises to the same words would give the same command, so the first
    // reply stands.
    if (heard.empty() || normalise_name(heard) == normalise_name(line)) return reply;
    ExtractedCommand again;
    // Only the second model call is caught: an exception here is logged and the first reply kept,
    // while one from the first call leaves direct.
    try {
        again = run_extractor(speaker_name, place, heard, history, heed);
    } catch (const std::exception& error) {
        // The first hearing's command stands.
        reply.log += (reply.log.empty() ? "" : "; ") + std::string("the second hearing could not be read: ") +
                     error.what();
        return reply;
    }
    if (again.kind == 0) return reply;
    DirectorReply second =
        execute_command(*world, soul_id, speaker_name, again, history, soul, kb_gate, location, present);
    // The second hearing wins when it turns status 5 into anything else or scores strictly higher;
    // on a tie the first stays. The winner is marked reheard.
    if ((reply.status == 5 && second.status != 5) || second.score > reply.score) {
        second.reheard = true;
        return second;
    }
    return reply;
}

DirectorReply CommandDirector::direct_without_model(std::string_view soul_id, std::string_view speaker_name,
                                                    std::string_view location, std::string_view line,
                                                    const std::vector<Message>& history, const SoulRecord& soul,
                                                    const Rehear& rehear, const Presence* present) {
    // The line is read as a name with its request wording stripped; nothing left means no command.
    const std::string name = strip_locate_request(line);
    if (name.empty()) return {};
    const ExtractedCommand command = name_request(name);
    DirectorReply reply = execute_command(*world, soul_id, speaker_name, command, history, soul, 0, location, present);
    // Unlike direct, status 6 also leads to a second hearing.
    if (!rehear || command.target_is_reference ||
        !(reply.status == 5 || reply.status == 6 || reply.score < weak_score))
        return reply;

    const std::string terms = !location.empty()
                                  ? location_key_terms(location, rehear_terms, name, present)
                                  : npc_and_place_key_terms(soul_id, history, soul, rehear_terms, nullptr);
    const std::string heard = trim_copy(rehear(terms));
    if (heard.empty()) return reply;
    const std::string name2 = strip_locate_request(heard);
    // An empty name, or one equal to the first after normalising, keeps the first reply.
    if (name2.empty() || normalise_name(name2) == normalise_name(name)) return reply;
    DirectorReply second =
        execute_command(*world, soul_id, speaker_name, name_request(name2), history, soul, 0, location, present);
    // Here the second hearing wins by reaching status 1 from any other status, or by a strictly
    // higher score.
    if ((reply.status != 1 && second.status == 1) || second.score > reply.score) {
        second.reheard = true;
        return second;
    }
    return reply;
}

DirectorReply CommandDirector::ask_about_person(std::string_view soul_id, std::string_view speaker_name,
                                                std::string_view line, const std::vector<Message>& history,
                                                const SoulRecord& soul, int32_t kb_gate, const Presence* present) {
    DirectorReply reply;
    if (line.empty()) return reply;
    const std::vector<PersonRecord> people = people_npc_knows(soul_id, soul, present);
    // An NPC who knows nobody has no one to match, so the default reply comes back.
    if (people.empty()) return reply;
    std::vector<NameCandidate> matches;
    NameCandidateContext query{determiners(speaker_name), people, std::string(soul_id), conversation_text(history),
                               soul, matches};

    bool framed = false;
    // strip_request sets framed when the line carried request wording; only then is the stripped
    // name tried, with the values 0.93 and 0.88.
    const std::string name = strip_request(line, framed);
    if (framed && !name.empty()) collect_name_candidates(query, name, 0.93, 0.88);
    if (matches.empty()) {
        // The name somewhere inside the line: spans of three words, then of two.
        const std::vector<std::string> words = split_words(normalise_name(line));
        for (size_t n = 3; n >= 2 && matches.empty(); --n) {
            for (size_t start = 0; start + n <= words.size(); ++start) {
                // A span beginning or ending on a stop word is skipped. For five words, the
                // three-word spans start at 0, 1 and 2, and the two-word spans, tried only if
                // those found nothing, start at 0 to 3.
                if (stop_words(words[start]) || stop_words(words[start + n - 1])) continue;
                std::string phrase = words[start];
                for (size_t i = start + 1; i < start + n; ++i) phrase += " " + words[i];
                collect_name_candidates(query, phrase, 1.01, 0.92);
            }
        }
    }
    if (matches.empty()) return reply;
    // A stable sort, so of equal scores the candidate collected first stays ahead.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const NameCandidate& a, const NameCandidate& b) { return a.score > b.score; });
    const NameCandidate& best = matches.front();
    const PersonRecord& person = *best.person;
    reply.mention = best.phrase;
    reply.target_name = person.full_name;
    reply.target_settlement = person.settlement;
    // The reply carries the best match's name score, not the score it was ranked by.
    reply.score = best.name_score;
    reply.target_id = person.soul;

    // An absent person is answered before the trust gate, with the stored reason or a default
    // sentence.
    if (person.absentee) {
        const std::string reason =
            person.why_unmeetable.empty() ? person.full_name + " is gone and cannot be met here" : person.why_unmeetable;
        reply.status = 3;
        reply.note = "[Henry asks about " + person.full_name + ". " + reason + ".]";
        reply.log = "acquaintance absentee (" + person.full_name + ")";
        return reply;
    }
    // kb_gate 1 or 2 stops here with status 4 and no note.
    if (kb_gate == 1 || kb_gate == 2) {
        reply.status = 4;
        reply.log = "acquaintance gated by trust (" + person.soul + ")";
        return reply;
    }
    reply.status = 1;
    // heard_key records the person's key when the soul does not know it yet.
    if (!person.key.empty() && !soul.knows(person.key)) reply.heard_key = person.key;
    const LifeFacts facts = locked_life_facts(*world, person.soul);
    const std::string known = guard_knowledge(person, "");
    const std::string where = nearness_sentence(person, facts, "", present, {});
    reply.note = "[Henry asks about " + person.full_name + ". " + known + " What you know of them: " + where +
                 " Answer in your own voice in a sentence or two using only these particulars; do not invent any "
                 "other rumour, secret or backstory.]";
    reply.log = "acquaintance -> " + person.soul + " (" + person.full_name + ")";
    return reply;
}

}  // namespace wexhollow
