#pragma once
// The expected IPA of a converter run without stress: the stressed
// expectation with its primary and secondary marks taken out.
#include <string>

namespace wexhollow::test {

inline std::string without_stress_marks(std::string ipa) {
    for (const std::string mark : {"ˈ", "ˌ"})
        for (size_t at; (at = ipa.find(mark)) != std::string::npos;) ipa.erase(at, mark.size());
    return ipa;
}

}  // namespace wexhollow::test
