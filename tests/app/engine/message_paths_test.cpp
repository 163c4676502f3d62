// Every program or folder of this tree that a message names is there: the
// string literals of the C++ sources under app/ and core/ are read, and each
// scripts/... or tools/... path in them must name a file or folder of the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/build_folders.h"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The string literals of one C++ source, adjacent ones joined as the
// compiler joins them. Comments and character literals are skipped; the
// escapes are kept as written, which no path holds.
std::vector<std::string> string_literals(const std::string& code) {
    std::vector<std::string> found;
    std::string joined;
    bool open = false;  // joined may still grow
    size_t i = 0;
    const size_t n = code.size();
    while (i < n) {
        const char c = code[i];
        if (c == '/' && i + 1 < n && code[i + 1] == '/') {
            i = code.find('\n', i);
            if (i == std::string::npos) i = n;
        } else if (c == '/' && i + 1 < n && code[i + 1] == '*') {
            i = code.find("*/", i + 2);
            i = i == std::string::npos ? n : i + 2;
        } else if (c == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(code[i - 1])))) {
            for (++i; i < n && code[i] != '\''; ++i)
                if (code[i] == '\\') ++i;
            ++i;
        } else if (c == '"') {
            std::string text;
            const bool raw = i > 0 && code[i - 1] == 'R' && (i < 2 || !is_name_char(code[i - 2]) || code[i - 2] == '8' ||
                                                             code[i - 2] == 'u' || code[i - 2] == 'U' || code[i - 2] == 'L');
            if (raw) {
                const size_t paren = code.find('(', i);
                const std::string end = ")" + code.substr(i + 1, paren - i - 1) + "\"";
                const size_t close = code.find(end, paren);
                text = code.substr(paren + 1, close - paren - 1);
                i = close == std::string::npos ? n : close + end.size();
            } else {
                for (++i; i < n && code[i] != '"' && code[i] != '\n'; ++i) {
                    text += code[i];
                    if (code[i] == '\\' && i + 1 < n) text += code[++i];
                }
                ++i;
            }
            if (!open) joined.clear();
            joined += text;
            open = true;
        } else {
            if (open && !std::isspace(static_cast<unsigned char>(c))) {
                found.push_back(joined);
                open = false;
            }
            ++i;
        }
    }
    if (open) found.push_back(joined);
    return found;
}

// The scripts/... and tools/... paths a text names, trailing stops dropped.
std::vector<std::string> tree_paths(const std::string& text) {
    static const std::regex path("(^|[^A-Za-z0-9_./-])((scripts|tools)/[A-Za-z0-9_./-]*)");
    std::vector<std::string> out;
    for (std::sregex_iterator it(text.begin(), text.end(), path), end; it != end; ++it) {
        std::string p = (*it)[2];
        while (p.back() == '.') p.pop_back();
        out.push_back(p);
    }
    return out;
}

TEST(MessagePaths, TheReaderFindsLiteralsAndTheirPaths) {
    const std::string code =
        "// \"scripts/in_a_comment\"\n"
        "/* \"tools/in_a_block\" */ char q = '\"'; int big = 1'000;\n"
        "auto a = \"see scripts/one.\" \"py and tools/two/, not\"\n"
        "         \" x/tools/three\";\n"
        "auto b = R\"x(raw \"tools/four\")x\"; auto c = \"esc\\\"aped scripts/five\";\n";
    std::vector<std::string> literals = string_literals(code);
    EXPECT_EQ(literals, (std::vector<std::string>{"see scripts/one.py and tools/two/, not x/tools/three",
                                                  "raw \"tools/four\"", "esc\\\"aped scripts/five"}));
    std::vector<std::string> paths;
    for (const std::string& l : literals)
        for (const std::string& p : tree_paths(l)) paths.push_back(p);
    EXPECT_EQ(paths, (std::vector<std::string>{"scripts/one.py", "tools/two/", "tools/four", "scripts/five"}));
}

TEST(MessagePaths, EveryNamedScriptOrToolIsInTheTree) {
    const fs::path source = build_source_dir();
    // Places the engine only looks in for a model someone may have put there.
    const std::set<std::string> looked_in = {
        "tools/command_bench/stage1_gate_weights.json",
        "tools/command_bench/models/stage1_gate_weights.json",
        "tools/command_bench/gguf_models/qwen3-0.6b-sft-Q4_K_M.gguf",
    };
    std::set<std::string> named;
    for (const char* top : {"app", "core"}) {
        for (const auto& entry : fs::recursive_directory_iterator(source / top)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".c")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string code{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            for (const std::string& literal : string_literals(code)) {
                for (const std::string& p : tree_paths(literal)) {
                    named.insert(p);
                    EXPECT_TRUE(looked_in.count(p) || fs::exists(source / p)) << p << " is named in " << entry.path();
                }
            }
        }
    }
    // The reader saw the messages at all.
    for (const char* known : {"scripts/fetch_models", "tools/knowledge_vectors/"})
        EXPECT_TRUE(named.count(known)) << known;
}

}  // namespace
}  // namespace wexhollow
