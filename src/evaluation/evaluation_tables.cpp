/*
 * Fills the lookup tables that the evaluation terms read: square masks, per-square sets, drives
 * towards the corners and bonuses by pair of pieces. initEvaluationTables runs the steps, and
 * their order counts, since recognizerFileMask is cut from fileAhead, which initSquareTables
 * fills. Board tables such as squareBit, fileMask, kingDistance and taxiDistance are inputs here
 * and must hold their values first. Several masks and both bonus lists are written out for White
 * alone and Black's side is derived from them, so a change to White's data carries over to Black.
 */
#include "evaluation/evaluation_tables.h"

#include <algorithm>

#include "board/bitboard.h"

Bitboard centreFiles;
Bitboard ranksFiveToEight;
Bitboard ranksOneToFour;
Bitboard cornerTrapSquares[2];
Bitboard weakSquareArea[2];
Bitboard recognizerFileMask[2];
Bitboard outerFiles;
Bitboard squaresA1C1;
Bitboard squaresF1H1;
Bitboard squaresA1B1;
Bitboard squaresG1H1;

Bitboard forwardThreeFiles[2][64];
Bitboard supporterSquares[2][64];
Bitboard sentrySquares[2][64];
Bitboard fileAhead[2][64];
Bitboard pawnSquare[2][64];
Bitboard besideSquares[64];
Bitboard adjacentFiles[64];
Bitboard innerSquaresOnRank[64];
Bitboard kingZonePawnSquares[2][64];

int32_t darkCornerDrive[64];
int32_t lightCornerDrive[64];
int32_t cornerDrive[64];

PackedValue pinBonus[16][16];
PackedValue attackBonus[16][16];

namespace {

constexpr int32_t LAST_RANK = 7;
constexpr int32_t LAST_FILE = 7;
// Files a-c are the queen-side wing, f-h the king-side wing.
constexpr int32_t LAST_QUEEN_SIDE_FILE = 2;
constexpr int32_t FIRST_KING_SIDE_FILE = 5;
// Ranks count from 0, so 4 is the fifth rank and the two half-board masks get four ranks each.
constexpr int32_t FIRST_ADVANCED_RANK = 4;
// Corner drives: the corner distance counts three times the centre distance.
constexpr int32_t COLOURED_CORNER_WEIGHT = 3;
// The distances to two opposite corners add up to 14, so the nearer one is at most 7 away; 21 = 3
// * 7 keeps the drive from going below 0.
constexpr int32_t COLOURED_CORNER_BASE = 21;
// No square is more than 6 steps from its nearest corner, so this base keeps cornerDrive at 0 or
// above.
constexpr int32_t ANY_CORNER_BASE = 6;

Bitboard bitsOf(std::initializer_list<int32_t> squares) {
    Bitboard set = 0;
    for (int32_t s : squares) set |= squareBit[s];
    return set;
}

// Rank r lies forward of (or on, with orEqual) rank base for the colour.
bool rankIsForward(int32_t color, int32_t r, int32_t base, bool orEqual) {
    // The base rank counts as the caller chooses. Negating a call with orEqual false gives the
    // base rank and everything behind it, which supporterSquares relies on.
    if (r == base) return orEqual;
    return color == WHITE ? r > base : r < base;
}

void initMasks() {
    centreFiles = fileMask[3] | fileMask[4];
    outerFiles = fileMask[0] | fileMask[1] | fileMask[6] | fileMask[7];
    ranksFiveToEight = 0;
    ranksOneToFour = 0;
    for (int32_t rank = 0; rank <= LAST_RANK; rank++) {
        if (rank >= FIRST_ADVANCED_RANK) {
            ranksFiveToEight |= rankMask[rank];
        } else {
            ranksOneToFour |= rankMask[rank];
        }
    }
    cornerTrapSquares[WHITE] = bitsOf({A1, B1, C1, A2, B2, F1, G1, H1, G2, H2});
    cornerTrapSquares[BLACK] = mirrorBitboard(cornerTrapSquares[WHITE]);
    weakSquareArea[WHITE] = bitsOf({C3, D3, E3, F3, C4, D4, E4, F4});
    weakSquareArea[BLACK] = mirrorBitboard(weakSquareArea[WHITE]);
    squaresA1C1 = bitsOf({A1, C1});
    squaresF1H1 = bitsOf({F1, H1});
    squaresA1B1 = bitsOf({A1, B1});
    squaresG1H1 = bitsOf({G1, H1});
}

void initSquareTables() {
    for (int32_t s = 0; s < 64; s++) {
        const int32_t f = fileOf(s);
        const int32_t r = rankOf(s);
        besideSquares[s] = kingAttacks(s) & rankMask[r];
        // The file tests keep the index within 0 to 7; squares on the a- and h-file get a single
        // neighbouring file.
        adjacentFiles[s] = (f > 0 ? fileMask[f - 1] : 0) | (f < LAST_FILE ? fileMask[f + 1] : 0);
        // The loop over t only adds bits, so every set has to start empty, also if the tables are
        // built a second time.
        innerSquaresOnRank[s] = 0;
        for (int32_t color = 0; color < 2; color++) {
            forwardThreeFiles[color][s] = 0;
            supporterSquares[color][s] = 0;
            sentrySquares[color][s] = 0;
            fileAhead[color][s] = 0;
            pawnSquare[color][s] = 0;
        }
        for (int32_t t = 0; t < 64; t++) {
            const int32_t tf = fileOf(t);
            const int32_t tr = rankOf(t);
            const int32_t fileGap = fileDistance[s][t];
            const Bitboard bit = squareBit[t];
            // From a1 this gives b1 and c1, from h1 it gives g1 and f1. Squares on the c-, d-, e-
            // and f-file get an empty set.
            if (tr == r && ((f <= LAST_QUEEN_SIDE_FILE && tf > f && tf <= LAST_QUEEN_SIDE_FILE) ||
                            (f >= FIRST_KING_SIDE_FILE && tf < f && tf >= FIRST_KING_SIDE_FILE))) {
                innerSquaresOnRank[s] |= bit;
            }
            for (int32_t color = 0; color < 2; color++) {
                if (fileGap <= 1 && rankIsForward(color, tr, r, true)) forwardThreeFiles[color][s] |= bit;
                // This set and sentrySquares split the neighbouring files without overlap: for
                // White on e4, d4 and f4 fall here, d5 and f5 there.
                if (fileGap == 1 && !rankIsForward(color, tr, r, false)) supporterSquares[color][s] |= bit;
                if (fileGap == 1 && rankIsForward(color, tr, r, false)) sentrySquares[color][s] |= bit;
                if (fileGap == 0 && rankIsForward(color, tr, r, false)) fileAhead[color][s] |= bit;
            }
            // The king catches the pawn from anywhere inside this square.
            if (tr >= r && kingDistance[s][t] <= LAST_RANK - r) pawnSquare[WHITE][s] |= bit;
            // A black pawn on rank index r needs r single steps to promote. On e5 r is 4, so a
            // king on a1, 4 moves away, is inside, while one on e6 fails the rank test.
            if (tr <= r && kingDistance[s][t] <= r) pawnSquare[BLACK][s] |= bit;
        }
    }
}

// The drives grow towards the corners. On a1 the centre distance is 3 and the dark corner distance
// 0, so darkCornerDrive is 3 - 0 + 21 = 24 and cornerDrive 9; on d4 the distances are 0 and 6,
// which gives 3 and 0.
void initCornerDrives() {
    const int32_t centre[] = {D4, E4, D5, E5};
    for (int32_t s = 0; s < 64; s++) {
        int32_t centreDistance = kingDistance[s][centre[0]];
        for (int32_t c : centre) centreDistance = std::min(centreDistance, kingDistance[s][c]);
        const int32_t dark = std::min(taxiDistance[s][A1], taxiDistance[s][H8]);
        const int32_t light = std::min(taxiDistance[s][A8], taxiDistance[s][H1]);
        darkCornerDrive[s] = centreDistance - COLOURED_CORNER_WEIGHT * dark + COLOURED_CORNER_BASE;
        lightCornerDrive[s] = centreDistance - COLOURED_CORNER_WEIGHT * light + COLOURED_CORNER_BASE;
        cornerDrive[s] = centreDistance - std::min(dark, light) + ANY_CORNER_BASE;
    }
}

struct BonusEntry {
    int32_t actor;
    int32_t other;
    PackedValue value;
};

// White's rows; Black's follow with the colours of both indexes exchanged.
constexpr BonusEntry PIN_BONUS_WHITE[] = {
    {WHITE_ROOK, WHITE_KING, V(3, 5)},      {WHITE_ROOK, WHITE_KNIGHT, V(3, 5)},
    {WHITE_ROOK, BLACK_KNIGHT, V(2, 5)},    {WHITE_ROOK, WHITE_BISHOP, V(3, 5)},
    {WHITE_ROOK, BLACK_BISHOP, V(2, 5)},    {WHITE_ROOK, BLACK_PAWN, V(2, 5)},
    {WHITE_ROOK, BLACK_QUEEN, V(10, 20)},   //
    {WHITE_BISHOP, WHITE_KING, V(3, 5)},    {WHITE_BISHOP, WHITE_ROOK, V(3, 5)},
    {WHITE_BISHOP, BLACK_ROOK, V(15, 25)},  {WHITE_BISHOP, WHITE_KNIGHT, V(3, 5)},
    {WHITE_BISHOP, BLACK_KNIGHT, V(2, 5)},  {WHITE_BISHOP, WHITE_PAWN, V(3, 5)},
    {WHITE_BISHOP, BLACK_PAWN, V(2, 5)},    {WHITE_BISHOP, BLACK_QUEEN, V(10, 20)},
    {WHITE_QUEEN, WHITE_KING, V(2, 4)},     {WHITE_QUEEN, WHITE_ROOK, V(2, 4)},
    {WHITE_QUEEN, BLACK_ROOK, V(2, 5)},     {WHITE_QUEEN, WHITE_KNIGHT, V(2, 4)},
    {WHITE_QUEEN, BLACK_KNIGHT, V(2, 5)},   {WHITE_QUEEN, WHITE_BISHOP, V(2, 4)},
    {WHITE_QUEEN, BLACK_BISHOP, V(2, 5)},   {WHITE_QUEEN, WHITE_PAWN, V(1, 2)},
};

// Pairs that are not listed, such as rook against rook, score 0.
constexpr BonusEntry ATTACK_BONUS_WHITE[] = {
    {WHITE_ROOK, BLACK_KNIGHT, V(4, 5)},    {WHITE_ROOK, BLACK_BISHOP, V(4, 5)},
    {WHITE_ROOK, BLACK_PAWN, V(2, 3)},      {WHITE_ROOK, BLACK_QUEEN, V(8, 10)},
    {WHITE_KNIGHT, BLACK_ROOK, V(8, 10)},   {WHITE_KNIGHT, BLACK_BISHOP, V(4, 5)},
    {WHITE_KNIGHT, BLACK_PAWN, V(3, 4)},    {WHITE_KNIGHT, BLACK_QUEEN, V(8, 10)},
    {WHITE_BISHOP, BLACK_ROOK, V(8, 10)},   {WHITE_BISHOP, BLACK_KNIGHT, V(5, 5)},
    {WHITE_BISHOP, BLACK_PAWN, V(3, 4)},    {WHITE_BISHOP, BLACK_QUEEN, V(8, 10)},
    // The pawn rows are the cost to the side whose piece the pawn attacks.
    {WHITE_PAWN, BLACK_ROOK, V(-8, -10)},   {WHITE_PAWN, BLACK_KNIGHT, V(-5, -7)},
    {WHITE_PAWN, BLACK_BISHOP, V(-5, -7)},  {WHITE_PAWN, BLACK_QUEEN, V(-8, -10)},
    {WHITE_QUEEN, BLACK_ROOK, V(2, 2)},     {WHITE_QUEEN, BLACK_KNIGHT, V(2, 2)},
    {WHITE_QUEEN, BLACK_BISHOP, V(2, 2)},   {WHITE_QUEEN, BLACK_PAWN, V(1, 1)},
};

// The list may hold white actors only: the odd rows are overwritten from the even ones, so an
// entry with a black actor would be lost.
template <size_t N>
void fillInteractionTable(PackedValue (*table)[16], const BonusEntry (&white)[N]) {
    for (int32_t a = 0; a < 16; a++) {
        for (int32_t t = 0; t < 16; t++) table[a][t] = 0;
    }
    for (const BonusEntry& entry : white) table[entry.actor][entry.other] = entry.value;
    // Relies on the piece codes: White's are even and Black's the same plus 1. Row m copies the
    // row of the white twin with each column pair swapped, so white rook on black knight also
    // becomes black rook on white knight, with the value's sign unchanged.
    for (int32_t m = 1; m < 16; m += 2) {
        for (int32_t i = 0; i < 8; i++) {
            table[m][2 * i] = table[m - 1][2 * i + 1];
            table[m][2 * i + 1] = table[m - 1][2 * i];
        }
    }
}

}  // namespace

// Moves each rank's byte to rank 7 - rank and keeps the files, so a1 becomes a8; applying it twice
// restores the set.
Bitboard mirrorBitboard(Bitboard set) {
    Bitboard result = 0;
    for (int32_t rank = 0; rank <= LAST_RANK; rank++) {
        const Bitboard row = (set >> (8 * rank)) & 0xFF;
        result |= row << (8 * (LAST_RANK - rank));
    }
    return result;
}

// Works backwards from the king: a square is in the set if a pawn there would attack a square next
// to the king. With the king on g8, a white pawn on e6 counts because it attacks f7.
void initKingZonePawnSquares() {
    for (int32_t k = 0; k < 64; k++) {
        const Bitboard zone = kingAttacks(k);
        kingZonePawnSquares[WHITE][k] = 0;
        kingZonePawnSquares[BLACK][k] = 0;
        for (int32_t s = 0; s < 64; s++) {
            if (emptyBoardAttacks[WHITE_PAWN][s] & zone) kingZonePawnSquares[WHITE][k] |= squareBit[s];
            if (emptyBoardAttacks[BLACK_PAWN][s] & zone) kingZonePawnSquares[BLACK][k] |= squareBit[s];
        }
    }
}

void initEvaluationTables() {
    initMasks();
    initSquareTables();
    initCornerDrives();
    initKingZonePawnSquares();
    recognizerFileMask[WHITE] = 0;
    // Needs fileAhead to be filled. The start squares themselves stay out: a3 adds a4 to a8, and
    // b5 adds only b6 to b8.
    for (int32_t s : {A3, B5, C3, D3, E3, F3, G5, H3}) recognizerFileMask[WHITE] |= fileAhead[WHITE][s];
    recognizerFileMask[BLACK] = mirrorBitboard(recognizerFileMask[WHITE]);
    fillInteractionTable(pinBonus, PIN_BONUS_WHITE);
    fillInteractionTable(attackBonus, ATTACK_BONUS_WHITE);
}
