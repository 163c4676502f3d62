#pragma once
// Everything the engine would tell the model about one soul, as one JSON
// document with a fixed member order and layout, for tools that read a
// persona without running a conversation.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/errands/remembered_facts.hpp"
#include "engine/options.hpp"
#include "engine/scene.hpp"
#include "engine/world/npc_database.hpp"
#include "engine/world/soul_sheet.hpp"

namespace wexhollow {

std::string write_sheet_json(const SoulSheet& sheet, std::string_view world, const Approach& approach,
                             const AnimClause& clause, const Options& options, uint64_t buffer, bool say_written,
                             const QuestFacts& facts, const std::string& memory, const RememberedFacts& remembered);

// A JSON string literal, quotes included. Invalid UTF-8 is written as
// U+FFFD, so that the document always parses.
std::string sheet_json_escape(std::string_view text);
// The shortest "%.*g" text, from 6 digits up to 16, that reads back the same.
std::string sheet_json_number(double value);
std::string_view sheet_json_bool(bool value);
void sheet_json_member(std::string& document, std::string_view key, std::string_view value, bool last);

}  // namespace wexhollow
