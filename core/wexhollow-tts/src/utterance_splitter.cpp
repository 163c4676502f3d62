/*
 * Cuts UTF-8 text into utterances in one pass over its code points, keeping bracket and quote
 * depths and the run of letters just before each point. At every terminator, the closers right
 * after it are taken into the utterance and the white space after them is skipped. Whether that
 * ends an utterance depends on the mark, the white space, the word before a period, the next
 * letter, and the depths once the closers are counted. Utterances shorter than min_codepoints are
 * held and joined to the next with one space, and whatever follows the last boundary, with any
 * held text in front, becomes rest.
 */
#include "wexhollow-tts/src/utterance_splitter.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow_tts {
namespace {

using WordSet = std::unordered_set<std::string_view>;

// Only ASCII white space counts. Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so
// trimming byte by byte never cuts a code point.
bool is_white(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

std::string_view trim_white(std::string_view text) {
    while (!text.empty() && is_white(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && is_white(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// +1 opens and -1 closes; run() adds these to its bracket depth and floors the sum at zero at each
// point.
int bracket_delta(uint32_t cp) {
    switch (cp) {
        case '(': case '[': case '{': case 0xFF08: case 0xFF3B: return 1;
        case ')': case ']': case '}': case 0xFF09: case 0xFF3D: return -1;
        default: return 0;
    }
}

// Only these paired marks count as quotes. The straight quotes listed in is_closer change no
// depth, so text inside them never holds a split back.
int quote_delta(uint32_t cp) {
    switch (cp) {
        case 0x00AB: case 0x201C: case 0x300C: case 0x300E: return 1;
        case 0x00BB: case 0x201D: case 0x300D: case 0x300F: return -1;
        default: return 0;
    }
}

// Marks that may stand between a terminator and the white space after it and still belong to the
// utterance being ended.
bool is_closer(uint32_t cp) {
    switch (cp) {
        case 0x22: case 0x27: case ')': case ']': case '}': case 0x00BB: case 0x2018: case 0x2019: case 0x201D:
        case 0x300D: case 0x300F: case 0xFF09: case 0xFF3D: return true;
        default: return false;
    }
}

// Unlike spaced terminators, these end an utterance whatever follows them; only open brackets or
// quotes hold them back.
bool is_unspaced_terminator(uint32_t cp) {
    switch (cp) {
        case 0x0589: case 0x061F: case 0x06D4: case 0x0964: case 0x0965: case 0x1362: case 0x3002: case 0xFF01:
        case 0xFF1F: case 0xFF61: return true;
        default: return false;
    }
}

// Any Unicode letter category; points past 0x10FFFF are refused before utf8proc sees them.
bool is_letter(uint32_t cp) {
    if (cp > 0x10FFFF) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT: case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO: return true;
        default: return false;
    }
}

bool is_lower_letter(uint32_t cp) {
    return cp <= 0x10FFFF && utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_LL;
}

// The leading ASCII letters, lower-cased, at most two.
std::string language_code(std::string_view language) {
    std::string code;
    for (char c : language) {
        // Example: "en-US" gives "en", "DE" gives "de", "x1" gives "x", and "-en" gives an empty
        // code, which selects no language set.
        if (code.size() == 2) break;
        if (c >= 'A' && c <= 'Z') code += static_cast<char>(c - 'A' + 'a');
        else if (c >= 'a' && c <= 'z') code += c;
        else break;
    }
    return code;
}

// Built once on first use; the views point at string literals, which live for the whole program.
// These are checked for every language against the lower-cased letters before a period.
const WordSet& common_abbreviations() {
    static const WordSet words{"dr",  "mr",  "mrs", "ms",  "mx",  "prof", "st",  "jr",  "sr",  "vs",
                               "etc", "al",  "cf",  "inc", "ltd", "co",   "corp", "dept", "est", "fig",
                               "no",  "op",  "p",   "pp",  "vol", "ed",   "eds", "rev", "hon", "gov",
                               "sen", "rep", "sgt", "capt", "lt", "col",  "gen", "ave", "blvd", "approx"};
    return words;
}

// nullptr for a code with no set; "ru" and "uk" each hold a copy of the same set.
const WordSet* language_abbreviations(const std::string& code) {
    static const std::unordered_map<std::string, WordSet> sets = [] {
        const WordSet slavic{"г", "гг", "др", "т", "п", "д", "тыс", "млн", "млрд", "рис", "стр"};
        return std::unordered_map<std::string, WordSet>{
            {"de", {"z", "b", "bzw", "ca", "ggf", "evtl", "usw", "bspw", "d", "h", "nr", "abb", "hr", "geb", "jh",
                    "vgl"}},
            {"fr", {"mme", "mlle", "mm", "env", "chap", "av", "apr", "ex", "cf"}},
            {"es", {"sra", "srta", "ud", "uds", "dra", "ee", "uu", "pág", "núm"}},
            {"it", {"sig", "sig.ra", "dott", "ing", "avv", "ecc", "pag"}},
            {"pt", {"sra", "dra", "exmo", "exma", "pág", "séc"}},
            {"nl", {"dhr", "mevr", "bijv", "enz", "blz", "nl", "o", "a"}},
            {"ru", slavic},
            {"uk", slavic},
        };
    }();
    const auto found = sets.find(code);
    return found == sets.end() ? nullptr : &found->second;
}

// Counts the points utf8_decode accepts before it first returns false.
size_t codepoint_count(std::string_view text) {
    size_t count = 0;
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t p = 0; utf8_decode(text, p, cp, len); p += len) ++count;
    return count;
}

// One pass over one text. text_ and options_ are held by reference, so both must outlive the
// Splitter, and run() moves the result out, so it is called once.
class Splitter {
public:
    Splitter(std::string_view text, const UtteranceSplitOptions& options)
        : text_(text), options_(options), code_(language_code(options.language)),
          local_abbreviations_(language_abbreviations(code_)) {}

    // p is the byte offset of the point e, which is n bytes long; s is the start of the utterance
    // being built; b and q are the bracket and quote depths before e.
    UtteranceSplit run() {
        size_t p = 0, s = 0;
        int b = 0, q = 0;
        // The letters directly before p: where they start and how many.
        size_t run_start = 0, run_letters = 0;
        uint32_t e = 0;
        size_t n = 0;
        while (utf8_decode(text_, p, e, n)) {
            const int b2 = std::max(0, b + bracket_delta(e));
            const int q2 = std::max(0, q + quote_delta(e));
            const bool spaced = is_spaced_terminator(e);
            if (spaced || is_unspaced_terminator(e)) {
                // m steps over the closers right after the terminator, adding their depth changes
                // to cb and cq; w then skips ASCII white space.
                size_t m = p + n;
                int cb = 0, cq = 0;
                uint32_t c = 0;
                size_t c_len = 0;
                while (utf8_decode(text_, m, c, c_len) && is_closer(c)) {
                    cb += bracket_delta(c);
                    cq += quote_delta(c);
                    m += c_len;
                }
                size_t w = m;
                while (w < text_.size() && is_white(static_cast<unsigned char>(text_[w]))) ++w;
                // In "Dr. Smith" the period follows "dr", a common abbreviation, and ends nothing.
                // In "He left. She" the word "left" is no abbreviation and 'S' is not lower case,
                // so "He left." ends. "3.14" has no white space after its period.
                bool boundary = !(spaced && ends_nothing(e, m, w, run_start, run_letters, p));
                const int big_b = b2 + cb, big_q = q2 + cq;
                // Closers count before this test: in "(Yes.) Go" b2 is 1 at the period, ')' brings
                // the depth to 0, and "(Yes.)" is emitted.
                if (boundary && (big_b > 0 || big_q > 0)) boundary = false;
                if (boundary) {
                    // The utterance keeps its closers but not the white space. Scanning resumes at
                    // w, the next non-white byte, with the letter run started fresh.
                    emit(trim_white(text_.substr(s, m - s)));
                    s = p = w;
                    b = big_b;
                    q = big_q;
                    run_letters = 0;
                    continue;
                }
            }
            // No boundary here: keep the new depths, and extend or reset the run of letters for
            // the next point.
            b = b2;
            q = q2;
            if (is_letter(e)) {
                if (run_letters == 0) run_start = p;
                ++run_letters;
            } else {
                run_letters = 0;
            }
            p += n;
        }
        // After a boundary at the very end, s equals the text size; min keeps substr in range.
        std::string_view tail = text_.substr(std::min(s, text_.size()));
        while (!tail.empty() && is_white(static_cast<unsigned char>(tail.front()))) tail.remove_prefix(1);
        result_.rest = std::string(tail);
        // Held text still shorter than min_codepoints is not lost: it goes in front of rest.
        if (!carried_.empty()) result_.rest = result_.rest.empty() ? carried_ : carried_ + " " + result_.rest;
        return std::move(result_);
    }

private:
    // ':' counts only with split_on_colon; ';' and the other listed point count only for the code
    // "el".
    bool is_spaced_terminator(uint32_t cp) const {
        if (cp == '.' || cp == '!' || cp == '?' || cp == 0x2026) return true;
        if (cp == ':') return options_.split_on_colon;
        if (cp == ';' || cp == 0x037E) return code_ == "el";
        return false;
    }

    // Why a spaced terminator at p, closers up to m and white space up to w
    // ends no utterance.
    bool ends_nothing(uint32_t e, size_t m, size_t w, size_t run_start, size_t run_letters, size_t p) const {
        // No white space after the mark: either the text ends there and the mark waits for more,
        // or the mark sits inside a token such as "3.14" or "e.g".
        if (w == m) return true;
        // Only a period has further excuses; any other spaced mark followed by white space ends
        // the utterance unless a depth holds it.
        if (e != '.') return false;
        // A single letter before the period is taken as an initial, as in "J. Smith".
        if (run_letters == 1) return true;
        if (run_letters > 1) {
            // run_letters counts code points, but run_start and p are byte offsets, so the word
            // holds the whole multi-byte run.
            const std::string word = wexhollow::to_lower(text_.substr(run_start, p - run_start));
            if (common_abbreviations().count(word)) return true;
            if (local_abbreviations_ && local_abbreviations_->count(word)) return true;
        }
        // A lower-case letter after the white space continues the sentence: in "the end. and then"
        // nothing ends.
        uint32_t next = 0;
        size_t next_len = 0;
        return utf8_decode(text_, w, next, next_len) && is_lower_letter(next);
    }

    // Example with min_codepoints 10: "Hi." has 3 points and is held; the next "How are you?" is
    // emitted as "Hi. How are you?".
    void emit(std::string_view utterance) {
        std::string joined = carried_.empty() ? std::string(utterance) : carried_ + " " + std::string(utterance);
        carried_.clear();
        if (options_.min_codepoints > 0 && codepoint_count(joined) < static_cast<size_t>(options_.min_codepoints)) {
            carried_ = std::move(joined);
            return;
        }
        result_.utterances.push_back(std::move(joined));
    }

    std::string_view text_;
    const UtteranceSplitOptions& options_;
    std::string code_;
    const WordSet* local_abbreviations_;
    std::string carried_;
    UtteranceSplit result_;
};

}  // namespace

UtteranceSplit split_complete_utterances(std::string_view text, const UtteranceSplitOptions& options) {
    return Splitter(text, options).run();
}

// rest already lacks leading white space; trimming also drops trailing white space, and an empty
// rest adds no utterance.
std::vector<std::string> split_utterances(std::string_view text, const UtteranceSplitOptions& options) {
    UtteranceSplit split = split_complete_utterances(text, options);
    const std::string_view tail = trim_white(split.rest);
    if (!tail.empty()) split.utterances.emplace_back(tail);
    return std::move(split.utterances);
}

}  // namespace wexhollow_tts
