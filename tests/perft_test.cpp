// Perft through the search's pipeline (picker, search make functions,
// legality after the make) against public reference counts, and the
// benchmark tool's perft command.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/move_list.h"
#include "board/perft.h"
#include "movegen_test_support.h"
#include "search/variation.h"

using namespace movegen_test;

namespace {

// Counts move-tree leaves with perftCount and perftDivide and compares them with known totals,
// then runs the benchmark program in a shell and checks what it prints. The file-driven tests go
// from readPerftFile through runCases to perftOf, which sets up the position, counts, and checks
// that the position came back unchanged. The in-process tests share one Variation and one array of
// move lists, so they cannot run side by side, and they call ensureEngineReady before the first
// position is set up. The benchmark tests touch none of that state, since the work happens in
// another process.
struct PerftCase {
    std::string fen;
    int32_t depth;
    uint64_t nodes;
};

// "FEN ;D1 20 ;D2 400 ..." lines; '#' starts a comment line.
std::vector<PerftCase> readPerftFile(const char* name) {
    std::vector<PerftCase> cases;
    std::ifstream in(std::string(TARVOSK_TEST_DATA) + "/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream fields(line);
        std::string fen;
        std::getline(fields, fen, ';');
        while (!fen.empty() && fen.back() == ' ') fen.pop_back();
        std::string entry;
        while (std::getline(fields, entry, ';')) {
            std::stringstream parts(entry);
            std::string depthText;
            uint64_t nodes = 0;
            parts >> depthText >> nodes;
            // For "D2 400 " the two reads give "D2" and 400, and substr(1) leaves "2" for depth 2.
            // An entry without the leading D is passed over. A missing count leaves nodes at 0,
            // which runCases then drops because its lower bound is exclusive and at least 0.
            if (depthText.size() >= 2 && depthText[0] == 'D') cases.push_back({fen, std::stoi(depthText.substr(1)), nodes});
        }
    }
    return cases;
}

// Default runs stay within a few seconds (also under the sanitizers);
// everything above goes to the slow label, up to a bound of minutes.
constexpr uint64_t FAST_NODE_LIMIT = 1200000;
constexpr uint64_t SLOW_NODE_LIMIT = 1000000000;

Variation perftVariation;
MoveList perftLists[PLY_RECORD_COUNT];

// Besides counting, this checks that the walk took back each move it made: ply is 0 again and the
// position equals the copy taken before. The checks are EXPECT because gtest's ASSERT macros need
// a function that returns void.
uint64_t perftOf(const std::string& fen, int32_t depth) {
    EXPECT_EQ(setupFromFen(&perftVariation, fen.c_str()), 0) << fen;
    const Position before = perftVariation.currentPosition;
    const uint64_t nodes = perftCount(&perftVariation, depth, perftLists);
    EXPECT_EQ(perftVariation.ply, 0);
    EXPECT_TRUE(positionsAreEqual(&perftVariation.currentPosition, &before)) << fen;
    return nodes;
}

// The bounds exclude aboveNodes and include upToNodes, so the shallow and deep tests share
// FAST_NODE_LIMIT without overlap: a case of 1200000 nodes runs in the shallow one, a case of
// 1200001 in the deep one.
void runCases(const char* file, uint64_t aboveNodes, uint64_t upToNodes) {
    ensureEngineReady();
    int run = 0;
    for (const PerftCase& c : readPerftFile(file)) {
        if (c.nodes <= aboveNodes || c.nodes > upToNodes) continue;
        EXPECT_EQ(perftOf(c.fen, c.depth), c.nodes) << c.fen << " depth " << c.depth;
        run++;
    }
    // Without this a missing data file or a range that matches nothing would run no comparison at
    // all.
    EXPECT_GT(run, 0);
}

TEST(Perft, StandardPositionsShallow) { runCases("perft-standard.epd", 0, FAST_NODE_LIMIT); }
TEST(Perft, SpecialPositionsShallow) { runCases("perft-special.epd", 0, FAST_NODE_LIMIT); }
TEST(Perft, SLOW_StandardPositionsDeep) { runCases("perft-standard.epd", FAST_NODE_LIMIT, SLOW_NODE_LIMIT); }
TEST(Perft, SLOW_SpecialPositionsDeep) { runCases("perft-special.epd", FAST_NODE_LIMIT, SLOW_NODE_LIMIT); }

TEST(Perft, SLOW_StartDepth6) {
    ensureEngineReady();
    EXPECT_EQ(perftOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6), 119060324u);
}

TEST(Perft, SLOW_KiwipeteDepth5) {
    ensureEngineReady();
    EXPECT_EQ(perftOf("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5), 193690690u);
}

TEST(Perft, DepthZeroCountsTheNodeItself) {
    ensureEngineReady();
    EXPECT_EQ(perftOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0), 1u);
    // No legal move: mate and stalemate count nothing below.
    EXPECT_EQ(perftOf("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", 1), 0u);
    EXPECT_EQ(perftOf("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 1), 0u);
}

// The callback gets its target as an untyped pointer, so the vector type in this cast must stay
// the same as that of rootMoves in the divide test.
void collectRootMove(Move move, uint64_t nodes, void* context) {
    static_cast<std::vector<std::pair<Move, uint64_t>>*>(context)->push_back({move, nodes});
}

TEST(Perft, DivideReportsEveryLegalRootMoveInPickerOrder) {
    ensureEngineReady();
    ASSERT_EQ(setupFromFen(&perftVariation, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"), 0);
    std::vector<std::pair<Move, uint64_t>> rootMoves;
    const uint64_t total = perftDivide(&perftVariation, 2, perftLists, collectRootMove, &rootMoves);
    EXPECT_EQ(total, 2039u);
    EXPECT_EQ(rootMoves.size(), 48u);
    uint64_t sum = 0;
    for (const auto& entry : rootMoves) sum += entry.second;
    EXPECT_EQ(sum, total);
}

// The status is what pclose returns, or -1 when the pipe could not be opened; callers compare it
// with 0 only. A line longer than the buffer arrives in pieces and is joined again by the
// appending.
std::string runCommand(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return output;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    *status = pclose(pipe);
    return output;
}

TEST(BenchTool, PerftPrintsTheDivideAndTheTotal) {
    int status = 0;
    const std::string output = runCommand(
        std::string(TARVOSK_BENCH_BINARY) + " perft \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\" 3",
        &status);
    EXPECT_EQ(status, 0);
    std::stringstream lines(output);
    std::string line;
    std::vector<std::string> moves;
    uint64_t sum = 0;
    std::string last;
    while (std::getline(lines, line)) {
        std::stringstream words(line);
        std::string first;
        uint64_t count = 0;
        words >> first >> count;
        // The total line ends the move list; without the break its count would be added to sum and
        // its word to moves.
        if (first == "nodes") {
            last = line;
            break;
        }
        moves.push_back(first);
        sum += count;
    }
    EXPECT_EQ(moves.size(), 20u);
    // The picker order from the start position, in UCI notation.
    std::string joined;
    for (const std::string& move : moves) joined += (joined.empty() ? "" : " ") + move;
    EXPECT_EQ(joined,
              "g1h3 g1f3 b1c3 b1a3 h2h4 h2h3 g2g4 g2g3 f2f4 f2f3 e2e4 e2e3 d2d4 d2d3 c2c4 c2c3 b2b4 b2b3 a2a4 a2a3");
    EXPECT_EQ(sum, 8902u);
    std::stringstream summary(last);
    std::string word;
    uint64_t nodes = 0;
    summary >> word >> nodes;
    EXPECT_EQ(word, "nodes");
    EXPECT_EQ(nodes, 8902u);
    summary >> word;
    EXPECT_EQ(word, "time");
    int64_t ms = -1;
    // If no number follows "time", the stream fails, the read of word is skipped and word still
    // holds "time", so the check for "nps" fails too.
    summary >> ms >> word;
    EXPECT_GE(ms, 0);
    EXPECT_EQ(word, "nps");
}

TEST(BenchTool, PromotionsUseUciLetters) {
    int status = 0;
    const std::string output =
        runCommand(std::string(TARVOSK_BENCH_BINARY) + " perft \"k6r/6P1/8/8/8/8/8/4K3 w - - 0 1\" 1", &status);
    EXPECT_EQ(status, 0);
    for (const char* move : {"g7h8q 1", "g7h8r 1", "g7h8b 1", "g7h8n 1", "g7g8q 1", "g7g8n 1"}) {
        EXPECT_NE(output.find(move), std::string::npos) << move << "\n" << output;
    }
}

TEST(BenchTool, BadArgumentsFail) {
    const char* commands[] = {
        "",
        " frobnicate",
        " perft",
        " perft \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"",
        " perft \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\" 0",
        " perft \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\" x",
        " perft \"not a fen\" 2",
        // Two white kings: the engine's tables cannot hold it.
        " perft \"4k3/8/8/8/8/8/8/K3K3 w - - 0 1\" 2",
    };
    for (const char* arguments : commands) {
        int status = 0;
        // Error text is thrown away by the shell, so the search for "nodes" below looks at
        // standard output alone. Depth 0 must be refused here although perftCount itself accepts
        // it.
        const std::string output = runCommand(std::string(TARVOSK_BENCH_BINARY) + arguments + " 2>/dev/null", &status);
        EXPECT_NE(status, 0) << arguments;
        EXPECT_EQ(output.find("nodes"), std::string::npos) << arguments;
    }
}

}  // namespace
