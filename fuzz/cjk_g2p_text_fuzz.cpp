// The East Asian converters' readers of outside text: the Korean lexicon and
// text, the Mandarin lexicon, segments and numbers, the Japanese dictionary
// and kana. The first byte picks the language; the rest is both lexicon and
// text.
#include <cstdint>
#include <sstream>
#include <string>

#include "wexhollow-tts/src/lang-specific/chinese_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/chinese_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/japanese_kana.hpp"
#include "wexhollow-tts/src/lang-specific/japanese_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/korean_ipa_simplify.hpp"
#include "wexhollow-tts/src/lang-specific/korean_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/korean_rule_g2p.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    using namespace wexhollow_tts;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0: {
            KoreanRuleG2p g2p(text, KoreanRuleG2pOptions{"", true, false});
            g2p.text_to_ipa(text, nullptr);
            korean_finish_stress(text);
            simplify_korean_ipa(text, true);
            korean_number_reading(text);
            break;
        }
        case 1: {
            const ChineseLexicon lexicon = parse_chinese_lexicon(text);
            chinese_segment_to_ipa(lexicon, text, "NOUN");
            chinese_number_reading(text);
            if (!lexicon.empty()) ChineseRuleG2p(text).text_to_ipa(text, nullptr);
            break;
        }
        default: {
            std::istringstream in(text);
            build_japanese_prefix_index(parse_japanese_dict(in));
            japanese_kana_to_ipa(text);
            is_kana_text(text);
            break;
        }
    }
    return 0;
}
