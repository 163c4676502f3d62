#pragma once
// The JSON texts that the C interface hands out are written by hand, value by
// value, with no blank outside quoted text.
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

// A JSON string. Control bytes are escaped; well-formed UTF-8 passes through
// as it is, and every maximal ill-formed subsequence (overlong forms and
// surrogates included) becomes one U+FFFD, so strict readers accept the text.
std::string json_quote(std::string_view text);
// A JSON array of strings: "[]" when empty.
std::string json_string_array(const std::vector<std::string>& texts);

}  // namespace wexhollow
