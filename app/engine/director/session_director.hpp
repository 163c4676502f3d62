#pragma once
// The command director as the conversation reaches it: the passes of the
// player's turn and the ear's key terms, over one CommandDirector.
#include "engine/director/command_director.hpp"
#include "engine/session/conversation_seams.hpp"

namespace wexhollow {

class SessionDirector : public ConversationDirector {
public:
    explicit SessionDirector(CommandDirector& director) : director_(director) {}

    DirectorReply guard_name_pass(Session& session, std::string_view line, std::string& query_line) override;
    DirectorReply ordinary_pass(Session& session, std::string_view line, std::string& query_line) override;
    std::optional<DirectorReply> where_pass(Session& session, std::string_view line, const DirectorReply& so_far,
                                            bool note_chose_item, bool help_path) override;
    std::string key_terms(Session& session) override;

private:
    CommandDirector& director_;
};

}  // namespace wexhollow
