/*
 * Turns model text into text fit to speak. Single-asterisk spans are unwrapped, dropped or lose
 * just their asterisk, doubled asterisks vanish, and dashes become commas, full stops or spaces.
 * speakable_text runs drop_asterisk_spans and then replace_dashes. With final false the text is a
 * streamed prefix, so an undecided asterisk, a trailing dash or half a character is held back
 * until more text comes.
 */
#include "engine/session/speakable_text.hpp"

namespace wexhollow {

namespace {

bool ends_sentence(char c) { return c == '.' || c == '!' || c == '?'; }
bool is_pause_mark(char c) { return c == ',' || c == ':' || c == ';'; }
bool is_mark(char c) { return ends_sentence(c) || is_pause_mark(c); }
bool is_blank_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_byte(char c) {
    // Bytes of 0x80 and up count as word bytes, so UTF-8 letters join words.
    return is_upper_letter(c) || is_lower(c) || is_digit(c) || static_cast<unsigned char>(c) >= 0x80;
}

// An em dash (E2 80 94) or en dash (E2 80 93) starting at i.
bool long_dash_at(std::string_view s, size_t i) {
    return i + 2 < s.size() && s[i] == '\xE2' && s[i + 1] == '\x80' && (s[i + 2] == '\x94' || s[i + 2] == '\x93');
}

// The length of the dash starting at i, 0 when there is none.
size_t dash_at(std::string_view s, size_t i) {
    if (long_dash_at(s, i)) return 3;
    // A single hyphen counts only between two spaces: "a - b" gives 1, "a--b" gives 2, and
    // "well-known" gives 0.
    if (s[i] != '-') return 0;
    size_t j = i;
    while (j < s.size() && s[j] == '-') ++j;
    if (j - i >= 2) return j - i;
    if (i > 0 && s[i - 1] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') return 1;
    return 0;
}

void trim_trailing_spaces(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
}

// skip removes only the asterisk, keep unwraps the word, drop removes the whole span, and wait
// stops output until more text arrives.
enum class Act { skip, keep, drop, wait };

// Does the word between asterisks at open and close follow a word?
bool follows_word(std::string_view s, size_t open) {
    size_t p = open;
    while (p > 0 && s[p - 1] == ' ') --p;
    if (p == 0) return false;
    size_t last = p - 1;
    if (!is_word_byte(s[last])) return false;
    // A dash or a typographic quote before it is no word.
    if (last >= 2 && s[last - 2] == '\xE2' && s[last - 1] == '\x80') return false;
    return true;
}

// What the single asterisk at c means; close is set for keep and drop.
Act decide(std::string_view s, size_t c, bool final, size_t& close) {
    size_t n = s.size();
    // An asterisk that ends the text, is followed by a blank, or has no close before a newline or
    // within 200 bytes is dropped by itself.
    if (c + 1 == n) return final ? Act::skip : Act::wait;
    if (is_blank_space(s[c + 1])) return Act::skip;
    size_t k = c + 1;
    for (;; ++k) {
        if (k == n) return final ? Act::skip : Act::wait;
        if (s[k] == '*') break;
        if (s[k] == '\n' || k - (c + 1) == 200) return Act::skip;
    }
    close = k;
    // A span with a blank inside, such as "*sighs deeply*", is dropped whole.
    for (size_t j = c + 1; j < k; ++j)
        if (is_blank_space(s[j])) return Act::drop;
    bool after_word = follows_word(s, c);
    if (k + 1 < n && is_mark(s[k + 1])) return after_word ? Act::keep : Act::drop;
    if (!after_word && !is_upper_letter(s[c + 1])) return Act::drop;
    size_t m = k + 1;
    while (m < n && (s[m] == ' ' || s[m] == '\t')) ++m;
    if (m == n) return final ? Act::drop : Act::wait;
    return is_lower(s[m]) ? Act::keep : Act::drop;
}

}  // namespace

std::string drop_asterisk_spans(std::string_view s, bool final) {
    std::string out;
    out.reserve(s.size());
    size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        if (s[i] != '*') {
            out += s[i++];
            continue;
        }
        // Runs of two or more asterisks are removed, and the text between them is kept.
        if (i + 1 < n && s[i + 1] == '*') {
            while (i < n && s[i] == '*') ++i;
            continue;
        }
        size_t close = 0;
        switch (decide(s, i, final, close)) {
        case Act::wait:
            return out;
        case Act::skip:
            ++i;
            continue;
        case Act::keep:
            out.append(s.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        case Act::drop:
            break;
        }
        i = close + 1;
        // A mark after a dropped span joins the word before it: "Well *sighs deeply*, fine" gives
        // "Well, fine". When no word comes before, the marks go too.
        if (i < n && is_mark(s[i])) {
            size_t t = out.size();
            while (t > 0 && out[t - 1] == ' ') --t;
            char last = t > 0 ? out[t - 1] : '\0';
            if (t > 0 && !is_mark(last) && !is_blank_space(last) && last != '(') {
                out.resize(t);  // the mark stays and now follows that word
            } else {
                while (i < n && is_mark(s[i])) ++i;
            }
        }
        // A space is put back only between two words; otherwise blanks after the span are skipped,
        // so "Fine. *Sighs* Go." gives "Fine. Go."
        if (!out.empty() && !is_blank_space(out.back())) {
            if (i < n && is_word_byte(s[i])) out += ' ';
        } else {
            while (i < n && is_blank_space(s[i])) ++i;
        }
    }
    return out;
}

// Spaces around a dash are removed, and its replacement depends on its neighbours: "wait - no"
// gives "wait, no" and "wait - No" gives "wait. No". A dash at the end becomes a full stop, and
// one at the start, after a newline or after '(' is dropped.
std::string replace_dashes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        size_t len = dash_at(s, i);
        if (len == 0) {
            out += s[i++];
            continue;
        }
        i += len;
        while (i < n && s[i] == ' ') ++i;
        trim_trailing_spaces(out);
        bool has_p = !out.empty();
        char p = has_p ? out.back() : '\0';
        bool has_next = i < n;
        char next = has_next ? s[i] : '\0';
        if (!has_p || p == '\n' || p == '(') continue;
        if (!has_next || next == '\n' || next == '\r') {
            if (!is_mark(p)) out += '.';
        } else if (is_mark(next) || next == ')') {
        } else if (is_mark(p)) {
            out += ' ';
        } else if (next == '"' || next == '\'' || is_digit(next) || is_upper_letter(next)) {
            out += ". ";
        } else {
            out += ", ";
        }
    }
    return out;
}

std::string speakable_text(std::string_view text, bool final) {
    std::string t = drop_asterisk_spans(text, final);
    if (final) return replace_dashes(t);
    size_t end = t.size();
    for (;;) {
        // A trailing space, hyphen or long dash may belong to a dash whose replacement depends on
        // the next character, so it is held back.
        if (end > 0 && (t[end - 1] == ' ' || t[end - 1] == '-')) {
            --end;
            continue;
        }
        if (end >= 3 && long_dash_at(t, end - 3)) {
            end -= 3;
            continue;
        }
        // Half a UTF-8 character: its lead byte announces more bytes than follow.
        size_t lead = end;
        while (lead > 0 && end - lead < 3 && (static_cast<unsigned char>(t[lead - 1]) & 0xC0) == 0x80) --lead;
        // If only E2 80 of a three-byte character has arrived, the lead byte wants 3 bytes but
        // only 2 are present, so both are cut.
        if (lead > 0) {
            unsigned char b = static_cast<unsigned char>(t[lead - 1]);
            size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (want > 1 && end - (lead - 1) < want) {
                end = lead - 1;
                continue;
            }
        }
        break;
    }
    return replace_dashes(std::string_view(t).substr(0, end));
}

}  // namespace wexhollow
