#pragma once
// The helpers of the voice and converter dependency exports that stand on
// their own: reading a language list, the base language of a tag, the
// text-to-speech dependency group and the clone recogniser's groups, and the
// option reading of the converter dependency list.
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/download_manifest.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-tts/src/g2p/g2p_options.hpp"

namespace wexhollow {

// Cut at commas, each item trimmed of blanks and tabs, empty items left
// out; case, inner characters and repeats kept. Null gives an empty list.
std::vector<std::string> split_language_list(const char* text);
// The part before the first "_" or "-" that comes after the first character,
// lower-cased ("PT_br" is "pt"; "-en" stays "-en"); trimmed first.
std::string base_language(const std::string& tag);
// Appends the source's texts that the target does not hold yet, once each.
void append_unique(std::vector<std::string>& target, const std::vector<std::string>& source);

// One group at tts_base_url(), a file per key in order, each looked up in
// the manifest.
DependencyGroup tts_dependency_group(const std::vector<std::string>& keys);
// The default speech-to-text model of the language's base, with word times,
// as "clone_asr" groups whose file names begin "clone_asr/"; nothing for a
// language without a model.
void add_clone_asr_groups(std::vector<DependencyGroup>& groups, const std::string& language);

// Applies the options as the converter list sees them: roots and the
// synthesizer's own names are passed over (the timing and runtime names the
// converters also read excepted), log_api_calls sets the call log, and the
// rest goes to the converter options, which refuse what they do not know.
void g2p_options_for_dependencies(const option_t* options, uint64_t count, wexhollow_tts::WexhollowG2POptions& g2p);
// The keys of the options that name a file of their own, given a value that
// is not blank.
void collect_g2p_dependencies(const option_t* options, uint64_t count, std::vector<std::string>& keys);

}  // namespace wexhollow
