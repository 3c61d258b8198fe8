// Endgame solver tool: tarvosk-tbgen <mode> [arguments].
//
//   --stats TABLE...        solve each table (e.g. kqk krk kbnk kpkp) and print
//                           its longest mates, entry counts and solving time
//   --kpk-bitbase FILE      write the evaluation's king-and-pawn bitbase (the
//                           little-endian words of kpkBitbase) to FILE
//   DIR TABLE...            write the engine's plain table files of each table
//                           (table_writer.h)
//
// Distances are printed in moves (plies in brackets). Each mode is one entry
// of the mode table below; a new mode is one function and one row.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <vector>

#include "board/types.h"
#include "evaluation/kpk_bitbase.h"
#include "tbgen/kpk_bitbase_builder.h"
#include "tbgen/solver.h"
#include "tbgen/table_writer.h"

namespace {

constexpr size_t FEN_TEXT_SIZE = 96;

int64_t elapsedMs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// solvedLongestWin gives -1 and leaves `squares` unfilled when this side has no win, so the FEN is
// built only after that check.
void printSideStats(const SolvedMaterial* table, int32_t side) {
    SolvedCounts counts;
    countSolved(table, side, &counts);
    int32_t squares[SOLVER_MAX_MEN];
    const int32_t plies = solvedLongestWin(table, side, squares);
    std::printf("  %s to move: %llu legal, %llu wins, %llu draws, %llu losses", side == WHITE ? "white" : "black",
                (unsigned long long)counts.legal, (unsigned long long)counts.wins, (unsigned long long)counts.draws,
                (unsigned long long)counts.losses);
    if (plies < 0) {
        std::printf("; no win\n");
        return;
    }
    char fen[FEN_TEXT_SIZE];
    solvedFen(table, side, squares, fen, sizeof(fen));
    // A win takes an odd number of plies, as the winner moves first and last: 19 plies are (19 +
    // 1) / 2 = 10 moves.
    std::printf("; longest mate %d moves (%d plies): %s\n", (plies + 1) / 2, plies, fen);
}

// Solves and prints the tables in argument order and stops at the first name that fails; what was
// printed before it stays.
int runStats(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tarvosk-tbgen --stats TABLE...\n");
        return 2;
    }
    for (int i = 2; i < argc; i++) {
        const auto start = std::chrono::steady_clock::now();
        SolvedMaterial table;
        if (solveMaterial(argv[i], &table) != 0) {
            std::fprintf(stderr, "tarvosk-tbgen: not a table of up to four men and two pawns: %s\n", argv[i]);
            return 1;
        }
        // The first time is what this call took, near zero when an earlier argument already had
        // the ending solved and cached; the second was stored when the table itself was solved.
        std::printf("%s: solved in %lld ms (with its sub-endings; %lld ms for itself)\n", argv[i],
                    (long long)elapsedMs(start), (long long)solvedMaterialTimeMs(argv[i]));
        printSideStats(&table, WHITE);
        printSideStats(&table, BLACK);
    }
    return 0;
}

int runKpkBitbase(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tarvosk-tbgen --kpk-bitbase FILE\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint64_t> words(KPK_BITBASE_WORDS);
    // FILE is opened only after the solving has succeeded, so a failure here leaves an existing
    // file as it was.
    if (buildKpkBitbase(words.data()) != 0) {
        std::fprintf(stderr, "tarvosk-tbgen: the king-and-pawn endings could not be solved\n");
        return 1;
    }
    std::vector<unsigned char> bytes;
    for (uint64_t word : words) {
        // Shifting puts the low byte first, so the file is the same on a host of either byte
        // order: 0x0102 gives 02, 01 and six zero bytes.
        for (int32_t b = 0; b < 8; b++) bytes.push_back((unsigned char)(word >> (8 * b)));
    }
    std::FILE* file = std::fopen(argv[2], "wb");
    // The order matters: a failed open stops the chain before fwrite, and fclose comes last
    // because buffered bytes may fail only when flushed.
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "tarvosk-tbgen: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %d words written in %lld ms\n", argv[2], KPK_BITBASE_WORDS, (long long)elapsedMs(start));
    return 0;
}

// `run` gets the whole command line, so a mode's own arguments start at argv[2], and its result is
// the exit status.
struct Mode {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* usage;
};

const Mode MODES[] = {
    {"--stats", runStats, "--stats TABLE...             longest mates and counts of each table"},
    {"--kpk-bitbase", runKpkBitbase, "--kpk-bitbase FILE           write the king-and-pawn bitbase"},
};

void printUsage() {
    std::fprintf(stderr, "usage: tarvosk-tbgen <mode> [arguments]\n");
    std::fprintf(stderr, "       tarvosk-tbgen DIR TABLE...    write plain table files into DIR\n");
    for (const Mode& mode : MODES) std::fprintf(stderr, "  %s\n", mode.usage);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage();
        return 2;
    }
    for (const Mode& mode : MODES) {
        if (std::strcmp(argv[1], mode.name) == 0) return mode.run(argc, argv);
    }
    // Reached when no mode matched: an argument without a leading dash is taken as DIR, while an
    // unknown option falls through to the usage text and status 2.
    if (argv[1][0] != '-') return runWriteTables(argc, argv, 1);
    printUsage();
    return 2;
}
