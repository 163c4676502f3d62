#pragma once
// The base of every language converter, the per-word record a converter can
// report, the languages, and what a language factory hands back.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wexhollow_tts {

struct G2pWordTrace {
    std::string surface;     // the word as cut from the text
    std::string normalized;  // the form looked up
    int32_t source = 0;      // how the IPA was found (each language's codes)
    std::string ipa;
};

class RuleBasedG2p {
public:
    virtual ~RuleBasedG2p() = default;
    // trace may be null; when given, one record per converted word is appended.
    virtual std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) = 0;
};

enum class G2pLanguage : int32_t {
    English = 0,
    Spanish = 1,
    German = 2,
    French = 3,
    Dutch = 4,
    Italian = 5,
    Russian = 6,
    Chinese = 7,
    Korean = 8,
    Vietnamese = 9,
    Japanese = 10,
    Arabic = 11,
    Portuguese = 12,
    Turkish = 13,
    Ukrainian = 14,
    Hindi = 15,
};

struct RuleG2pBackend {
    std::unique_ptr<RuleBasedG2p> g2p;
    std::string dialect_id;
    G2pLanguage language = G2pLanguage::English;

    RuleG2pBackend(std::unique_ptr<RuleBasedG2p> converter, std::string id, G2pLanguage lang)
        : g2p(std::move(converter)), dialect_id(std::move(id)), language(lang) {}
    RuleG2pBackend(RuleG2pBackend&&) noexcept = default;
    RuleG2pBackend& operator=(RuleG2pBackend&&) noexcept = default;
    RuleG2pBackend(const RuleG2pBackend&) = delete;
    RuleG2pBackend& operator=(const RuleG2pBackend&) = delete;
};

}  // namespace wexhollow_tts
