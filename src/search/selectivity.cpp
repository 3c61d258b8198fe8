/*
 * Judges for the node search what can be skipped or cut short and what deserves more depth:
 * whether a null move is worth trying, whether a node is futile, which moves fall to history
 * pruning and which earn an extension. The functions keep no state and work from the position, the
 * MoveFacts and the history counters. The pruning tests read the position before the move is made,
 * while pvMoveExtension and movedPassedPawn read it afterwards, when activeColor is already the
 * opponent.
 */
#include "search/selectivity.h"

#include "board/attacks.h"
#include "board/bitboard.h"
#include "board/move_picker.h"
#include "board/see.h"
#include "evaluation/evaluation.h"
#include "evaluation/passed_pawns.h"
#include "search/history.h"
#include "util/option_values.h"

namespace {

inline Bitboard rookLines(const Position* position, int32_t color) {
    return position->piecesByCode[ROOK | color] | position->piecesByCode[QUEEN | color];
}

inline Bitboard bishopLines(const Position* position, int32_t color) {
    return position->piecesByCode[BISHOP | color] | position->piecesByCode[QUEEN | color];
}

inline Bitboard pieceAttacks(int32_t type, int32_t square, Bitboard occupancy) {
    switch (type) {
        case KNIGHT: return knightAttacks(square);
        case BISHOP: return bishopAttacks(square, occupancy);
        case ROOK: return rookAttacks(square, occupancy);
        case QUEEN: return queenAttacks(square, occupancy);
        default: return 0;
    }
}

// A pawn of the side that has just moved stands on a passed pawn's square.
inline bool isPassedPawnMove(const Position* position, const MoveFacts* facts, Move move, int32_t color) {
    // The mover comes from facts because the from-square no longer holds it once the move is made.
    // Callers pass the side that moves: activeColor before the move, its opponent after it.
    return pieceIsPawn(facts->mover) && isPassedPawn(position, moveTo(move), color);
}

}  // namespace

int32_t countPieceMobility(const Position* position, int32_t color) {
    const Bitboard own = position->piecesOfColor[color];
    const Bitboard occupancy = position->allPieces;
    Bitboard pieces = own & ~position->piecesByCode[PAWN | color] & ~position->piecesByCode[KING | color] &
                      ~pinnedPieces(position, opponentColor(color));
    int32_t mobility = 0;
    int32_t square;
    while ((square = popHighestSquare(&pieces)) >= 0) {
        mobility += bitCount(pieceAttacks(pieceType(position->board[square]), square, occupancy) & ~own);
        // nullMoveAllowed only asks whether the minimum is reached, so the result may be a partial
        // sum: a knight with 4 squares and a bishop with 3 give 7 and end the loop.
        if (mobility >= NULL_MOVE_MIN_MOBILITY) break;
    }
    return mobility;
}

bool nullMoveAllowed(const Position* position, int32_t beta, int32_t depth, uint8_t pvNode, uint8_t inCheck) {
    const int32_t side = position->activeColor;
    return depth >= NULL_MOVE_MIN_DEPTH && !pvNode && !inCheck && beta <= NULL_MOVE_VALUE_CAP &&
           nonPawnCount(position, side) >= NULL_MOVE_MIN_NON_PAWN_COUNT &&
           countPieceMobility(position, side) >= NULL_MOVE_MIN_MOBILITY;
}

bool hasThreat(int32_t staticValue, int32_t nullValue) {
    return staticValue - nullValue >= readOption(threatLimit);
}

bool isThreatResponse(Move move, Move threat, Position* position) {
    return moveFrom(move) == moveTo(threat) && staticExchangeValue(position, move) >= 0;
}

bool nodeIsFutile(Variation* variation, int32_t alpha, int32_t depth, uint8_t pvNode, uint8_t inCheck,
                  int32_t* staticValue) {
    Position* position = &variation->currentPosition;
    const int32_t side = position->activeColor;
    if (pvNode || inCheck || depth > FUTILITY_MAX_DEPTH) return false;
    // A pawn one step from promotion can gain far more than the margin, so such a node is not
    // futile.
    if (position->piecesByCode[PAWN | side] & seventhRank[side]) return false;
    // Depth must be at least 2, since the margin is looked up at plies - 1. With alpha 100 and
    // depth 7, plies is 3, the margin 350 and the threshold -250: a value of -251 is futile, -250
    // is not.
    const int32_t threshold = alpha - futilityMargin(depth / DEPTH_RESOLUTION);
    // The quick value can only rule futility out; the verdict itself rests on the full evaluation.
    if (getQuickEvaluation(position) >= threshold) return false;
    const int32_t value = evaluatePosition(position, variation->pawnHashtable, variation->kingSafetyHashtable);
    if (value >= threshold) return false;
    *staticValue = value;
    return true;
}

bool historyPruningSeesCheck(const Position* position, Move move) {
    const int32_t side = position->activeColor;
    const int32_t king = position->kingSquare[opponentColor(side)];
    const int32_t from = moveFrom(move);
    const int32_t to = moveTo(move);
    const int32_t mover = position->board[from];
    const Bitboard kingBit = squareBit[king];
    const Bitboard occupancy = position->allPieces;
    if (pieceIsPawn(mover)) {
        if (emptyBoardAttacks[PAWN | side][to] & kingBit) return true;
    } else if (pieceAttacks(pieceType(mover), to, occupancy) & kingBit) {
        return true;
    }
    // A line can only be uncovered if the from-square shares a rank, file or diagonal with the
    // king.
    if (!(emptyBoardAttacks[QUEEN][king] & squareBit[from])) return false;
    const Bitboard after = (occupancy & squareClearMask[from]) | squareBit[to];
    const bool rookLine = fileOf(from) == fileOf(king) || rankOf(from) == rankOf(king);
    // Looking outwards from the king over the occupancy after the move finds the sliders that
    // reach it. The squaresBehind mask keeps those beyond the from-square: a knight leaving the
    // e-file at e4 uncovers a rook on e1 against a king on e8.
    const Bitboard seen = rookLine ? rookAttacks(king, after) & rookLines(position, side)
                                   : bishopAttacks(king, after) & bishopLines(position, side);
    return (seen & squaresBehind[from][king]) != 0;
}

bool historyPruningPrunes(const Variation* variation, const MoveFacts* facts, Move move, int32_t depth) {
    const Position* position = &variation->currentPosition;
    const int32_t plies = depth / DEPTH_RESOLUTION;
    if (isPassedPawnMove(position, facts, move, position->activeColor)) return false;
    const int32_t index = getHistoryIndex(move, position);
    // The total must not be zero. At depth 12 the threshold is 60 / 3 = 20, so 15 hits in 80 give
    // 18 and may be pruned, while 16 hits give 20 and stay.
    const int32_t hitPercent = variation->historyHitCount[index] * PERCENT / variation->historyTotalCount[index];
    if (hitPercent >= historyPruningThreshold(plies)) return false;
    return !historyPruningSeesCheck(position, move);
}

int32_t pvMoveExtension(const Position* position, const MoveFacts* facts, Move move, int32_t depth,
                        int32_t extension) {
    const int32_t mover = opponentColor(position->activeColor);
    const int32_t to = moveTo(move);
    if (pieceIsPawn(facts->mover)) {
        const int32_t rank = relativeRank(to, mover);
        if ((rank >= EXTENDED_PAWN_FIRST_RANK && rank <= EXTENDED_PAWN_LAST_RANK) ||
            isPassedPawn(position, to, mover)) {
            return EXTENSION_FULL_PLY;
        }
    }
    if (facts->recapture) return EXTENSION_FULL_PLY;
    if (facts->capturesPiece) {
        if (depth >= PIECE_CAPTURE_EXTENSION_MIN_DEPTH) return EXTENSION_FULL_PLY;
        // Counted after the capture: a rook trade that leaves king and rook on each side gives 2
        // and 2 and is extended.
        const int32_t white = nonPawnCount(position, WHITE);
        if (white <= SIMPLIFIED_NON_PAWN_COUNT && nonPawnCount(position, BLACK) == white) return EXTENSION_FULL_PLY;
    }
    return extension;
}

bool movedPassedPawn(const Position* position, const MoveFacts* facts, Move move) {
    return isPassedPawnMove(position, facts, move, opponentColor(position->activeColor));
}
