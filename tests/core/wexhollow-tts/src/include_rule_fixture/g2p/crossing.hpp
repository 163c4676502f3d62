#pragma once
// The include rule's fixture: allowed includes and one that crosses the rule.
#include "ort-utils/ort_wrappers.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/ipa_adaptation.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/piper-tts/piper_tts.hpp"
