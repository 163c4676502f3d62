#include "wexhollow-tts/src/lang-specific/word_walk.hpp"

#include "wexhollow-tts/src/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

bool is_walk_space(uint32_t cp) { return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r'; }

}  // namespace

std::string collapse_spaces(std::string_view buffer) {
    std::string out;
    out.reserve(buffer.size());
    for (char c : buffer) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string walk_words(std::string_view text, bool (*word_span)(std::string_view, size_t, size_t&),
                       const std::function<std::string(std::string_view)>& word_ipa) {
    std::string buffer;
    buffer.reserve(text.size() * 2);
    size_t pos = 0;
    uint32_t cp = 0;
    size_t len = 0;
    size_t end = 0;
    while (utf8_decode(text, pos, cp, len)) {
        if (is_walk_space(cp)) {
            buffer += ' ';
            while (utf8_decode(text, pos, cp, len) && is_walk_space(cp)) pos += len;
        } else if (word_span(text, pos, end)) {
            buffer += word_ipa(text.substr(pos, end - pos));
            pos = end;
        } else {
            const size_t start = pos;
            pos += len;
            while (utf8_decode(text, pos, cp, len) && !is_walk_space(cp) && !word_span(text, pos, end)) pos += len;
            buffer.append(text, start, pos - start);
        }
    }
    return collapse_spaces(buffer);
}

std::vector<std::string_view> hyphen_pieces(std::string_view key) {
    std::vector<std::string_view> pieces;
    while (true) {
        const size_t hyphen = key.find('-');
        const std::string_view piece = key.substr(0, hyphen);
        if (!piece.empty()) pieces.push_back(piece);
        if (hyphen == std::string_view::npos) return pieces;
        key.remove_prefix(hyphen + 1);
    }
}

std::optional<std::string> lexicon_pieces_ipa(const std::unordered_map<std::string, std::string>& lexicon,
                                              const std::vector<std::string_view>& pieces) {
    std::string joined;
    for (std::string_view piece : pieces) {
        const auto it = lexicon.find(std::string(piece));
        if (it == lexicon.end()) return std::nullopt;
        if (!joined.empty()) joined += '-';
        joined += it->second;
    }
    return joined;
}

}  // namespace wexhollow_tts
