// Square masks, square tables and interaction tables that the evaluation
// terms read; built once by initEvaluationTables (from initEvaluationModule).
#pragma once

#include <cstdint>

#include "board/packed_value.h"
#include "board/types.h"

// Masks.
extern Bitboard centreFiles;
extern Bitboard ranksFiveToEight;
extern Bitboard ranksOneToFour;
extern Bitboard cornerTrapSquares[2];
extern Bitboard weakSquareArea[2];
extern Bitboard recognizerFileMask[2];
extern Bitboard outerFiles;
extern Bitboard squaresA1C1;
extern Bitboard squaresF1H1;
extern Bitboard squaresA1B1;
extern Bitboard squaresG1H1;

// Square tables; [colour][square] where a colour index is shown. "Forward" is
// north for White and south for Black.
extern Bitboard forwardThreeFiles[2][64];   // own and neighbouring files, from the square forward
extern Bitboard supporterSquares[2][64];    // neighbouring files, the square's rank and behind
extern Bitboard sentrySquares[2][64];       // neighbouring files, strictly ahead
extern Bitboard fileAhead[2][64];           // own file, strictly ahead
extern Bitboard pawnSquare[2][64];          // rule of the square for a pawn on the square
extern Bitboard besideSquares[64];          // left and right neighbours on the rank
extern Bitboard adjacentFiles[64];          // the whole neighbouring files
extern Bitboard innerSquaresOnRank[64];     // towards the centre, files a-c and f-h only
extern Bitboard kingZonePawnSquares[2][64]; // [pawn colour][king square]

// Lone-king drive by square.
extern int32_t darkCornerDrive[64];
extern int32_t lightCornerDrive[64];
extern int32_t cornerDrive[64];

// [code of the acting piece][code of the other piece].
extern PackedValue pinBonus[16][16];
extern PackedValue attackBonus[16][16];

// Weight of a pawn's square for the pawn-colour counts.
inline constexpr int32_t pawnSquareWeight[64] = {
    0, 0, 0, 0, 0, 0, 0, 0,  //
    1, 1, 2, 2, 2, 2, 1, 1,  //
    1, 2, 3, 3, 3, 3, 2, 1,  //
    1, 2, 3, 5, 5, 3, 2, 1,  //
    1, 2, 3, 5, 5, 3, 2, 1,  //
    1, 2, 3, 3, 3, 3, 2, 1,  //
    1, 1, 2, 2, 2, 2, 1, 1,  //
    0, 0, 0, 0, 0, 0, 0, 0,
};

// By the pawn's rank counted from its own side (0 = first rank).
inline constexpr PackedValue candidatePawnBonus[8] = {V(5, 10),  V(5, 10),  V(5, 10),   V(10, 20),
                                                      V(20, 40), V(35, 70), V(55, 110), V(5, 10)};

// Rank of the square counted from the colour's own side: 0 = its first rank.
inline constexpr int32_t relativeRank(int32_t square, int32_t color) {
    return color == WHITE ? rankOf(square) : 7 - rankOf(square);
}

// Every square moved to the same file on the opposite rank.
Bitboard mirrorBitboard(Bitboard set);
void initKingZonePawnSquares();
// All tables above that are not fixed data.
void initEvaluationTables();
