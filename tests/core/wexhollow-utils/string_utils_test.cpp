// Option values read by the same rules everywhere: the conversions with their
// 32-bit edges and messages, and the text operations.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {
namespace {

// The message of the runtime error that `convert` throws, or "" when none.
std::string conversion_error_of(const std::function<void()>& convert) {
    try {
        convert();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(StringUtils, NumberConversions) {
    enum Fn { SizeT, Int32, Float };
    struct Case {
        Fn fn;
        std::string input;
        double expected;     // when no error
        std::string reason;  // "" on success
    };
    // Floats accept hexadecimal floats and "inf" or "INFINITY", and stop at the first byte that is
    // not part of the number, so "1,5" reads as 1. Values too large or too small for float, such
    // as 1e40 and 1e-50, are out of range.
    const double inf = INFINITY;
    // to_size_t keeps to 32 bits: "-1" wraps to 4294967295, and a value needing more than 32 bits
    // is out of range in either sign. Leading space and a plus sign are accepted, and text after
    // the number is ignored. to_int32 reads only decimal, so "4.7" is 4 and "0x10" is 0.
    const Case cases[] = {
        {SizeT, "-1", 4294967295.0, ""},
        {SizeT, "4294967295", 4294967295.0, ""},
        {SizeT, "4294967296", 0, "stoul argument out of range"},
        {SizeT, "-4294967296", 0, "stoul argument out of range"},
        {SizeT, "99999999999999999999999", 0, "stoul argument out of range"},
        {SizeT, "2147483648", 2147483648.0, ""},
        {SizeT, " +7 apples", 7, ""},
        {SizeT, "", 0, "invalid stoul argument"},
        {SizeT, "-", 0, "invalid stoul argument"},
        {Int32, " 42", 42, ""},
        {Int32, "42abc", 42, ""},
        {Int32, "4.7", 4, ""},
        {Int32, "0x10", 0, ""},
        {Int32, "2147483648", 0, "stoi argument out of range"},
        {Int32, "-2147483648", -2147483648.0, ""},
        {Int32, "-2147483649", 0, "stoi argument out of range"},
        {Int32, "", 0, "invalid stoi argument"},
        {Int32, "   ", 0, "invalid stoi argument"},
        {Int32, "abc", 0, "invalid stoi argument"},
        {Float, "1e3", 1000, ""},
        {Float, ".5", 0.5, ""},
        {Float, "1,5", 1, ""},
        {Float, "\t-2.25x", -2.25, ""},
        {Float, "0x1.8p1", 3, ""},
        {Float, "1e40", 0, "stof argument out of range"},
        {Float, "1e-50", 0, "stof argument out of range"},
        {Float, "inf", inf, ""},
        {Float, "-INFINITY", -inf, ""},
        {Float, "abc", 0, "invalid stof argument"},
        {Float, "", 0, "invalid stof argument"},
    };
    // These arrays are indexed by Fn, so their order must match the enum.
    const char* names[] = {"to_size_t", "to_int32", "to_float"};
    // A failure message is this prefix, the input, a closing quote, then the reason from the
    // standard conversion.
    const char* begins[] = {"Invalid size_t string: '", "Invalid int32_t string: '", "Invalid float string: '"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(names[c.fn]) + "(\"" + c.input + "\")");
        double got = 0;
        const std::string error = conversion_error_of([&] {
            switch (c.fn) {
                case SizeT: got = static_cast<double>(to_size_t(c.input)); break;
                case Int32: got = to_int32(c.input); break;
                case Float: got = to_float(c.input); break;
            }
        });
        if (c.reason.empty()) {
            EXPECT_EQ(error, "");
            // Every expected value is exactly representable in double, so exact equality holds.
            EXPECT_EQ(got, c.expected);
        } else {
            EXPECT_EQ(error, begins[c.fn] + c.input + "': " + c.reason);
        }
    }
    // NaN is read but never equals itself, so it is checked on its own.
    EXPECT_TRUE(std::isnan(to_float("nan")));
}

TEST(StringUtils, Booleans) {
    struct Case {
        std::string input;
        int expected;  // 1 true, 0 false, -1 fails
    };
    // Only the words true and false and the digits 1 and 0 are read. Letter case does not matter
    // for the words (TRUE, True, FALSE), and spaces or line ends around them are not trimmed.
    const Case cases[] = {{"TRUE", 1}, {"True", 1}, {"1", 1},      {"FALSE", 0}, {"0", 0},
                          {"", -1},    {"yes", -1}, {" true", -1}, {"true\n", -1}, {"Off", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        bool got = false;
        const std::string error = conversion_error_of([&] { got = to_bool(c.input); });
        if (c.expected < 0) {
            // A refused boolean gets no reason appended, unlike the numbers.
            EXPECT_EQ(error, "Invalid boolean string: '" + c.input + "'");
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(got, c.expected == 1);
        }
    }
}

TEST(StringUtils, CStringForms) {
    struct Case {
        std::function<void(const char*)> convert;
        std::string null_message;
        std::string empty_message;
    };
    // Each const char* form names nullptr in its message. An empty C string gives the same message
    // as the string form.
    const Case cases[] = {
        {[](const char* v) { to_bool(v); }, "Invalid boolean string: nullptr", "Invalid boolean string: ''"},
        {[](const char* v) { to_float(v); }, "Invalid float string: nullptr",
         "Invalid float string: '': invalid stof argument"},
        {[](const char* v) { to_int32(v); }, "Invalid int32_t string: nullptr",
         "Invalid int32_t string: '': invalid stoi argument"},
        {[](const char* v) { to_size_t(v); }, "Invalid size_t string: nullptr",
         "Invalid size_t string: '': invalid stoul argument"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(conversion_error_of([&] { c.convert(nullptr); }), c.null_message);
        EXPECT_EQ(conversion_error_of([&] { c.convert(""); }), c.empty_message);
    }
    // The C-string form skips leading space just as the string form does.
    EXPECT_EQ(to_int32(" 12"), 12);
}

TEST(StringUtils, TextOperations) {
    EXPECT_EQ(to_lower("AbC-\xC3\x89Z"), "abc-\xC3\x89z");  // É stays as it is

    struct Trim {
        std::string text, set, expected;
    };
    // trim_chars strips any character of the set from both ends. An empty set strips nothing.
    for (const auto& c : std::initializer_list<Trim>{{" \t a b \t", " \t", "a b"},
                                                     {" \t\t ", " \t", ""},
                                                     {"", " ", ""},
                                                     {" x ", "", " x "}}) {
        EXPECT_EQ(trim_chars(c.text, c.set), c.expected) << "[" << c.text << "]";
    }

    EXPECT_EQ(replace_all("a-b-c", "-", "_"), "a_b_c");
    // Replaced text is not searched again, so replacing "a" with "aa" ends after one pass instead
    // of growing.
    EXPECT_EQ(replace_all("aa", "a", "aa"), "aaaa");
    EXPECT_EQ(replace_all("abc", "x", "y"), "abc");

    using Pieces = std::vector<std::string>;
    struct Split {
        std::string text;
        Pieces expected;
    };
    // Empty pieces are kept, so in these cases n separators give n + 1 pieces, and empty text
    // gives one empty piece.
    for (const auto& c : std::initializer_list<Split>{
             {"a,,b", {"a", "", "b"}}, {",a,", {"", "a", ""}}, {"", {""}}, {"abc", {"abc"}}}) {
        EXPECT_EQ(split(c.text, ","), c.expected) << "[" << c.text << "]";
    }
    // A separator of several characters is matched whole.
    EXPECT_EQ(split("a::b", "::"), (Pieces{"a", "b"}));

    struct Affix {
        bool (*fn)(const std::string&, const std::string&);
        std::string text, affix;
        bool expected;
    };
    // An empty affix matches, an affix longer than the text does not, and letter case must match.
    for (const auto& c : std::initializer_list<Affix>{{starts_with, "abc", "", true},
                                                      {starts_with, "abc", "ab", true},
                                                      {starts_with, "abc", "b", false},
                                                      {starts_with, "ab", "abc", false},
                                                      {ends_with, "abc", "bc", true},
                                                      {ends_with, "abc", "", true},
                                                      {ends_with, "bc", "abc", false},
                                                      {ends_with, "abc", "Bc", false}}) {
        EXPECT_EQ(c.fn(c.text, c.affix), c.expected) << c.text << " / " << c.affix;
    }
}

TEST(StringUtils, JoinPath) {
    struct Case {
        std::string first, second, expected;
    };
    // A leading slash on the second part is dropped when the first ends in one ("models/" +
    // "/x.ort"), but a doubled slash at the end of the first is kept ("models//x"). A trailing
    // backslash is no separator, so "/" is still added. With one side empty, "" + "/x" gives "x",
    // "models" + "" gives "models" and "/" + "" gives "".
    const Case cases[] = {
        {"models/", "/x.ort", "models/x.ort"}, {"models//", "x", "models//x"}, {"", "/x", "x"},
        {"/", "", ""},                         {"a\\", "b", "a\\/b"},          {"models", "x.ort", "models/x.ort"},
        {"models", "", "models"},              {"", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(join_path(c.first, c.second), c.expected) << c.first << " + " << c.second;
}

TEST(StringUtils, IndexByNameAndSourceFileName) {
    EXPECT_TRUE(index_by_name({}).empty());
    const char* names[] = {"input", "state", "input"};
    const auto index = index_by_name(names);
    // For a repeated name the last index wins, so "input" maps to 2, not 0.
    EXPECT_EQ(index, (std::map<std::string, uint64_t>{{"input", 2}, {"state", 1}}));

    struct Case {
        const char* path;
        const char* expected;
    };
    // When the path holds a "/", the name starts after the last one, and any backslash after it is
    // kept ("x\\b.cpp"). Only a path with no "/" is cut at its last backslash. A path ending in a
    // separator gives "".
    const Case cases[] = {{"/src/core/a.cpp", "a.cpp"},
                          {"C:\\src\\core\\a.cpp", "a.cpp"},
                          {"a.cpp", "a.cpp"},
                          {"src\\x/b.cpp", "b.cpp"},
                          {"src/x\\b.cpp", "x\\b.cpp"},
                          {"dir/", ""}};
    for (const auto& c : cases) EXPECT_STREQ(source_file_name(c.path), c.expected) << c.path;
    const char* path = "a/b";
    // The result points into the argument rather than copying it, so it is valid only while that
    // string is.
    EXPECT_EQ(source_file_name(path), path + 2);  // points into the argument
}

}  // namespace
}  // namespace wexhollow
