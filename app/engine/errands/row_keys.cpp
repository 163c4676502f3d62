/*
 * Small string helpers shared by the conversation code. They build rewrite-row keys as "word:step"
 * and read them back, and they test '|'-separated condition lists against how a quest went. They
 * also format the "@quest" tag line, split a block into paragraphs at blank lines, and decide how
 * many bytes at the start of a streamed reply repeat an earlier line. skip_repeated_opening keeps
 * its state in the caller's OpeningCheck across calls.
 */
#include "engine/errands/row_keys.hpp"

#include "engine/errands/errand_prose.hpp"

namespace wexhollow {

namespace {
// The array index is the mode number (0 write to 3 embellish), so plea_rewrite_mode and row_mode
// both depend on this order.
constexpr std::string_view kModes[] = {"write", "reconsider", "soften", "embellish"};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

std::string plea_rewrite_mode(int32_t step, int32_t mode) {
    // An out-of-range mode falls back to "write": (2, 1) gives "reconsider:2" and (2, 7) gives
    // "write:2". The step is not checked here, so (5, 0) gives "write:5", which row_mode reads
    // back as none.
    std::string_view word = mode >= 1 && mode <= 3 ? kModes[mode] : kModes[0];
    return std::string(word) + ":" + std::to_string(step);
}

RowMode row_mode(std::string_view key) {
    size_t colon = key.find(':');
    // A key needs a colon with at least one character after it.
    if (colon == std::string_view::npos || colon + 1 >= key.size()) return {};
    std::string_view word = key.substr(0, colon);
    std::string_view digits = key.substr(colon + 1);
    int32_t mode = -1;
    for (int32_t i = 0; i < 4; ++i)
        if (kModes[i] == word) mode = i;
    if (mode < 0) return {};
    int64_t step = 0;
    // Digits are checked one at a time, and parsing stops as soon as the value passes 3, so long
    // digit runs cannot overflow. "reconsider:2" gives {2, 1}, "write:4" and "write:0" give none,
    // and "write:03" gives {3, 0}.
    for (char c : digits) {
        if (c < '0' || c > '9') return {};
        step = step * 10 + (c - '0');
        if (step > 3) return {};
    }
    if (step < 1) return {};
    return {static_cast<int32_t>(step), mode};
}

bool conditions_hold(std::string_view how, std::string_view conditions) {
    if (conditions.empty()) return true;
    size_t start = 0;
    // Because the loop runs while `start <= size`, a trailing '|' yields a final empty item, and
    // that item matches only an empty `how`.
    while (start <= conditions.size()) {
        size_t bar = conditions.find('|', start);
        std::string_view item = conditions.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        if (item == how) return true;
        // "truth" holds for any `how` that how_hides_truth rejects, and "plain" is the same test
        // but also excludes "threatened".
        if (item == "truth" && !how_hides_truth(how)) return true;
        if (item == "plain" && !how_hides_truth(how) && how != "threatened") return true;
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return false;
}

std::string quest_tag_line(std::string_view quest_id, std::string_view directive) {
    return "@quest " + std::string(quest_id) + " " + std::string(directive);
}

// A paragraph break is a newline, then only spaces, tabs or CRs, then another newline. Setting i
// to j consumes that whole blank line, so a third newline starts the next paragraph, which
// trimming then cleans.
std::vector<std::string> split_paragraphs(std::string_view text) {
    std::vector<std::string> raw;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n') {
            size_t j = i + 1;
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r')) ++j;
            if (j < text.size() && text[j] == '\n') {
                raw.push_back(std::move(current));
                current.clear();
                i = j;
                continue;
            }
        }
        current += c;
    }
    raw.push_back(std::move(current));
    std::vector<std::string> out;
    for (const auto& p : raw) {
        size_t b = 0, e = p.size();
        while (b < e && blank(p[b])) ++b;
        while (e > b && blank(p[e - 1])) --e;
        if (e > b) out.push_back(p.substr(b, e - b));
    }
    // When every piece is blank, the whole input comes back as one item, untrimmed.
    if (out.empty()) out.emplace_back(text);
    return out;
}

// The decision is made only once. While the reply is still blank, or is still a strict prefix of
// some earlier line, the function returns undecided so the caller can call again with more text.
void skip_repeated_opening(OpeningCheck& check, const std::vector<std::string_view>& earlier,
                           std::string_view reply) {
    if (check.decided) return;
    if (!earlier.empty()) {
        size_t at = 0;
        while (at < reply.size() && blank(reply[at])) ++at;
        if (at == reply.size()) return;
        std::string_view rest = reply.substr(at);
        for (auto line : earlier)
            if (rest.size() < line.size() && line.substr(0, rest.size()) == rest) return;
        for (auto line : earlier)
            if (rest.substr(0, line.size()) == line && rest.size() >= line.size()) {
                check.skip = at + line.size();
                check.decided = true;
                return;
            }
    }
    // Having no earlier lines, or no match, settles on skipping nothing.
    check.skip = 0;
    check.decided = true;
}

}  // namespace wexhollow
