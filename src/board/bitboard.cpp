/*
 * Holds the global square-set tables and fills them at start-up, so that attack and line questions
 * later cost little more than a table read. initDistanceTables has to run first, because
 * initBitboardModule uses the distances to notice steps that wrap round the board edge. Within the
 * module, steps feed later ones: single-square bits, line masks, empty-board attacks, the squares
 * between and behind, and finally the slider sets for each arrangement of blockers, worked out by
 * the slow ray walk in slideAttacks. Squares count from a1 = 0 along each rank up to h8 = 63.
 */
#include "board/bitboard.h"

#include <cstdlib>

int32_t fileDistance[64][64];
int32_t rankDistance[64][64];
int32_t kingDistance[64][64];
int32_t taxiDistance[64][64];

Bitboard squareBit[64];
Bitboard squareClearMask[64];
int8_t highestBitTable[65536];
uint8_t bitCountTable[65536];
Bitboard fileMask[8];
Bitboard rankMask[8];
Bitboard darkSquares;
Bitboard lightSquares;
Bitboard notFileA;
Bitboard notFileH;
Bitboard edgeSquares;
Bitboard seventhRank[2];
// Filled discs rather than rings: entry [d][s] holds every square at taxi distance d or less from
// s, s itself included. The largest distance is 14, so the last index covers the whole board.
Bitboard taxiDistanceRings[TAXI_RING_COUNT][64];
// The row is a piece type for king, queen, rook, bishop and knight, a coloured code for pawns, and
// one of the ROW_RANKS constants for the rank spans. Rows that nothing fills stay zero.
Bitboard emptyBoardAttacks[EMPTY_BOARD_ROWS][64];
// Excludes both end squares. Neighbouring squares and squares on no common line both give the
// empty set, so a caller must test alignment separately.
Bitboard squaresBetween[64][64];
// Entry [s][o] holds the squares beyond s as seen from o, out to the board edge. The order of the
// indexes matters, unlike in squaresBetween.
Bitboard squaresBehind[64][64];
// Indexed by colour, castling rights and the occupancy of that colour's back rank, with bit 0 for
// the a-file.
Bitboard castlingTargets[2][16][256];
ChunkSquareList chunkSquareLists[4][65536];
RookMagic rookMagics[64];
BishopMagic bishopMagics[64];
MagicLookup rookLookups[64];
MagicLookup bishopLookups[64];
#if defined(__BMI2__)
uint16_t rookDenseAttacks[ROOK_DENSE_ATTACK_COUNT];
uint16_t bishopDenseAttacks[BISHOP_DENSE_ATTACK_COUNT];
DenseSliderLookup rookDenseLookups[64];
DenseSliderLookup bishopDenseLookups[64];
#endif

// Multipliers found once by a search over sparse random numbers; any set
// without destructive collisions would serve.
const uint64_t ROOK_MAGIC_NUMBERS[64] = {
    0x1080004008801020ULL,    0x0840092002C03000ULL,    0x0408080040206400ULL,    0x1200020044042009ULL,
    0x0200042008100200ULL,    0x0480088004002600ULL,    0x20801100D8080882ULL,    0x030004420A218100ULL,
    0x12A0800040008020ULL,    0x8208404000200010ULL,    0x0200500020040130ULL,    0x1108200810224C80ULL,
    0x9030008841000810ULL,    0x0422800214028008ULL,    0x0840300100004081ULL,    0x4220081200C20023ULL,
    0x4080000821104000ULL,    0x0121A10408824002ULL,    0x0001060010205600ULL,    0x0010600204091040ULL,
    0x0100220016000402ULL,    0x0800408004020041ULL,    0x00051004B2100810ULL,    0x00122840008015A1ULL,
    0x2800C80090001002ULL,    0x0A48916020003814ULL,    0x1404388239040004ULL,    0x04A0500200060010ULL,
    0x8000100118000840ULL,    0x001C00240048D002ULL,    0x0042000080420100ULL,    0x0000010028009046ULL,
    0x2140401298080040ULL,    0x08000C20C0400241ULL,    0x008220810010C940ULL,    0x28100012001C1808ULL,
    0x0400880004034016ULL,    0x0940042801440008ULL,    0x0000006116043100ULL,    0x5000048005006002ULL,
    0x1281412110200800ULL,    0x0008830024010042ULL,    0x2000042400801200ULL,    0x8220400402442080ULL,
    0x2200022001401400ULL,    0x0002001580081010ULL,    0x00405102804004E2ULL,    0x0430004C10220001ULL,
    0x0100100800A30210ULL,    0x4000200140025410ULL,    0x1021000884410008ULL,    0x04000800043A2008ULL,
    0x0128000900840050ULL,    0x0000104008020088ULL,    0x4400010002028288ULL,    0x80020080013A0040ULL,
    0x000A20C100108001ULL,    0x2000202900409112ULL,    0x0420000502441209ULL,    0x0002081200204002ULL,
    0x1000100A22001582ULL,    0x8001815001820006ULL,    0x98801290500800A4ULL,    0x6090040021004882ULL,
};

// Each multiplier belongs to its square's mask and to the shift: 55 leaves the top 9 bits of the
// product, an index below 512, as 52 leaves 12 bits for the rooks' 4096 sets. Changing a mask or a
// shift means finding new multipliers.
const uint64_t BISHOP_MAGIC_NUMBERS[64] = {
    0x0C11011208004003ULL,    0x0810150E1804C020ULL,    0x008C0014000C0100ULL,    0x10020A0104101110ULL,
    0x004E04A203040020ULL,    0x04048921A0860600ULL,    0x2440101500214C54ULL,    0x000C030410240200ULL,
    0x0080028042009680ULL,    0x008220044042800CULL,    0x8000212204005104ULL,    0x0810222020202080ULL,
    0x0020208228023808ULL,    0x8208122402044000ULL,    0x0004002012101000ULL,    0x000140132500804CULL,
    0x0684142000708012ULL,    0x0024808021001020ULL,    0x000424004102020CULL,    0x0604801028820000ULL,
    0x2022000420040040ULL,    0x0400400080504000ULL,    0x4014480032001000ULL,    0x0020240017010011ULL,
    0x000A202008200041ULL,    0x4018020000202065ULL,    0x0008224800910044ULL,    0x0140040006020908ULL,
    0x80A002002B010880ULL,    0x4004048203008080ULL,    0x0148001CA2004102ULL,    0x000090900034C108ULL,
    0x00008048E40C0020ULL,    0x0000820108200C20ULL,    0x0242010A01090A01ULL,    0x4102220280080080ULL,
    0x0944040400031010ULL,    0x1021020480800808ULL,    0x8402206520408040ULL,    0x00080021C000080AULL,
    0x200011507808A021ULL,    0x0802805006001480ULL,    0x1001002080400480ULL,    0x0002002008000020ULL,
    0x003016020C000032ULL,    0x8008300086810208ULL,    0x0010100160400884ULL,    0x0003141080441A08ULL,
    0x1240128800450250ULL,    0x4640818290008104ULL,    0x8421008E0A548004ULL,    0x0060232042002006ULL,
    0x1020020310048000ULL,    0x0001080208004C00ULL,    0x0010029090104058ULL,    0x0080C20421420021ULL,
    0x5000110048200102ULL,    0x006A004008201106ULL,    0x0090860806080C70ULL,    0x818000100C060200ULL,
    0x50000000008A1204ULL,    0x5000001020880041ULL,    0x8120101148804180ULL,    0x0820040400440021ULL,
};

namespace {

// Makes repeated calls of initBitboardModule harmless. It is a plain bool without locking, so the
// first call has to finish before another thread uses the tables.
bool bitboardModuleReady = false;

// Steps are differences of square numbers, and adding one can run off a side of the board onto
// another rank: a2 (8) minus 1 is h1 (7). Each user therefore needs a distance or rank test
// besides onBoard.
constexpr int32_t KING_STEPS[8] = {-9, -8, -7, -1, 1, 7, 8, 9};
constexpr int32_t KNIGHT_JUMPS[8] = {-17, -15, -10, -6, 6, 10, 15, 17};
constexpr int32_t ROOK_STEPS[4] = {-8, -1, 1, 8};
constexpr int32_t BISHOP_STEPS[4] = {-9, -7, 7, 9};

bool onBoard(int32_t square) { return square >= 0 && square < 64; }

// Walks each ray by file and rank, so it cannot wrap. The first occupied square is included
// whatever its colour, which leaves it to the caller to remove own pieces. An occupied starting
// square has no effect.
Bitboard slideAttacks(int32_t square, Bitboard occupancy, const int32_t* fileSteps, const int32_t* rankSteps) {
    Bitboard result = 0;
    for (int32_t d = 0; d < 4; d++) {
        int32_t file = fileOf(square) + fileSteps[d];
        int32_t rank = rankOf(square) + rankSteps[d];
        while (file >= 0 && file < 8 && rank >= 0 && rank < 8) {
            const int32_t target = makeSquare(file, rank);
            result |= squareBit[target];
            if (occupancy & squareBit[target]) break;
            file += fileSteps[d];
            rank += rankSteps[d];
        }
    }
    return result;
}

// File and rank steps are paired by index, so the entries of both arrays must be kept in the same
// order.
constexpr int32_t ROOK_FILE_STEPS[4] = {1, -1, 0, 0};
constexpr int32_t ROOK_RANK_STEPS[4] = {0, 0, 1, -1};
constexpr int32_t BISHOP_FILE_STEPS[4] = {1, 1, -1, -1};
constexpr int32_t BISHOP_RANK_STEPS[4] = {1, -1, 1, -1};

void initBasicTables() {
    for (int32_t s = 0; s < 64; s++) {
        squareBit[s] = (Bitboard)1 << s;
        squareClearMask[s] = ~squareBit[s];
    }
    highestBitTable[0] = -1;
    bitCountTable[0] = 0;
    for (int32_t v = 1; v < 65536; v++) {
        int32_t highest = 15;
        while (!((v >> highest) & 1)) highest--;
        highestBitTable[v] = (int8_t)highest;
        // Counting upward means the entry for v >> 1 is already there: for 13 (binary 1101) it
        // takes the 2 bits of 6 and adds the low bit, giving 3.
        bitCountTable[v] = (uint8_t)(bitCountTable[v >> 1] + (v & 1));
    }
}

void initLineMasks() {
    for (int32_t i = 0; i < 8; i++) {
        fileMask[i] = 0;
        rankMask[i] = 0;
    }
    darkSquares = lightSquares = 0;
    for (int32_t s = 0; s < 64; s++) {
        fileMask[fileOf(s)] |= squareBit[s];
        rankMask[rankOf(s)] |= squareBit[s];
        // a1 has file 0 and rank 0, an even sum, and is a dark square.
        if ((fileOf(s) + rankOf(s)) % 2 == 0) {
            darkSquares |= squareBit[s];
        } else {
            lightSquares |= squareBit[s];
        }
    }
    for (int32_t d = 0; d < TAXI_RING_COUNT; d++) {
        for (int32_t s = 0; s < 64; s++) {
            taxiDistanceRings[d][s] = 0;
            for (int32_t t = 0; t < 64; t++) {
                if (taxiDistance[s][t] <= d) taxiDistanceRings[d][s] |= squareBit[t];
            }
        }
    }
    notFileA = ~fileMask[0];
    notFileH = ~fileMask[7];
    edgeSquares = fileMask[0] | fileMask[7] | rankMask[0] | rankMask[7];
    // Seen from each colour: the rank a pawn promotes from, which for Black is the second rank of
    // the board.
    seventhRank[WHITE] = rankMask[6];
    seventhRank[BLACK] = rankMask[1];
}

void initEmptyBoardAttacks() {
    for (int32_t row = 0; row < EMPTY_BOARD_ROWS; row++) {
        // Clears the rank-span rows as well, so initRankSpanRows must run after this function.
        for (int32_t s = 0; s < 64; s++) emptyBoardAttacks[row][s] = 0;
    }
    for (int32_t s = 0; s < 64; s++) {
        for (int32_t step : KING_STEPS) {
            const int32_t t = s + step;
            if (onBoard(t) && kingDistance[s][t] == 1) emptyBoardAttacks[KING][s] |= squareBit[t];
        }
        for (int32_t step : ROOK_STEPS) {
            int32_t t = s + step;
            // Vertical steps keep their file and can only leave by the top or bottom; sideways
            // steps must also stay on the starting rank.
            while (onBoard(t) && (step == 8 || step == -8 || rankOf(t) == rankOf(s))) {
                emptyBoardAttacks[ROOK][s] |= squareBit[t];
                t += step;
            }
        }
        for (int32_t step : BISHOP_STEPS) {
            int32_t t = s + step;
            // On a true diagonal file and rank distance from s stay equal. From h1 (7) a step of 9
            // gives a3 (16), with distances 7 and 2, and the ray ends.
            while (onBoard(t) && fileDistance[s][t] == rankDistance[s][t]) {
                emptyBoardAttacks[BISHOP][s] |= squareBit[t];
                t += step;
            }
        }
        emptyBoardAttacks[QUEEN][s] = emptyBoardAttacks[ROOK][s] | emptyBoardAttacks[BISHOP][s];
        for (int32_t jump : KNIGHT_JUMPS) {
            const int32_t t = s + jump;
            // A knight's jump covers at most two files and two ranks, while a wrapped one lands at
            // least six files away: h1 (7) plus 10 is b3 (17), at distance 6.
            if (onBoard(t) && kingDistance[s][t] <= 2) emptyBoardAttacks[KNIGHT][s] |= squareBit[t];
        }
        // Filled for the first and last ranks too, where no pawn stands, because attackersOfSquare
        // and squareIsAttacked look from the target with the opposite colour's row. For a king on
        // e1 (4) this row gives d2 (11) and f2 (13), from where black pawns attack it.
        if (fileOf(s) != 0 && onBoard(s + 7)) emptyBoardAttacks[WHITE_PAWN][s] |= squareBit[s + 7];
        if (fileOf(s) != 7 && onBoard(s + 9)) emptyBoardAttacks[WHITE_PAWN][s] |= squareBit[s + 9];
        if (fileOf(s) != 0 && onBoard(s - 9)) emptyBoardAttacks[BLACK_PAWN][s] |= squareBit[s - 9];
        if (fileOf(s) != 7 && onBoard(s - 7)) emptyBoardAttacks[BLACK_PAWN][s] |= squareBit[s - 7];
    }
}

void initLineTables() {
    for (int32_t o = 0; o < 64; o++) {
        for (int32_t s = 0; s < 64; s++) {
            squaresBetween[o][s] = 0;
            squaresBehind[s][o] = 0;
        }
    }
    for (int32_t o = 0; o < 64; o++) {
        Bitboard line = emptyBoardAttacks[QUEEN][o];
        int32_t s;
        while ((s = popHighestSquare(&line)) >= 0) {
            // The king distance is the number of steps along the line, so the division is exact:
            // a1 (0) to c3 (18) is 18 / 2 = 9. The squares between are then b2, and those behind
            // run from d4 to h8. The line never contains o itself, so the divisor is not zero.
            const int32_t step = (s - o) / kingDistance[o][s];
            for (int32_t t = o + step; t != s; t += step) squaresBetween[o][s] |= squareBit[t];
            int32_t previous = s;
            int32_t next = s + step;
            // The continuation past s stops when the next square is no longer a neighbour of the
            // previous one, which catches wrapping at the side edges.
            while (onBoard(next) && kingDistance[previous][next] == 1) {
                squaresBehind[s][o] |= squareBit[next];
                previous = next;
                next += step;
            }
        }
    }
}

void initCastlingTargets() {
    for (int32_t v = 0; v < 256; v++) {
        // Short castling needs the f- and g-files empty, long castling b, c and d; the b-file
        // counts because the rook crosses it. With a, e and h occupied (0x91) both are open, and a
        // piece on b as well (0x93) rules out the long one. Attacked squares are not considered
        // here.
        const bool shortPossible = (v & ((1 << 5) | (1 << 6))) == 0;
        const bool longPossible = (v & ((1 << 1) | (1 << 2) | (1 << 3))) == 0;
        for (int32_t rights = 0; rights < 16; rights++) {
            Bitboard white = 0;
            Bitboard black = 0;
            if ((rights & CASTLING_WHITE_SHORT) && shortPossible) white |= squareBit[G1];
            if ((rights & CASTLING_WHITE_LONG) && longPossible) white |= squareBit[C1];
            if ((rights & CASTLING_BLACK_SHORT) && shortPossible) black |= squareBit[G8];
            if ((rights & CASTLING_BLACK_LONG) && longPossible) black |= squareBit[C8];
            castlingTargets[WHITE][rights][v] = white;
            castlingTargets[BLACK][rights][v] = black;
        }
    }
}

void initRankSpanRows() {
    for (int32_t s = 0; s < 64; s++) {
        Bitboard below = 0;
        Bitboard above = 0;
        for (int32_t r = 0; r < 8; r++) {
            if (r < rankOf(s)) below |= rankMask[r];
            if (r > rankOf(s)) above |= rankMask[r];
        }
        // Each span is stored under two row numbers, and both copies must stay equal. For e3 (20),
        // below is the first two ranks and above the fourth to the eighth.
        emptyBoardAttacks[ROW_RANKS_BELOW_A][s] = below;
        emptyBoardAttacks[ROW_RANKS_BELOW_B][s] = below;
        emptyBoardAttacks[ROW_RANKS_ABOVE_A][s] = above;
        emptyBoardAttacks[ROW_RANKS_ABOVE_B][s] = above;
    }
}

void initChunkSquareLists() {
    for (int32_t chunk = 0; chunk < 4; chunk++) {
        for (int32_t v = 0; v < 65536; v++) {
            ChunkSquareList& list = chunkSquareLists[chunk][v];
            list.count = 0;
            // Going down from bit 15 yields the same highest-first order as popHighestSquare.
            // Chunk 1 with value 5 lists 18, then 16.
            for (int32_t b = 15; b >= 0; b--) {
                if ((v >> b) & 1) list.squares[list.count++] = (uint8_t)(16 * chunk + b);
            }
            for (int32_t i = list.count; i < 16; i++) list.squares[i] = 0;
        }
    }
}

#if defined(__BMI2__)
// Gives every square its own run of the dense table, filled in the order of
// the packed index; each set is packed to the bits of the square's rays.
void initDenseAttacks(const MagicLookup* lookups, int32_t rayRow, DenseSliderLookup* dense, uint16_t* sets,
                      int32_t size, const int32_t* fileSteps, const int32_t* rankSteps) {
    int32_t offset = 0;
    for (int32_t s = 0; s < 64; s++) {
        const Bitboard mask = lookups[s].mask;
        const Bitboard rays = emptyBoardAttacks[rayRow][s];
        const int32_t count = 1 << bitCount(mask);
        // Checked before writing, so a wrong table size cannot overrun the array. A set is stored
        // in 16 bits, one for each ray square, hence the second limit.
        if (offset + count > size || bitCount(rays) > 16) std::abort();
        for (int32_t index = 0; index < count; index++) {
            // Depositing the index into the mask undoes the extraction done in a lookup, so each
            // set lands exactly where rookAttacks or bishopAttacks will read it.
            const Bitboard attacks = slideAttacks(s, _pdep_u64((uint64_t)index, mask), fileSteps, rankSteps);
            sets[offset + index] = (uint16_t)_pext_u64(attacks, rays);
        }
        dense[s] = {mask, rays, sets + offset};
        offset += count;
    }
    // The runs must fill the table exactly. For the rooks, 4 corners of 4096 sets, 24 other edge
    // squares of 2048 and 36 inner squares of 1024 make 102400.
    if (offset != size) std::abort();
}
#endif

void initMagics() {
    for (int32_t s = 0; s < 64; s++) {
        Bitboard rookEdges = 0;
        // A blocker on the last square of a ray changes nothing, so far edges leave the mask. An
        // edge the rook stands on has to stay, since it slides along it: from a1 the mask keeps a2
        // to a7 and b1 to g1, 12 squares.
        if (fileOf(s) != 0) rookEdges |= fileMask[0];
        if (fileOf(s) != 7) rookEdges |= fileMask[7];
        if (rankOf(s) != 0) rookEdges |= rankMask[0];
        if (rankOf(s) != 7) rookEdges |= rankMask[7];
        RookMagic& rook = rookMagics[s];
        rook.mask = emptyBoardAttacks[ROOK][s] & ~rookEdges;
        rook.magic = ROOK_MAGIC_NUMBERS[s];
        Bitboard subset = 0;
        do {
            // Must compute the index as the lookup does, from the masked occupancy and the top
            // bits of the wrapping 64-bit product. Subsets may share an entry only if their attack
            // sets are equal.
            rook.attacks[(subset * rook.magic) >> ROOK_MAGIC_SHIFT] =
                slideAttacks(s, subset, ROOK_FILE_STEPS, ROOK_RANK_STEPS);
            // Steps through every subset of the mask and returns to zero after the full one, which
            // ends the loop. For a mask of binary 101 the order is 0, 1, 4, 5. The empty subset
            // comes first, hence the do-while.
            subset = (subset - rook.mask) & rook.mask;
        } while (subset != 0);

        BishopMagic& bishop = bishopMagics[s];
        // Removing all four edges is right for a bishop even on an edge square, since its rays
        // leave that edge at once and meet an edge again only at their last square.
        bishop.mask = emptyBoardAttacks[BISHOP][s] & ~edgeSquares;
        bishop.magic = BISHOP_MAGIC_NUMBERS[s];
        subset = 0;
        do {
            bishop.attacks[(subset * bishop.magic) >> BISHOP_MAGIC_SHIFT] =
                slideAttacks(s, subset, BISHOP_FILE_STEPS, BISHOP_RANK_STEPS);
            subset = (subset - bishop.mask) & bishop.mask;
        } while (subset != 0);

        // The lookups point into the global records rather than copying the sets.
        rookLookups[s] = {rook.mask, rook.magic, rook.attacks};
        bishopLookups[s] = {bishop.mask, bishop.magic, bishop.attacks};
    }
#if defined(__BMI2__)
    // Needs the loop above to be complete, because the masks are read from the lookups.
    initDenseAttacks(rookLookups, ROOK, rookDenseLookups, rookDenseAttacks, ROOK_DENSE_ATTACK_COUNT,
                     ROOK_FILE_STEPS, ROOK_RANK_STEPS);
    initDenseAttacks(bishopLookups, BISHOP, bishopDenseLookups, bishopDenseAttacks, BISHOP_DENSE_ATTACK_COUNT,
                     BISHOP_FILE_STEPS, BISHOP_RANK_STEPS);
#endif
}

}  // namespace

// From a1 to c2 the file distance is 2 and the rank distance 1, so the king distance is 2, the
// larger, and the taxi distance 3, the sum.
void initDistanceTables() {
    for (int32_t a = 0; a < 64; a++) {
        for (int32_t b = 0; b < 64; b++) {
            fileDistance[a][b] = std::abs(fileOf(a) - fileOf(b));
            rankDistance[a][b] = std::abs(rankOf(a) - rankOf(b));
            kingDistance[a][b] = fileDistance[a][b] > rankDistance[a][b] ? fileDistance[a][b] : rankDistance[a][b];
            taxiDistance[a][b] = fileDistance[a][b] + rankDistance[a][b];
        }
    }
}

// Returns 0 whether it builds the tables or finds them built. The distance tables must be filled
// already: left at zero, they would make initLineTables divide by zero.
int initBitboardModule() {
    if (bitboardModuleReady) return 0;
    bitboardModuleReady = true;
    // The order matters: squareBit is used by the steps that follow, initLineTables reads the
    // queen row, and initMagics needs the edge masks and the slider rows.
    initBasicTables();
    initLineMasks();
    initEmptyBoardAttacks();
    initLineTables();
    initCastlingTargets();
    initRankSpanRows();
    initChunkSquareLists();
    initMagics();
    return 0;
}
