// Runs the engine binary itself: modes, exit statuses and what reaches standard output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int exitStatus = -1;  // -1 when the process did not exit normally
    int signal = 0;
    std::string output;
};

// Starts the binary in its own working directory with the given arguments;
// `betweenWrites` runs once the first input was written and before the rest.
RunResult runEngine(const fs::path& directory, const std::vector<std::string>& arguments,
                    const std::string& input, const std::string& laterInput = "",
                    void (*betweenWrites)(pid_t) = nullptr) {
    int toChild[2];
    int fromChild[2];
    RunResult result;
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        close(toChild[0]);
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        if (chdir(directory.c_str()) != 0) _exit(120);
        std::vector<char*> argv;
        std::string program = TARVOSK_BINARY;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& word : copies) argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(121);
    }
    close(toChild[0]);
    close(fromChild[1]);
    // The engine may stop reading early; a broken pipe must not kill the test.
    signal(SIGPIPE, SIG_IGN);
    auto writeAll = [&](const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(toChild[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += (size_t)n;
        }
    };
    writeAll(input);
    if (betweenWrites != nullptr) betweenWrites(pid);
    writeAll(laterInput);
    close(toChild[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fromChild[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer, (size_t)n);
    }
    close(fromChild[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarvosk-entry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    fs::path directory;
};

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
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
