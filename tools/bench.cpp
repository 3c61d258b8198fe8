// Developers' benchmark tool: tarvosk-bench <command> [arguments].
//
//   perft "<FEN>" <depth>   divide per root move, then the total and speed
//   search [depth [threads]] fixed-depth search of the benchmark positions, on one
//                           thread by default; the node total of one thread is
//                           the engine's signature, the time on several threads
//                           their time to depth
//
// Each command is one entry of the command table below.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/fen.h"
#include "board/move_list.h"
#include "board/perft.h"
#include "board/position.h"
#include "protocol/init_modules.h"
#include "protocol/uci_replies.h"
#include "search/coordination.h"
#include "search/variation.h"

namespace {

constexpr int32_t PERFT_MAX_DEPTH = PLY_RECORD_COUNT - 2;
constexpr int32_t UCI_MOVE_TEXT_SIZE = 6;
constexpr int64_t MS_PER_SECOND = 1000;

// Big records live in static storage, not on the stack.
Variation benchVariation;
MoveList benchLists[PLY_RECORD_COUNT];

int64_t elapsedMs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

uint64_t nodesPerSecond(uint64_t nodes, int64_t ms) {
    return ms > 0 ? nodes * (uint64_t)MS_PER_SECOND / (uint64_t)ms : nodes * (uint64_t)MS_PER_SECOND;
}

// Sets up the bench record from a FEN; -1 with a message when it cannot be searched.
int setupBenchPosition(const char* fen) {
    Position scratch;
    if (readFen(fen, &scratch) != 0) {
        std::fprintf(stderr, "tarvosk-bench: malformed FEN: %s\n", fen);
        return -1;
    }
    if (setupFromFen(&benchVariation, fen) != 0) {
        std::fprintf(stderr, "tarvosk-bench: position not supported: %s\n", fen);
        return -1;
    }
    return 0;
}

void printDivideLine(Move move, uint64_t nodes, void*) {
    char text[UCI_MOVE_TEXT_SIZE];
    std::printf("%s %llu\n", formatUciMove(move, text), (unsigned long long)nodes);
}

int runPerft(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tarvosk-bench perft \"<FEN>\" <depth>\n");
        return 2;
    }
    char* end = nullptr;
    const long depth = std::strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0' || depth < 1 || depth > PERFT_MAX_DEPTH) {
        std::fprintf(stderr, "tarvosk-bench: depth must be 1 to %d\n", PERFT_MAX_DEPTH);
        return 2;
    }
    if (setupBenchPosition(argv[2]) != 0) return 2;

    const auto start = std::chrono::steady_clock::now();
    const uint64_t nodes = perftDivide(&benchVariation, (int32_t)depth, benchLists, printDivideLine, nullptr);
    const int64_t ms = elapsedMs(start);
    std::printf("nodes %llu time %lld nps %llu\n", (unsigned long long)nodes, (long long)ms,
                (unsigned long long)nodesPerSecond(nodes, ms));
    return 0;
}

// The search benchmark: some thirty positions from openings, middlegames,
// endgames and tactics, each searched to the same depth from cleared tables.
const char* const SEARCH_BENCH_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "rnbqkb1r/pp1p1ppp/4pn2/2p5/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 0 4",
    "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - 1 5",
    "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1",
    "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - - 0 1",
    "2q1rr1k/3bbnnp/p2p1pp1/2pPp3/PpP1P1P1/1P2BNNP/2BQ1PRK/7R b - - 0 1",
    "rnbqkb1r/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R w KQkq - 0 1",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
    "2r3k1/pppR1pp1/4p3/4P1P1/5P2/1P4K1/P1P5/8 w - - 0 1",
    "1nk1r1r1/pp2n1pp/4p3/q2pPp1N/b1pP1P2/B1P2R2/2P1B1PP/R2Q2K1 w - - 0 1",
    "4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8 w - - 0 1",
    "2kr1bnr/pbpq4/2n1pp2/3p3p/3P1P1B/2N2N1Q/PPP3PP/2KR1B1R w - - 0 1",
    "3rr1k1/pp3pp1/1qn2np1/8/3p4/PP1R1P2/2P1NQPP/R1B3K1 b - - 0 1",
    "2r1nrk1/p2q1ppp/bp1p4/n1pPp3/P1P1P3/2PBB1N1/4QPPP/R4RK1 w - - 0 1",
    "r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - - 0 1",
    "r2q1rk1/4bppp/p2p4/2pP4/3pP3/3Q4/PP1B1PPP/R3R1K1 w - - 0 1",
    "rnb2r1k/pp2p2p/2pp2p1/q2P1p2/8/1Pb2NP1/PB2PPBP/R2Q1RK1 w - - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/2pp4/2PP4/2N1PN2/PP2BPPP/R1BQ1RK1 w - - 0 7",
    "2r1k2r/2pn1pp1/1p3n1p/p3PP2/4q2B/P1P5/2Q1N1PP/R4RK1 w k - 0 1",
    "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1",
    "5rk1/1ppb3p/p1pb4/6q1/3P1p1r/2P1R2P/PP1BQ1P1/5RKN b - - 0 1",
    "r1bq2rk/pp3pbp/2p1p1pQ/7P/3P4/2PB1N2/PP3PPR/2KR4 w - - 0 1",
    "5k2/6pp/p1qN4/1p1p4/3P4/2PKP2Q/PP3r2/3R4 b - - 0 1",
    "4kb1r/p2r1ppp/4qn2/1B2p1B1/4P3/1Q6/PPP2PPP/2KR4 w k - 1 15",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/k7/3p4/p2P1p2/P2P1P2/8/8/K7 w - - 0 1",
    "8/8/8/4k3/8/8/8/3QK3 w - - 0 1",
    "1K1k4/1P6/8/8/8/8/r7/2R5 w - - 0 1",
    "8/8/4kpp1/3p4/p6P/2B4b/6P1/6K1 w - - 0 1",
    "8/8/8/8/8/4k3/4P3/4K3 w - - 0 1",
};
constexpr int32_t SEARCH_BENCH_DEFAULT_DEPTH = 7;
constexpr int32_t SEARCH_BENCH_MAX_DEPTH = MAX_DEPTH;
// Table size of the benchmark, whatever the engine's default.
constexpr uint32_t SEARCH_BENCH_HASH_MEGABYTES = 16;

Variation benchRootVariation;
SearchTask benchTask;

// The benchmark reports nothing while it searches; the handler is there so
// that the reporting thread's own paths (variations, stored PV) are run.
int ignoreSearchEvent(int32_t, Variation*) { return 0; }

int runSearchBench(int argc, char** argv) {
    int32_t depth = SEARCH_BENCH_DEFAULT_DEPTH;
    int32_t threads = 1;
    if (argc > 4) {
        std::fprintf(stderr, "usage: tarvosk-bench search [depth [threads]]\n");
        return 2;
    }
    if (argc == 4) {
        char* end = nullptr;
        const long value = std::strtol(argv[3], &end, 10);
        if (end == argv[3] || *end != '\0' || value < 1 || value > MAX_SEARCH_THREADS) {
            std::fprintf(stderr, "tarvosk-bench: threads must be 1 to %d\n", MAX_SEARCH_THREADS);
            return 2;
        }
        threads = (int32_t)value;
    }
    if (argc >= 3) {
        char* end = nullptr;
        const long value = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || value < 1 || value > SEARCH_BENCH_MAX_DEPTH) {
            std::fprintf(stderr, "tarvosk-bench: depth must be 1 to %d\n", SEARCH_BENCH_MAX_DEPTH);
            return 2;
        }
        depth = (int32_t)value;
    }
    setHashtableSize(SEARCH_BENCH_HASH_MEGABYTES);
    setNumberOfThreads(threads);
    const SearchLimits limits = {depth, 0};
    const TimeControl noClock = {0, 0, 0, 0};
    uint64_t totalNodes = 0;
    // The searches alone are timed; setting up a position and clearing the
    // tables for it are counted apart.
    std::chrono::steady_clock::duration searchTime{};
    const auto start = std::chrono::steady_clock::now();
    for (const char* fen : SEARCH_BENCH_POSITIONS) {
        if (setupFromFen(&benchRootVariation, fen) != 0) {
            std::fprintf(stderr, "tarvosk-bench: position not supported: %s\n", fen);
            return 2;
        }
        benchRootVariation.handleSearchEvent = ignoreSearchEvent;
        benchRootVariation.lastScore = 0;
        benchRootVariation.ponderMode = 0;
        benchTask.type = TASK_SEARCH;
        benchTask.variation = &benchRootVariation;
        // Each position starts as a new game does: every table and cache empty.
        clearSearchTables();
        const auto searchStart = std::chrono::steady_clock::now();
        startSearch(&benchTask, &noClock, TIME_MODE_UNLIMITED, &limits);
        waitForSearchThreads();
        searchTime += std::chrono::steady_clock::now() - searchStart;
        const uint64_t nodes = getTotalNodeCount();
        char text[UCI_MOVE_TEXT_SIZE];
        std::printf("%-72s %-5s %llu\n", fen, formatUciMove(benchTask.resultValue, text),
                    (unsigned long long)nodes);
        totalNodes += nodes;
    }
    const int64_t totalMs = elapsedMs(start);
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(searchTime).count();
    std::printf("nodes %llu time %lld nps %llu\n", (unsigned long long)totalNodes, (long long)ms,
                (unsigned long long)nodesPerSecond(totalNodes, ms));
    std::printf("with set-up and table clearing: time %lld nps %llu\n", (long long)totalMs,
                (unsigned long long)nodesPerSecond(totalNodes, totalMs));
    return 0;
}

struct BenchCommand {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* usage;
};

const BenchCommand benchCommands[] = {
    {"perft", runPerft, "perft \"<FEN>\" <depth>"},
    {"search", runSearchBench, "search [depth [threads]]"},
};

void printUsage() {
    std::fprintf(stderr, "usage: tarvosk-bench <command> [arguments]\ncommands:\n");
    for (const BenchCommand& command : benchCommands) std::fprintf(stderr, "  %s\n", command.usage);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage();
        return 2;
    }
    for (const BenchCommand& command : benchCommands) {
        if (std::strcmp(argv[1], command.name) == 0) {
            initModules();
            const int status = command.run(argc, argv);
            std::fflush(stdout);
            return status;
        }
    }
    std::fprintf(stderr, "tarvosk-bench: unknown command %s\n", argv[1]);
    printUsage();
    return 2;
}
