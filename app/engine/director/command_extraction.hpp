#pragma once
// What the command model is told, how its one-line answer is read, and the
// model-free reader of a name request.
#include <string>
#include <string_view>
#include <vector>

#include "engine/director/director_records.hpp"
#include "engine/llm/llm.hpp"
#include "engine/options.hpp"

namespace wexhollow {

// The GBNF grammar the command model answers under.
extern const std::string_view command_grammar;
// The system message of every command-model call.
extern const std::string_view extractor_system_prompt;

// The options as the command model must run: greedy, no thinking, under the
// command grammar unless one is given, and 1 to 48 reply tokens (else 32).
Options command_model_options(Options options);

// The system message and the user text: the speaker line, up to four earlier
// player and speaker lines, and the player's line.
std::vector<Message> extractor_messages(std::string_view speaker_name, std::string_view place, std::string_view line,
                                        const std::vector<Message>& history);

// The player's own words of a history entry: the line without the bracketed
// notes the engine appended after it, whatever they say.
std::string player_words(std::string_view entry);

// extractor_messages on the history's last four entries, the player's with
// their own words only, and with the oldest exchanges left out until the
// prompt and options.reply_tokens fit options.context_tokens; no history at
// all when even the line alone does not fit.
std::vector<Message> fitted_extractor_messages(Llm& llm, const Options& options, std::string_view speaker_name,
                                               std::string_view place, std::string_view line,
                                               const std::vector<Message>& history);

// Reads the command model's answer, in the grammar's form or the
// "call:name{target_mention:...}" form.
ExtractedCommand parse_tool_call(std::string_view reply);

// The name the player asks for, with framing such as "where is" and
// "right now" cut away.
std::string strip_locate_request(std::string_view line);

}  // namespace wexhollow
