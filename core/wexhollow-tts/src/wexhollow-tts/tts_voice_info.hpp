#pragma once
// One voice of a voice listing, with whether the assets it needs are present.
#include <string>

namespace wexhollow_tts {

struct TtsVoiceInfo {
    std::string id;
    bool found = false;
};

}  // namespace wexhollow_tts
