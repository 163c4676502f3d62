#pragma once
// The two seams through which the knowledge base and the command director
// take part in a conversation. A run without either leaves the pointer null.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/director/director_records.hpp"
#include "engine/world/knowledge_note.hpp"

namespace wexhollow {

class Session;

// One reply of the NPC with the knowledge item it used.
struct RecentReply {
    std::string item;
    std::string words;
};

class ConversationKnowledge {
public:
    virtual ~ConversationKnowledge() = default;
    // Loads the soul's knowledge ahead of the conversation; how many items it knows.
    virtual int32_t preload(std::string_view soul) = 0;
    // Whether the line offers the NPC help; `best` gets the best score.
    virtual bool offer_match(std::string_view line, double& best) = 0;
    virtual KnowledgeNote consult(std::string_view soul, std::string_view line, int32_t trust,
                                  const std::vector<RecentReply>& recent) = 0;
};

class ConversationDirector {
public:
    virtual ~ConversationDirector() = default;
    // The line that answers a guard's "Who are you looking for?". May change
    // the query line, `asking_guard` and `extra_rows`.
    virtual DirectorReply guard_name_pass(Session& session, std::string_view line, std::string& query_line) = 0;
    // Any other line: travel, follow and locate commands.
    virtual DirectorReply ordinary_pass(Session& session, std::string_view line, std::string& query_line) = 0;
    // Who is where; a result replaces the reply so far.
    virtual std::optional<DirectorReply> where_pass(Session& session, std::string_view line,
                                                    const DirectorReply& so_far, bool note_chose_item,
                                                    bool help_path) = 0;
    // The names the ear should favour in this conversation.
    virtual std::string key_terms(Session& session) = 0;
};

}  // namespace wexhollow
