#pragma once
// Korean IPA mapped onto the converter's reduced phone set: tense and
// unreleased stops plain, affricates untied, aspiration as "h", allophones
// folded, marks and length dropped; with voicing, plain k, p, t voiced too.
#include <string>
#include <string_view>

namespace wexhollow_tts {

std::string simplify_korean_ipa(std::string ipa, bool voicing);
// NFD without its nonspacing marks, composed again.
std::string strip_combining_marks(std::string_view text);

}  // namespace wexhollow_tts
