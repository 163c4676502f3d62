/*
 * Turns text into (word, tag) pairs with a token-classifier model. tag_chunks trims the text, cuts
 * it into chunks whose encodings fit the model, tokenizes and runs each one, and hands the
 * encoding and scores to a per-language reader that appends words. The Chinese reader groups
 * tokens into words by the "B-"/"I-" prefix of each token's best label and keeps the tag text
 * after it. The Japanese reader averages scores over each word group, maps the span back to the
 * text before lower-casing, and reduces the label to UPOS. Each chunk is read on its own, so no
 * word spans two chunks.
 */
#include "wexhollow-tts/src/g2p/tok_pos_taggers.hpp"

#include <set>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;

// Code points [begin, end) as UTF-8, with end clipped to the text's size; a begin at or past end
// gives an empty string.
std::string utf8_of(const std::u32string& text, size_t begin, size_t end) {
    std::string out;
    for (size_t i = begin; i < end && i < text.size(); ++i) utf8_append(out, text[i]);
    return out;
}

// Index of the highest score; ties keep the lowest index, and with labels 0 it returns 0 without
// reading scores.
size_t best_label(const float* scores, size_t labels) {
    size_t best = 0;
    for (size_t k = 1; k < labels; ++k)
        if (scores[k] > scores[best]) best = k;
    return best;
}

// Chunks of the text, each tokenized, run and handed to read_chunk.
template <typename ReadChunk>
TaggedWords tag_chunks(const TokenClassifierModel& model, std::string_view text, ReadChunk read_chunk) {
    TaggedWords words;
    const std::string trimmed = trim_ascii_whitespace(text);
    // Text that is empty or all ASCII whitespace gives no words and no model run.
    if (trimmed.empty()) return words;
    // The vocabulary and settings are parsed once here and shared by every chunk of this call.
    const WordPieceVocab vocab = model.vocabulary();
    const WordPieceSettings settings = model.tokenizer_settings();
    const std::u32string codes = utf8_to_u32(trimmed);
    size_t position = 0;
    while (position < codes.size()) {
        // While text remains, end is past position, so each pass advances by at least one code
        // point.
        const size_t end = model.longest_fitting_prefix(codes, position, vocab, settings);
        const std::u32string chunk = codes.substr(position, end - position);
        const WordPieceEncoding encoding = model.tokenize(chunk, vocab, settings);
        const TokenClassifierModel::Scores scores = model.run_encoding(encoding.input_ids);
        read_chunk(chunk, settings, encoding, scores, words);
        position = end;
    }
    return words;
}

// Only the first two characters are compared, so a prefix of any other length never matches.
bool starts_with_prefix(std::string_view label, std::string_view prefix) {
    return label.size() >= 2 && label.substr(0, 2) == prefix;
}

}  // namespace

bool is_upos_tag(std::string_view tag) {
    // The 17 UPOS tags; std::less<> lets a string_view be looked up without building a
    // std::string.
    static const std::set<std::string, std::less<>> tags = {"ADJ",  "ADP",   "ADV",  "AUX", "CCONJ", "DET",
                                                            "INTJ", "NOUN",  "NUM",  "PART", "PRON", "PROPN",
                                                            "PUNCT", "SCONJ", "SYM", "VERB", "X"};
    return tags.count(tag) > 0;
}

// Every leading "B-" or "I-" goes first, then each '+'-separated part is tried in order:
// "B-VERB+AUX" gives "VERB", "foo+ADV" gives "ADV", and "foo" or an empty label gives "X".
std::string normalize_upos_label(std::string_view label) {
    while (label.size() >= 2 && (label.substr(0, 2) == "B-" || label.substr(0, 2) == "I-")) label.remove_prefix(2);
    size_t at = 0;
    while (true) {
        const size_t plus = label.find('+', at);
        const std::string_view part = label.substr(at, plus == std::string_view::npos ? std::string_view::npos : plus - at);
        if (is_upos_tag(part)) return std::string(part);
        if (plus == std::string_view::npos) return "X";
        at = plus + 1;
    }
}

// use_cuda is not used; the model loads with the Chinese kind, taking its providers from options
// when given.
ChineseTokPosOnnx::ChineseTokPosOnnx(const WexhollowG2POptions* options, std::string asset_key, fs::path model_dir,
                                     bool /*use_cuda*/)
    : model_(kChineseTokPosKind, options, std::move(asset_key), std::move(model_dir)) {}

// With no options, every bundle file is read from model_dir.
ChineseTokPosOnnx::ChineseTokPosOnnx(fs::path model_dir, bool use_cuda)
    : ChineseTokPosOnnx(nullptr, std::string(), std::move(model_dir), use_cuda) {}

TaggedWords ChineseTokPosOnnx::tag(std::string_view text) const {
    const std::vector<std::string>& labels = model_.id2label();
    return tag_chunks(model_, text, [&](const std::u32string&, const WordPieceSettings&, const WordPieceEncoding& e,
                                        const TokenClassifierModel::Scores& scores, TaggedWords& words) {
        std::vector<std::pair<int32_t, int32_t>> pending;
        std::string current;
        // Joins the pending spans' normalised text with nothing between them and tags it with
        // current, or "X" when no tag was set.
        const auto flush = [&] {
            if (!pending.empty()) {
                std::string word;
                for (const auto& [start, end] : pending)
                    word += utf8_of(e.normalized_text, static_cast<size_t>(start), static_cast<size_t>(end));
                words.emplace_back(std::move(word), current.empty() ? std::string("X") : current);
            }
            pending.clear();
            current.clear();
        };
        flush();
        const size_t count = e.input_ids.size();
        // Positions 0 and count - 1 hold cls and sep, so only the tokens between them are
        // labelled.
        for (size_t p = 1; p + 1 < count; ++p) {
            const std::string& label = labels[best_label(scores.data + p * scores.labels, scores.labels)];
            const auto span = e.offsets[p];
            // A "B-" label closes the pending word and starts one tagged with the text after the
            // prefix: 北 B-NOUN, 京 I-NOUN, 是 B-VERB give ("北京", "NOUN") then ("是", "VERB").
            if (starts_with_prefix(label, "B-")) {
                flush();
                current = label.substr(2);
                pending.push_back(span);
            } else if (starts_with_prefix(label, "I-")) {
                if (pending.empty()) {
                    current = label.substr(2);
                } else if (current.empty()) {
                    current = label.substr(2);
                }
                pending.push_back(span);
            } else {
                flush();
                words.emplace_back(utf8_of(e.normalized_text, static_cast<size_t>(span.first),
                                           static_cast<size_t>(span.second)),
                                   label);
            }
        }
        // Emits the word still pending at the chunk's end.
        flush();
    });
}

JapaneseTokPosOnnx::JapaneseTokPosOnnx(const WexhollowG2POptions* options, std::string asset_key, fs::path model_dir,
                                       bool /*use_cuda*/)
    : model_(kJapaneseTokPosKind, options, std::move(asset_key), std::move(model_dir)) {}

JapaneseTokPosOnnx::JapaneseTokPosOnnx(fs::path model_dir, bool use_cuda)
    : JapaneseTokPosOnnx(nullptr, std::string(), std::move(model_dir), use_cuda) {}

TaggedWords JapaneseTokPosOnnx::tag(std::string_view text) const {
    const std::vector<std::string>& labels = model_.id2label();
    return tag_chunks(model_, text, [&](const std::u32string& chunk, const WordPieceSettings& settings,
                                        const WordPieceEncoding& e, const TokenClassifierModel::Scores& scores,
                                        TaggedWords& words) {
        // Normalises the same chunk with the same options again, to map normalised positions back
        // to the text before lower-casing.
        const TracedNormalization traced = normalize_wordpiece_text_traced(chunk, settings.options);
        const size_t count = e.input_ids.size();
        std::vector<double> means(scores.labels);
        for (const std::vector<int32_t>& group : e.word_groups) {
            std::fill(means.begin(), means.end(), 0.0);
            for (const int32_t p : group) {
                // Positions outside the encoding add nothing but still count in the divisor
                // group.size().
                if (p < 0 || static_cast<size_t>(p) >= count) continue;
                for (size_t k = 0; k < scores.labels; ++k)
                    means[k] += scores.data[static_cast<size_t>(p) * scores.labels + k];
            }
            for (double& m : means) m /= static_cast<double>(group.size());
            size_t best = 0;
            for (size_t k = 1; k < means.size(); ++k)
                if (means[k] > means[best]) best = k;
            // The word runs from its first token's start to its last token's end in the normalised
            // text.
            const auto start = static_cast<size_t>(e.offsets[static_cast<size_t>(group.front())].first);
            const auto end = static_cast<size_t>(e.offsets[static_cast<size_t>(group.back())].second);
            std::string word;
            // source gives each normalised code point's origin, so the word is cut from
            // before_case between the origins of its first and last code points; an empty span or
            // one past source falls back to the normalised text.
            if (end > start && end <= traced.source.size()) {
                const auto first = static_cast<size_t>(traced.source[start]);
                const auto last = static_cast<size_t>(traced.source[end - 1]);
                word = utf8_of(traced.before_case, first, last + 1);
            } else {
                word = utf8_of(e.normalized_text, start, end);
            }
            // The best mean score's label, reduced to a UPOS tag.
            words.emplace_back(std::move(word), normalize_upos_label(labels[best]));
        }
    });
}

}  // namespace wexhollow_tts
