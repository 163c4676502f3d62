#pragma once
// Turns a text into a unit-length vector, so that texts are compared by the
// dot product of their vectors.
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

class Embedder {
public:
    virtual ~Embedder() = default;
    // A vector of dims() floats of length 1 (zeros stay zeros). Queries are
    // what the player said; documents are the texts to be found.
    virtual std::vector<float> embed(std::string_view text, bool is_query) = 0;
    virtual int32_t dims() = 0;
    // The weights file's name and the vector width.
    virtual std::string describe() = 0;
};

}  // namespace wexhollow
