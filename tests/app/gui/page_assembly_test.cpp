/*
 * Tests how a page is built from index.html, app.css and app.js. inline_assets rewrites the HTML
 * line by line, and page_from_folder reads the three files from a folder. On failure
 * page_from_folder returns no page and sets an error. page_for_folder turns that error into a
 * small HTML body with the folder path escaped. The last test puts entries that are not regular
 * files where app.css should be, and checks that reading the folder never waits on them.
 */
#include "gui/page_assembly.hpp"

#include <gtest/gtest.h>

#include "support/planted_file.hpp"
#include "support/process.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using test::write_file;

TEST(PageAssembly, InlinesTheStyleSheetAndTheScriptLineByLine) {
    struct Case {
        const char* name;
        const char* html;
        const char* css;
        const char* js;
        const char* page;
    };
    const Case cases[] = {
        {"carriage returns stay, a last line gains a line feed", "<p>\r\n<b>", "", "", "<p>\r\n<b>\n"},
        {"a final line feed adds no line", "a\n\nb\n", "", "", "a\n\nb\n"},
        {"</script> in the script is escaped, not its capitals", "<script src=\"app.js\"></script>", "",
         "s='</script>';S='</SCRIPT>';t='</script</script'", "<script>\ns='<\\/script>';S='</SCRIPT>';t='<\\/script<\\/script'\n</script>\n"},
        {"the style sheet is taken unchanged", "<link href=\"app.css\">", "a{}</style>b", "",
         "<style>\na{}</style>b\n</style>\n"},
        {"a data-dev line is dropped, style sheet or not", "<x data-dev href=\"app.css\">\n<y>", "css", "", "<y>\n"},
        {"two script lines each get the script", "<script src=\"app.js\">\n<script src=\"app.js\">", "", "js",
         "<script>\njs\n</script>\n<script>\njs\n</script>\n"},
        {"no style sheet line, no style sheet", "<p>", "css", "js", "<p>\n"},
        {"the rest of a replaced line goes with it", "  <link rel=x href=\"app.css\"> tail", "c", "",
         "<style>\nc\n</style>\n"},
    };
    // The case name goes onto the failure message, so a mismatch says which rule broke.
    for (const auto& k : cases) EXPECT_EQ(inline_assets(k.html, k.css, k.js), k.page) << k.name;
}

TEST(PageAssembly, AFolderMissingAFileNamesItAndTheFolderEscaped) {
    test::TempDir dir;
    // The name holds <, >, & and a space. The plain error shows the path raw, and the error page
    // must escape it.
    const fs::path folder = dir / "<b>x & y";
    fs::create_directories(folder);
    write_file(folder / "index.html", "<link href=\"app.css\">\n<script src=\"app.js\"></script>\n");
    write_file(folder / "app.css", "c");
    std::string error;
    EXPECT_FALSE(page_from_folder(folder, &error));
    EXPECT_EQ(error, "no app.js in " + folder.string());
    const std::string page = page_for_folder(folder);
    const std::string head = "<body style=\"font:14px system-ui;padding:40px\">WEXHOLLOW_UI_DIR: ";
    // Pins the length of the error page's fixed prefix, so any edit to that prefix also fails
    // here.
    EXPECT_EQ(head.size(), 65u);
    // Only the folder's own name is escaped in the expectation: < becomes &lt;, > becomes &gt; and
    // & becomes &amp;. The temporary directory part is joined as it is.
    EXPECT_EQ(page, head + "no app.js in " + (dir / "&lt;b&gt;x &amp; y").string() + "</body>");

    write_file(folder / "app.js", "");  // an empty file is accepted
    // Both lines of index.html are replaced. The empty script still leaves an empty line between
    // its tags.
    EXPECT_EQ(page_for_folder(folder), "<style>\nc\n</style>\n<script>\n\n</script>\n");
    fs::remove(folder / "index.html");
    // With index.html gone the error names it, so the page file is checked for presence just as
    // the assets are.
    EXPECT_FALSE(page_from_folder(folder, &error));
    EXPECT_EQ(error, "no index.html in " + folder.string());
}

TEST(PageAssembly, APageFileThatIsNoRegularFileIsNeverWaitedOn) {
    // Each planted case pairs a kind of entry with the reason expected for it. An empty reason
    // means the entry reads like a regular file.
    for (const auto& [entry, why] : test::planted_cases()) {
        SCOPED_TRACE(test::planted_name(entry));
        test::TempDir dir;
        write_file(dir / "index.html", "<link href=\"app.css\">\n");
        write_file(dir / "app.js", "");
        test::plant_file(dir / "app.css", entry, "c");
        std::optional<std::string> page;
        std::string error;
        // The read runs inside read_waited_on_fifo, which must report false: page_from_folder did
        // not wait on the planted entry.
        EXPECT_FALSE(test::read_waited_on_fifo(dir / "app.css", [&] { page = page_from_folder(dir.path(), &error); }));
        // A readable entry gives the one-line style block. A refused one gives no page, and an
        // error naming the file, the folder and the reason.
        EXPECT_EQ(page.value_or(""), why.empty() ? "<style>\nc\n</style>\n" : "");
        EXPECT_EQ(error, why.empty() ? "" : "app.css in " + dir.path().string() + " cannot be read: " + why);
    }
}

}  // namespace
}  // namespace wexhollow::gui
