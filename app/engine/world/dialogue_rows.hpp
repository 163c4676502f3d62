#pragma once
// The keys and texts of the rows made from a persona rather than written in
// the database: "ask:" a knowledge topic, "say:" a remark, "alms:" a gift.
// The mod only echoes a picked key back, so the grammar is shared with it.
#include <cstdint>
#include <string>
#include <string_view>

namespace wexhollow {

struct ScriptedTopic;

std::string ask_row(std::string_view topic_key);
std::string say_row(std::string_view remark_key);
std::string alms_row(std::string_view gift);
// "Tell me about " + the topic's label made to follow "about" + ".".
std::string tell_me_about(const ScriptedTopic& topic);
std::string topic_phrase(std::string_view text, std::string_view owner);
std::string_view ask_then_reply(uint32_t index);
std::string lower_first(std::string text);

// The text after the prefix; empty when the key is not of that family.
std::string_view ask_prefix_text(std::string_view key);
std::string_view say_prefix_text(std::string_view key);
std::string_view gift_kind(std::string_view key);

// The 13 words before a noun that the row texts treat as a determiner.
bool is_determiner_word(std::string_view lower_word);

}  // namespace wexhollow
