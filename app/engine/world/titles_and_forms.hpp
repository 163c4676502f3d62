#pragma once
// The names a person answers to beyond the full name: the full name split
// into title, given name and byname where the database left them empty, the
// surname and lineage forms, and forms of address by station.
#include <string_view>

#include "engine/world/person_record.hpp"

namespace wexhollow {

// `station` is the raw occupation column; empty means the record's occupation.
// Aliases are appended, never de-duplicated.
void titles_and_forms(PersonRecord& person, std::string_view station);

}  // namespace wexhollow
