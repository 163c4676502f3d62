// What a report server or an update host sends that the launcher reads as
// text: the report's answer (its reference and message) and a published
// version.
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "gui/launcher_text.hpp"
#include "gui/maintenance_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(wexhollow::fuzz::text_of(data, size));
    const nlohmann::json answer = wexhollow::gui::json_from_output(text);
    wexhollow::gui::answer_text(answer, "ref");
    wexhollow::gui::answer_text(answer, "message");
    wexhollow::gui::compare_versions(text, "1.2.0");
    wexhollow::gui::cut_to_characters(wexhollow::gui::single_line(text), 200);
    return 0;
}
