/*
 * Solves each named table by calling the solver and writes the values as one byte per index, in
 * one file per side to move. For each side, writeTable fills a vector with the no-position mark
 * and lets the solver call visitPosition for its positions. These pass through listsOf and the
 * table's index calculator to store, which puts the entry in place. A WriteContext carries the
 * vector and the counters through the callback, and writeTable checks the counters before it opens
 * the file. The set-up calls in runWriteTables come before the first table.
 */
#include "tbgen/table_writer.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/types.h"
#include "tablebase/catalog.h"
#include "tablebase/index_calculators.h"
#include "tablebase/index_scheme.h"
#include "tbgen/solver.h"

namespace {

// 8-bit entries: mate in n moves is 127 - n, mated in n moves n - 126,
// a draw 0; 127 marks an entry that no legal position has.
constexpr int8_t ENTRY_NO_POSITION = 127;
constexpr int32_t ENTRY_WIN_BASE = 127;
constexpr int32_t ENTRY_LOSS_BASE = 126;
// 127 - 126 = 1 is the last entry above the draw value; a win in 127 moves would come out as 0.
constexpr int32_t LONGEST_ENTRY_WIN = 126;
// 125 - 126 = -1 is the last entry below the draw value; a mate suffered in 0 moves gives -126.
constexpr int32_t LONGEST_ENTRY_LOSS = 125;
constexpr size_t FEN_SIZE = 96;

// Exact, case-sensitive search. Ids start at 1, so 0 is free to mean that no table has this name.
int32_t tableIdOfName(const char* name) {
    for (int32_t id = 1; id <= TABLE_COUNT; id++) {
        if (std::strcmp(tablebaseCatalog[id].name, name) == 0) return id;
    }
    return 0;
}

int32_t baseSlotOf(int32_t pieceType) {
    switch (pieceType) {
        case PAWN: return SLOT_PAWN;
        case KNIGHT: return SLOT_KNIGHT;
        case BISHOP: return SLOT_BISHOP;
        case ROOK: return SLOT_ROOK;
        case QUEEN: return SLOT_QUEEN;
        default: return SLOT_KING;
    }
}

// Returns 0 and the entry for a solver code; -1 when the distance does not
// fit 8 bits.
int entryOfCode(uint8_t code, int8_t* entry) {
    if (!solvedIsDecided(code)) {
        *entry = 0;
        return 0;
    }
    const int32_t moves = solvedMoves(code);
    if (solvedResult(code) > 0) {
        if (moves > LONGEST_ENTRY_WIN) return -1;
        *entry = (int8_t)(ENTRY_WIN_BASE - moves);
    } else {
        if (moves > LONGEST_ENTRY_LOSS) return -1;
        *entry = (int8_t)(moves - ENTRY_LOSS_BASE);
    }
    return 0;
}

// State for one side of one table, handed through the solver's void pointer. It borrows the
// material and the vector, so both must outlive the walk over the positions.
struct WriteContext {
    const SolvedMaterial* material;
    int32_t id;
    int32_t side;
    IndexCalculator calculator;
    bool enPassant;
    std::vector<int8_t>* entries;
    // Counts distinct indices filled, not calls to store: a second position on the same index does
    // not raise it.
    uint64_t written;
    uint64_t conflicts;
    uint64_t outOfRange;
};

// Sorts the solver's men into one slot list per colour. A second man of the same kind takes the
// slot after the first, so two white rooks go to SLOT_ROOK and SLOT_ROOK + 1. Slots without a man
// stay 0.
void listsOf(const SolvedMaterial* material, const int32_t* squares, PieceSquareList* lists) {
    int32_t used[2][PIECE_SQUARE_SLOTS] = {{0}};
    for (int32_t c = 0; c < 2; c++) {
        for (int32_t& s : lists[c].square) s = 0;
    }
    for (int32_t i = 0; i < material->menCount; i++) {
        const int32_t color = material->color[i];
        const int32_t base = baseSlotOf(material->pieceType[i]);
        const int32_t slot = base == SLOT_KING ? SLOT_KING : base + used[color][base]++;
        lists[color].square[slot] = squares[i];
    }
}

void store(WriteContext* context, uint64_t index, uint8_t code) {
    if (index >= context->entries->size()) {
        context->outOfRange++;
        return;
    }
    int8_t entry;
    if (entryOfCode(code, &entry) != 0) {
        // A distance too long for 8 bits shares this counter with a bad index; either one makes
        // writeTable fail.
        context->outOfRange++;
        return;
    }
    int8_t& slot = (*context->entries)[index];
    // Several positions may share an index as long as they agree on the entry. A different entry
    // means that the index does not separate positions of different value.
    if (slot != ENTRY_NO_POSITION && slot != entry) context->conflicts++;
    if (slot == ENTRY_NO_POSITION) context->written++;
    slot = entry;
}

// En-passant squares the side to move can take on: the other side's pawn
// stands two steps from home past an empty square, beside a pawn of ours.
int32_t enPassantSquares(const SolvedMaterial* material, int32_t side, const int32_t* squares, int32_t* out) {
    Bitboard occupied = 0;
    Bitboard ownPawns = 0;
    for (int32_t i = 0; i < material->menCount; i++) {
        occupied |= squareBit[squares[i]];
        if (material->pieceType[i] == PAWN && material->color[i] == side) ownPawns |= squareBit[squares[i]];
    }
    // With white to move, a black pawn on d5 passes: back leads to d6, the en-passant square, and
    // once more to d7, its home square. Both must be empty, or the pawn cannot just have made the
    // double step.
    const int32_t doubleStepRank = side == WHITE ? 4 : 3;
    const int32_t back = side == WHITE ? 8 : -8;
    int32_t count = 0;
    for (int32_t i = 0; i < material->menCount; i++) {
        if (material->pieceType[i] != PAWN || material->color[i] == side || rankOf(squares[i]) != doubleStepRank) continue;
        const int32_t e = squares[i] + back;
        if (occupied & (squareBit[e] | squareBit[e + back])) continue;
        // A pawn attack is looked up in reverse: the squares a black pawn on d6 would attack, c5
        // and e5, are those from which a white pawn can take on d6.
        if (emptyBoardAttacks[PAWN | (1 - side)][e] & ownPawns) out[count++] = e;
    }
    return count;
}

void visitPosition(void* raw, int32_t side, const int32_t* squares, uint8_t code) {
    WriteContext* context = static_cast<WriteContext*>(raw);
    // The walk can deliver positions of either side to move, but the vector belongs to one side
    // only.
    if (side != context->side) return;
    PieceSquareList lists[2];
    listsOf(context->material, squares, lists);
    store(context, context->calculator(&lists[0], &lists[1], TB_NO_EP, 0), code);
    if (!context->enPassant) return;
    // Room enough: two kings leave at most two other men of four, and an en-passant capture needs
    // a pawn of each colour, so at most one square is found.
    int32_t eps[2];
    const int32_t count = enPassantSquares(context->material, side, squares, eps);
    for (int32_t i = 0; i < count; i++) {
        // The right to capture en passant can change the value, so such a position gets its own
        // code and its own index beside the plain one.
        const uint8_t epCode = solvedEnPassantCode(context->material, side, squares, eps[i]);
        store(context, context->calculator(&lists[0], &lists[1], eps[i], 0), epCode);
    }
}

int64_t elapsedMs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

int writeTable(const char* directory, const char* name) {
    const int32_t id = tableIdOfName(name);
    if (id == 0 || id > LAST_FOUR_MEN_TABLE) {
        std::fprintf(stderr, "tarvosk-tbgen: not a catalogue table of up to four men: %s\n", name);
        return -1;
    }
    const TableDescriptor& table = tablebaseCatalog[id];
    const auto start = std::chrono::steady_clock::now();
    SolvedMaterial material;
    if (solveMaterial(name, &material) != 0) {
        std::fprintf(stderr, "tarvosk-tbgen: the solver does not take %s\n", name);
        return -1;
    }
    const int64_t solveMs = elapsedMs(start);
    int32_t pawns[2] = {0, 0};
    for (int32_t i = 0; i < material.menCount; i++) {
        if (material.pieceType[i] == PAWN) pawns[material.color[i]]++;
    }
    // A symmetric table gets only the file for side 0, ending in .nbw.
    const int32_t sides = (table.flags & TABLE_SYMMETRIC) ? 1 : 2;
    for (int32_t side = 0; side < sides; side++) {
        std::vector<int8_t> entries(table.entryCount[side], ENTRY_NO_POSITION);
        WriteContext context{&material, id, side, tableCalculator(id, side), pawns[0] > 0 && pawns[1] > 0,
                             &entries, 0, 0, 0};
        forEachSolvedPosition(&material, visitPosition, &context);
        // Checked before the file is opened, so a table with a bad index or value leaves no file
        // for this side; one already written for side 0 stays.
        if (context.conflicts != 0 || context.outOfRange != 0) {
            std::fprintf(stderr, "tarvosk-tbgen: %s side %d: %llu conflicting and %llu unplaceable positions\n", name,
                         side, (unsigned long long)context.conflicts, (unsigned long long)context.outOfRange);
            return -1;
        }
        std::string path = directory;
        if (!path.empty() && path.back() != '/') path += '/';
        path += name;
        path += side == 0 ? ".nbw" : ".nbb";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(entries.data(), 1, entries.size(), file) != entries.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "tarvosk-tbgen: cannot write %s\n", path.c_str());
            return -1;
        }
        std::printf("%s: %llu of %llu entries hold a position\n", path.c_str(), (unsigned long long)context.written,
                    (unsigned long long)entries.size());
    }
    std::printf("%s: solved in %lld ms, written in %lld ms\n", name, (long long)solveMs,
                (long long)(elapsedMs(start) - solveMs));
    for (int32_t side = 0; side < 2; side++) {
        int32_t squares[SOLVER_MAX_MEN];
        // A negative result means this side has no win; otherwise squares holds the position
        // printed below.
        const int32_t plies = solvedLongestWin(&material, side, squares);
        if (plies < 0) {
            std::printf("  %s to move: no win\n", side == WHITE ? "white" : "black");
            continue;
        }
        char fen[FEN_SIZE];
        solvedFen(&material, side, squares, fen, sizeof(fen));
        // The winner makes the first and the last ply, so 5 plies are (5 + 1) / 2 = 3 moves.
        std::printf("  %s to move: longest mate %d moves (%d plies): %s\n", side == WHITE ? "white" : "black",
                    (plies + 1) / 2, plies, fen);
    }
    return 0;
}

}  // namespace

// Returns 2 when the directory or the first table name is absent, and 1 at the first table that
// fails; later names are then not tried, and files of earlier tables remain.
int runWriteTables(int argc, char** argv, int first) {
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: tarvosk-tbgen DIR TABLE...\n");
        return 2;
    }
    initDistanceTables();
    initBitboardModule();
    buildIndexTables();
    buildIndexLayouts();
    for (int i = first + 1; i < argc; i++) {
        if (writeTable(argv[first], argv[i]) != 0) return 1;
        // Shows the finished table's report before the next solve starts, even when stdout is
        // buffered into a pipe or file.
        std::fflush(stdout);
    }
    return 0;
}
