#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "protocol/command_line.h"

namespace {

struct Parsed {
    std::vector<const char*> words;
    CommandLineOptions options;
};

// Fills the record with junk first, so that every default must be set by the parser.
Parsed parse(std::initializer_list<const char*> words) {
    Parsed parsed;
    parsed.words.assign(words.begin(), words.end());
    std::memset(&parsed.options, 0xA5, sizeof(parsed.options));
    parseCommandLine((int)parsed.words.size(), parsed.words.data(), &parsed.options);
    return parsed;
}

struct Expected {
    uint8_t moduleTest;
    uint8_t uciMode;
    uint8_t debugMode;
    const char* testSuiteFile;
    const char* bookFile;
    const char* tablebasePath;
};

void expectOptions(const Parsed& parsed, const Expected& expected) {
    std::string line;
    for (const char* word : parsed.words) line += std::string(word) + " ";
    SCOPED_TRACE("command line: " + line);
    const CommandLineOptions& o = parsed.options;
    EXPECT_EQ(o.moduleTest, expected.moduleTest);
    EXPECT_EQ(o.uciMode, expected.uciMode);
    EXPECT_EQ(o.debugMode, expected.debugMode);
    auto sameText = [](const char* actual, const char* wanted) {
        if (wanted == nullptr) {
            EXPECT_EQ(actual, nullptr);
        } else {
            ASSERT_NE(actual, nullptr);
            EXPECT_STREQ(actual, wanted);
        }
    };
    sameText(o.testSuiteFile, expected.testSuiteFile);
    sameText(o.bookFile, expected.bookFile);
    sameText(o.tablebasePath, expected.tablebasePath);
}

TEST(CommandLine, NoArgumentsMeansUciMode) {
    expectOptions(parse({"tarvosk"}), {0, 1, 0, nullptr, nullptr, nullptr});
    expectOptions(parse({}), {0, 1, 0, nullptr, nullptr, nullptr});
}

TEST(CommandLine, SwitchCases) {
    const struct {
        std::initializer_list<const char*> words;
        Expected expected;
    } cases[] = {
        // A test-suite switch without its file is ignored.
        {{"tarvosk", "-t"}, {0, 1, 0, nullptr, nullptr, nullptr}},
        // The word after "-t" is its file, never a switch.
        {{"tarvosk", "-t", "-m"}, {0, 0, 0, "-m", nullptr, nullptr}},
        {{"tarvosk", "-m", "-t", "suite.pgn", "-b", "games.pgn"}, {1, 0, 0, "suite.pgn", "games.pgn", nullptr}},
        // The book builder alone leaves the UCI loop in charge.
        {{"tarvosk", "-b", "games.pgn"}, {0, 1, 0, nullptr, "games.pgn", nullptr}},
        {{"tarvosk", "-d"}, {0, 1, 1, nullptr, nullptr, nullptr}},
        {{"tarvosk", "-e", "/no/tables"}, {0, 1, 0, nullptr, nullptr, "/no/tables"}},
        {{"tarvosk", "-m"}, {1, 0, 0, nullptr, nullptr, nullptr}},
        {{"tarvosk", "-e"}, {0, 1, 0, nullptr, nullptr, nullptr}},
        {{"tarvosk", "-b"}, {0, 1, 0, nullptr, nullptr, nullptr}},
        // A repeated switch keeps its last value.
        {{"tarvosk", "-t", "a.pgn", "-t", "b.pgn"}, {0, 0, 0, "b.pgn", nullptr, nullptr}},
        {{"tarvosk", "-e", "x", "-e", "y", "-b", "p", "-b", "q"}, {0, 1, 0, nullptr, "q", "y"}},
        // Only the exact words count.
        {{"tarvosk", "-M", "-mt", "m", "--m", "-t=x", " -m"}, {0, 1, 0, nullptr, nullptr, nullptr}},
        {{"tarvosk", "unknown", "-d", "words", "-m"}, {1, 0, 1, nullptr, nullptr, nullptr}},
        // A consumed value is not tested again, even when it looks like a switch.
        {{"tarvosk", "-e", "-d", "-b", "-m"}, {0, 1, 0, nullptr, "-m", "-d"}},
        {{"tarvosk", "-e", "-t", "x"}, {0, 1, 0, nullptr, nullptr, "-t"}},
        // The program's own name is walked like every other word.
        {{"-m"}, {1, 0, 0, nullptr, nullptr, nullptr}},
        {{"-t", "suite.pgn"}, {0, 0, 0, "suite.pgn", nullptr, nullptr}},
        // A trailing value switch is ignored while earlier ones stay.
        {{"tarvosk", "-t", "s.pgn", "-e"}, {0, 0, 0, "s.pgn", nullptr, nullptr}},
    };
    for (const auto& c : cases) expectOptions(parse(c.words), c.expected);
}

TEST(CommandLine, ValuesPointIntoTheCommandLine) {
    Parsed parsed = parse({"tarvosk", "-t", "suite.pgn", "-e", "/tb", "-b", "book.pgn"});
    EXPECT_EQ(parsed.options.testSuiteFile, parsed.words[2]);
    EXPECT_EQ(parsed.options.tablebasePath, parsed.words[4]);
    EXPECT_EQ(parsed.options.bookFile, parsed.words[6]);
}

TEST(CommandLine, SecondParseStartsFromDefaults) {
    CommandLineOptions options;
    const char* first[] = {"tarvosk", "-m", "-d", "-t", "a", "-e", "b", "-b", "c"};
    parseCommandLine(9, first, &options);
    const char* second[] = {"tarvosk"};
    parseCommandLine(1, second, &options);
    EXPECT_EQ(options.moduleTest, 0);
    EXPECT_EQ(options.uciMode, 1);
    EXPECT_EQ(options.debugMode, 0);
    EXPECT_EQ(options.testSuiteFile, nullptr);
    EXPECT_EQ(options.bookFile, nullptr);
    EXPECT_EQ(options.tablebasePath, nullptr);
}

}  // namespace
