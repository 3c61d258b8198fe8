/*
 * Builds the table that gives each piece code a packed opening and endgame value on each square.
 * initPieceSquareTables first fills the White rows from the material options plus file and rank
 * curves, then applies bonuses and penalties to single squares. After that it mirrors the White
 * rows into the Black ones and packs both halves. The options are read only during this call, so a
 * changed option needs another call to reach the table.
 */
#include "board/piece_square.h"

#include "board/packed_value.h"
#include "util/option_values.h"

PackedValue pieceSquareTable[16][64];

namespace {

// Indexed by file or by rank, 0 to 7, and multiplied by a weight for each piece; the sum of a file
// and a rank entry favours the centre.
constexpr int32_t CENTRE_CURVE[8] = {-3, -1, 0, 1, 1, 0, -1, -3};
constexpr int32_t KNIGHT_CURVE[8] = {-4, -2, 0, 1, 1, 0, -2, -4};
// Runs from White's first rank to the eighth and peaks on the sixth, so it rewards advancing but
// less so at the far edge.
constexpr int32_t KNIGHT_ADVANCE[8] = {-2, -1, 0, 1, 2, 3, 2, 1};
constexpr int32_t ROOK_FILE_CURVE[8] = {-2, -1, 0, 1, 1, 0, -1, -2};
constexpr int32_t QUEEN_FILE_CURVE[8] = {-2, -1, 0, 0, 0, 0, -1, -2};
constexpr int32_t QUEEN_RANK_CURVE[8] = {-1, 0, 0, 0, 0, 0, 0, -1};
constexpr int32_t KING_FILE_CURVE[8] = {3, 4, 2, 0, 0, 2, 4, 3};
// Falls with each rank away from home, so in the opening half a king that advances loses value.
constexpr int32_t KING_RANK_CURVE[8] = {1, 0, -2, -3, -4, -5, -6, -7};

constexpr int32_t PAWN_FILE_WEIGHT = 5;
constexpr int32_t PAWN_CENTRE_BONUS_NEAR = 10;
constexpr int32_t PAWN_CENTRE_BONUS_FAR = 20;
constexpr int32_t KNIGHT_WEIGHT = 5;
constexpr int32_t KNIGHT_CORNER_PENALTY = 100;
constexpr int32_t BISHOP_OPENING_WEIGHT = 2;
constexpr int32_t BISHOP_ENDGAME_WEIGHT = 3;
constexpr int32_t BISHOP_BACK_RANK_PENALTY = 10;
constexpr int32_t BISHOP_CORNER_PENALTY = 6;
constexpr int32_t BISHOP_DIAGONAL_BONUS = 4;
constexpr int32_t ROOK_FILE_WEIGHT = 3;
constexpr int32_t QUEEN_BACK_RANK_PENALTY = 5;
constexpr int32_t QUEEN_ENDGAME_WEIGHT = 4;
constexpr int32_t KING_OPENING_WEIGHT = 10;
constexpr int32_t KING_ENDGAME_WEIGHT = 12;

}  // namespace

void initPieceSquareTables() {
    int32_t opening[16][64] = {};
    int32_t endgame[16][64] = {};

    for (int32_t s = 0; s < 64; s++) {
        const int32_t f = s & 7;
        const int32_t r = s >> 3;

        // A pawn's file matters in the opening half only; its endgame value is the same on every
        // square.
        opening[WHITE_PAWN][s] = readOption(valuePawnOpening) + PAWN_FILE_WEIGHT * CENTRE_CURVE[f];
        endgame[WHITE_PAWN][s] = readOption(valuePawnEndgame);

        // A knight on e5 gets 5 * (1 + 1 + 2) = 20 above its material value, one on a1 gets 5 *
        // (-4 - 4 - 2) = -50.
        opening[WHITE_KNIGHT][s] = readOption(valueKnightOpening) +
            KNIGHT_WEIGHT * (KNIGHT_CURVE[f] + KNIGHT_CURVE[r] + KNIGHT_ADVANCE[r]);
        endgame[WHITE_KNIGHT][s] = readOption(valueKnightEndgame) +
            KNIGHT_WEIGHT * (KNIGHT_CURVE[f] + KNIGHT_CURVE[r]);

        opening[WHITE_BISHOP][s] = readOption(valueBishopOpening) +
            BISHOP_OPENING_WEIGHT * (CENTRE_CURVE[f] + CENTRE_CURVE[r]);
        endgame[WHITE_BISHOP][s] = readOption(valueBishopEndgame) +
            BISHOP_ENDGAME_WEIGHT * (CENTRE_CURVE[f] + CENTRE_CURVE[r]);

        opening[WHITE_ROOK][s] = readOption(valueRookOpening) + ROOK_FILE_WEIGHT * ROOK_FILE_CURVE[f];
        endgame[WHITE_ROOK][s] = readOption(valueRookEndgame);

        opening[WHITE_QUEEN][s] = readOption(valueQueenOpening) + QUEEN_FILE_CURVE[f] + QUEEN_RANK_CURVE[r];
        if (r == 0) opening[WHITE_QUEEN][s] -= QUEEN_BACK_RANK_PENALTY;
        endgame[WHITE_QUEEN][s] = readOption(valueQueenEndgame) +
            QUEEN_ENDGAME_WEIGHT * (CENTRE_CURVE[f] + CENTRE_CURVE[r]);

        // The king has no material part here. In the opening half g1 gives 10 * (4 + 1) = 50 and
        // e4 gives 10 * (0 - 3) = -30; in the endgame half e4 gives 12 * (1 + 1) = 24.
        opening[WHITE_KING][s] = KING_OPENING_WEIGHT * (KING_FILE_CURVE[f] + KING_RANK_CURVE[r]);
        endgame[WHITE_KING][s] = KING_ENDGAME_WEIGHT * (CENTRE_CURVE[f] + CENTRE_CURVE[r]);
    }

    opening[WHITE_PAWN][D3] += PAWN_CENTRE_BONUS_NEAR;
    opening[WHITE_PAWN][E3] += PAWN_CENTRE_BONUS_NEAR;
    opening[WHITE_PAWN][D4] += PAWN_CENTRE_BONUS_FAR;
    opening[WHITE_PAWN][E4] += PAWN_CENTRE_BONUS_FAR;
    opening[WHITE_PAWN][D5] += PAWN_CENTRE_BONUS_NEAR;
    opening[WHITE_PAWN][E5] += PAWN_CENTRE_BONUS_NEAR;

    // Comes on top of the curves: a8 totals 5 * (-4 - 4 + 1) - 100 = -135 against the material
    // value.
    opening[WHITE_KNIGHT][A8] -= KNIGHT_CORNER_PENALTY;
    opening[WHITE_KNIGHT][H8] -= KNIGHT_CORNER_PENALTY;

    // The corners are left out because they have their own smaller penalty below.
    for (int32_t s : {B1, C1, D1, E1, F1, G1}) opening[WHITE_BISHOP][s] -= BISHOP_BACK_RANK_PENALTY;
    opening[WHITE_BISHOP][A1] -= BISHOP_CORNER_PENALTY;
    opening[WHITE_BISHOP][H1] -= BISHOP_CORNER_PENALTY;
    // Both long diagonals except a1 and h1, the corners that were just penalised.
    for (int32_t s : {B2, C3, D4, E5, F6, G7, H8, G2, F3, E4, D5, C6, B7, A8}) {
        opening[WHITE_BISHOP][s] += BISHOP_DIAGONAL_BONUS;
    }

    // Black codes are odd and follow their White counterpart, so code - 1 is the same piece in
    // White. XOR with 56 flips the rank and keeps the file: e2 (12) becomes e7 (52). This must
    // follow all the White adjustments, or Black would miss them.
    for (int32_t code = 5; code < 16; code += 2) {
        for (int32_t s = 0; s < 64; s++) {
            opening[code][s] = opening[code - 1][s ^ 56];
            endgame[code][s] = endgame[code - 1][s ^ 56];
        }
    }

    // Codes that no piece uses stay 0 from the zeroed arrays.
    for (int32_t code = 0; code < 16; code++) {
        for (int32_t s = 0; s < 64; s++) {
            pieceSquareTable[code][s] = V(opening[code][s], endgame[code][s]);
        }
    }
}
