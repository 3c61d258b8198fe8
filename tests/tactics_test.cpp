// Tactics that the selective search must still find: the first hundred
// positions of the public Win At Chess suite (wins of material and mates),
// each searched to a fixed depth from cleared tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/san.h"
#include "search_fixture.h"

using namespace searchtest;

namespace {

struct SuitePosition {
    std::string name;
    std::string fen;
    std::string bestMoves;  // SAN, blank separated
};

// The positions of a suite file: each game's White tag names it, its Black
// tag holds the best moves and its FEN tag the position.
std::vector<SuitePosition> readSuite(const std::string& path, size_t count) {
    std::vector<SuitePosition> positions;
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return positions;
    char line[1024];
    SuitePosition current;
    const auto tagValue = [](const char* text, const char* tag) -> std::string {
        const size_t length = std::strlen(tag);
        if (std::strncmp(text, tag, length) != 0) return "";
        const char* end = std::strchr(text + length, '"');
        return end == nullptr ? "" : std::string(text + length, end);
    };
    while (positions.size() < count && std::fgets(line, sizeof(line), file) != nullptr) {
        if (!tagValue(line, "[White \"").empty()) current.name = tagValue(line, "[White \"");
        if (!tagValue(line, "[Black \"").empty()) current.bestMoves = tagValue(line, "[Black \"");
        if (!tagValue(line, "[FEN \"").empty()) {
            current.fen = tagValue(line, "[FEN \"");
            positions.push_back(current);
        }
    }
    std::fclose(file);
    return positions;
}

bool isBestMove(const SuitePosition& position, const Position* board, Move move) {
    char token[SAN_TOKEN_SIZE];
    const char* text = position.bestMoves.c_str();
    int consumed = 0;
    while (std::sscanf(text, "%15s%n", token, &consumed) == 1) {
        text += consumed;
        const Move best = parseSanMove(token, board);
        if (best != NO_MOVE && movesEqual(best, move)) return true;
    }
    return false;
}

int reportNothing(int32_t, Variation*) { return 0; }

// Depth 5 solves 91 of the 100 (the search without its pruning rules solved 90);
// a change to the search or the evaluation may move a few of them.
constexpr int32_t TACTICS_DEPTH = 5;
constexpr size_t TACTICS_POSITIONS = 100;
constexpr int32_t TACTICS_MIN_SOLVED = 88;

TEST(Tactics, WinAtChessAtAFixedDepth) {
    const std::vector<SuitePosition> suite =
        readSuite(std::string(TARVOSK_TEST_DATA) + "/suites/wac300.pgn", TACTICS_POSITIONS);
    ASSERT_EQ(suite.size(), TACTICS_POSITIONS);
    Variation* v = testVariation();
    int32_t solved = 0;
    std::string unsolved;
    for (const SuitePosition& position : suite) {
        setupSearchRecord(v, position.fen.c_str(), 0);
        // The reporting thread's paths: variations, threat moves, deepening moves.
        v->handleSearchEvent = reportNothing;
        searchLimits = SearchLimits{TACTICS_DEPTH, 0};
        const Move best = searchBestMove(v, nullptr);
        searchLimits = SearchLimits{0, 0};
        v->handleSearchEvent = nullptr;
        if (isBestMove(position, &v->startPosition, best)) {
            solved++;
        } else {
            unsolved += position.name + " ";
        }
    }
    std::printf("Win At Chess 1-%zu at depth %d: %d solved; not solved: %s\n", TACTICS_POSITIONS, TACTICS_DEPTH,
                solved, unsolved.c_str());
    EXPECT_GE(solved, TACTICS_MIN_SOLVED) << "not solved: " << unsolved;
}

}  // namespace
