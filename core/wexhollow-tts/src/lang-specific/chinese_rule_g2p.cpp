/*
 * Reads Mandarin text as IPA from a lexicon mapping words and single characters to one or more
 * readings. ChineseRuleG2p scans the text itself: whitespace becomes one space, next_chinese_run
 * finds each Han, number or ASCII-letter run, and every other character is skipped.
 * ChineseOnnxRuleG2p instead lets the tagger cut the NFC text into tagged words, and it reuses the
 * ChineseRuleG2p lexicon. Both send each piece to chinese_segment_to_ipa, which tries the whole
 * piece, then its characters one by one, then a numeral rewrite, and last the lowercased letters.
 * A tag picks among several readings through polyphone_rule.
 */
#include "wexhollow-tts/src/lang-specific/chinese_rule_g2p.hpp"

#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <system_error>

#include "wexhollow-tts/src/g2p/unicode_forms.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/chinese_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;
using TagSet = std::set<std::string, std::less<>>;

const char* const kChineseBundleKey = "zh_hans/roberta_chinese_base_upos_onnx";

// Words with these tags are silent in chinese_segment_to_ipa. The std::less<> comparator lets
// these sets be searched with a string_view tag without building a string.
const TagSet& silent_tags() {
    static const TagSet tags = {"PU", "SP", "URL", "EM", "NOI", "PUNCT", "SYM", "X"};
    return tags;
}
// The nominal and verbal groups are conditions that polyphone_rule tests; a tag in neither group
// can still match the explicit tag lists there.
const TagSet& nominal_tags() {
    static const TagSet tags = {"NN", "NR",   "NT",    "LC",  "OD",  "M",    "CD",  "DT",
                                "PN", "NOUN", "PROPN", "ADJ", "DET", "PRON", "NUM"};
    return tags;
}
const TagSet& verbal_tags() {
    static const TagSet tags = {"VV",  "VA",  "VE",  "VC",  "LB",  "BA",   "SB", "MSP",
                                "AS",  "DER", "DEV", "DEC", "VERB", "AUX", "ADV"};
    return tags;
}

bool is_digit_cp(uint32_t cp) { return (cp >= '0' && cp <= '9') || (cp >= 0xFF10 && cp <= 0xFF19); }
bool is_letter_cp(uint32_t cp) { return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'); }
bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }
bool begins(const std::string& s, std::string_view part) { return s.compare(0, part.size(), part) == 0; }

template <typename Matches>
const std::string* first_reading(const std::vector<std::string>& readings, Matches matches) {
    // Returns a pointer into readings, valid only while that vector lives unchanged.
    for (const std::string& reading : readings)
        if (matches(reading)) return &reading;
    return nullptr;
}

// For each listed polyphone, two conditions are tried in order, and the first reading that matches
// under a condition that holds wins. If nothing matches, the result is null and the caller falls
// back to the first reading. For 行 tagged NN, nominal holds and the first reading containing xɑŋ
// or xɤŋ is returned; tagged VV, the one containing ɕɪŋ is returned.
const std::string* polyphone_rule(std::string_view word, std::string_view tag, const std::vector<std::string>& r) {
    const auto in = [&](std::initializer_list<std::string_view> tags) {
        for (const std::string_view t : tags)
            if (t == tag) return true;
        return false;
    };
    const bool nominal = nominal_tags().count(tag) > 0;
    const bool verbal = verbal_tags().count(tag) > 0;
    const std::string* found = nullptr;
    // Once a reading is found, later attempts do nothing, so the order of the attempt calls sets
    // the priority.
    const auto attempt = [&](bool condition, auto matches) {
        if (!found && condition) found = first_reading(r, matches);
    };
    if (word == "行") {
        attempt(nominal, [](const std::string& s) { return contains(s, "xɑŋ") || contains(s, "xɤŋ"); });
        attempt(verbal, [](const std::string& s) { return contains(s, "ɕɪŋ"); });
    } else if (word == "了") {
        attempt(in({"AS", "ETC", "PART"}), [](const std::string& s) { return contains(s, "lɤ") && !contains(s, "ljɑʊ"); });
        attempt(in({"VV", "VERB"}), [](const std::string& s) { return contains(s, "ljɑʊ"); });
    } else if (word == "没") {
        attempt(verbal, [](const std::string& s) { return contains(s, "meɪ") || begins(s, "mɤ"); });
        attempt(nominal, [](const std::string& s) { return contains(s, "mɔ"); });
    } else if (word == "着") {
        attempt(verbal, [](const std::string& s) { return contains(s, "ʈʂɑʊ"); });
        attempt(in({"AS", "MSP", "ETC", "PART"}), [](const std::string& s) { return contains(s, "ʈʂɤ") || contains(s, "ʈʂuɔ"); });
    } else if (word == "地") {
        attempt(in({"DEV", "ADV"}), [](const std::string& s) { return contains(s, "tɤ"); });
        attempt(nominal, [](const std::string& s) { return contains(s, "ti˥˩"); });
    } else if (word == "得") {
        attempt(in({"DER", "DEV", "AS", "PART"}), [](const std::string& s) { return contains(s, "tɤ") || contains(s, "tə"); });
        attempt(verbal, [](const std::string& s) { return contains(s, "teɪ"); });
    } else if (word == "长") {
        attempt(verbal, [](const std::string& s) { return contains(s, "ʈʂʰɑŋ"); });
        attempt(nominal, [](const std::string& s) { return contains(s, "ʈʂɑŋ") && !contains(s, "ʂʰ"); });
    } else if (word == "数") {
        attempt(verbal, [](const std::string& s) { return contains(s, "ʂu˨˩˦"); });
        attempt(nominal, [](const std::string& s) {
            return begins(s, "ʂu˥˩") && !contains(s, "ʂuɔ") && !contains(s, "tsʰ");
        });
    }
    return found;
}

void append_word(std::string& out, const std::string& ipa) {
    if (ipa.empty()) return;
    // A space already at the end, left by whitespace in the input, is not doubled.
    if (!out.empty() && out.back() != ' ') out.push_back(' ');
    out += ipa;
}

}  // namespace

bool dialect_is_chinese(std::string_view id) { return dialect_in(id, {"zh", "zh-hans", "zh-cn", "zt", "cmn", "chinese"}); }

std::vector<std::string> chinese_dialect_ids() {
    return unique_dialect_ids({"zh", "zh-Hans", "zh_CN", "zh-CN", "zh_hans", "zt", "cmn", "Chinese"});
}

// Lines are split on '\n' and trimmed. Empty lines, lines starting with '#', lines without a tab
// and lines with an empty side are skipped. Only the first tab splits, so later tabs stay in the
// reading. A repeated word gains another reading rather than replacing the first.
ChineseLexicon parse_chinese_lexicon(std::string_view text) {
    ChineseLexicon lexicon;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string line = trim_ascii_whitespace(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string word = trim_ascii_whitespace(std::string_view(line).substr(0, tab));
        std::string reading = trim_ascii_whitespace(std::string_view(line).substr(tab + 1));
        if (word.empty() || reading.empty()) continue;
        lexicon[std::move(word)].push_back(std::move(reading));
    }
    return lexicon;
}

std::string chinese_polyphone_reading(std::string_view word, std::string_view tag,
                                      const std::vector<std::string>& readings) {
    if (readings.empty()) return "";
    // With one reading, or no tag to choose by, the first reading in file order is used.
    if (readings.size() == 1 || tag.empty()) return readings.front();
    const std::string* found = polyphone_rule(word, tag, readings);
    return found ? *found : readings.front();
}

// Each character is read with no tag, so it takes its first reading; the readings are joined by
// single spaces.
std::string read_chinese_by_character(const ChineseLexicon& lexicon, std::string_view text) {
    std::string out;
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t at = 0; utf8_decode(text, at, cp, len); at += len) {
        std::string character;
        utf8_append(character, cp);
        const auto found = lexicon.find(character);
        if (found == lexicon.end() || found->second.empty()) return "";
        if (!out.empty()) out.push_back(' ');
        out += chinese_polyphone_reading(character, "", found->second);
    }
    return out;
}

std::string chinese_segment_to_ipa(const ChineseLexicon& lexicon, std::string_view segment, std::string_view tag) {
    const std::string trimmed = trim_ascii_whitespace(segment);
    // readable needs at least one Han character, digit or ASCII letter. all_han permits the
    // character-by-character reading only when every code point is Han.
    bool readable = false;
    bool all_han = !trimmed.empty();
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t at = 0; utf8_decode(trimmed, at, cp, len); at += len) {
        if (is_han_ideograph(cp) || is_digit_cp(cp) || is_letter_cp(cp)) readable = true;
        if (!is_han_ideograph(cp)) all_han = false;
    }
    if (!readable) return "";
    // Silent tags are checked after readability, so a punctuation-only piece is dropped either
    // way.
    if (!tag.empty() && silent_tags().count(tag)) return "";
    // A whole-word entry wins over character readings, so multi-character words can carry their
    // own readings.
    if (const auto found = lexicon.find(trimmed); found != lexicon.end() && !found->second.empty())
        return chinese_polyphone_reading(trimmed, tag, found->second);
    if (all_han) {
        std::string ipa = read_chinese_by_character(lexicon, trimmed);
        if (!ipa.empty()) return ipa;
    }
    // A number is rewritten as numerals, and each numeral is looked up: "2024" becomes 二千零二十四. A
    // numeral missing from the lexicon makes this step give nothing.
    if (const std::optional<std::string> numerals = chinese_number_reading(trimmed)) {
        std::string ipa = read_chinese_by_character(lexicon, *numerals);
        if (!ipa.empty()) return ipa;
    }
    std::string lower;
    // The last resort accepts only ASCII letters and returns them lowercased, so "GPS" gives
    // "gps". Any other byte, including the bytes of a Han character left unread above, gives an
    // empty result.
    for (const char c : trimmed) {
        if (!is_letter_cp(static_cast<unsigned char>(c))) return "";
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return lower;
}

// A sign starts a run only when a digit follows it, and the end is still measured from pos, so
// "-5" comes back whole. A number takes digits and underscores, plus at most one ',' or '.' that
// has a digit after it, then stops. "3.14" is one run. In "1,234,567" the run ends after "1,234";
// the caller skips the next ',', and "567" becomes a run of its own.
std::optional<size_t> next_chinese_run(std::string_view text, size_t pos) {
    uint32_t cp = 0;
    size_t len = 0;
    if (!utf8_decode(text, pos, cp, len)) return std::nullopt;
    if (is_han_ideograph(cp)) {
        size_t end = pos + len;
        while (utf8_decode(text, end, cp, len) && is_han_ideograph(cp)) end += len;
        return end;
    }
    const uint32_t first = cp;
    size_t at = pos;
    if (cp == '+' || cp == '-') {
        at += len;
        if (!utf8_decode(text, at, cp, len)) return std::nullopt;
    }
    if (is_digit_cp(cp)) {
        size_t end = at;
        while (utf8_decode(text, end, cp, len)) {
            if (is_digit_cp(cp) || cp == '_') {
                end += len;
            } else if (cp == ',' || cp == '.') {
                uint32_t next = 0;
                size_t next_len = 0;
                // Peeks at the character after the separator without consuming it; a separator
                // with no digit after it ends the run before itself.
                if (utf8_decode(text, end + len, next, next_len) && is_digit_cp(next)) {
                    end += len;
                    while (utf8_decode(text, end, cp, len) && is_digit_cp(cp)) end += len;
                }
                break;
            } else {
                break;
            }
        }
        return end;
    }
    if (is_letter_cp(first)) {
        size_t end = pos;
        while (utf8_decode(text, end, cp, len) && is_letter_cp(cp)) end += len;
        return end;
    }
    return std::nullopt;
}

ChineseRuleG2p::ChineseRuleG2p(std::string lexicon_text) : lexicon_(parse_chinese_lexicon(lexicon_text)) {
    if (lexicon_.empty()) throw std::runtime_error("Chinese G2P: empty lexicon (in-memory)");
}

ChineseRuleG2p::ChineseRuleG2p(const fs::path& lexicon_path) {
    std::error_code ec;
    const fs::file_status status = fs::status(lexicon_path, ec);
    // A status error other than not-found is rethrown; a missing path falls through to the
    // not-found message below.
    if (ec && status.type() != fs::file_type::not_found) throw fs::filesystem_error("status", lexicon_path, ec);
    if (!fs::is_regular_file(status))
        throw std::runtime_error("Chinese G2P: lexicon not found: " + lexicon_path.string());
    std::ifstream in(lexicon_path, std::ios::binary);
    if (!in.is_open()) throw std::runtime_error("Chinese G2P: failed to open " + lexicon_path.string());
    lexicon_ = parse_chinese_lexicon(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    if (lexicon_.empty()) throw std::runtime_error("Chinese G2P: empty lexicon: " + lexicon_path.string());
}

std::string ChineseRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        // A whitespace run becomes at most one space, and never one at the start of the output.
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
            while (at < text.size() && (text[at] == '\t' || text[at] == '\n' || text[at] == '\r' || text[at] == ' ')) ++at;
            continue;
        }
        if (const std::optional<size_t> end = next_chinese_run(text, at)) {
            const std::string run = text.substr(at, *end - at);
            const std::string ipa = chinese_segment_to_ipa(lexicon_, run, "");
            if (trace) trace->push_back({run, run, 2, ipa});
            append_word(out, ipa);
            at = *end;
            continue;
        }
        uint32_t cp = 0;
        size_t len = 1;
        utf8_decode(text, at, cp, len);
        at += len;
    }
    // Trailing whitespace in the input leaves one space at the end, which is trimmed here.
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// The rules object is kept only for its lexicon; its own text_to_ipa is not used by this class.
struct ChineseOnnxRuleG2p::Impl {
    ChineseTokPosOnnx tagger;
    ChineseRuleG2p rules;
};

ChineseOnnxRuleG2p::ChineseOnnxRuleG2p(const WexhollowG2POptions& options, const fs::path& bundle_dir,
                                       const fs::path& lexicon_path, bool use_cuda)
    : impl_(new Impl{ChineseTokPosOnnx(&options, kChineseBundleKey, bundle_dir, use_cuda), ChineseRuleG2p(lexicon_path)}) {}

ChineseOnnxRuleG2p::ChineseOnnxRuleG2p(const WexhollowG2POptions& options, const fs::path& bundle_dir,
                                       std::string lexicon_text, bool use_cuda)
    : impl_(new Impl{ChineseTokPosOnnx(&options, kChineseBundleKey, bundle_dir, use_cuda),
                     ChineseRuleG2p(std::move(lexicon_text))}) {}

ChineseOnnxRuleG2p::ChineseOnnxRuleG2p(const fs::path& bundle_dir, const fs::path& lexicon_path, bool use_cuda)
    : impl_(new Impl{ChineseTokPosOnnx(bundle_dir, use_cuda), ChineseRuleG2p(lexicon_path)}) {}

ChineseOnnxRuleG2p::ChineseOnnxRuleG2p(const fs::path& bundle_dir, std::string lexicon_text, bool use_cuda)
    : impl_(new Impl{ChineseTokPosOnnx(bundle_dir, use_cuda), ChineseRuleG2p(std::move(lexicon_text))}) {}

// Defined here, where Impl is complete, because destroying the unique_ptr needs its full type.
ChineseOnnxRuleG2p::~ChineseOnnxRuleG2p() = default;

std::string ChineseOnnxRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) {
    const std::string prepared = nfc_normalize_text(trim_ascii_whitespace(text));
    if (prepared.empty()) return "";
    std::string out;
    // The tagger decides the word boundaries here, so next_chinese_run is not used. Pieces with
    // silent tags or no readable character add nothing.
    for (const auto& [word, tag] : impl_->tagger.tag(prepared)) {
        const std::string ipa = chinese_segment_to_ipa(impl_->rules.lexicon(), word, tag);
        if (trace) trace->push_back({word, word, 2, ipa});
        append_word(out, ipa);
    }
    return out;
}

}  // namespace wexhollow_tts
