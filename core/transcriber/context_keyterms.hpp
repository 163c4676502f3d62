#pragma once
// Key terms drawn from free context text: words of three code points or more
// without digits, grouped by ASCII case, the most frequent (then the longest
// in tokens, then the earliest) first; one-token words are left out.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wexhollow {

std::vector<std::string> split_keyterm_words(const std::string& text);
// count_tokens gives the token count of a text (a throw counts as 0). An
// empty function gives no terms; max_terms 0 or below means 200.
std::vector<std::string> extract_keyterms(const std::string& text, int32_t max_terms,
                                          const std::function<size_t(const std::string&)>& count_tokens);

}  // namespace wexhollow
