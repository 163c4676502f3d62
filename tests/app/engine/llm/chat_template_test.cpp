// The prompt texts of every template family, byte for byte.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/llm/chat_template.hpp"

namespace wexhollow {
namespace {

// ChatML template text. The doubled backslash leaves the template holding '\n', which renders as a
// newline. The "no template" case expects this same ChatML output from an empty template string.
const std::string kChatMl =
    "{% for message in messages %}{{'<|im_start|>' + message['role'] + '\\n' + message['content'] + "
    "'<|im_end|>' + '\\n'}}{% endfor %}{% if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}{% endif %}";
// ChatML followed by an enable_thinking clause. With no_thinking true the expected prompt ends in
// an empty think block, "<think>\n\n</think>\n\n". With it false the prompt is plain ChatML.
const std::string kThinking = kChatMl + "{% if enable_thinking %}<think>{% endif %}";
// Expected to follow llama.cpp's rule: the system text is joined to the first user line by a blank
// line, and the assistant role is written as model. With a developer message, every role is
// instead kept as its own turn.
const std::string kGemma = "{{ bos_token }}<start_of_turn>{{ role }}\n{{ content }}<end_of_turn>\n";
// Each content is expected trimmed of spaces, tabs, CR and LF, so " \n" becomes empty. With
// thinking allowed, the prompt ends with an open model turn and an empty thought channel.
const std::string kPipe = "<|turn>{{ role }}\n{{ content | trim }}<turn|>\n<|channel>";

using Messages = std::vector<Message>;
// Covers a system line, a user line, a reply and a newest user line, so each family shows how it
// places system text and where the reply turn opens.
const Messages kFour = {{"system", "You are Ota."}, {"user", "Hello"}, {"assistant", "Well met."}, {"user", "Bye"}};

TEST(ChatTemplate, RendersEachFamily) {
    struct Case {
        const char* what;
        std::string tmpl;
        Messages messages;
        bool no_thinking;
        std::string prompt;
    };
    const std::string chatml_four =
        "<|im_start|>system\nYou are Ota.<|im_end|>\n<|im_start|>user\nHello<|im_end|>\n"
        "<|im_start|>assistant\nWell met.<|im_end|>\n<|im_start|>user\nBye<|im_end|>\n<|im_start|>assistant\n";
    const Case cases[] = {
        {"chatml", kChatMl, kFour, true, chatml_four},
        {"no template: chatml", "", kFour, true, chatml_four},
        {"thinking closed", kThinking, kFour, true, chatml_four + "<think>\n\n</think>\n\n"},
        {"thinking allowed", kThinking, kFour, false, chatml_four},
        // llama.cpp's own rule for the family: the system text opens the first user turn.
        {"start_of_turn by llama.cpp",
         kGemma,
         kFour,
         true,
         "<start_of_turn>user\nYou are Ota.\n\nHello<end_of_turn>\n<start_of_turn>model\nWell met.<end_of_turn>\n"
         "<start_of_turn>user\nBye<end_of_turn>\n<start_of_turn>model\n"},
        {"start_of_turn with a developer message",
         kGemma,
         {{"system", "S "}, {"user", "U"}, {"developer", "D"}},
         true,
         "<start_of_turn>system\nS <end_of_turn>\n<start_of_turn>user\nU<end_of_turn>\n"
         "<start_of_turn>developer\nD<end_of_turn>\n<start_of_turn>model\n"},
        {"pipe turn, which llama.cpp does not know",
         kPipe,
         {{"system", " \tS\r\n"}, {"user", "\nHello  "}, {"assistant", "A"}, {"user", " \n"}},
         false,
         "<|turn>system\nS<turn|>\n<|turn>user\nHello<turn|>\n<|turn>model\nA<turn|>\n<|turn>user\n<turn|>\n"
         "<|turn>model\n<|channel>thought\n<channel|>"},
    };
    // The case name is streamed with any failure, so a mismatch names its family.
    for (const auto& c : cases) EXPECT_EQ(format_chat(c.tmpl, c.messages, c.no_thinking), c.prompt) << c.what;
}

TEST(ChatTemplate, StartOfTurnRendersEveryMessage) {
    EXPECT_EQ(render_start_of_turn(kFour),
              "<start_of_turn>system\nYou are Ota.<end_of_turn>\n<start_of_turn>user\nHello<end_of_turn>\n"
              "<start_of_turn>model\nWell met.<end_of_turn>\n<start_of_turn>user\nBye<end_of_turn>\n"
              "<start_of_turn>model\n");
    // Even with no messages, the opening model turn is still written.
    EXPECT_EQ(render_start_of_turn({}), "<start_of_turn>model\n");
}

TEST(ChatTemplate, AnUnknownTemplateFails) {
    try {
        format_chat("{{ messages | tojson }}", kFour, true);
        // Reached only if format_chat returned instead of throwing.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "llama.cpp does not recognise this model's chat template; it matches a fixed list rather than "
                     "running Jinja, so a newly-formatted model needs adding");
    }
}

}  // namespace
}  // namespace wexhollow
