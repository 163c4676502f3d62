// The modders' guide (docs/game-bridge.md) read from the source tree and held
// to the engine: every log-line example through the line parser with its
// stated fields, every hook example through Lua 5.1 with the mod's functions
// stubbed and against the engine's own chunk, and every turn example against
// what the engine writes, the guide's own --game recipe run with the canned
// model; the --soul example against the tool's output, and the tables it
// names against the sample world's.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/bridge/bridge_lines.hpp"
#include "engine/bridge/lua_chunks.hpp"
#include "engine/bridge/menu_rows.hpp"
#include "engine/world/sqlite_statement.hpp"
#include "support/background_process.hpp"
#include "support/build_folders.h"
#include "support/engine_files.hpp"
#include "support/lua_stub_game.hpp"
#include "support/process.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = BridgeEvent::Kind;

// A fenced block of the guide: its info words, its lines, and the first
// non-blank line after it.
struct Block {
    // Words after the opening ```, with the first word used as the block's kind.
    std::vector<std::string> info;
    std::vector<std::string> lines;
    // The first non-blank line after the closing fence, where the guide states what the example
    // reads as or calls.
    std::string after;
    // Zero-based, so messages add 1.
    size_t at = 0;  // the line of the guide it opens on
};

// Empty pieces are dropped, and the loop runs while start is at most the size so the last piece is
// kept; "a,,b" split on ',' gives {"a","b"}, and "" gives nothing.
std::vector<std::string> words_of(const std::string& text, char separator = ' ') {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

struct Guide {
    std::vector<std::string> lines;
    std::vector<Block> blocks;
};

Guide read_guide() {
    Guide g;
    // If the guide cannot be opened, the lines stay empty and the tests then fail on their block
    // counts.
    std::ifstream in(std::string(build_source_dir()) + "/docs/game-bridge.md");
    for (std::string line; std::getline(in, line);) g.lines.push_back(line);
    for (size_t k = 0; k < g.lines.size(); ++k) {
        if (!g.lines[k].starts_with("```")) continue;
        Block b;
        b.info = words_of(g.lines[k].substr(3));
        b.at = k;
        // Stops at the closing fence and leaves k on it, so the outer ++k steps past it and the
        // fence is not read as a new opening. An unclosed block runs to the end of the guide.
        for (++k; k < g.lines.size() && !g.lines[k].starts_with("```"); ++k) b.lines.push_back(g.lines[k]);
        for (size_t n = k + 1; n < g.lines.size(); ++n)
            if (!g.lines[n].empty()) {
                b.after = g.lines[n];
                break;
            }
        g.blocks.push_back(std::move(b));
    }
    return g;
}

std::vector<const Block*> blocks_of(const Guide& g, const std::string& kind) {
    std::vector<const Block*> out;
    for (const Block& b : g.blocks)
        if (!b.info.empty() && b.info[0] == kind) out.push_back(&b);
    return out;
}

// Maps the guide's kind names, some of them two words, to the parser's kinds.
const std::map<std::string, Kind> kKinds = {
    {"look", Kind::look},           {"begin", Kind::begin},
    {"said", Kind::said},           {"picked", Kind::picked},
    {"played turn", Kind::played_turn}, {"skipped turn", Kind::skipped_turn},
    {"left", Kind::left},           {"talk over", Kind::talk_over},
    {"say start", Kind::say_start}, {"say stop", Kind::say_stop},
    {"voice", Kind::voice},         {"hook", Kind::hook_ran},
    {"soul state", Kind::soul_state}, {"soul memory", Kind::soul_memory},
    {"soul known", Kind::soul_known}, {"game quit", Kind::game_quit},
    {"skipped line", Kind::skipped_line}, {"state marker", Kind::state_marker},
    {"sfx", Kind::sfx},             {"switches", Kind::switches},
    {"console", Kind::console},     {"console line", Kind::console_line},
    {"guard present", Kind::guard_present}, {"nearby", Kind::nearby},
};

// "%g" keeps six significant digits, so 100 and 100.0 both print "100" and 10.5 prints "10.5".
std::string number_text(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// The event's value of a field the guide names, in the guide's form;
// nullopt for a name the guide may not use.
std::optional<std::string> field_of(const BridgeEvent& e, const std::string& name) {
    const Approach& a = e.approach;
    // Turns the integer fields into doubles so they fit the one map of numbers.
    auto d = [](double v) { return v; };
    const std::map<std::string, double> numbers = {
        {"rch", a.charisma},       {"bld", a.blood},           {"drt", a.dirt},
        {"dru", a.drink},          {"hp", a.health},           {"hour", a.hour},
        {"rain", a.rain},          {"spc", d(a.spc)},          {"nspc", d(a.nspc)},
        {"have", d(a.have)},       {"pray", d(a.pray)},        {"in", d(a.indoors)},
        {"first", e.soul.first},   {"last", e.soul.last},      {"met", d(e.soul.met)},
        {"rev", d(e.soul.rev)},    {"entries", d(e.soul.entries)}, {"index", d(e.memory.index)},
        {"count", d(e.memory.count)}, {"t", e.memory.entry.time}, {"number", d(e.number)}};
    if (auto n = numbers.find(name); n != numbers.end()) return number_text(n->second);
    const std::map<std::string, std::string> texts = {
        {"npc", e.npc},   {"doing", e.doing}, {"text", e.text},         {"word", e.word},
        {"alms", a.alms}, {"lead", a.lead},   {"qset", a.quest_set},    {"mode", a.mode},
        {"loc", a.location}, {"quest", e.soul.quest}, {"k", e.memory.entry.kind}, {"s", e.memory.entry.text}};
    if (auto t = texts.find(name); t != texts.end()) return t->second;
    // The position is written as x,y joined by a comma.
    if (name == "at") return number_text(a.at_x) + "," + number_text(a.at_y);
    if (name == "end") return e.memory.end ? "true" : "false";
    if (name == "ids") {
        std::string ids;
        // Item ids are joined with single spaces.
        for (const auto& id : e.known.items) ids += (ids.empty() ? "" : " ") + id;
        return ids;
    }
    return std::nullopt;
}

// "Read as: kind begin; npc x; hour 10.5" against the parsed line.
void check_read_as(const std::string& line, const std::string& read_as) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(read_as.starts_with("Read as: ")) << "no \"Read as\" after the example: " << read_as;
    const BridgeEvent e = parse_bridge_line(line);
    std::vector<std::string> fields;
    // Skips the 9 characters of "Read as: "; the fields that follow are separated by "; ".
    std::string rest = read_as.substr(9);
    for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find("; ", start);
        if (end == std::string::npos) end = rest.size();
        fields.push_back(rest.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_FALSE(fields.empty());
    ASSERT_TRUE(fields[0].starts_with("kind ")) << read_as;
    auto kind = kKinds.find(fields[0].substr(5));
    ASSERT_NE(kind, kKinds.end()) << "no such kind: " << fields[0];
    EXPECT_EQ(static_cast<int>(e.kind), static_cast<int>(kind->second));
    for (size_t k = 1; k < fields.size(); ++k) {
        const size_t space = fields[k].find(' ');
        ASSERT_NE(space, std::string::npos) << fields[k];
        const std::string name = fields[k].substr(0, space), value = fields[k].substr(space + 1);
        const auto got = field_of(e, name);
        ASSERT_TRUE(got.has_value()) << "the guide names a field the test cannot read: " << name;
        // Numbers as the guide writes them: "100" and "100.0" are one.
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        // A value that parses fully as a number is compared through number_text, so "100.0" in the
        // guide matches the engine's 100. npc and text are always compared as written, since a
        // name or a line of text may look like a number.
        if (end && *end == '\0' && !value.empty() && name != "npc" && name != "text")
            EXPECT_EQ(*got, number_text(number)) << name;
        else
            EXPECT_EQ(*got, value) << name;
    }
}

TEST(GameBridgeGuide, EveryLogLineExampleReadsAsTheGuideSays) {
    const Guide g = read_guide();
    const auto logs = blocks_of(g, "log");
    // At least 15 log blocks must be found, which guards against the guide going unread or its
    // fences changing.
    ASSERT_GE(logs.size(), 15u) << "the guide's log examples were not found";
    std::vector<Kind> seen;
    for (const Block* b : logs) {
        ASSERT_EQ(b->lines.size(), 1u) << "one line per example, at line " << b->at + 1;
        check_read_as(b->lines[0], b->after);
        seen.push_back(parse_bridge_line(b->lines[0]).kind);
    }
    // Each kind the guide gives in full has its example.
    for (Kind k : {Kind::look, Kind::begin, Kind::said, Kind::picked, Kind::played_turn, Kind::skipped_turn,
                   Kind::left, Kind::talk_over, Kind::say_start, Kind::say_stop, Kind::voice, Kind::hook_ran,
                   Kind::soul_state, Kind::soul_memory, Kind::soul_known})
        EXPECT_NE(std::find(seen.begin(), seen.end(), k), seen.end()) << static_cast<int>(k);
}

// A table row's cells, a "\|" kept inside its cell.
std::vector<std::string> cells_of(const std::string& row) {
    // Reading starts after the leading '|', and text after the last '|' is discarded; for example
    // "| a | `x\|y` | said |" gives {"a", "`x|y`", "said"}.
    std::vector<std::string> cells;
    std::string cell;
    for (size_t k = 1; k < row.size(); ++k) {
        if (row[k] == '\\' && k + 1 < row.size() && row[k + 1] == '|') {
            cell += '|';
            ++k;
        } else if (row[k] == '|') {
            cells.push_back(std::string(trim_spaces(cell)));
            cell.clear();
        } else {
            cell += row[k];
        }
    }
    return cells;
}

TEST(GameBridgeGuide, TheTableOfOtherLinesGivesItsKinds) {
    const Guide g = read_guide();
    size_t rows = 0;
    bool in_table = false;
    for (const std::string& line : g.lines) {
        // The table begins after its header row and ends at the first line that does not start
        // with '|'; separator rows are skipped.
        if (line.starts_with("| marker | example | kind |")) {
            in_table = true;
            continue;
        }
        if (!in_table) continue;
        if (!line.starts_with("|")) break;
        if (line.starts_with("|---")) continue;
        const auto cells = cells_of(line);
        ASSERT_GE(cells.size(), 3u) << line;
        const std::string& example = cells[1];
        // The example cell must be wrapped in backticks, which are stripped before the line is
        // parsed.
        ASSERT_TRUE(example.size() > 2 && example.front() == '`' && example.back() == '`') << line;
        auto kind = kKinds.find(cells[2]);
        ASSERT_NE(kind, kKinds.end()) << line;
        EXPECT_EQ(static_cast<int>(parse_bridge_line(example.substr(1, example.size() - 2)).kind),
                  static_cast<int>(kind->second))
            << line;
        ++rows;
    }
    EXPECT_GE(rows, 9u);
}

// One Lua literal of a stated call, as the stub harness prints it.
struct LuaArgs {
    // Reads the argument text of a call in the guide and renders each argument in the harness's
    // trace form: strings through lua_str, tables as "{a,b}", booleans with "b:", and numbers with
    // "n:".
    std::string text;
    size_t at = 0;
    bool failed = false;

    void blanks() {
        while (at < text.size() && text[at] == ' ') ++at;
    }
    std::string value() {
        blanks();
        if (at >= text.size()) return fail();
        if (text[at] == '"') {
            std::string s;
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                if (text[at] == '\\' && at + 1 < text.size()) {
                    ++at;
                    // After a backslash, "n" becomes a newline and any other character is kept as
                    // it is.
                    s += text[at] == 'n' ? '\n' : text[at];
                } else {
                    s += text[at];
                }
            }
            ++at;
            return test::lua_str(s);
        }
        if (text[at] == '{') {
            ++at;
            std::string out = "{";
            blanks();
            while (at < text.size() && text[at] != '}') {
                // A comma goes before each element after the first, since out already holds "{".
                if (out.size() > 1) out += ",";
                out += value();
                blanks();
                if (at < text.size() && text[at] == ',') ++at;
                blanks();
                if (failed) return {};
            }
            ++at;
            return out + "}";
        }
        for (const char* word : {"true", "false"})
            if (text.compare(at, std::string_view(word).size(), word) == 0) {
                at += std::string_view(word).size();
                return std::string("b:") + word;
            }
        char* end = nullptr;
        const double n = std::strtod(text.c_str() + at, &end);
        if (end == text.c_str() + at) return fail();
        at = static_cast<size_t>(end - text.c_str());
        char buffer[64];
        // "%.17g" prints enough digits to round-trip a double: 5 gives "n:5", and 0.1 gives
        // "n:0.10000000000000001".
        std::snprintf(buffer, sizeof buffer, "n:%.17g", n);
        return buffer;
    }
    // Marks the whole parse as failed; callers check failed after each value.
    std::string fail() {
        failed = true;
        return {};
    }
};

// "Wexhollow.SayHeard("x", false)" as the harness prints the call.
std::string stated_call(const std::string& call) {
    // For example, Wexhollow.SayHeard("x", false) becomes SayHeard, the rendered "x", and b:false,
    // separated by spaces.
    const std::string prefix = "Wexhollow.";
    const size_t open = call.find('(');
    if (!call.starts_with(prefix) || open == std::string::npos || call.back() != ')') return "bad call " + call;
    std::string out = call.substr(prefix.size(), open - prefix.size());
    LuaArgs args{call.substr(open + 1, call.size() - open - 2)};
    args.blanks();
    while (args.at < args.text.size()) {
        out += " " + args.value();
        args.blanks();
        if (args.at < args.text.size() && args.text[args.at] == ',') ++args.at;
        // A "bad call" string cannot match any trace, so a call the parser cannot read fails the
        // stub run.
        if (args.failed) return "bad call " + call;
    }
    return out;
}

// The engine's own chunk for the call the example makes.
std::string engine_chunk(const std::string& call) {
    // Each call the guide may state is mapped to the engine function that writes its chunk; any
    // other call gets a message that equals no chunk.
    if (call == "Wexhollow.Spoken(\"npc\")") return spoken_lua("npc");
    if (call == "Wexhollow.Spoken(\"henry\")") return spoken_lua("henry");
    if (call == "Wexhollow.SayDeaf()") return say_deaf_lua();
    if (call == "Wexhollow.QuestAll(true)") return quest_all_lua(true);
    if (call == "Wexhollow.QuestAll(false)") return quest_all_lua(false);
    const std::string heard = "Wexhollow.SayHeard(\"";
    if (call.starts_with(heard)) {
        const size_t quote = call.rfind('"');
        // The text lies between the opening quote and the last quote, and the flag is true when
        // the call ends in "true)".
        return say_heard_lua(call.substr(heard.size(), quote - heard.size()), call.ends_with("true)"));
    }
    const std::string quests = "Wexhollow.QuestSwitch({";
    if (call.starts_with(quests)) {
        std::vector<std::string> ids;
        const size_t close = call.find('}');
        // Ids are taken from between "({" and the first '}', keeping the quoted part of each
        // comma-separated piece.
        for (const std::string& word : words_of(call.substr(quests.size(), close - quests.size()), ',')) {
            const size_t a = word.find('"'), b = word.rfind('"');
            if (a != std::string::npos && b > a) ids.push_back(word.substr(a + 1, b - a - 1));
        }
        return quest_switch_lua(ids, call.ends_with("true)"));
    }
    return "no chunk of the engine's makes " + call;
}

TEST(GameBridgeGuide, EveryHookExampleIsTheEnginesChunkAndCallsTheModAsStated) {
    const Guide g = read_guide();
    const auto hooks = blocks_of(g, "lua");
    ASSERT_GE(hooks.size(), 5u);
    test::LuaStubGame game;
    for (const Block* b : hooks) {
        std::string chunk;
        // Lines are joined with no trailing newline, and the result must equal the engine's chunk
        // exactly.
        for (const auto& line : b->lines) chunk += (chunk.empty() ? "" : "\n") + line;
        ASSERT_TRUE(b->after.starts_with("Calls: ")) << "no \"Calls\" after the hook at line " << b->at + 1;
        const std::string call = b->after.substr(7);
        EXPECT_EQ(chunk, engine_chunk(call)) << "the hook at line " << b->at + 1;
        // A chunk that returns says so in its last line, which the guide shows.
        std::string result = "nil";
        // The quest switch chunk returns the stub's report; every other chunk returns nil.
        if (b->lines.back().starts_with("return \"quests on: \""))
            result = test::lua_str("quests on: 3 changed");  // the stub changes three
        game.add(chunk, stated_call(call) + "\nreturn " + result + "\n");
    }
    game.run_all();
}

// The guide's recipe with its paths under a temporary folder.
std::string moved(std::string text, const fs::path& to) {
    const std::string from = "/tmp/kcd";
    // Searching resumes after the inserted text, so a replacement that itself contains "/tmp/kcd"
    // is not scanned again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.string().size()))
        text.replace(at, from.size(), to.string());
    return text;
}

TEST(GameBridgeGuide, TheMenuExampleIsTheEnginesOpeningRows) {
    const Guide g = read_guide();
    size_t menus = 0;
    for (const Block* b : blocks_of(g, "turn"))
        if (b->info.size() == 2 && b->info[1] == "menu") {
            ASSERT_EQ(b->lines.size(), 1u);
            // The guide's single menu line must be the engine's default rows, encoded with false.
            EXPECT_EQ(b->lines[0], encode_menu(default_rows(), false));
            ++menus;
        }
    EXPECT_EQ(menus, 1u);
}

TEST(GameBridgeGuide, TheTryingRecipeWritesTheTurnsItShows) {
    const Guide g = read_guide();
    test::TempDir dir;
    // The steps from the recipe's heading on, in the guide's order.
    size_t from = 0;
    while (from < g.lines.size() && g.lines[from] != "## Trying a change with --game") ++from;
    ASSERT_LT(from, g.lines.size());
    fs::create_directories(dir / "home");
    std::unique_ptr<test::BackgroundProcess> engine;
    const std::string echo = "echo '";
    size_t turns = 0, said = 0;
    for (const Block& b : g.blocks) {
        if (b.at < from || b.info.empty()) continue;
        if (b.info[0] == "sh") {
            for (const std::string& raw : b.lines) {
                const std::string line = moved(raw, dir.path());
                if (line.starts_with("mkdir -p ")) {
                    // The folders are the words between "mkdir -p " (9 characters) and " && ", or
                    // the rest of the line if there is no " && ". The log file is then created
                    // empty whatever follows.
                    for (const std::string& word : words_of(line.substr(9, line.find(" && ") - 9)))
                        fs::create_directories(word);
                    test::write_file(dir / "game/kcd.log", "");
                } else if (line.starts_with("./wexhollow_app ")) {
                    // From the source tree, as the guide allows.
                    std::vector<std::string> args = words_of(line.substr(16));
                    for (const std::string& extra : {std::string("--world"), test::engine_files::kWorld,
                                                     std::string("--personas"), test::sample_world()})
                        args.push_back(extra);
                    engine = std::make_unique<test::BackgroundProcess>(test::engine_files::kApp, args, dir.path(),
                                                                       std::map<std::string, std::string>{
                                                                           {"HOME", (dir / "home").string()}},
                                                                       true);
                    // Later steps write to the log, so they wait until the engine prints that it
                    // is following it.
                    ASSERT_TRUE(engine->wait_for([&] { return engine->out().find("following the log.") !=
                                                              std::string::npos; },
                                                 60s))
                        << engine->out() << engine->err();
                } else if (line.starts_with(echo)) {
                    const size_t end = line.find("' >> ");
                    ASSERT_NE(end, std::string::npos) << line;
                    // The path follows the 5 characters of "' >> ", and the quoted text is
                    // appended with a newline.
                    std::ofstream log(line.substr(end + 5), std::ios::app | std::ios::binary);
                    log << line.substr(echo.size(), end - echo.size()) << "\n";
                } else {
                    ADD_FAILURE() << "a step the test does not know: " << raw;
                }
            }
        } else if (b.info[0] == "engine") {
            ASSERT_TRUE(engine) << "engine output before the engine runs";
            for (const std::string& line : b.lines)
                EXPECT_TRUE(engine->wait_for([&] { return engine->out().find("\n" + line + "\n") != std::string::npos; },
                                             60s))
                    << "the engine did not print, at line " << b.at + 1 << ":\n" << line << "\n" << engine->out();
            ++said;
        } else if (b.info[0] == "turn" && b.info.size() == 2 && b.info[1] != "menu") {
            ASSERT_TRUE(engine) << "a turn before the engine runs";
            // The turn file's path is the block's second info word, moved under the temporary
            // folder.
            const fs::path file = moved(b.info[1], dir.path());
            std::string expected;
            for (const auto& line : b.lines) expected += line + "\n";
            // The file must hold exactly the block's lines, each ended by a newline.
            EXPECT_TRUE(engine->wait_for([&] { return test::read_file(file) == expected; }, 60s))
                << file << " holds \"" << test::read_file(file) << "\"\n"
                << engine->out();
            ++turns;
        }
    }
    ASSERT_TRUE(engine);
    EXPECT_EQ(turns, 4u);
    EXPECT_EQ(said, 2u);  // a first meeting and a later one
    // "/quit" ends the engine, which must exit with status 0.
    engine->type("/quit\n");
    EXPECT_EQ(engine->wait(60s), 0) << engine->err();
}

// Runs the app with --soul, the world and personas paths, and any extra words.
test::ProcessResult soul_tool(const std::string& soul, const std::vector<std::string>& more = {}) {
    std::vector<std::string> words = {"--soul", soul, "--world", test::engine_files::kWorld, "--personas",
                                      test::sample_world()};
    words.insert(words.end(), more.begin(), more.end());
    return test::run_program(test::engine_files::kApp, words);
}

// The sheet --soul prints, and the system message it stands in behind the
// world text and the lines on speaking.
TEST(GameBridgeGuide, TheSoulExampleIsWhatTheToolPrints) {
    const Guide g = read_guide();
    const auto souls = blocks_of(g, "soul");
    ASSERT_EQ(souls.size(), 1u);
    const Block& b = *souls[0];
    ASSERT_EQ(b.info.size(), 2u);
    std::string shown;
    for (const auto& line : b.lines) shown += line + "\n";
    const auto printed = soul_tool(b.info[1]);
    ASSERT_EQ(printed.exit_code, 0) << printed.err;
    // The shown sheet must appear in the output beginning a line.
    EXPECT_NE(printed.out.find("\n" + shown), std::string::npos) << printed.out;

    const auto json = soul_tool(b.info[1], {"--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    const std::string world = doc["world"], speaking = doc["speaking"], sheet = doc["sheet"];
    // The system message is the world text, the speaking text and the sheet, each separated by a
    // blank line.
    EXPECT_EQ(doc["system"], world + "\n\n" + speaking + "\n\n" + sheet);
    EXPECT_FALSE(world.empty());
    EXPECT_EQ(test::read_file(test::engine_files::kWorld).rfind(world, 0), 0u);  // setting.txt, its line end left off
    EXPECT_EQ(speaking.rfind("What follows is who you are, one person living in this world. ", 0), 0u) << speaking;
    ASSERT_GE(b.lines.size(), 2u);
    // The sheet starts with the block's second line followed by a blank line.
    EXPECT_EQ(sheet.rfind(b.lines[1] + "\n\n", 0), 0u) << sheet;
}

// "- `table` (`column`, ...): ..." under the tables' heading.
TEST(GameBridgeGuide, TheTablesItNamesAreTheSampleWorlds) {
    const Guide g = read_guide();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(test::sample_world().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Closes the database on every exit, including a failed ASSERT.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closing(db, sqlite3_close);
    size_t tables = 0;
    bool in_list = false;
    for (const std::string& line : g.lines) {
        if (line == "### The tables of npcs.sql") in_list = true;
        if (!in_list) continue;
        // A "### " subheading does not end the list, since its third character is '#' rather than
        // a space.
        if (line.starts_with("## ")) break;
        if (!line.starts_with("- `")) continue;
        // Each "`table` (`column`, ...)" of the line, up to its colon.
        const std::string named = line.substr(2, line.find("):") + 1 - 2);
        for (size_t at = 0; at < named.size();) {
            const size_t open = named.find(" (", at);
            ASSERT_NE(open, std::string::npos) << line;
            const size_t close = named.find(')', open);
            // The table name is the backticked word before " (", and its columns are the
            // comma-separated words up to the next ')'.
            std::string table = named.substr(at, open - at);
            table = table.substr(table.find('`') + 1);
            table = table.substr(0, table.find('`'));
            std::vector<std::string> columns;
            for (const std::string& word : words_of(named.substr(open + 2, close - open - 2), ','))
                columns.push_back(std::string(trim_spaces(word)));
            for (std::string column : columns) {
                ASSERT_TRUE(column.size() > 2 && column.front() == '`' && column.back() == '`') << line;
                column = column.substr(1, column.size() - 2);
                EXPECT_TRUE(has_column(db, table.c_str(), column.c_str())) << table << "." << column;
            }
            ++tables;
            // Moves past the ')', so the next table on the line is read in turn.
            at = close + 1;
        }
    }
    EXPECT_GE(tables, 19u);
}

}  // namespace
}  // namespace wexhollow
