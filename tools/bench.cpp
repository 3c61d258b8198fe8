// Developers' benchmark tool: tarvosk-bench <command> [arguments].
//
//   perft "<FEN>" <depth>   divide per root move, then the total and speed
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
#include "search/variation.h"

namespace {

constexpr int32_t PERFT_MAX_DEPTH = PLY_RECORD_COUNT - 2;
constexpr int32_t UCI_MOVE_TEXT_SIZE = 6;
constexpr int64_t MS_PER_SECOND = 1000;

// Big records live in static storage, not on the stack.
Variation benchVariation;
MoveList benchLists[PLY_RECORD_COUNT];

// Coordinate form of the UCI protocol: e2e4, e7e8q.
char* formatUciMove(Move move, char* buffer) {
    const int32_t from = moveFrom(move);
    const int32_t to = moveTo(move);
    buffer[0] = (char)('a' + fileOf(from));
    buffer[1] = (char)('1' + rankOf(from));
    buffer[2] = (char)('a' + fileOf(to));
    buffer[3] = (char)('1' + rankOf(to));
    buffer[4] = '\0';
    switch (movePromotion(move)) {
        case QUEEN:
            buffer[4] = 'q';
            break;
        case ROOK:
            buffer[4] = 'r';
            break;
        case BISHOP:
            buffer[4] = 'b';
            break;
        case KNIGHT:
            buffer[4] = 'n';
            break;
        default:
            return buffer;
    }
    buffer[5] = '\0';
    return buffer;
}

int64_t elapsedMs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Sets up the bench record from a FEN; -1 with a message when it cannot be searched.
int setupBenchPosition(const char* fen) {
    Position scratch;
    if (readFen(fen, &scratch) != 0) {
        std::fprintf(stderr, "tarvosk-bench: malformed FEN: %s\n", fen);
        return -1;
    }
    // Until the search record's set-up lands, the bench sets it up itself.
    completePosition(&scratch);
    benchVariation.ply = 0;
    benchVariation.currentPosition = scratch;
    benchVariation.startPosition = scratch;
    if (positionIsSupported(&scratch) == 0) {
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
    const uint64_t nps = ms > 0 ? nodes * (uint64_t)MS_PER_SECOND / (uint64_t)ms : nodes * (uint64_t)MS_PER_SECOND;
    std::printf("nodes %llu time %lld nps %llu\n", (unsigned long long)nodes, (long long)ms,
                (unsigned long long)nps);
    return 0;
}

struct BenchCommand {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* usage;
};

const BenchCommand benchCommands[] = {
    {"perft", runPerft, "perft \"<FEN>\" <depth>"},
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
