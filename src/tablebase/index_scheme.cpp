/*
 * Builds the lookup tables behind the position numbering and answers queries on them.
 * buildIndexTables fills the allowed squares and the king pairs first, then lists the piece
 * groups; each addSignature call takes the next slot and has buildBlockStarts sum block sizes out
 * of those two tables, so the order matters. findBlockStartTable searches the slots and returns
 * pointers into static storage. enPassantSubIndex stands apart: it reads none of the built tables
 * and works from its arguments alone.
 */
#include "tablebase/index_scheme.h"

int16_t pawnKingPairs[64][64];
int16_t pawnlessKingPairs[64][64];
uint8_t allowedSquares[PIECE_KIND_COUNT][64][64];
uint8_t allowedCount[PIECE_KIND_COUNT][64];

namespace {

// Stops a second pass: the first fills the slot arrays exactly, so another would append past their
// end.
bool indexTablesBuilt = false;

// Signatures: kinds largest first, every count of one to three pieces.
// Pawn pairs serve kinds 0..5, pawnless pairs kinds 2..5; a free pawn only
// appears in runs of free pawns.
constexpr int32_t PAWN_SIGNATURES = 6 + 16 + 36;
constexpr int32_t PAWNLESS_SIGNATURES = 4 + 10 + 20;

struct SignatureSlot {
    GroupSignature signature;
    BlockStartTable table;
};

// Row i belongs to slot i of the matching slot array and is indexed by king pair number.
uint64_t pawnBlockStarts[PAWN_SIGNATURES][PAWN_KING_PAIRS];
uint64_t pawnlessBlockStarts[PAWNLESS_SIGNATURES][PAWNLESS_KING_PAIRS];
SignatureSlot pawnSlots[PAWN_SIGNATURES];
SignatureSlot pawnlessSlots[PAWNLESS_SIGNATURES];
int32_t pawnSlotCount = 0;
int32_t pawnlessSlotCount = 0;

inline int32_t absoluteValue(int32_t x) { return x < 0 ? -x : x; }
inline int32_t squareDistance(int32_t a, int32_t b) {
    const int32_t files = absoluteValue((a & 7) - (b & 7));
    const int32_t ranks = absoluteValue((a >> 3) - (b >> 3));
    return files > ranks ? files : ranks;
}

// True for the king's own square and for squares from which the piece would check the king at
// contact or by a knight's jump. Slider checks from further off stay allowed. KIND_PAWN attacks up
// the board: with the king on 36, squares 27 and 29 are excluded.
bool squareExcluded(int32_t kind, int32_t king, int32_t square) {
    if (square == king) return true;
    const int32_t fileDelta = (square & 7) - (king & 7);
    const int32_t rankDelta = (square >> 3) - (king >> 3);
    const int32_t files = absoluteValue(fileDelta);
    const int32_t ranks = absoluteValue(rankDelta);
    switch (kind) {
        case KIND_FREE_PAWN:
            return false;
        case KIND_PAWN:
            return rankDelta == -1 && files == 1;
        case KIND_KNIGHT:
            return (files == 1 && ranks == 2) || (files == 2 && ranks == 1);
        case KIND_BISHOP:
            return files == 1 && ranks == 1;
        case KIND_ROOK:
            return files + ranks == 1;
        default:
            return files <= 1 && ranks <= 1;
    }
}

// Numbers the allowed squares from 0 for each king square. The king's own square is never allowed,
// so ordinals stay below 63 and cannot collide with SQUARE_NOT_ALLOWED. A queen with the king on 0
// keeps 60 squares.
void buildAllowedSquareTable(int32_t kind) {
    const bool pawnKind = kind == KIND_FREE_PAWN || kind == KIND_PAWN;
    for (int32_t king = 0; king < 64; king++) {
        uint8_t count = 0;
        for (int32_t square = 0; square < 64; square++) {
            const bool onPawnRanks = square >= FIRST_PAWN_SQUARE && square <= LAST_PAWN_SQUARE;
            if ((pawnKind && !onPawnRanks) || squareExcluded(kind, king, square)) {
                allowedSquares[kind][king][square] = SQUARE_NOT_ALLOWED;
            } else {
                allowedSquares[kind][king][square] = count++;
            }
        }
        allowedCount[kind][king] = count;
    }
}

void buildKingPairTables() {
    int16_t pawnNumber = 0;
    int16_t pawnlessNumber = 0;
    for (int32_t a = 0; a < 64; a++) {
        for (int32_t b = 0; b < 64; b++) {
            const bool apart = squareDistance(a, b) >= 2;
            // The counter advances only on valid pairs, so numbers have no gaps; the first is a =
            // 0, b = 2. Files e to h are left to mirroring.
            pawnKingPairs[a][b] = (apart && (a & 7) <= 3) ? pawnNumber++ : KING_PAIR_NONE;
            // With a on the diagonal, transposing the board leaves it in place, so b must settle
            // which twin is numbered: for a = 0, b = 2 gets a number and b = 16, its transpose,
            // gets none.
            const bool pawnlessValid = apart && inTriangle(a) && (offDiagonal(a) || onOrBelowDiagonal(b));
            pawnlessKingPairs[a][b] = pawnlessValid ? pawnlessNumber++ : KING_PAIR_NONE;
        }
    }
}

// Running sums over the valid pairs in ascending order of a * 64 + b.
void buildBlockStarts(SignatureSlot* slot, uint64_t* starts) {
    const GroupSignature& signature = slot->signature;
    const int16_t(*pairs)[64] = signature.pawnPairs ? pawnKingPairs : pawnlessKingPairs;
    uint64_t sum = 0;
    for (int32_t a = 0; a < 64; a++) {
        for (int32_t b = 0; b < 64; b++) {
            if (pairs[a][b] == KING_PAIR_NONE) continue;
            // Stored before the block is added, so a pair's entry is the sum of all earlier
            // blocks.
            starts[pairs[a][b]] = sum;
            uint64_t block = 1;
            int32_t i = 0;
            while (i < signature.count) {
                int32_t run = 1;
                while (i + run < signature.count && signature.kinds[i + run] == signature.kinds[i]) run++;
                // Like pieces are interchangeable, so a run counts combinations; unlike runs
                // simply multiply, which also counts placements where they share a square. For a =
                // 0, b = 2 a queen has 57 free squares and a rook 59: queen and rook give 57 * 59
                // = 3363, two queens 57 * 56 / 2 = 1596.
                block *= chooseRun(freeSquareCount(signature.kinds[i], a, b), run);
                i += run;
            }
            sum += block;
        }
    }
    slot->table.start = starts;
    slot->table.total = sum;
}

void addSignature(uint8_t pawnPairs, int32_t count, int32_t k1, int32_t k2, int32_t k3) {
    SignatureSlot* slot = pawnPairs ? &pawnSlots[pawnSlotCount] : &pawnlessSlots[pawnlessSlotCount];
    uint64_t* starts = pawnPairs ? pawnBlockStarts[pawnSlotCount++] : pawnlessBlockStarts[pawnlessSlotCount++];
    slot->signature.kinds[0] = k1;
    slot->signature.kinds[1] = k2;
    slot->signature.kinds[2] = k3;
    // Unused kinds are 0, which is also KIND_FREE_PAWN, so only the count tells how many are real.
    slot->signature.count = count;
    slot->signature.pawnPairs = pawnPairs;
    // Comes last because the sums read the finished signature.
    buildBlockStarts(slot, starts);
}

void sortDescending(int32_t* kinds, int32_t count) {
    for (int32_t i = 1; i < count; i++) {
        for (int32_t j = i; j > 0 && kinds[j] > kinds[j - 1]; j--) {
            const int32_t t = kinds[j];
            kinds[j] = kinds[j - 1];
            kinds[j - 1] = t;
        }
    }
}

}  // namespace

void buildIndexTables() {
    if (indexTablesBuilt) return;
    indexTablesBuilt = true;
    for (int32_t kind = 0; kind < PIECE_KIND_COUNT; kind++) buildAllowedSquareTable(kind);
    buildKingPairTables();
    for (int32_t kind = KIND_FREE_PAWN; kind <= KIND_QUEEN; kind++) addSignature(1, 1, kind, 0, 0);
    for (int32_t kind = KIND_KNIGHT; kind <= KIND_QUEEN; kind++) addSignature(0, 1, kind, 0, 0);
    addSignature(1, 2, KIND_FREE_PAWN, KIND_FREE_PAWN, 0);
    // Keeping k2 <= k1 lists each combination once, in the descending order that lookups compare
    // against.
    for (int32_t k1 = KIND_PAWN; k1 <= KIND_QUEEN; k1++) {
        for (int32_t k2 = KIND_PAWN; k2 <= k1; k2++) addSignature(1, 2, k1, k2, 0);
    }
    for (int32_t k1 = KIND_KNIGHT; k1 <= KIND_QUEEN; k1++) {
        for (int32_t k2 = KIND_KNIGHT; k2 <= k1; k2++) addSignature(0, 2, k1, k2, 0);
    }
    addSignature(1, 3, KIND_FREE_PAWN, KIND_FREE_PAWN, KIND_FREE_PAWN);
    for (int32_t k1 = KIND_PAWN; k1 <= KIND_QUEEN; k1++) {
        for (int32_t k2 = KIND_PAWN; k2 <= k1; k2++) {
            for (int32_t k3 = KIND_PAWN; k3 <= k2; k3++) addSignature(1, 3, k1, k2, k3);
        }
    }
    for (int32_t k1 = KIND_KNIGHT; k1 <= KIND_QUEEN; k1++) {
        for (int32_t k2 = KIND_KNIGHT; k2 <= k1; k2++) {
            for (int32_t k3 = KIND_KNIGHT; k3 <= k2; k3++) addSignature(0, 3, k1, k2, k3);
        }
    }
}

// Returns null for a count outside 1 to 3, for a free pawn mixed with other kinds, for pawns with
// pawnless pairs, and before the tables are built. The sort works on a copy, so {2, 5, 2} matches
// the stored {5, 2, 2} and the caller's array is unchanged.
const BlockStartTable* findBlockStartTable(const int32_t* kinds, int32_t count, uint8_t pawnPairs) {
    if (count < 1 || count > MAX_GROUP_PIECES) return nullptr;
    int32_t sorted[MAX_GROUP_PIECES] = {0, 0, 0};
    for (int32_t i = 0; i < count; i++) sorted[i] = kinds[i];
    sortDescending(sorted, count);
    SignatureSlot* slots = pawnPairs ? pawnSlots : pawnlessSlots;
    const int32_t slotCount = pawnPairs ? pawnSlotCount : pawnlessSlotCount;
    for (int32_t i = 0; i < slotCount; i++) {
        const GroupSignature& signature = slots[i].signature;
        if (signature.count != count) continue;
        bool same = true;
        for (int32_t j = 0; j < count; j++) same = same && signature.kinds[j] == sorted[j];
        if (same) return &slots[i].table;
    }
    return nullptr;
}

uint64_t enPassantSubIndex(int32_t sideToMove, const int32_t* ownPawns, int32_t ownCount, const int32_t* otherPawns,
                           int32_t otherCount, int32_t enPassantSquare) {
    const int32_t e = enPassantSquare;
    int32_t capturer = -1;
    for (int32_t i = 0; i < ownCount; i++) {
        const int32_t s = ownPawns[i];
        bool attacks;
        if (sideToMove == 0) {
            // The file tests reject wraps around the board edge: with e = 40, a pawn on 31
            // satisfies s + 9 but stands on the h-file.
            attacks = (e == s + 7 && (s & 7) > 0) || (e == s + 9 && (s & 7) < 7);
        } else {
            attacks = (s == e + 9 && (s & 7) > 0) || (s == e + 7 && (s & 7) < 7);
        }
        // When two pawns can capture, the lower square is taken, whatever the input order, so the
        // position has one index.
        if (attacks && (capturer < 0 || s < capturer)) capturer = s;
    }
    if (capturer < 0 || ownCount < 1 || otherCount < 1 || ownCount > MAX_GROUP_PIECES ||
        otherCount > MAX_GROUP_PIECES) {
        return INDEX_OUT_OF_RANGE;
    }
    const int32_t doubleStepped = sideToMove == 0 ? e - 8 : e + 8;
    const int32_t origin = sideToMove == 0 ? e + 8 : e - 8;
    // Placed squares: E first, then the side to move's other pawns.
    int32_t placed[4 + MAX_GROUP_PIECES] = {capturer, doubleStepped, e, origin};
    int32_t placedCount = 4;
    uint32_t ownRanks[MAX_GROUP_PIECES];
    int32_t ownOthers = 0;
    bool capturerSkipped = false;
    for (int32_t i = 0; i < ownCount; i++) {
        const int32_t s = ownPawns[i];
        if (s == capturer && !capturerSkipped) {
            capturerSkipped = true;
            continue;
        }
        // Ranks run over the 44 squares left by the four placed ones. With e = 44 and own pawns 35
        // and 37, the capturer is 35 and pawn 37 gets 29 - 2 = 27.
        ownRanks[ownOthers++] = (uint32_t)(s - FIRST_PAWN_SQUARE) - countBelow(placed, 4, s);
    }
    for (int32_t i = 0, j = 0; i < ownCount; i++) {
        if (ownPawns[i] == capturer && j == 0) {
            j = 1;
            continue;
        }
        // Added only after the own ranks are taken, since those must not count each other.
        placed[placedCount++] = ownPawns[i];
    }
    uint32_t otherRanks[MAX_GROUP_PIECES];
    int32_t otherOthers = 0;
    bool doubleSteppedSkipped = false;
    for (int32_t i = 0; i < otherCount; i++) {
        const int32_t s = otherPawns[i];
        if (s == doubleStepped && !doubleSteppedSkipped) {
            doubleSteppedSkipped = true;
            continue;
        }
        // Own pawns are now skipped too: continuing the example, another pawn on 50 gets 42 - 4 =
        // 38.
        otherRanks[otherOthers++] = (uint32_t)(s - FIRST_PAWN_SQUARE) - countBelow(placed, placedCount, s);
    }
    const uint64_t ownDigit = runDigit(ownRanks, ownOthers);
    const uint64_t otherDigit = runDigit(otherRanks, otherOthers);
    // chooseRun treats a run of 0 as one of 3, so the empty case needs its own radix of 1.
    const uint64_t ownRadix = ownOthers == 0 ? 1 : chooseRun(EN_PASSANT_PAWN_SQUARES, ownOthers);
    // Mixed radix with the capture code lowest. The example has code 10, giving (38 * 44 + 27) *
    // 14 + 10 = 23796.
    return (otherDigit * ownRadix + ownDigit) * CAPTURE_CODE_COUNT + (uint64_t)captureCode(sideToMove, capturer, e);
}
