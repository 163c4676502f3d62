#pragma once
// Cuts a streamed reply into sentences long enough to be spoken as one line:
// a cut only at an end mark followed by white space, once past the minimum.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

class SentenceSplitter {
public:
    explicit SentenceSplitter(uint64_t min_length) : min_length_(min_length) {}

    // The sentences completed by this text, in order.
    std::vector<std::string> append(std::string_view text);
    // The rest, trimmed; nothing when it is blank.
    std::optional<std::string> flush();

    const std::string& full_text() const { return full_; }

private:
    uint64_t min_length_;
    std::string full_;     // everything ever appended
    std::string pending_;  // appended and not yet handed back
};

}  // namespace wexhollow
