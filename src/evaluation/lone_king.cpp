#include "evaluation/lone_king.h"

#include "board/bitboard.h"
#include "evaluation/evaluation.h"
#include "evaluation/evaluation_tables.h"

namespace {

constexpr int32_t LONE_SIDE_MAX_MEN = 2;  // the king and one piece
constexpr int32_t CORNER_WEIGHT = 15;
constexpr int32_t KING_DISTANCE_WEIGHT = 5;
constexpr int32_t DRIVE_OFFSET = 35;

// Bishops of one square colour mate only in the corners of that colour. With
// bishops of both colours or none (knights only) the plain table stays: it
// treats all four corners alike, so the term keeps colour and file symmetry.
const int32_t* driveTable(const Position* position, int32_t strong) {
    const Bitboard bishops = position->piecesByCode[BISHOP | strong];
    if (hasRookOrQueen(position, strong) || bishops == 0) return cornerDrive;
    if ((bishops & lightSquares) == 0) return darkCornerDrive;
    if ((bishops & darkSquares) == 0) return lightCornerDrive;
    return cornerDrive;
}

}  // namespace

bool hasRookOrQueen(const Position* position, int32_t color) {
    return (position->piecesByCode[ROOK | color] | position->piecesByCode[QUEEN | color]) != 0;
}

bool isLoneKingSide(const Position* position, int32_t x) {
    return position->pawnCount[WHITE] == 0 && position->pawnCount[BLACK] == 0 &&
           nonPawnCount(position, x) <= LONE_SIDE_MAX_MEN &&
           getPhaseWeightOfColor(position, opponentColor(x)) > getPhaseWeightOfColor(position, x);
}

int32_t evaluateKingProximity(const Position* position, int32_t x) {
    const int32_t strong = opponentColor(x);
    const int32_t king = position->kingSquare[x];
    const int32_t t = driveTable(position, strong)[king];
    return CORNER_WEIGHT * t - KING_DISTANCE_WEIGHT * kingDistance[king][position->kingSquare[strong]] +
           DRIVE_OFFSET;
}
