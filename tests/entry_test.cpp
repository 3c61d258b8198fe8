// Runs the engine binary itself: modes, exit statuses and what reaches standard output.
#include <gtest/gtest.h>

#include "engine_run.h"

#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

class EntryTest : public EngineDirectoryTest {};

TEST_F(EntryTest, UciModeEndsAtQuitWithCleanConsole) {
    const RunResult run = runEngine(directory, {}, "quit\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, "");
    // Start-up makes an empty log in the working directory.
    EXPECT_TRUE(fs::exists(directory / "tarvosk.log"));
}

TEST_F(EntryTest, UciModeEndsAtEndOfInput) {
    const RunResult run = runEngine(directory, {}, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, "");
}

TEST_F(EntryTest, SwitchesThatKeepUciMode) {
    const std::vector<std::vector<std::string>> commandLines = {
        {"-t"},                  // value switch without its value
        {"-d"},                  // evaluation-only flag alone
        {"-b", "games.pgn"},     // the book builder needs another mode
        {"-e", directory.string()},  // a directory without tables
        {"-d", "-b", "games.pgn", "-e"},
    };
    for (const auto& words : commandLines) {
        std::string line;
        for (const std::string& word : words) line += word + " ";
        SCOPED_TRACE("arguments: " + line);
        const RunResult run = runEngine(directory, words, "quit\n");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_FALSE(fs::exists(directory / "games.pgn"));
    }
}

// A front end's interrupt must not end the engine in UCI mode.
TEST_F(EntryTest, UciModeIgnoresInterrupt) {
    const RunResult run = runEngine(directory, {}, "isready\n", "quit\n", [](pid_t pid) {
        // Give the engine time to reach its loop before the interrupt.
        std::this_thread::sleep_for(std::chrono::milliseconds(300 * SANITIZED_WAIT_SCALE));
        kill(pid, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 0);
}

// Module tests either pass and the run ends with its closing line and status 0,
// or fail with their failure text and status 255 before that line.
TEST_F(EntryTest, ModuleTestModeEndsWithTerminationLineOrFailureStatus) {
    const RunResult run = runEngine(directory, {"-m"}, "");
    const std::string closing = "Main thread terminated.\n";
    const bool endsWithClosing = run.output.size() >= closing.size() &&
                                 run.output.compare(run.output.size() - closing.size(), closing.size(),
                                                    closing) == 0;
    if (run.exitStatus == 0) {
        EXPECT_TRUE(endsWithClosing) << run.output;
        EXPECT_EQ(run.output.find("##### Moduletest failed! #####"), std::string::npos);
    } else {
        EXPECT_EQ(run.exitStatus, 255);
        EXPECT_NE(run.output.find("\n##### Moduletest failed! #####\n"), std::string::npos);
        EXPECT_EQ(run.output.find(closing), std::string::npos);
    }
}

}  // namespace
