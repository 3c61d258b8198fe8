#include "evaluation/recognizers.h"

#include "board/bitboard.h"
#include "evaluation/evaluation.h"
#include "evaluation/evaluation_tables.h"
#include "evaluation/kpk_bitbase.h"
#include "evaluation/passed_pawns.h"

namespace {

constexpr int32_t FILE_A = 0;
constexpr int32_t FILE_B = 1;
constexpr int32_t FILE_C = 2;
constexpr int32_t FILE_F = 5;
constexpr int32_t FILE_G = 6;
constexpr int32_t FILE_H = 7;
constexpr int32_t LAST_RANK = 7;
// Relative ranks, 0 = the strong side's first rank.
constexpr int32_t ROOK_ENDING_SAFE_RANK = 5;     // below it the defender holds in front of the pawn
constexpr int32_t QUEEN_ENDING_FAR_RANK = 6;     // from here a queen pawn is dangerous on any file
constexpr int32_t DEFENDER_FILE_REACH = 2;       // file distance a defending king still covers
constexpr int32_t KING_NEAR_CORNER = 1;

// The files of a set of squares, as squares of the first rank.
Bitboard filesOf(Bitboard set) {
    Bitboard files = 0;
    int32_t square;
    while ((square = popHighestSquare(&set)) >= 0) files |= squareBit[fileOf(square)];
    return files;
}

bool onOneFileOr(Bitboard pawns, Bitboard firstPair, Bitboard secondPair) {
    const Bitboard files = filesOf(pawns);
    return bitCount(files) == 1 || files == firstPair || files == secondPair;
}

// The defending king stands in front of every pawn of the set.
bool kingInFrontOfAll(int32_t king, Bitboard pawns, int32_t color) {
    int32_t square;
    while ((square = popHighestSquare(&pawns)) >= 0) {
        if (!isInForwardSpan(king, square, color)) return false;
    }
    return true;
}

// A king-and-pawn position that the bitbase knows to be won for x is never
// given up as drawn: a rook pawn with the defending king in front of it can
// still win (White Kb7, Pa5 against Kb5 with White to move).
bool bitbaseSaysWin(const Position* position, int32_t x) {
    if (!isKpkMaterial(position)) return false;
    const int32_t result = probeKpkBitbase(position);
    if (result == 0) return false;
    const int32_t winner = result > 0 ? position->activeColor : opponentColor(position->activeColor);
    return winner == x;
}

int32_t kingAndPawns(const Position* position, int32_t x) {
    const Bitboard pawns = position->piecesByCode[PAWN | x];
    const Bitboard rookFiles = fileMask[FILE_A] | fileMask[FILE_H];
    if ((pawns & ~rookFiles) != 0) return CHANCE_FULL;
    if (!kingInFrontOfAll(position->kingSquare[opponentColor(x)], pawns, x)) return CHANCE_FULL;
    return bitbaseSaysWin(position, x) ? CHANCE_FULL : CHANCE_NONE;
}

int32_t twoKnightsAgainstPawns(const Position* position, int32_t x) {
    const Bitboard pawns = position->piecesByCode[PAWN | opponentColor(x)];
    return (pawns & recognizerFileMask[x]) != 0 ? CHANCE_HALF : CHANCE_NONE;
}

// Pawns that count for a bishop's side: the pawns of the rook file whose
// corner the bishop does not cover are worthless when the defending king
// holds that corner and no pawn of the next file can help.
int32_t countingPawns(const Position* position, int32_t x) {
    const Bitboard pawns = position->piecesByCode[PAWN | x];
    const bool lightBishop = (position->piecesByCode[BISHOP | x] & lightSquares) != 0;
    // White's light bishop misses h8, its dark one a8; Black's light one a1, its dark one h1.
    const bool hFile = (x == WHITE) == lightBishop;
    const int32_t rookFile = hFile ? FILE_H : FILE_A;
    const int32_t nextFile = hFile ? FILE_G : FILE_B;
    const int32_t corner = makeSquare(rookFile, x == WHITE ? LAST_RANK : 0);
    const int32_t defender = position->kingSquare[opponentColor(x)];
    if (kingDistance[defender][corner] <= KING_NEAR_CORNER && (pawns & fileMask[nextFile]) == 0) {
        return bitCount(pawns & ~fileMask[rookFile]);
    }
    return bitCount(pawns);
}

int32_t bishopAndPawns(const Position* position, int32_t x) {
    const int32_t n = countingPawns(position, x);
    if (hasOppositeBishops(position)) {
        return n > bitCount(position->piecesByCode[BISHOP | opponentColor(x)]) ? CHANCE_HALF : CHANCE_NONE;
    }
    return n > 0 ? CHANCE_FULL : CHANCE_NONE;
}

int32_t rookPawnAgainstRook(const Position* position, int32_t x) {
    const int32_t pawn = highestSquare(position->piecesByCode[PAWN | x]);
    if (!isInForwardSpan(position->kingSquare[opponentColor(x)], pawn, x)) return CHANCE_FULL;
    if (testSquare(outerFiles, pawn)) return CHANCE_SLIGHT;
    if (relativeRank(position->kingSquare[x], x) < ROOK_ENDING_SAFE_RANK ||
        relativeRank(pawn, x) < ROOK_ENDING_SAFE_RANK) {
        return CHANCE_SLIGHT;
    }
    return CHANCE_FULL;
}

int32_t rookTwoPawnsAgainstRook(const Position* position, int32_t x) {
    const int32_t king = position->kingSquare[opponentColor(x)];
    if (relativeRank(king, x) == LAST_RANK) return CHANCE_FULL;
    const Bitboard pawns = position->piecesByCode[PAWN | x];
    Bitboard rest = pawns;
    int32_t pawn;
    while ((pawn = popHighestSquare(&rest)) >= 0) {
        if (isInForwardSpan(king, pawn, x)) continue;
        const int32_t files = fileDistance[king][pawn];
        if (files > DEFENDER_FILE_REACH ||
            (files == DEFENDER_FILE_REACH && relativeRank(pawn, x) >= relativeRank(king, x))) {
            return CHANCE_FULL;
        }
    }
    return onOneFileOr(pawns, squaresA1C1, squaresF1H1) ? CHANCE_LOW : CHANCE_FULL;
}

int32_t queenPawnAgainstQueen(const Position* position, int32_t x) {
    const int32_t pawn = highestSquare(position->piecesByCode[PAWN | x]);
    const int32_t defender = position->kingSquare[opponentColor(x)];
    const int32_t q = kingDistance[defender][pawn] <= kingDistance[position->kingSquare[x]][pawn] ? 2 : 1;
    const bool inFront = isInForwardSpan(defender, pawn, x);
    const int32_t file = fileOf(pawn);
    if (relativeRank(pawn, x) >= QUEEN_ENDING_FAR_RANK || (file >= FILE_C && file <= FILE_F)) {
        return inFront ? CHANCE_LOW : CHANCE_FULL / q;
    }
    return inFront ? CHANCE_TRACE : CHANCE_LOW / q;
}

int32_t queenTwoPawnsAgainstQueen(const Position* position, int32_t x) {
    const Bitboard pawns = position->piecesByCode[PAWN | x];
    if (!kingInFrontOfAll(position->kingSquare[opponentColor(x)], pawns, x)) return CHANCE_FULL;
    return onOneFileOr(pawns, squaresA1B1, squaresG1H1) ? CHANCE_LOW : CHANCE_FULL;
}

}  // namespace

bool hasOppositeBishops(const Position* position) {
    const Bitboard white = position->piecesByCode[WHITE_BISHOP];
    const Bitboard black = position->piecesByCode[BLACK_BISHOP];
    if (bitCount(white) != 1 || bitCount(black) != 1) return false;
    return ((white & lightSquares) != 0) != ((black & lightSquares) != 0);
}

int32_t getRecognizerChance(const Position* position, int32_t recognizer, int32_t x) {
    switch (recognizer) {
        case RECOGNIZER_KING_AND_PAWNS: return kingAndPawns(position, x);
        case RECOGNIZER_TWO_KNIGHTS_AGAINST_PAWNS: return twoKnightsAgainstPawns(position, x);
        case RECOGNIZER_BISHOP_AND_PAWNS: return bishopAndPawns(position, x);
        case RECOGNIZER_ROOK_PAWN_AGAINST_ROOK: return rookPawnAgainstRook(position, x);
        case RECOGNIZER_ROOK_TWO_PAWNS_AGAINST_ROOK: return rookTwoPawnsAgainstRook(position, x);
        case RECOGNIZER_QUEEN_PAWN_AGAINST_QUEEN: return queenPawnAgainstQueen(position, x);
        case RECOGNIZER_QUEEN_TWO_PAWNS_AGAINST_QUEEN: return queenTwoPawnsAgainstQueen(position, x);
        default: return CHANCE_FULL;  // rook and pawn against bishop: nothing to lower
    }
}
