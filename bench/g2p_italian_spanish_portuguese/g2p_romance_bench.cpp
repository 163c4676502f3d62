// Italian, Spanish (es-ES and es-MX), Brazilian and European Portuguese text to
// IPA beside espeak-ng, one thread each, in one run:
// - speed: at least 20,000 words of the language's source, in lines of 12,
//   converted line by line through the front, and the same lines through one
//   espeak-ng run over a file of them;
// - agreement: every 50th headword (byte order, at most 2,000) held out of the
//   lexicon so that the letter rules read it, compared after a simple
//   normalisation with the dictionary's IPA (where it does not come from
//   espeak-ng) and with espeak-ng's.
//
//   bench_g2p_italian_spanish_portuguese
#include <filesystem>

#include "common/g2p_agreement.hpp"
#include "support/build_folders.h"

int main() {
    namespace fs = std::filesystem;
    const fs::path root = build_g2p_root();
    const fs::path bench = fs::path(build_binary_dir()) / G2P_BENCH_DIR;
    const wexhollow::bench::G2pLexiconLanguage languages[] = {
        {"Italian", "it", "it", root / "it/dict.tsv", "it/dict.tsv", true, nullptr, {}},
        {"Spanish (Spain)", "es-ES", "es", bench / "es/words.tsv", nullptr, false, nullptr, {}},
        {"Spanish (Mexico)", "es-MX", "es-419", bench / "es/words.tsv", nullptr, false, nullptr, {}},
        {"Brazilian Portuguese", "pt-BR", "pt-br", root / "pt_br/dict.tsv", "pt_br/dict.tsv", true, nullptr, {}},
        {"European Portuguese", "pt-PT", "pt", root / "pt_pt/dict.tsv", "pt_pt/dict.tsv", false, nullptr, {}},
    };
    bool ok = true;
    for (const auto& lang : languages) ok = wexhollow::bench::run_lexicon_language(lang, root.string()) && ok;
    return ok ? 0 : 1;
}
