// A fresh working directory for one test: the log file and the book files
// live in the working directory. With the console flag set, the diagnostic
// printers write to standard output as outside UCI mode. Both are restored
// and the directory removed at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "protocol/command_line.h"

class ScratchDirectory {
public:
    explicit ScratchDirectory(bool console) : savedUciMode(commandLineOptions.uciMode) {
        savedDirectory = std::filesystem::current_path();
        char pattern[] = "/tmp/tarvosk-scratch-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            path = pattern;
            std::filesystem::current_path(path);
        }
        if (console) commandLineOptions.uciMode = 0;
    }
    ~ScratchDirectory() {
        std::fflush(stdout);
        commandLineOptions.uciMode = savedUciMode;
        std::filesystem::current_path(savedDirectory);
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::filesystem::path path;

private:
    std::filesystem::path savedDirectory;
    uint8_t savedUciMode;
};

// What the code run by `body` wrote to standard output.
template <typename Body>
std::string capturedOutput(Body&& body) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
