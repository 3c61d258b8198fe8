/*
 * Values a capture sequence on one square by playing it out on the position itself.
 * staticExchangeValue finds the attackers of both colours, plays the first move and lets
 * staticExchangeSwap recurse, with chooseRecapture naming each next capturer. Only the target's
 * content, allPieces and enPassantSquare change; piecesByCode and piecesOfColor keep their old
 * contents, so the attacker sets and the occupancy tell which men are still available. The
 * outermost call restores the changed fields.
 */
#include "board/see.h"

#include "board/attacks.h"
#include "board/bitboard.h"

namespace {

constexpr int32_t WHITE_LAST_RANK = 7;
constexpr int32_t BLACK_LAST_RANK = 0;
// Recaptures go cheapest first; knights before bishops whatever their values.
constexpr int32_t RECAPTURE_ORDER[] = {PAWN, KNIGHT, BISHOP, ROOK, QUEEN, KING};

inline int32_t largerOf(int32_t a, int32_t b) { return a > b ? a : b; }

inline Bitboard slidersOfBothColors(const Position* position, int32_t rookOrBishop) {
    const Bitboard* byCode = position->piecesByCode;
    return byCode[rookOrBishop | WHITE] | byCode[rookOrBishop | BLACK] | byCode[WHITE_QUEEN] | byCode[BLACK_QUEEN];
}

// Splits the found pieces by colour. Adding one that is already in the set changes nothing, so
// callers may scan more lines than the one that opened.
inline void addToAttackers(const Position* position, Bitboard attackers[2], Bitboard pieces) {
    attackers[WHITE] |= pieces & position->piecesOfColor[WHITE];
    attackers[BLACK] |= pieces & position->piecesOfColor[BLACK];
}

// The body of addExchangeXrays, in line so that the exchange compiles it in.
inline void addXrays(const Position* position, Bitboard attackers[2], int32_t square, int32_t from) {
    const Bitboard occupancy = position->allPieces;
    Bitboard found;
    // Equal file and rank distance means that from lies on a diagonal of the target, so only
    // bishops and queens can appear behind it; otherwise rooks and queens are looked for.
    if (fileDistance[from][square] == rankDistance[from][square]) {
        found = bishopAttacks(square, occupancy) & slidersOfBothColors(position, BISHOP);
    } else {
        found = rookAttacks(square, occupancy) & slidersOfBothColors(position, ROOK);
    }
    // Men that have already captured are still in piecesByCode; the mask with the occupancy keeps
    // them from joining the exchange again.
    addToAttackers(position, attackers, found & occupancy);
}

// The piece that captured last stands on the target; from is empty now.
inline void playCapture(Position* position, Bitboard attackers[2], int32_t from, int32_t to, int32_t piece) {
    position->board[to] = piece;
    position->allPieces &= squareClearMask[from];
    attackers[pieceColor(piece)] &= squareClearMask[from];
    addXrays(position, attackers, to, from);
}

}  // namespace

void addExchangeXrays(const Position* position, Bitboard attackers[2], int32_t square, int32_t from) {
    addXrays(position, attackers, square, from);
}

// Does not change the attacker sets; playCapture removes the chosen man later. The loop stops at
// the first type that has a candidate.
Move chooseRecapture(const Position* position, const Bitboard attackers[2], int32_t color, int32_t square) {
    for (const int32_t type : RECAPTURE_ORDER) {
        Bitboard candidates = attackers[color] & position->piecesByCode[type | color];
        if (candidates == 0) continue;
        const int32_t from = popHighestSquare(&candidates);
        const int32_t lastRank = color == WHITE ? WHITE_LAST_RANK : BLACK_LAST_RANK;
        // Rank 7 for White and rank 0 for Black, counted from 0.
        const int32_t promotion = type == PAWN && rankOf(square) == lastRank ? QUEEN : 0;
        return packMove(from, square, promotion);
    }
    return NO_MOVE;
}

// Returns what the side to capture gains, with the opponent's best reply subtracted. Callers pass
// floor 0 for recaptures, because a side may decline a losing one. With a rook at 500 and a pawn
// at 100, a pawn taking a rook and then being taken itself yields 500 - 100 = 400. Each step
// removes one attacker, so the recursion ends.
int32_t staticExchangeSwap(Position* position, Move move, Bitboard attackers[2], int32_t floor) {
    const int32_t from = moveFrom(move);
    const int32_t to = moveTo(move);
    const int32_t victim = position->board[to];
    const int32_t piece = position->board[from];
    const int32_t color = pieceColor(piece);
    const int32_t other = opponentColor(color);

    int32_t gain = pieceValue[victim];
    // The king that captured last walked into an attacked square.
    if (pieceIsKing(victim)) return KING_VALUE;
    playCapture(position, attackers, from, to, piece);
    // The new queen stands on the target, so the next capture wins a queen; the pawn's value is
    // deducted because the pawn is gone.
    if (movePromotion(move) != 0) {
        gain += pieceValue[QUEEN | color] - pieceValue[PAWN | color];
        position->board[to] = QUEEN | color;
    }
    // With no attacker left the gain stands. The test also ensures that chooseRecapture has a man
    // to find.
    if (attackers[other] == 0) return gain;
    position->enPassantSquare = NO_SQUARE;
    const Move recapture = chooseRecapture(position, attackers, other, to);
    return largerOf(gain - staticExchangeSwap(position, recapture, attackers, 0), floor);
}

// The first move is compulsory, so unlike the replies its value may be negative. With a pawn at
// 100 and a rook at 500, a rook taking a pawn that another pawn guards gives 100 - 500 = -400.
int32_t staticExchangeValue(Position* position, Move move) {
    const int32_t from = moveFrom(move);
    const int32_t to = moveTo(move);
    const int32_t victim = position->board[to];
    const int32_t piece = position->board[from];
    const int32_t mover = pieceColor(piece);
    const int32_t other = opponentColor(mover);

    Bitboard attackers[2];
    attackers[WHITE] = attackersOfSquare(position, to, WHITE, position->allPieces);
    attackers[BLACK] = attackersOfSquare(position, to, BLACK, position->allPieces);

    int32_t gain = pieceValue[victim];
    // Returns before anything in the position has changed, so nothing needs restoring.
    if (pieceIsKing(victim)) return gain;

    const int32_t savedTarget = position->board[to];
    const Bitboard savedAllPieces = position->allPieces;
    const int32_t savedEnPassantSquare = position->enPassantSquare;

    playCapture(position, attackers, from, to, piece);
    // An en passant victim stands beside the mover's origin, not on the target: for e5 to d6 it is
    // file 3, rank 4, square 35 (d5). Removing it can open a second line to the target, so both
    // rook and bishop lines are scanned again.
    if (pieceIsPawn(piece) && to == savedEnPassantSquare) {
        const int32_t victimSquare = makeSquare(fileOf(to), rankOf(from));
        position->allPieces &= squareClearMask[victimSquare];
        const Bitboard occupancy = position->allPieces;
        const Bitboard found = (rookAttacks(to, occupancy) & slidersOfBothColors(position, ROOK)) |
                               (bishopAttacks(to, occupancy) & slidersOfBothColors(position, BISHOP));
        addToAttackers(position, attackers, found & occupancy);
        gain += pieceValue[position->board[victimSquare]];
    }
    const int32_t promotion = movePromotion(move);
    if (promotion != 0) {
        gain += pieceValue[promotion | mover] - pieceValue[PAWN | mover];
        position->board[to] = promotion | mover;
    }
    if (attackers[other] != 0) {
        position->enPassantSquare = NO_SQUARE;
        const Move recapture = chooseRecapture(position, attackers, other, to);
        gain = largerOf(gain - staticExchangeSwap(position, recapture, attackers, 0), EXCHANGE_FLOOR);
    }

    // These three fields are all that the whole recursion changed, whatever its depth.
    position->board[to] = savedTarget;
    position->allPieces = savedAllPieces;
    position->enPassantSquare = savedEnPassantSquare;
    return gain;
}
