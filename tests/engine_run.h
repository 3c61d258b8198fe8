// Runs the engine binary as a child process in a working directory of its
// own: its exit status, its signal and everything it wrote to standard output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct RunResult {
    int exitStatus = -1;  // -1 when the process did not exit normally
    int signal = 0;
    std::string output;
};

// Starts the binary in its own working directory with the given arguments;
// `betweenWrites` runs once the first input was written and before the rest.
inline RunResult runEngine(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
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

// A fresh working directory per test, removed afterwards.
class EngineDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarvosk-run-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    std::filesystem::path directory;
};
