#pragma once
// The Portuguese word key and the small fixed-word tables beside the lexicon:
// function words of each dialect, the rule exceptions, the words whose x is ks
// and the words the European final esh leaves alone.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace wexhollow_tts {

using PortugueseWordTable = std::unordered_map<std::string, std::string>;

// Lower-cased (Latin-1 rule), U+2019 as "'", only a-z, "'", "-" and à á â ã ç é ê í ó ô õ ú ü ý kept.
std::string portuguese_word_key(std::string_view token);
const PortugueseWordTable& portuguese_function_words_br();
const PortugueseWordTable& portuguese_function_words_pt();
const PortugueseWordTable& portuguese_exception_words();
const PortugueseWordTable& portuguese_ks_words();
const std::unordered_set<std::string>& portuguese_esh_exempt_words();

}  // namespace wexhollow_tts
