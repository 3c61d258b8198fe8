// The engine binary as a child process on pipes, for end-to-end tests:
// every reply is awaited with a deadline.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace enginetest {

using Clock = std::chrono::steady_clock;

inline int64_t msSince(Clock::time_point start) {
    // The cast truncates, so 1.9 ms counts as 1. The steady clock keeps deadlines unaffected by
    // changes to the system time.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

inline bool startsWith(const std::string& text, const std::string& prefix) {
    // compare clamps the range to the text, so a line shorter than the prefix simply differs: "id"
    // does not start with "id name". An empty prefix matches every line.
    return text.compare(0, prefix.size(), prefix) == 0;
}

inline std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> words;
    std::string word;
    while (stream >> word) words.push_back(word);
    return words;
}

// The engine as a child process: its standard input, output and error on
// pipes, run in a directory of its own so that its log file lands there.
class EngineProcess {
public:
    EngineProcess() {
        // Without this, writing to an engine that has exited would kill the test process; now
        // write fails and send returns. The setting is process-wide, and the engine inherits it
        // through exec.
        std::signal(SIGPIPE, SIG_IGN);
        char pattern[] = "/tmp/tarvosk-pipe-XXXXXX";
        // mkdtemp fills in the X characters in place, hence the writable array. If it fails,
        // workDir stays empty and the engine runs in the test's own directory.
        const char* dir = mkdtemp(pattern);
        if (dir != nullptr) workDir = dir;
        int input[2];
        int output[2];
        int errors[2];
        if (pipe(input) != 0 || pipe(output) != 0 || pipe(errors) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            dup2(errors[1], STDERR_FILENO);
            // After dup2 the child needs none of the original descriptors. If it kept input[1], it
            // would hold its own input open and never read end of file after closeInput.
            for (int fd : {input[0], input[1], output[0], output[1], errors[0], errors[1]}) close(fd);
            if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
            execl(TARVOSK_BINARY, TARVOSK_BINARY, (char*)nullptr);
            // Reached only when exec fails; waitExit then reports 127. _exit avoids flushing stdio
            // buffers copied from the test process.
            _exit(127);
        }
        close(input[0]);
        // While the parent held this write end, read could not report end of output after the
        // engine exits.
        close(output[1]);
        close(errors[1]);
        toEngine = input[1];
        fromEngine = output[0];
        errorsFromEngine = errors[0];
        // Lets errorOutput stop once the pipe is drained instead of blocking while the engine
        // runs.
        fcntl(errorsFromEngine, F_SETFL, fcntl(errorsFromEngine, F_GETFL) | O_NONBLOCK);
    }

    ~EngineProcess() {
        if (toEngine >= 0) close(toEngine);
        // Once the child has been reaped, the system may reuse its pid, so it must not be
        // signalled again.
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fromEngine >= 0) close(fromEngine);
        if (errorsFromEngine >= 0) close(errorsFromEngine);
        if (!workDir.empty()) {
            // rmdir removes only an empty directory, so the log has to go first.
            std::remove((workDir + "/tarvosk.log").c_str());
            rmdir(workDir.c_str());
        }
    }

    // Says only that the fork succeeded and the input is still open: a failed exec shows up later
    // as exit status 127, and closeInput turns this false.
    bool started() const { return pid > 0 && toEngine >= 0; }
    // The engine's working directory (its log file is there).
    const std::string& directory() const { return workDir; }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        size_t done = 0;
        while (done < text.size()) {
            // A pipe may accept only part of the text, so the loop continues from the first unsent
            // byte.
            const ssize_t n = write(toEngine, text.data() + done, text.size() - done);
            if (n <= 0) return;
            done += (size_t)n;
        }
    }

    void sendRaw(const std::string& bytes) {
        if (write(toEngine, bytes.data(), bytes.size()) < 0) return;
    }

    void closeInput() {
        if (toEngine >= 0) close(toEngine);
        toEngine = -1;
    }

    // One line within timeoutMs (stretched in sanitizer builds); false when
    // none came (or output ended).
    bool readLine(std::string* line, int64_t timeoutMs) {
        return readLineWithin(line, timeoutMs * SANITIZED_WAIT_SCALE);
    }

    // One line within exactly timeoutMs.
    bool readLineWithin(std::string* line, int64_t timeoutMs) {
        const Clock::time_point start = Clock::now();
        for (;;) {
            // Buffered lines are served before the deadline is checked, so they are returned even
            // with a zero or negative timeout. With "a\nb\nc" pending, two calls return "a" and
            // "b" without polling, and "c" waits for its newline.
            const size_t newline = pending.find('\n');
            if (newline != std::string::npos) {
                *line = pending.substr(0, newline);
                pending.erase(0, newline + 1);
                received.push_back(*line);
                return true;
            }
            const int64_t left = timeoutMs - msSince(start);
            if (left <= 0 || outputClosed) return false;
            pollfd descriptor{fromEngine, POLLIN, 0};
            const int ready = poll(&descriptor, 1, (int)left);
            // A timeout or an interrupted poll goes round again, where the remaining time is
            // recomputed.
            if (ready <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(fromEngine, buffer, sizeof(buffer));
            if (n <= 0) {
                outputClosed = true;
                continue;
            }
            pending.append(buffer, (size_t)n);
        }
    }

    // Reads until a line that starts with prefix; the lines before it go to skipped.
    bool waitFor(const std::string& prefix, int64_t timeoutMs, std::string* found = nullptr,
                 std::vector<std::string>* skipped = nullptr) {
        // Scaled once here, which is why the loop calls readLineWithin and not readLine. All lines
        // share one deadline: with 1000 ms allowed and 300 gone, the next line gets 700.
        timeoutMs *= SANITIZED_WAIT_SCALE;
        const Clock::time_point start = Clock::now();
        std::string line;
        while (readLineWithin(&line, timeoutMs - msSince(start))) {
            if (startsWith(line, prefix)) {
                if (found != nullptr) *found = line;
                return true;
            }
            if (skipped != nullptr) skipped->push_back(line);
        }
        return false;
    }

    // All lines that come within timeoutMs.
    std::vector<std::string> linesWithin(int64_t timeoutMs) {
        std::vector<std::string> lines;
        const Clock::time_point start = Clock::now();
        std::string line;
        while (readLineWithin(&line, timeoutMs - msSince(start))) lines.push_back(line);
        return lines;
    }

    // Exit status within timeoutMs, or -1 when the process still runs.
    int waitExit(int64_t timeoutMs) {
        timeoutMs *= SANITIZED_WAIT_SCALE;
        const Clock::time_point start = Clock::now();
        for (;;) {
            int status = 0;
            // Polled before the deadline check, so a timeout of 0 still looks once.
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                exited = true;
                // Death by a signal maps to 128 plus its number, so SIGKILL (9) gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (msSince(start) >= timeoutMs) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Returns everything read since the start, not just the new part, because errorText
    // accumulates across calls.
    std::string errorOutput() {
        char buffer[4096];
        ssize_t n;
        while ((n = read(errorsFromEngine, buffer, sizeof(buffer))) > 0) errorText.append(buffer, (size_t)n);
        return errorText;
    }

    bool alive() {
        if (exited) return false;
        int status = 0;
        // This check also reaps an engine that has ended, so exited must be recorded for the
        // destructor.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            return false;
        }
        return true;
    }

    // Every line readLineWithin has returned, including those waitFor passed over.
    std::vector<std::string> received;

private:
    pid_t pid = -1;
    int toEngine = -1;
    int fromEngine = -1;
    int errorsFromEngine = -1;
    bool outputClosed = false;
    bool exited = false;
    std::string pending;
    std::string errorText;
    std::string workDir;
};

}  // namespace enginetest
