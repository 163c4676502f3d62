#pragma once
// The seventeen Spanish varieties: the sounds the letter rules write for each
// and the switches of the last steps of every word.
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow_tts {

struct SpanishDialect {
    std::string tag;
    std::string soft_c;    // z, c before e/i
    bool yeismo = true;    // ll spoken as y_sound
    std::string y_sound;
    std::string ll_sound;
    std::string x_sound;   // always "ks"
    std::string s_sound;   // word-initial x before a vowel: always "s"
    std::string j_sound;   // j, g before e/i
    std::string trill;     // always "r"
    std::string tap;       // always "ɾ"
    bool narrow_obstruents = true;  // b d ɡ between vowels become β ð ɣ
    int s_aspiration = 0;  // 1: a word-final s becomes h
};

SpanishDialect make_spanish_dialect(std::string tag, std::string soft_c, bool yeismo, std::string y_sound,
                                    std::string ll_sound, std::string j_sound, int s_aspiration,
                                    bool narrow_obstruents);
// The variety of a tag compared exactly (after trimming) with the known ones.
// Throws std::invalid_argument "empty dialect id" or "unknown dialect id \"<tag>\"".
SpanishDialect resolve_spanish_dialect(const std::string& tag, bool narrow_obstruents);
std::vector<std::string> spanish_dialect_tags();
// normalize_dialect_id, then "es-xx-yy" as "es-XX-yy".
std::string canonical_spanish_tag(std::string_view dialect);
// Whether the id, so written, names one of the varieties.
bool dialect_is_spanish(std::string_view dialect, bool narrow_obstruents);

}  // namespace wexhollow_tts
