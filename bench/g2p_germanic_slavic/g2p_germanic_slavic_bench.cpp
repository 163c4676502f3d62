// German, Dutch, Russian, Ukrainian and Turkish text to IPA beside espeak-ng,
// one thread each, in one run:
// - speed: at least 20,000 words of the language's source, in lines of 12,
//   converted line by line through the front, and the same lines through one
//   espeak-ng run over a file of them;
// - agreement: every 50th headword (byte order, at most 2,000) held out of the
//   lexicon so that the letter rules read it, compared after a simple
//   normalisation with the dictionary's IPA (where it does not come from
//   espeak-ng: Russian, and Dutch on a held-out list of its entries without
//   stress marks) and with espeak-ng's. The German and Russian converters end
//   in the voices' notation, so both references pass through the same finish.
//
//   bench_g2p_germanic_slavic
#include <filesystem>

#include "common/g2p_agreement.hpp"
#include "wexhollow-tts/src/ipa_adaptation.hpp"
#include "support/build_folders.h"

int main() {
    namespace fs = std::filesystem;
    namespace ipa = wexhollow_tts::ipa_adaptation;
    const fs::path root = build_g2p_root();
    const fs::path bench = fs::path(build_binary_dir()) / G2P_BENCH_DIR;
    const wexhollow::bench::G2pLexiconLanguage languages[] = {
        {"German", "de", "de", root / "de/dict.tsv", "de/dict.tsv", false, ipa::finish_german_ipa, {}},
        {"Dutch", "nl", "nl", root / "nl/dict.tsv", "nl/dict.tsv", true, nullptr, bench / "nl/stressed.txt"},
        {"Russian", "ru", "ru", root / "ru/dict.tsv", "ru/dict.tsv", true, ipa::finish_russian_ipa, {}},
        {"Ukrainian", "uk", "uk", bench / "uk/words.tsv", nullptr, false, nullptr, {}},
        {"Turkish", "tr", "tr", bench / "tr/words.tsv", nullptr, false, nullptr, {}},
    };
    bool ok = true;
    for (const auto& lang : languages) ok = wexhollow::bench::run_lexicon_language(lang, root.string()) && ok;
    return ok ? 0 : 1;
}
