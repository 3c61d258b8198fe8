/*
 * Checks the logging functions by where their text ends up: the console, captured through gtest,
 * or the log file, read back from disk. The mode flag in the global command line options picks the
 * route, so a test sets it before the call it examines. The fixture gives each test its own
 * temporary working directory, because the log is opened by a relative name, and puts the
 * directory and flag back afterwards. Failures are provoked through the file system, by placing a
 * directory or a link to a full device under the log's name.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/types.h"
#include "protocol/command_line.h"
#include "util/io.h"

namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh working directory, since the log lives there.
class IoTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedDirectory = fs::current_path();
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tarvosk-io-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        fs::current_path(directory);
        savedUciMode = commandLineOptions.uciMode;
    }
    void TearDown() override {
        commandLineOptions.uciMode = savedUciMode;
        // Leave the temporary directory before deleting it, so that the process does not stay in a
        // removed one. The error_code overload keeps a failed deletion from throwing.
        fs::current_path(savedDirectory);
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }

    // A missing log also reads as an empty string, so tests that care about the difference check
    // fs::exists as well.
    static std::string readLog() {
        std::ifstream in(LOG_FILE_NAME);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Opening this way truncates, so the text replaces whatever the log held.
    static void writeLog(const std::string& text) {
        std::ofstream out(LOG_FILE_NAME);
        out << text;
    }

    fs::path savedDirectory;
    fs::path directory;
    uint8_t savedUciMode = 1;
};

TEST_F(IoTest, InitFillsLetterTablesAndEmptiesLog) {
    writeLog("left from an earlier run\n");
    EXPECT_EQ(initIoModule(), 0);
    EXPECT_TRUE(fs::exists(LOG_FILE_NAME));
    EXPECT_EQ(readLog(), "");

    // Both tables are indexed by piece code. From 4 on, each even code and the odd one after it
    // share a piece: 6 and 7 give 'R' and 'r' as symbols, while the letter table has 'R' at 6 and
    // zero at 7.
    const char expectedLetters[16] = {0, 0, 0, 0, 'K', 0, 'R', 0, 'N', 0, 'B', 0, 'P', 0, 'Q', 0};
    const char expectedSymbols[16] = {'*', 0, 0, 0, 'K', 'k', 'R', 'r', 'N', 'n', 'B', 'b', 'P', 'p', 'Q', 'q'};
    for (int32_t code = 0; code < 16; code++) {
        EXPECT_EQ(pieceLetter[code], expectedLetters[code]) << "code " << code;
        EXPECT_EQ(pieceSymbol[code], expectedSymbols[code]) << "code " << code;
    }
}

TEST_F(IoTest, InitSaysNothingWhenLogCannotBeMade) {
    fs::create_directory(LOG_FILE_NAME);
    for (uint8_t mode : {0, 1}) {
        commandLineOptions.uciMode = mode;
        testing::internal::CaptureStdout();
        EXPECT_EQ(initIoModule(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST_F(IoTest, MessageInUciModeGoesOnlyToLog) {
    commandLineOptions.uciMode = 1;
    initIoModule();
    testing::internal::CaptureStdout();
    logMessage("first %d\n", 1);
    // No newline is added by the call, so this text and the next call's "\n" form one line.
    logMessage("second %s", "part");
    logMessage("\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(readLog(), "first 1\nsecond part\n");
}

TEST_F(IoTest, MessageOutsideUciModeNeverTouchesLog) {
    commandLineOptions.uciMode = 0;
    testing::internal::CaptureStdout();
    logMessage("to the console %d\n", 42);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the console 42\n");
    // initIoModule was not called here, so an existing file could come only from logMessage.
    EXPECT_FALSE(fs::exists(LOG_FILE_NAME));

    writeLog("kept\n");
    testing::internal::CaptureStdout();
    logMessage("again\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "again\n");
    EXPECT_EQ(readLog(), "kept\n");
}

TEST_F(IoTest, ReportGoesToLogAlwaysAndConsoleOutsideUciMode) {
    commandLineOptions.uciMode = 1;
    initIoModule();
    testing::internal::CaptureStdout();
    logReport("report %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(readLog(), "report 1\n");

    commandLineOptions.uciMode = 0;
    testing::internal::CaptureStdout();
    logReport("report %s\n", "two");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "report two\n");
    // The first report is still there: the second was appended, even though the mode changed in
    // between.
    EXPECT_EQ(readLog(), "report 1\nreport two\n");
}

TEST_F(IoTest, OverlongReportIsCutNotOverrun) {
    commandLineOptions.uciMode = 1;
    initIoModule();
    const std::string longText(5000, 'x');
    logReport("%s", longText.c_str());
    // One place in the buffer goes to the terminating null, hence the size minus one.
    EXPECT_EQ(readLog(), std::string(LOG_REPORT_BUFFER_SIZE - 1, 'x'));
}

// Running as root, permissions do not stop a write; a directory in the log's
// place does, for everybody.
TEST_F(IoTest, UnopenableLogInUciModeKeepsConsoleClean) {
    fs::create_directory(LOG_FILE_NAME);
    commandLineOptions.uciMode = 1;
    testing::internal::CaptureStdout();
    logMessage("lost %d\n", 1);
    logReport("lost %d\n", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fs::is_directory(LOG_FILE_NAME));
}

TEST_F(IoTest, UnopenableLogOutsideUciModeIsReportedOnConsole) {
    fs::create_directory(LOG_FILE_NAME);
    commandLineOptions.uciMode = 0;
    testing::internal::CaptureStdout();
    logMessage("message\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "message\n");

    testing::internal::CaptureStdout();
    logReport("report\n");
    // The report itself comes out first, then the error, which has no newline after it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "report\nCould not open file 'tarvosk.log'.");
}

// A log whose data cannot be written out fails when it is closed.
TEST_F(IoTest, LogThatCannotBeClosedIsReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    // Opening the link works, but writes to /dev/full fail for lack of space, which buffered
    // output notices when it is flushed at closing.
    fs::create_symlink("/dev/full", LOG_FILE_NAME);

    commandLineOptions.uciMode = 0;
    testing::internal::CaptureStdout();
    logReport("report\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "report\nCould not close file 'tarvosk.log'.");

    commandLineOptions.uciMode = 1;
    testing::internal::CaptureStdout();
    logMessage("message\n");
    logReport("report\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Any thread may log; each call opens its own stream, and appends of short
// lines land whole.
TEST_F(IoTest, ReportsFromSeveralThreadsAllArrive) {
    commandLineOptions.uciMode = 1;
    initIoModule();
    constexpr int THREADS = 4;
    constexpr int LINES = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        // t is captured by value, since the loop goes on changing it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < LINES; i++) {
                if (i % 2 == 0) {
                    logReport("thread %d line %d\n", t, i);
                } else {
                    logMessage("thread %d line %d\n", t, i);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::istringstream log(readLog());
    std::string line;
    int count = 0;
    std::vector<int> perThread(THREADS, 0);
    while (std::getline(log, line)) {
        int t = -1;
        int i = -1;
        // Two lines run together would still parse here, but they would lower the count below the
        // expected 4 * 200 = 800.
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        // These range checks must stay fatal, because t indexes perThread next.
        ASSERT_GE(t, 0);
        ASSERT_LT(t, THREADS);
        perThread[t]++;
        count++;
    }
    EXPECT_EQ(count, THREADS * LINES);
    for (int t = 0; t < THREADS; t++) EXPECT_EQ(perThread[t], LINES);
}

}  // namespace
