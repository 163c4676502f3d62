/*
 * Diacritizes one Arabic word with a WordPiece token classifier. The word is trimmed,
 * NFC-normalised, stripped of existing marks, tokenized, cut to the model's sequence limit and
 * scored. Each inner token's best label is mapped through label_marks to mark text, which is
 * attached after the last mark-taking letter in that token's span. The letters and their marks are
 * then re-encoded and normalised again.
 */
#include "wexhollow-tts/src/lang-specific/arabic_diacritizer.hpp"

#include <stdexcept>
#include <vector>

#include "wexhollow-tts/src/g2p/unicode_forms.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/arabic_letter_rules.hpp"

namespace wexhollow_tts {
namespace {

// Only letters in these ranges receive predicted marks; other code points in a token's span are
// passed over when choosing where to attach.
bool takes_marks(char32_t cp) {
    return (cp >= 0x0621 && cp <= 0x063A) || (cp >= 0x0641 && cp <= 0x064A) || (cp >= 0x0671 && cp <= 0x0673);
}

}  // namespace

const TokenClassifierKind kArabicDiacKind{"ArabicDiacOnnx", "wexhollow_ar_diac", "Arabic WordPiece: ", 0, false, true};

ArabicDiacOnnx::ArabicDiacOnnx(const WexhollowG2POptions* options, std::string asset_key,
                               std::filesystem::path model_dir)
    : label_marks(build_arabic_diacritic_labels()),
      model_(kArabicDiacKind, options, std::move(asset_key), std::move(model_dir)) {
    // The two framing tokens must fit, or no token of the word could.
    if (model_.max_sequence_length() < 2)
        throw std::runtime_error("ArabicDiacOnnx: max_sequence_length must be at least 2");
}

std::string ArabicDiacOnnx::diacritize(std::string_view word) const {
    // NFC first, so that an alef with a combining hamza keeps it as U+0623.
    const std::u32string bare =
        strip_arabic_diacritics(utf8_to_u32(nfc_normalize_text(trim_ascii_whitespace(word))));
    if (bare.empty()) return {};
    const WordPieceVocab vocab = model_.vocabulary();
    const WordPieceSettings settings = model_.tokenizer_settings();
    WordPieceEncoding encoding = model_.tokenize(bare, vocab, settings);
    std::vector<int64_t>& ids = encoding.input_ids;
    auto& offsets = encoding.offsets;
    const size_t limit = static_cast<size_t>(model_.max_sequence_length());
    // Keeps the first limit - 1 tokens and then the original last token, so the closing framing
    // token survives. For example, 10 ids with limit 6 keep ids 0 to 4 and id 9; the constructor's
    // minimum of 2 keeps limit - 1 at one or more.
    if (ids.size() > limit) {
        // The first token, as many as fit after it, and the last.
        const int64_t last_id = ids.back();
        const auto last_offset = offsets.back();
        ids.resize(limit - 1);
        offsets.resize(limit - 1);
        ids.push_back(last_id);
        offsets.push_back(last_offset);
    }
    const TokenClassifierModel::Scores scores = model_.run_encoding(ids);
    const std::u32string& text = encoding.normalized_text;
    std::vector<std::u32string> marks(text.size());
    const std::vector<std::string>& labels = model_.id2label();
    // Positions 0 and the last are the framing tokens and get no marks.
    for (size_t p = 1; p + 1 < ids.size(); ++p) {
        const float* row = scores.data + p * scores.labels;
        size_t best = 0;
        // Argmax over the labels, with ties going to the lower label index.
        for (size_t k = 1; k < scores.labels; ++k)
            if (row[k] > row[best]) best = k;
        const auto found = label_marks.find(labels[best]);
        // Unknown labels and labels mapped to empty text add nothing.
        if (found == label_marks.end() || found->second.empty()) continue;
        const auto [begin, end] = offsets[p];
        // Walks back from the span's end to the first letter that takes marks; a span with no such
        // letter drops its marks.
        for (int32_t i = end; i > begin; --i) {
            const size_t at = static_cast<size_t>(i - 1);
            if (at < text.size() && takes_marks(text[at])) {
                marks[at] += utf8_to_u32(found->second);
                break;
            }
        }
    }
    std::string out;
    out.reserve(text.size() * 4);
    for (size_t i = 0; i < text.size(); ++i) {
        utf8_append(out, text[i]);
        for (const char32_t m : marks[i]) utf8_append(out, m);
    }
    // A second NFC pass puts the attached marks into canonical order.
    return nfc_normalize_text(out);
}

}  // namespace wexhollow_tts
