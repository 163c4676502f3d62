#pragma once
// The one rule that picks a synthesizer's engine, and the option records of
// the Piper, ZipVoice and Kavrel engines built from the synthesizer's options
// (Kokoro takes them whole). Pure computation on copies.
#include <string>
#include <string_view>

#include "wexhollow-tts/src/kavrel-tts/kavrel_tts.hpp"
#include "wexhollow-tts/src/piper-tts/piper_tts.hpp"
#include "wexhollow-tts/src/tts_options.hpp"
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_tts.hpp"

namespace wexhollow_tts {

enum class TtsEngine { kokoro, piper, zipvoice, kavrel };

const char* tts_engine_name(TtsEngine engine);

// Trimmed of ASCII white space and lower-cased; empty reads as "auto".
std::string normalize_vocoder_engine(std::string_view name);
// From a normalised name: "auto" is Kokoro where Kokoro serves the language,
// else Piper. Throws for a name that is none of the five.
TtsEngine choose_tts_engine(const std::string& normalized_name, std::string_view language,
                            const WexhollowG2POptions& g2p);

PiperTTSOptions make_piper_options(std::string_view language, const WexhollowTTSOptions& options);
ZipVoiceTTSOptions make_zipvoice_options(std::string_view language, const WexhollowTTSOptions& options);
KavrelTTSOptions make_kavrel_options(std::string_view language, const WexhollowTTSOptions& options);

}  // namespace wexhollow_tts
