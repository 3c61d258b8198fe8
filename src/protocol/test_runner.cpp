/*
 * Runs the problems of a PGN file through the search and reports how many were solved. For each
 * game the position is set up in one shared record, and the first move with its alternatives
 * becomes the list of solutions. A mark in White's name decides whether one shared task looks for
 * mates or for a best move. Progress comes back through an event callback while the runner waits
 * for the search threads; the task's results are compared with the solutions after that wait.
 * Since record and task are shared, problems must run one after another.
 */
#include "protocol/test_runner.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "board/fen.h"
#include "board/move_picker.h"
#include "evaluation/evaluation.h"
#include "protocol/command_line.h"
#include "protocol/game_record.h"
#include "protocol/pgn_file.h"
#include "protocol/uci.h"
#include "search/coordination.h"
#include "search/root_search.h"
#include "search/variation.h"
#include "util/io.h"
#include "util/tools.h"

namespace {

constexpr int32_t MS_PER_SECOND = 1000;

// The runner's record and task, for the whole run; not a search-thread slot.
Variation testVariation;
// Reused for each game, so type, mateDepth and solutions are set anew before each search.
SearchTask testTask;

// The depth after "[#"; digits only, saturated to the int32 range.
int32_t mateProblemDepth(const char* mark) {
    errno = 0;
    // Parsing stops at the first character that is no digit, so "[#3]" gives 3; a mark without a
    // number gives 0.
    const long depth = std::strtol(mark + std::strlen(MATE_PROBLEM_MARK), nullptr, 10);
    if (depth > INT32_MAX) return INT32_MAX;
    if (depth < INT32_MIN) return INT32_MIN;
    return (int32_t)depth;
}

// The first move and its variations, up to the list's capacity.
void collectSolutions(const GameRecord* game, MoveList* solutions) {
    solutions->moveCount = 0;
    // A game without moves leaves the list empty, because firstMove is then null.
    for (const MoveNode* node = game->firstMove; node != nullptr && solutions->moveCount < MOVE_LIST_CAPACITY;
         node = node->alternative) {
        solutions->moves[solutions->moveCount++] = moveOfNode(node);
    }
}

// A report line whose text may pass the report buffer goes out in pieces
// that fit, so that a long list of game numbers is not cut.
void logReportLong(const char* label, const char* text) {
    constexpr size_t PIECE_SIZE = LOG_REPORT_BUFFER_SIZE / 2;
    char piece[PIECE_SIZE + 1];
    logReport("%s", label);
    for (size_t length = std::strlen(text); length > 0;) {
        const size_t count = length < PIECE_SIZE ? length : PIECE_SIZE;
        std::memcpy(piece, text, count);
        piece[count] = '\0';
        // The text is passed as an argument, not as the format, so a percent sign in it is printed
        // as it stands. An empty text skips the loop and leaves the label alone on its line.
        logReport("%s", piece);
        text += count;
        length -= count;
    }
    logReport("\n");
}

}  // namespace

// Blocks until the search threads are done; callers read the task's result fields only after this
// returns.
void runSearchTask(SearchTask* task) {
    startSearchThreads(task);
    waitForSearchThreads();
}

int solveBySearch(SearchTask* task) {
    runSearchTask(task);
    return listContainsMove(&task->solutions, task->resultValue) ? 1 : 0;
}

int solveByMateSearch(SearchTask* task) {
    runSearchTask(task);
    // A problem without a listed solution is never solved, even when no mate is found.
    if (task->solutions.moveCount == 0 || task->mateMoves.moveCount != task->solutions.moveCount) return 0;
    // With equal counts, finding each solution among the mates shows that the lists agree,
    // provided no solution is listed twice. Solutions a, b against mates a, c pass the count test
    // but fail here at b.
    for (int32_t i = 0; i < task->solutions.moveCount; i++) {
        if (!listContainsMove(&task->mateMoves, task->solutions.moves[i])) return 0;
    }
    return 1;
}

void evaluateOnly(SearchTask* task) {
    Variation* variation = task->variation;
    prepareVariation(variation);
    // No search runs now, so the first slot's caches are free to use.
    (void)evaluatePosition(&variation->startPosition, pawnHashtables[0], kingSafetyHashtables[0]);
}

int onTestSearchEvent(int32_t event, Variation* variation) {
    switch (event) {
        case EVENT_SEARCH_FINISHED: {
            const int64_t ms = variation->finishTimeProcess - variation->startTimeProcess;
            const uint64_t nodes = getTotalNodeCount();
            logReport("%lld nodes in %ld msec\n", (long long)nodes, (long)ms);
            // Nodes per millisecond equal thousands of nodes per second: 3,000,000 nodes in 1,500
            // ms give 2000 knps.
            if (ms > TEST_KNPS_MIN_MS) logReport("%ld knps\n", (long)(nodes / (uint64_t)ms));
            break;
        }
        case EVENT_NEW_PV:
        case EVENT_INFO_REFRESH: {
            char* text = pvToSan(variation);
            printTestPvLine(variation->iteration, wallClockMs() - variation->startTime, text, variation->pv.value,
                            variation->nodeCount.load(), variation->startPosition.activeColor);
            // The text belongs to this handler and is freed once the line is printed.
            std::free(text);
            break;
        }
        default:
            break;
    }
    return 0;
}

void printTestPvLine(int32_t depth, int64_t elapsedMs, const char* pvText, int32_t value, uint64_t nodes,
                     int32_t sideToMove) {
    char timeText[CLOCK_TIME_BUFFER_SIZE];
    char nodesText[THOUSANDS_BUFFER_SIZE];
    char valueText[SCORE_BUFFER_SIZE];
    // Integer division drops the part of a second: 2999 ms are shown as 2 seconds.
    formatClockTime(elapsedMs / MS_PER_SECOND, timeText);
    formatThousands(nodes, nodesText);
    // White's view; a mate for Black keeps its move count under the minus sign.
    if (sideToMove == BLACK) value = value > TEST_MATE_REPORT_BOUND ? 1 - value : -value;
    formatScore(value, valueText);
    logReport("%d: %s %s (%s) %s\n", depth, timeText, pvText, valueText, nodesText);
}

// Returns -1 only when the file cannot be opened; unsolved problems still end in 0.
int runTestSuite(const char* path) {
    PgnFile pgn;
    if (openPgnFile(&pgn, path) != 0) {
        char reason[PGN_FAILURE_TEXT_SIZE];
        logMessage("### Could not open test suite file '%s': %s. ###\n", path,
                   describePgnFailure(&pgn, reason, sizeof(reason)));
        return -1;
    }
    char name[REPORT_NAME_BUFFER_SIZE];
    formatReportName(path, name);
    logReport("\nProcessing file '%s' [%ld game(s)]\n", name, (long)pgn.gameCount);

    testVariation.timeTarget = TEST_SEARCH_TIME_MS;
    testVariation.timeLimit = TEST_SEARCH_TIME_MS;
    testVariation.ponderMode = 0;
    testVariation.lastScore = 0;
    testTask.variation = &testVariation;
    // "go depth" or "go nodes" of an earlier search must not cut these short.
    searchLimits = SearchLimits{0, 0};

    DynamicString notSolved = stringCreate();
    int32_t solvedCount = 0;
    uint64_t nodeSum = 0;
    // Game numbers start at 1, as loadGame expects.
    for (uint64_t i = 1; i <= pgn.gameCount; i++) {
        GameRecord* game = loadGame(&pgn, i);
        // A skipped game still counts in the total of the final line, which is taken from
        // gameCount.
        if (game == nullptr) continue;
        // The same start as the reader's, which read the solutions from it.
        const int supported = setupFromFen(&testVariation, gameStartsFromFen(game) ? game->fen : START_POSITION_FEN) == 0;
        logReport("\n%ld (%ld): %s-%s\n", (long)i, (long)pgn.gameCount, game->white, game->black);
        logBoard(game->firstMove != nullptr ? &game->firstMove->positionBefore : &testVariation.startPosition);
        // The moves are copied into the task, so they do not depend on the record freed at the end
        // of the round.
        collectSolutions(game, &testTask.solutions);
        clearSearchTables();
        testVariation.handleSearchEvent = onTestSearchEvent;

        const char* mark = std::strstr(game->white, MATE_PROBLEM_MARK);
        if (mark != nullptr) {
            testTask.type = TASK_MATE_PROBLEM;
            testTask.mateDepth = mateProblemDepth(mark);
            if (supported) {
                solvedCount += solveByMateSearch(&testTask);
                nodeSum += testTask.totalNodes;
            } else {
                logMessage("### Position cannot be searched. ###\n");
            }
        } else {
            testTask.type = TASK_SEARCH_SOLUTIONS;
            testTask.mateDepth = 0;
            if (commandLineOptions.debugMode) {
                // Debug mode replaces the search by one static evaluation, so such a problem adds
                // no nodes and is not listed as unsolved.
                if (supported) evaluateOnly(&testTask);
            } else if (supported && solveBySearch(&testTask)) {
                solvedCount++;
                nodeSum += testTask.totalNodes;
            } else {
                if (supported) {
                    // Added only after a search has run; for a position that was not searched, the
                    // shared task could still hold an earlier problem's count.
                    nodeSum += testTask.totalNodes;
                } else {
                    logMessage("### Position cannot be searched. ###\n");
                }
                stringAppendFormat(&notSolved, "%d ", (int)i);
            }
        }
        freeGame(game);
    }

    char nodesText[THOUSANDS_BUFFER_SIZE];
    logReport("\nTestsuite '%s': %d/%d solved, %s nodes\n", name, solvedCount, (int)pgn.gameCount,
              formatThousands(nodeSum, nodesText));
    logReportLong("Not solved: ", notSolved.start);
    std::free(notSolved.start);
    closePgnFile(&pgn);
    return 0;
}
