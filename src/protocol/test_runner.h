// The test-suite runner: every game of a PGN file is a test position (its
// FEN tag), its first move and that move's variations are the solutions.
// Each position is searched for up to a minute, or mate-searched when the
// White tag holds "[#n]"; the log gets progress lines and a summary.
#pragma once

#include <cstdint>

#include "search/variation.h"

// The runner's own search limits, in ms.
constexpr int64_t TEST_SEARCH_TIME_MS = 60000;
// A finished search prints its speed once it took longer than this (process ms).
constexpr int64_t TEST_KNPS_MIN_MS = 1000;
// The White tag marks a mate problem with this text, the depth right after it.
constexpr const char* MATE_PROBLEM_MARK = "[#";
// Values above this for a Black-to-move root are mate values turned to White's view.
constexpr int32_t TEST_MATE_REPORT_BOUND = 20000;

// 0, or -1 (without a message) when the file cannot be opened.
int runTestSuite(const char* path);
// Starts the task on the configured threads and returns when it is over.
void runSearchTask(SearchTask* task);
// 1 when the best move is among the solutions.
int solveBySearch(SearchTask* task);
// 1 when the mating first moves are exactly the solutions.
int solveByMateSearch(SearchTask* task);
// Evaluates the task's start position once; never solves anything.
void evaluateOnly(SearchTask* task);
int onTestSearchEvent(int32_t event, Variation* variation);
void printTestPvLine(int32_t depth, int64_t elapsedMs, const char* pvText, int32_t value, uint64_t nodes,
                     int32_t sideToMove);
