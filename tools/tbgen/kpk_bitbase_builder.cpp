/*
 * Looks up endings of two kings and at most one pawn a side in solved tables and packs their
 * results into a bit array. Both entry points pass through ensureTables, which solves the endings
 * once and keeps them in static storage. buildKpkBitbase then visits the placements and asks
 * kpkEntryCode for each code.
 */
#include "tbgen/kpk_bitbase_builder.h"

#include <cstring>

#include "evaluation/kpk_bitbase.h"
#include "tbgen/solver.h"

namespace {

constexpr int32_t KPK_KING_SQUARES = 32;  // files a-d
constexpr int32_t KPK_PAWN_VALUES = 49;   // 48 squares and "none"
constexpr int32_t KPK_FIRST_PAWN_SQUARE = A2;

struct KpkTables {
    SolvedMaterial bare;   // kk
    SolvedMaterial pawn;   // kpk
    SolvedMaterial pawns;  // kpkp
    bool ready = false;
    bool failed = false;
};

KpkTables tables;

// `ready` means tried, not succeeded: a failure is remembered in `failed`, and later calls do not
// solve again.
bool ensureTables() {
    if (!tables.ready) {
        tables.ready = true;
        tables.failed = solveMaterial("kk", &tables.bare) != 0 || solveMaterial("kpk", &tables.pawn) != 0 ||
                        solveMaterial("kpkp", &tables.pawns) != 0;
    }
    return !tables.failed;
}

int32_t codeOfSolved(uint8_t code) {
    const int32_t result = solvedResult(code);
    if (result > 0) return KPK_CODE_WIN;
    return result < 0 ? KPK_CODE_LOSS : KPK_CODE_DRAW;
}

// Value 48 gives 56, which stands for no pawn.
int32_t pawnSquareOfValue(int32_t value) { return value + KPK_FIRST_PAWN_SQUARE; }

}  // namespace

int32_t kpkEntryCode(int32_t wk, int32_t bk, int32_t wp, int32_t bp) {
    if (!ensureTables()) return KPK_CODE_DRAW;
    if (wp == KPK_NO_PAWN && bp == KPK_NO_PAWN) {
        const int32_t squares[2] = {wk, bk};
        return codeOfSolved(solvedCode(&tables.bare, WHITE, squares));
    }
    if (bp == KPK_NO_PAWN) {
        const int32_t squares[3] = {wk, wp, bk};
        return codeOfSolved(solvedCode(&tables.pawn, WHITE, squares));
    }
    if (wp == KPK_NO_PAWN) {
        // King against king and pawn: the kpk table with colours exchanged.
        const int32_t squares[3] = {bk ^ 56, bp ^ 56, wk ^ 56};
        // The side with the pawn must be White in kpk, so White to move becomes BLACK to move; ^
        // 56 mirrors the ranks, taking a pawn from a7 (48) to a2 (8).
        return codeOfSolved(solvedCode(&tables.pawn, BLACK, squares));
    }
    const int32_t squares[4] = {wk, wp, bk, bp};
    return codeOfSolved(solvedCode(&tables.pawns, WHITE, squares));
}

int buildKpkBitbase(uint64_t* words) {
    if (!ensureTables()) return -1;
    std::memset(words, 0, sizeof(uint64_t) * KPK_BITBASE_WORDS);
    for (int32_t bpValue = 0; bpValue < KPK_PAWN_VALUES; bpValue++) {
        const int32_t bp = pawnSquareOfValue(bpValue);
        for (int32_t wpValue = 0; wpValue < KPK_PAWN_VALUES; wpValue++) {
            const int32_t wp = pawnSquareOfValue(wpValue);
            for (int32_t bk = 0; bk < 64; bk++) {
                for (int32_t compact = 0; compact < KPK_KING_SQUARES; compact++) {
                    const int32_t wk = makeSquare(compact % 4, compact / 4);
                    const uint32_t bit = computeKpkIndex(wk, bk, wp, bp);
                    // A code at bit 70 goes into words[1], shifted by 6: a win (1) sets bit 6, a
                    // loss (2) bit 7. The OR relies on the words being cleared first.
                    words[bit >> 6] |= (uint64_t)kpkEntryCode(wk, bk, wp, bp) << (bit & 63);
                }
            }
        }
    }
    return 0;
}
