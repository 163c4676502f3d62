// Paraphrase pairs through the engine's embedder: each line of the table
// holds a sentence, a paraphrase of it and an unrelated sentence; the pair's
// dot product must be above that of the sentence with the unrelated one.
//   bench_embeddinggemma_checks PARAPHRASES.tsv MODEL.gguf
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/world/llama_embedder.hpp"

namespace {

double dot(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += static_cast<double>(a[i]) * b[i];
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: bench_embeddinggemma_checks PARAPHRASES.tsv MODEL.gguf\n";
        return 2;
    }
    std::ifstream table(argv[1]);
    if (!table) {
        std::cerr << "bench_embeddinggemma_checks: cannot read " << argv[1] << "\n";
        return 1;
    }
    try {
        wexhollow::LlamaEmbedder embedder(argv[2]);
        std::cout << "paraphrases by " << embedder.describe() << "\n";
        int pairs = 0, above = 0;
        double margin_sum = 0;
        std::string line;
        while (std::getline(table, line)) {
            std::vector<std::string> fields;
            std::stringstream split(line);
            for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
            if (fields.size() != 3) continue;
            // The similarity prompt is the query's: both sides are short lines.
            auto first = embedder.embed(fields[0], true);
            double pair = dot(first, embedder.embed(fields[1], true));
            double other = dot(first, embedder.embed(fields[2], true));
            ++pairs;
            above += pair > other;
            margin_sum += pair - other;
            std::printf("  %.3f %.3f %s  %s | %s | %s\n", pair, other, pair > other ? "above" : "BELOW",
                        fields[0].c_str(), fields[1].c_str(), fields[2].c_str());
        }
        std::printf("%d of %d pairs above the unrelated sentence, mean margin %.3f\n", above, pairs,
                    pairs ? margin_sum / pairs : 0.0);
        return above == pairs && pairs > 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
