// The log tee: stamps at line starts, both streams under one flag, whole lines
// from many threads, and print_out's formatting limits.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/console.hpp"
#include "support/process.hpp"

namespace wexhollow {
namespace {

using test::TempDir;

// A stamp is HH:MM:SS.mmm and a space, 13 characters, which is why the checks below cut lines at
// 13.
const std::regex kStamp("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ");

// Splits on '\n'. A final newline does not add an empty last element.
std::vector<std::string> console_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Both tees write into one sink and so into one log file, while each also passes text to its own
// string stream. The members are built in declaration order: the file, then the sink, then the
// tees and streams.
struct Tee {
    TempDir dir;
    std::FILE* file = std::fopen((dir / "log.txt").c_str(), "w");
    LogSink sink{file};
    std::ostringstream out_console, err_console;
    LogTee out_tee{out_console.rdbuf(), &sink};
    LogTee err_tee{err_console.rdbuf(), &sink};
    std::ostream out{&out_tee};
    std::ostream err{&err_tee};
    // The file is flushed before reading, or buffered log text would be missing.
    std::string log() {
        std::fflush(file);
        return test::read_file(dir / "log.txt");
    }
    ~Tee() { std::fclose(file); }
};

TEST(LogTee, StampsEachLineStartOnce) {
    Tee t;
    // The empty line still gets its own stamp.
    t.out << "first line\n\n";
    t.out << "no end yet, ";
    // The sink keeps one line-start state for both streams: text on err after an unfinished out
    // line joins that log line under one stamp.
    t.err << "continued on the other stream\n";
    // A zero-length write must not start a line or add a stamp.
    t.out.write("", 0);
    t.out << "last\n";
    t.out.flush();
    auto lines = console_lines(t.log());
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& l : lines) EXPECT_TRUE(std::regex_search(l, kStamp)) << l;
    EXPECT_EQ(lines[0].substr(13), "first line");
    EXPECT_EQ(lines[1].size(), 13u);  // an empty line: the stamp and its blank
    EXPECT_EQ(lines[2].substr(13), "no end yet, continued on the other stream");
    EXPECT_EQ(lines[3].substr(13), "last");
    // The console streams get the text unstamped, each only its own part.
    EXPECT_EQ(t.out_console.str(), "first line\n\nno end yet, last\n");
    EXPECT_EQ(t.err_console.str(), "continued on the other stream\n");
}

TEST(LogTee, KeepsEachWholeWriteTogetherAcrossThreads) {
    Tee t;
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            std::ostream& s = k % 2 ? t.out : t.err;
            std::string line = "thread " + std::to_string(k) + " " + std::string(100, char('a' + k)) + "\n";
            for (int i = 0; i < 200; ++i) s.write(line.data(), static_cast<std::streamsize>(line.size()));
        });
    for (auto& th : threads) th.join();
    auto lines = console_lines(t.log());
    ASSERT_EQ(lines.size(), 1600u);
    const std::regex whole("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d thread (\\d) ([a-h]{100})$");
    for (const auto& l : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, whole)) << l;
        EXPECT_EQ(m[2].str(), std::string(100, char('a' + std::stoi(m[1].str()))));
    }
}

TEST(PrintOut, FormatsAndCutsAt2047Bytes) {
    testing::internal::CaptureStdout();
    // print_out formats like printf. With no arguments, as in the second call, "%d" is printed
    // literally.
    print_out("%d%%\n", 50);
    print_out("literal %d stays\n");
    // A 3000-byte result is cut to 2047 bytes.
    print_out("%s", std::string(3000, 'x').c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "50%\nliteral %d stays\n" + std::string(2047, 'x'));
}

}  // namespace
}  // namespace wexhollow
