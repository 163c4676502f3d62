#pragma once
// A sentence-embedding network behind the library's embedding handles.
#include <string>
#include <vector>

namespace wexhollow {

class EmbeddingModel {
public:
    virtual ~EmbeddingModel() = default;
    // A unit-length vector; empty on any failure.
    virtual std::vector<float> get_embeddings(const std::string& text) = 0;

    // The network's task prompts, in front of the text.
    std::vector<float> get_query_embeddings(const std::string& text) {
        return get_embeddings("task: search result | query: " + text);
    }
    std::vector<float> get_document_embeddings(const std::string& text) {
        return get_embeddings("title: none | text: " + text);
    }
};

}  // namespace wexhollow
