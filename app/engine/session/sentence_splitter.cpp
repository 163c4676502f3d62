/*
 * Splits streamed text into sentences at an end mark followed by white space, never earlier than
 * min_length bytes into the pending text. append keeps all text in full_ and unsent text in
 * pending_, resuming its search where the last call stopped; flush hands back whatever is left.
 */
#include "engine/session/sentence_splitter.hpp"

#include <algorithm>

namespace wexhollow {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_end_mark(char c) { return c == '.' || c == '!' || c == '?'; }

std::string_view trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}
}  // namespace

std::vector<std::string> SentenceSplitter::append(std::string_view text) {
    full_.append(text);
    // Every position before the old end has been looked at already.
    size_t searched = pending_.size();
    pending_.append(text);
    std::vector<std::string> out;
    for (;;) {
        size_t i = std::max<size_t>({searched, static_cast<size_t>(min_length_), 1});
        while (i < pending_.size() && !(is_end_mark(pending_[i - 1]) && is_space(pending_[i]))) ++i;
        if (i >= pending_.size()) break;
        std::string_view sentence = trimmed(std::string_view(pending_).substr(0, i));
        if (!sentence.empty()) out.emplace_back(sentence);
        while (i < pending_.size() && is_space(pending_[i])) ++i;
        pending_.erase(0, i);
        searched = 0;
    }
    return out;
}

std::optional<std::string> SentenceSplitter::flush() {
    std::string rest(trimmed(pending_));
    pending_.clear();
    if (rest.empty()) return std::nullopt;
    return rest;
}

}  // namespace wexhollow
