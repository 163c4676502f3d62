/*
 * Turns one Portuguese word that no table knows into IPA, and adjusts European IPA for a final s.
 * portuguese_letter_rules keeps only Portuguese letters and hyphens, tries the ks-word and
 * exception tables, and otherwise sends each hyphen piece to portuguese_part_to_ipa. That function
 * cuts the part into syllables around vowel nuclei and picks the stressed syllable from written
 * accents or the word's ending. It then runs syllable_to_ipa on each syllable, with the whole part
 * at hand for neighbour checks, and puts one primary mark before the first vowel symbol of the
 * stressed syllable.
 */
#include "wexhollow-tts/src/lang-specific/portuguese_letter_rules.hpp"

#include "wexhollow-tts/src/g2p/stress_marks.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/latin_letters.hpp"
#include "wexhollow-tts/src/lang-specific/portuguese_fixed_words.hpp"
#include "wexhollow-tts/src/lang-specific/word_walk.hpp"

namespace wexhollow_tts {
namespace {

using namespace std::string_view_literals;

// c == 0 is never a member, so the 0 that syllable_to_ipa uses for a missing neighbour past the
// syllable's end matches no set.
bool in(std::u32string_view set, char32_t c) { return c != 0 && set.find(c) != std::u32string_view::npos; }

constexpr std::u32string_view kExtraLetters = U"àáâãçéêíóôõúüý";
// Only a, e and o count as strong in portuguese_is_hiatus; i, u and y are weak.
bool is_strong_base(char32_t b) { return b == U'a' || b == U'e' || b == U'o'; }
// The letters after c, g, qu and gu that choose the soft or u-less reading.
bool is_front(char32_t c) { return in(U"eéêií", c); }

bool ends_with(std::u32string_view s, std::u32string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Splits a letter run between two nuclei into the coda of the left syllable and the onset of the
// right. rr goes whole to the onset, and lh, nh or any pair is_onset_pair accepts stays together
// as the onset. Otherwise only the last letter starts the next syllable: nt gives n and t, and a
// single letter gives an empty coda.
std::pair<std::u32string, std::u32string> split_cluster(const std::u32string& run) {
    const size_t n = run.size();
    if (n == 0) return {};
    if (run == U"rr") return {U"", run};
    if (n >= 2) {
        const std::u32string_view last2 = std::u32string_view(run).substr(n - 2);
        if (last2 == U"lh" || last2 == U"nh" || is_onset_pair(last2[0], last2[1])) return {run.substr(0, n - 2), run.substr(n - 2)};
    }
    return {run.substr(0, n - 1), run.substr(n - 1)};
}

// Returns half-open [begin, end) index ranges. ã before o or e always forms one nucleus; other
// vowel pairs join only when portuguese_is_hiatus says no, and a third vowel starts a new nucleus.
// For pão the nucleus is [1, 3); for saída a and í split, giving [1, 2), [2, 3) and [4, 5).
std::vector<std::pair<size_t, size_t>> vowel_nuclei(std::u32string_view w) {
    std::vector<std::pair<size_t, size_t>> nuclei;
    size_t i = 0;
    while (i < w.size()) {
        if (!is_portuguese_vowel(w[i])) {
            ++i;
        } else if (w[i] == U'ã' && i + 1 < w.size() && (w[i + 1] == U'o' || w[i + 1] == U'e')) {
            nuclei.emplace_back(i, i + 2);
            i += 2;
        } else if (i + 1 < w.size() && is_portuguese_vowel(w[i + 1]) && !portuguese_is_hiatus(w[i], w[i + 1])) {
            nuclei.emplace_back(i, i + 2);
            i += 2;
        } else {
            nuclei.emplace_back(i, i + 1);
            ++i;
        }
    }
    return nuclei;
}

// Syllables of one piece without hyphens, offsets counted from base.
// Syllables of one piece without hyphens, offsets counted from base.
void syllables_of_piece(std::u32string_view w, size_t base, std::vector<PortugueseSyllable>& out) {
    // Offsets add each syllable's length to base, so they hold only while the syllables spell the
    // piece end to end; syllable_to_ipa indexes the whole part with them.
    size_t offset = base;
    for (std::u32string& letters : syllables_around_nuclei(w, vowel_nuclei(w), split_cluster)) {
        const size_t length = letters.size();
        out.push_back({std::move(letters), offset});
        offset += length;
    }
}

// Scans left from q - 1 and stops at a hyphen, so a vowel in a neighbouring hyphen piece never
// counts; the signed index keeps q = 0 from wrapping.
bool vowel_before(std::u32string_view part, long q) {
    for (long k = q - 1; k >= 0; --k) {
        if (is_portuguese_vowel(part[static_cast<size_t>(k)])) return true;
        if (part[static_cast<size_t>(k)] == U'-') return false;
    }
    return false;
}

bool vowel_after(std::u32string_view part, size_t q) {
    for (size_t k = q + 1; k < part.size(); ++k) {
        if (is_portuguese_vowel(part[k])) return true;
        if (part[k] == U'-') return false;
    }
    return false;
}

// Unstressed a, e and o reduce, e and o differently in European and Brazilian, while the accented
// letters keep one quality whatever the stress. A non-vowel gives an empty string.
std::string vowel_ipa(char32_t c, bool stressed, bool is_pt_pt, std::u32string_view syllable) {
    switch (c) {
        case U'a': return stressed ? "a" : "ɐ";
        case U'e':
            if (stressed) return syllable.find(U'ê') != std::u32string_view::npos ? "ɛ" : "e";
            return is_pt_pt ? "ɨ" : "ɪ";
        case U'i': return "i";
        case U'o':
            if (stressed) return syllable.find(U'ô') != std::u32string_view::npos ? "ɔ" : "o";
            return is_pt_pt ? "u" : "ʊ";
        case U'u': case U'ú': return "u";
        case U'à': case U'á': case U'â': return "a";
        case U'é': case U'ê': return "ɛ";
        case U'ó': case U'ô': return "ɔ";
        case U'í': case U'ý': return "i";
        case U'ã': return "ɐ\u0303";
        case U'õ': return "o\u0303";
        case U'ü': return "w";
        default: return {};
    }
}

// A first vowel a, e or o, accented or not, followed by i or u gives the base letter plus j or w;
// any other pair gives an empty string, and the caller then reads each vowel alone.
std::string diphthong(char32_t a, char32_t b) {
    const char32_t base = portuguese_base_vowel(a);
    if (in(U"aàáâ", a)) return b == U'i' ? "aj" : b == U'u' ? "aw" : "";
    if (in(U"eéê", a)) return b == U'i' ? "ej" : b == U'u' ? "ew" : "";
    if (in(U"oóô", a)) return b == U'i' ? "oj" : b == U'u' ? "ow" : "";
    (void)base;
    return {};
}

// Reads the syllable left to right, applying two-letter rules first when a next letter exists and
// single-letter rules after. p = offset + i places each letter in the whole part, so the r, s and
// x rules see letters across syllable boundaries, while hyphens stop the vowel scans. A letter
// that matches no rule, such as plain y, adds nothing.
std::string syllable_to_ipa(std::u32string_view s, bool is_pt_pt, std::u32string_view part, size_t offset,
                            bool stressed) {
    std::string out;
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const char32_t c = s[i];
        const bool has_next = i + 1 < n;
        const char32_t next = has_next ? s[i + 1] : 0;
        const char32_t after_next = i + 2 < n ? s[i + 2] : 0;
        const size_t p = offset + i;
        if (c == U'-') { ++i; continue; }
        if (has_next) {
            // ão and ãe as whole nasal diphthongs, caught before the vowel branch would read ã on
            // its own.
            if (c == U'ã' && next == U'o') { out += "ɐ\u0303w\u0303"; i += 2; continue; }
            if (c == U'ã' && next == U'e') { out += "ɐ\u0303j\u0303"; i += 2; continue; }
            if (c == U'c' && next == U'h') { out += "ʃ"; i += 2; continue; }
            if (c == U'n' && next == U'h') { out += "ɲ"; i += 2; continue; }
            if (c == U'l' && next == U'h') { out += "ʎ"; i += 2; continue; }
            if (c == U'r' && next == U'r') { out += "ʁ"; i += 2; continue; }
            // Before e or i the u of qu and gu is silent; the plain qu rule below runs only when
            // this one fails, so quando gives kw.
            if (c == U'q' && next == U'u' && is_front(after_next)) { out += "k"; i += 2; continue; }
            if (c == U'g' && next == U'u' && is_front(after_next)) { out += "ɡ"; i += 2; continue; }
            if (c == U'q' && next == U'u') { out += "kw"; i += 2; continue; }
            if (c == U's' && next == U's') { out += "s"; i += 2; continue; }
        }
        if (c == U'ç') { out += "s"; ++i; continue; }
        if (c == U'c' && i > 0 && s[i - 1] == U's' && is_front(next)) { out += "ʃ"; ++i; continue; }
        if (c == U'c' && i > 0 && s[i - 1] == U's' && in(U"aáâãoóôõuú", next)) { out += "sk"; ++i; continue; }
        // Soft c and g before e or i: cedo takes s and gelo takes ʒ; elsewhere they are k and ɡ.
        if (c == U'c') { out += is_front(next) ? "s" : "k"; ++i; continue; }
        if (c == U'g') { out += is_front(next) ? "ʒ" : "ɡ"; ++i; continue; }
        if (c == U'x') {
            if (p == 0 && in(U"eiéí", next)) out += "ʒ";
            else if (vowel_before(part, static_cast<long>(p)) && vowel_after(part, p + 1)) out += is_pt_pt ? "ʃ" : "ʒ";
            else out += "ks";
            ++i;
            continue;
        }
        // h is silent except inside the ch, nh and lh digraphs above.
        if (c == U'h') { ++i; continue; }
        if (c == U's') {
            const bool voiced = p > 0 && vowel_before(part, static_cast<long>(p) - 1) && has_next && vowel_after(part, p + 1);
            out += voiced ? (is_pt_pt ? "ʒ" : "z") : "s";
            ++i;
            continue;
        }
        if (c == U'z') { out += "z"; ++i; continue; }
        if (c == U'j') { out += "ʒ"; ++i; continue; }
        if (c == U'w') { out += "w"; ++i; continue; }
        // Strong ʁ at the start of the part or after any non-vowel, hyphens included, so rato and
        // honra take ʁ; in caro the r follows a and takes ɾ.
        if (c == U'r') {
            const bool strong = p == 0 || !is_portuguese_vowel(part[p - 1]);
            out += strong ? "ʁ" : "ɾ";
            ++i;
            continue;
        }
        // A vowel pair that may join becomes a diphthong if diphthong knows it; otherwise each
        // vowel goes through vowel_ipa with the stress flag of the whole syllable.
        if (is_portuguese_vowel(c)) {
            if (has_next && is_portuguese_vowel(next) && !portuguese_is_hiatus(c, next)) {
                const std::string pair = diphthong(c, next);
                if (!pair.empty()) {
                    out += pair;
                    i += 2;
                    continue;
                }
            }
            out += vowel_ipa(c, stressed, is_pt_pt, s);
            ++i;
            continue;
        }
        // For these ten consonants the IPA letter is the spelled letter.
        if (in(U"bdfklmnptv", c)) utf8_append(out, c);
        ++i;
    }
    return out;
}

// The symbols portuguese_mark_stress may put the mark in front of.
bool is_ipa_vowel_symbol(char32_t c) { return in(U"aeiouɐɔəɛɨɪʊæ", c); }

}  // namespace

// Decodes UTF-8, lowercases with lower_latin1 and keeps only a to z, hyphens and kExtraLetters,
// dropping apostrophes, digits and everything else: d'água gives dágua.
std::u32string portuguese_letters(std::string_view token) {
    const std::string trimmed = trim_ascii_whitespace(token);
    std::u32string out;
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(trimmed, pos, cp, len); pos += len) {
        const auto c = static_cast<char32_t>(lower_latin1(cp));
        if (c == U'-' || (c >= U'a' && c <= U'z') || in(kExtraLetters, c)) out += c;
    }
    return out;
}

bool is_portuguese_vowel(char32_t c) { return in(U"aeiouàáâãéêíóôõúüý", c); }

// Any character that is not an accented vowel comes back unchanged.
char32_t portuguese_base_vowel(char32_t c) {
    if (in(U"àáâã", c)) return U'a';
    if (in(U"éê", c)) return U'e';
    if (c == U'í') return U'i';
    if (in(U"óôõ", c)) return U'o';
    if (in(U"úü", c)) return U'u';
    if (c == U'ý') return U'y';
    return c;
}

// True when the two vowels fall in separate syllables. The checks run in this order. An accented
// í, ú or ý on either side splits, and equal base vowels split. A tilde splits only two strong
// vowels, and a weak vowel joins. A written accent on two strong vowels splits, and of two plain
// strong vowels only a with e, or e with a, join. So a+i joins while o+a and ã+o split, though
// vowel_nuclei joins ão before asking.
bool portuguese_is_hiatus(char32_t a, char32_t b) {
    a = static_cast<char32_t>(lower_latin1(a));
    b = static_cast<char32_t>(lower_latin1(b));
    if (in(U"íúý", a) || in(U"íúý", b)) return true;
    const char32_t ba = portuguese_base_vowel(a), bb = portuguese_base_vowel(b);
    if (ba == bb) return true;
    if (in(U"ãõ", a) || in(U"ãõ", b)) return is_strong_base(ba) && is_strong_base(bb);
    if (!is_strong_base(ba) || !is_strong_base(bb)) return false;
    if (in(U"áâéêóô", a) || in(U"áâéêóô", b)) return true;
    return !((ba == U'a' && bb == U'e') || (ba == U'e' && bb == U'a'));
}

// Syllabifies each non-empty piece between hyphens, so doubled, leading or trailing hyphens yield
// no syllable; looping while start <= size also reads the piece after the last hyphen.
std::vector<PortugueseSyllable> portuguese_syllables(const std::u32string& part) {
    std::vector<PortugueseSyllable> out;
    size_t start = 0;
    while (start <= part.size()) {
        size_t end = part.find(U'-', start);
        if (end == std::u32string::npos) end = part.size();
        if (end > start) syllables_of_piece(std::u32string_view(part).substr(start, end - start), start, out);
        start = end + 1;
    }
    return out;
}

// The first syllable holding á, à, â, é, ê, í, ó, ô or ú is stressed; tildes don't count here.
// Otherwise the ending decides. ão, ãos, ões, ã and ãs stress the last syllable. A vowel plus s, a
// final a, e or o, or the endings em, ens and am stress the one before. i, l, r, u, x, z or n
// stress the last, and anything else the one before. So falar stresses the last syllable and
// jovens the penultimate; an empty list gives 0.
size_t portuguese_stress_syllable(const std::vector<PortugueseSyllable>& syllables, const std::u32string& part) {
    const size_t n = syllables.size();
    if (n == 0) return 0;
    for (size_t i = 0; i < n; ++i)
        for (char32_t c : syllables[i].letters)
            if (in(U"áàâéêíóôú", c)) return i;
    if (n == 1) return 0;
    const size_t last = n - 1, penultimate = n - 2;
    if (ends_with(part, U"ões") || ends_with(part, U"ãos") || ends_with(part, U"ão")) return last;
    if (ends_with(part, U"ã") || ends_with(part, U"ãs")) return last;
    const char32_t c = part.back();
    if (c == U's' && part.size() >= 2 && in(U"aeiouáâãéêíóôõú", part[part.size() - 2])) return penultimate;
    if (c != U's' && in(U"aeoáéó", c)) return penultimate;
    if (ends_with(part, U"em") || ends_with(part, U"ens") || ends_with(part, U"am")) return penultimate;
    if (in(U"ilruxzíún", c)) return last;
    return penultimate;
}

// Old marks are erased first so the result has exactly one primary mark, placed before the first
// vowel symbol: ka becomes kˈa. With no vowel symbol the mark goes in front.
std::string portuguese_mark_stress(std::string ipa) {
    erase_stress_marks(ipa);
    const std::u32string cps = utf8_to_u32(ipa);
    std::string out;
    bool placed = false;
    for (char32_t c : cps) {
        if (!placed && is_ipa_vowel_symbol(c)) {
            out += kPrimaryStress;
            placed = true;
        }
        utf8_append(out, c);
    }
    if (!placed) out.insert(0, kPrimaryStress);
    return out;
}

std::string portuguese_part_to_ipa(const std::u32string& part, bool is_pt_pt, bool with_stress) {
    const auto syllables = portuguese_syllables(part);
    if (syllables.empty()) return {};
    // Without stress the index is set past the end, so no syllable counts as stressed; an empty
    // syllable IPA gets no mark.
    const size_t stressed = with_stress ? portuguese_stress_syllable(syllables, part) : syllables.size();
    std::string out;
    for (size_t i = 0; i < syllables.size(); ++i) {
        std::string ipa = syllable_to_ipa(syllables[i].letters, is_pt_pt, part, syllables[i].offset, i == stressed);
        if (i == stressed && !ipa.empty()) ipa = portuguese_mark_stress(std::move(ipa));
        out += ipa;
    }
    return out;
}

std::string portuguese_letter_rules(std::string_view token, bool is_pt_pt, bool with_stress) {
    const std::u32string letters = portuguese_letters(token);
    if (letters.empty()) return {};
    const std::string key = [&] {
        std::string s;
        for (char32_t c : letters) utf8_append(s, static_cast<uint32_t>(c));
        return s;
    }();
    // The ks-word table is tried before the exception table, keyed by the filtered letters in
    // UTF-8; a found IPA is returned as stored, with its stress marks erased when stress is off.
    for (const PortugueseWordTable* table : {&portuguese_ks_words(), &portuguese_exception_words()}) {
        if (auto it = table->find(key); it != table->end()) {
            std::string ipa = it->second;
            if (!with_stress) erase_stress_marks(ipa);
            return ipa;
        }
    }
    // With two or more non-empty pieces, each gets its own syllables and stress, and the IPA
    // pieces are joined by '-'. With one piece, as after a leading hyphen, the whole string goes
    // on, and syllable_to_ipa skips the hyphen.
    if (letters.find(U'-') != std::u32string::npos) {
        std::vector<std::u32string> pieces;
        size_t start = 0;
        while (start <= letters.size()) {
            size_t end = letters.find(U'-', start);
            if (end == std::u32string::npos) end = letters.size();
            if (end > start) pieces.push_back(letters.substr(start, end - start));
            start = end + 1;
        }
        if (pieces.size() >= 2) {
            std::string out;
            for (size_t i = 0; i < pieces.size(); ++i) {
                if (i > 0) out += '-';
                out += portuguese_part_to_ipa(pieces[i], is_pt_pt, with_stress);
            }
            return out;
        }
    }
    return portuguese_part_to_ipa(letters, is_pt_pt, with_stress);
}

// Needs at least four code points and a last s that is not part of ss; exempt words and the
// endings ês, ás, ís and ús keep s. The last byte of ipa must be 's' for the swap, so casas, whose
// IPA ends in s, ends in ʃ.
std::string apply_pt_pt_final_esh(std::string ipa, std::string_view key) {
    const std::u32string w = utf8_to_u32(key);
    if (ipa.empty() || w.size() < 4) return ipa;
    if (w.back() != U's' || ends_with(w, U"ss")) return ipa;
    if (portuguese_esh_exempt_words().count(std::string(key))) return ipa;
    if (ends_with(w, U"ês") || ends_with(w, U"ás") || ends_with(w, U"ís") || ends_with(w, U"ús")) return ipa;
    if ((ends_with(w, U"as") || ends_with(w, U"os") || ends_with(w, U"es")) && ipa.back() == 's') {
        ipa.pop_back();
        ipa += "ʃ";
    }
    return ipa;
}

}  // namespace wexhollow_tts
