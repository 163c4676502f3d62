// The text rules of the maintenance jobs: versions, names and sizes in
// messages, and the cleaning of a report's fields.
#include <gtest/gtest.h>

#include "gui/maintenance_text.hpp"
#include "support/process.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;

// The cases pin how versions compare part by part as numbers, so "1.10.0" is above "1.9.9"
// although it sorts lower as text, and absent trailing parts count as zero, so "1.2" equals
// "1.2.0" and "0" equals "0.0".
TEST(CompareVersions, OrdersByNumericParts) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // A part with letters before its digits ("v2", "dev", "rc1") reads as zero, so "v2.0" is below
    // "1.0". A ten-digit part reads as zero too, while nine digits ("123456789") still compare.
    const Case cases[] = {
        {"1.10.0", "1.9.9", 1},     {"1.2", "1.2.0", 0},        {"1.2.1", "1.2", 1},
        {"1.2.0-rc1", "1.2.0", 0},  {"1.2.0-3", "1.2.0", 1},    {"v2.0", "1.0", -1},
        {"1.2.1234567890", "1.2.0", 0}, {"1 . 2", "1.2", 0},    {"dev", "0.0.1", -1},
        {"0", "0.0", 0},            {"dev", "0", 0},            {"", "0", 0},
        {"123456789", "123456788", 1},
    };
    // Each case is also checked with its sides swapped, which holds the comparison to the rule
    // that swapping flips the sign.
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.a) + " against " + k.b);
        EXPECT_EQ(compare_versions(k.a, k.b), k.expected);
        EXPECT_EQ(compare_versions(k.b, k.a), -k.expected);
    }
    // Even an empty string yields one part, a zero.
    EXPECT_EQ(version_parts(""), std::vector<int64_t>{0});
    // In "1..x-7" the empty part and the part "x" each read as zero, and '-' separates parts just
    // as '.' does.
    EXPECT_EQ(version_parts("1..x-7"), (std::vector<int64_t>{1, 0, 0, 7}));
}

TEST(MaintenanceText, NamesAndSizes) {
    struct Name {
        const char* path;
        const char* base;
    };
    // Both '/' and '\\' count as separators, and a path ending in either has an empty base name.
    for (const Name& k : std::initializer_list<Name>{{"a/b\\logs.zip", "logs.zip"},
                                                     {"c:\\x/y\\logs.zip", "logs.zip"},
                                                     {"logs.zip", "logs.zip"},
                                                     {"folder/", ""},
                                                     {"folder\\", ""},
                                                     {"", ""}})
        EXPECT_EQ(base_name(k.path), k.base) << k.path;
    // The query and the fragment are dropped before the last path part is taken.
    EXPECT_EQ(installer_file_name("https://h/x/setup-1.2.run?x=1#y"), "setup-1.2.run");

    // Bytes round to the nearest whole MiB, half rounding up: 524287 is one byte short of half of
    // 1048576 and gives "0", 524288 gives "1". 1000000000000 / 1048576 = 953674.3, printed with
    // comma grouping.
    for (auto [bytes, text] : std::initializer_list<std::pair<uint64_t, const char*>>{
             {0, "0"}, {524287, "0"}, {524288, "1"}, {1073741824, "1,024"}, {1000000000000ull, "953,674"},
             {999ull << 20, "999"}, {1234567ull << 20, "1,234,567"}})
        EXPECT_EQ(grouped_megabytes(bytes), text) << bytes;
    // Below 10 MiB one decimal is shown and from 10 MiB whole numbers: 10485759 is one byte short
    // of 10 MiB and gives "10.0", while 10485760 gives "10".
    for (auto [bytes, text] : std::initializer_list<std::pair<uint64_t, const char*>>{
             {1572864, "1.5"}, {10485759, "10.0"}, {10485760, "10"}, {26214400, "25"}, {26214401, "25"},
             {3670016, "3.5"}, {12582912, "12"}, {0, "0.0"}})
        EXPECT_EQ(megabytes_text(bytes), text) << bytes;
}

TEST(MaintenanceText, ReportFieldsAreCleanedByCharacters) {
    // Line feeds, tabs and carriage returns become spaces, and the spaces at either end are
    // removed.
    EXPECT_EQ(single_line(" a\nb\tc\rd "), "a b c d");
    std::string accented;
    for (int k = 0; k < 250; ++k) accented += "\xC3\xA9";  // é
    // 200 characters of the two-byte "é" are 400 bytes, so the limit counts UTF-8 characters, not
    // bytes.
    const std::string cut = cut_to_characters(accented, 200);
    EXPECT_EQ(cut, accented.substr(0, 400));
    // The cut leaves "abc " and the trailing space is then dropped.
    EXPECT_EQ(cut_to_characters("abc  def", 4), "abc");
    // The euro sign's three bytes count as one character and are kept whole.
    EXPECT_EQ(cut_to_characters("a\xE2\x82\xAC" "b", 2), "a\xE2\x82\xAC");
    EXPECT_EQ(cut_to_characters("short", 4000), "short");
    EXPECT_EQ(answer_text({{"ref", " A1\nB2 "}}, "ref"), "A1 B2");
    // A member that is not a string, or an answer that is not an object, reads as empty; a string
    // member is cut to 300 characters.
    EXPECT_EQ(answer_text({{"ref", 12}}, "ref"), "");
    EXPECT_EQ(answer_text(nlohmann::json::array(), "ref"), "");
    EXPECT_EQ(answer_text({{"message", std::string(400, 'm')}}, "message"), std::string(300, 'm'));
}

TEST(MaintenanceText, FirstExistingAndTheCollectorsShell) {
    test::TempDir dir;
    test::write_file(dir / "b", "x");
    fs::create_directories(dir / "c");
    // A directory counts as existing just like a file, and the first that exists in list order
    // wins.
    EXPECT_EQ(first_existing({dir / "a", dir / "b", dir / "c"}), dir / "b");
    EXPECT_EQ(first_existing({dir / "a", dir / "c"}), dir / "c");
    // When none exists the result is an empty path.
    EXPECT_EQ(first_existing({dir / "a"}), fs::path());
    EXPECT_EQ(powershell_path(), fs::path("/bin/sh"));
}

}  // namespace
}  // namespace wexhollow::gui
