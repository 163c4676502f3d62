#pragma once
// The ZipVoice engine's readers of its outside files (tokens.txt, model.json)
// and of the synthesizer's language tag.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace wexhollow_tts {

using ZipVoiceTokenMap = std::unordered_map<std::string, int32_t>;

// One "token<TAB>id" per line; unreadable lines are skipped, later lines win.
ZipVoiceTokenMap read_zipvoice_tokens(std::string_view bytes);
// "feat_dim" under "model"; 100 when absent or unreadable, and -1 for a number
// outside 32 bits (never taken for 100 by a wrap-around).
int64_t read_zipvoice_feat_dim(std::string_view bytes);
// "en_gb" for British tags, else "en_us".
std::string zipvoice_g2p_dialect(std::string_view language);

}  // namespace wexhollow_tts
