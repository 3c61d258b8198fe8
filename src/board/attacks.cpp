/*
 * Works out which pieces can reach a square, which are pinned, and whether a single move is
 * playable or gives check, by intersecting precomputed attack sets with the position's piece sets.
 * moveIsLegal builds on moveIsPseudoLegal and then plays the move on a copy, while moveGivesCheck
 * reasons from the position before the move and does not play it. The functions leave the given
 * position unchanged and keep no state of their own, but they depend on the global tables of
 * board/bitboard.h, which must have been filled beforehand.
 */
#include "board/attacks.h"

#include "board/make_move.h"
#include "board/search_record.h"

namespace {

constexpr int32_t WHITE_DOUBLE_STEP_TARGET_RANK = 3;  // rank 4
constexpr int32_t BLACK_DOUBLE_STEP_TARGET_RANK = 4;  // rank 5
constexpr int32_t WHITE_SEVENTH_RANK = 6;
constexpr int32_t BLACK_SEVENTH_RANK = 1;

// A piece code is the type or-ed with the colour. Queens count here and among the bishop-like
// pieces too.
inline Bitboard rookLikePieces(const Position* position, int32_t color) {
    return position->piecesByCode[ROOK | color] | position->piecesByCode[QUEEN | color];
}
inline Bitboard bishopLikePieces(const Position* position, int32_t color) {
    return position->piecesByCode[BISHOP | color] | position->piecesByCode[QUEEN | color];
}
inline bool onSameRankOrFile(int32_t a, int32_t b) { return fileOf(a) == fileOf(b) || rankOf(a) == rankOf(b); }

// Whether a slider of type code on square sees target through occupancy.
inline bool sliderSees(int32_t type, int32_t square, int32_t target, Bitboard occupancy) {
    // squaresBetween is empty for squares that share no line, so the empty-board test is needed as
    // well; without it unaligned squares would seem connected.
    return (emptyBoardAttacks[type][square] & squareBit[target]) && !(squaresBetween[square][target] & occupancy);
}

}  // namespace

// Pawns are treated apart from the pieces because they step straight ahead; their diagonal
// captures and en passant are left out.
Bitboard moversToSquare(const Position* position, int32_t square, int32_t color) {
    const Bitboard* byCode = position->piecesByCode;
    const Bitboard occupancy = position->allPieces;
    Bitboard movers = (kingAttacks(square) & byCode[KING | color]) |
                      (rookAttacks(square, occupancy) & rookLikePieces(position, color)) |
                      (bishopAttacks(square, occupancy) & bishopLikePieces(position, color)) |
                      (knightAttacks(square) & byCode[KNIGHT | color]);
    const Bitboard pawns = byCode[PAWN | color];
    if (color == WHITE) {
        if (square >= 8) {
            // Looks back from the target to where the pawn would come from. For e4 (28) a pawn on
            // e3 (20) is found first; if e3 is empty, a pawn on e2 (12) can arrive by a double
            // step. Another piece on e3 blocks it.
            const int32_t below = square - 8;
            if (pawns & squareBit[below]) {
                movers |= squareBit[below];
            } else if (rankOf(square) == WHITE_DOUBLE_STEP_TARGET_RANK && !(occupancy & squareBit[below])) {
                movers |= pawns & squareBit[below - 8];
            }
        }
    } else {
        if (square < 56) {
            const int32_t above = square + 8;
            if (pawns & squareBit[above]) {
                movers |= squareBit[above];
            } else if (rankOf(square) == BLACK_DOUBLE_STEP_TARGET_RANK && !(occupancy & squareBit[above])) {
                movers |= pawns & squareBit[above + 8];
            }
        }
    }
    return movers;
}

Bitboard pinnedPieces(const Position* position, int32_t color) {
    const int32_t defender = opponentColor(color);
    const int32_t king = position->kingSquare[defender];
    Bitboard sliders = (emptyBoardAttacks[ROOK][king] & rookLikePieces(position, color)) |
                       (emptyBoardAttacks[BISHOP][king] & bishopLikePieces(position, color));
    Bitboard pinned = 0;
    int32_t square;
    while ((square = popHighestSquare(&sliders)) >= 0) {
        const Bitboard between = squaresBetween[square][king] & position->allPieces;
        if (between & position->piecesOfColor[color]) continue;
        const Bitboard defenders = between & position->piecesOfColor[defender];
        // Clearing the lowest bit leaves zero only when a single defender stands on the line. Two
        // or more shield each other, and with none the slider attacks the king directly, so
        // neither case is a pin.
        if (defenders != 0 && (defenders & (defenders - 1)) == 0) pinned |= defenders;
    }
    return pinned;
}

int moveIsPseudoLegal(const Position* position, Move move) {
    const int32_t from = moveFrom(move);
    const int32_t to = moveTo(move);
    const int32_t promotion = movePromotion(move);
    const int32_t piece = position->board[from];
    const int32_t color = position->activeColor;
    if (piece == NO_PIECE || pieceColor(piece) != color) return 0;

    const bool promotes =
        pieceIsPawn(piece) && rankOf(from) == (color == WHITE ? WHITE_SEVENTH_RANK : BLACK_SEVENTH_RANK);
    if (promotes) {
        // A pawn leaving its seventh rank must name a piece, and any other move must carry zero
        // here.
        if (promotion != QUEEN && promotion != ROOK && promotion != BISHOP && promotion != KNIGHT) return 0;
    } else if (promotion != 0) {
        return 0;
    }

    const Bitboard occupancy = position->allPieces;
    Bitboard reachable;
    switch (pieceType(piece)) {
        case KING:
            reachable = kingAttacks(from);
            break;
        case ROOK:
            reachable = rookAttacks(from, occupancy);
            break;
        case BISHOP:
            reachable = bishopAttacks(from, occupancy);
            break;
        case QUEEN:
            reachable = queenAttacks(from, occupancy);
            break;
        case KNIGHT:
            reachable = knightAttacks(from);
            break;
        default: {
            // Starting from the full occupancy allows a diagonal step only where something stands;
            // own pieces drop out at the mask after the switch. The en-passant square is empty, so
            // it has to be added separately.
            Bitboard targets = occupancy;
            if (position->enPassantSquare != NO_SQUARE) targets |= squareBit[position->enPassantSquare];
            reachable = (emptyBoardAttacks[PAWN | color][from] & targets) | pawnPushTargets(color, from, occupancy);
            break;
        }
    }
    reachable &= ~position->piecesOfColor[color];
    if (pieceIsKing(piece) && (position->castlingRights & castlingRightsOfColor[color])) {
        // Brings the eight back-rank bits down to 0..255 as a table index. The table knows rights
        // and empty squares but not where the king stands, so it relies on the rights being gone
        // once the king has left its home square.
        const uint32_t backRank = color == WHITE ? (uint32_t)(occupancy & 0xFF) : (uint32_t)(occupancy >> 56);
        reachable |= castlingTargets[color][position->castlingRights][backRank];
    }
    return (reachable & squareBit[to]) ? 1 : 0;
}

int moveIsLegal(const Position* position, Move move) {
    if (!moveIsPseudoLegal(position, move)) return 0;
    Variation scratch;
    scratch.ply = 0;
    scratch.currentPosition = *position;
    scratch.startPosition = *position;
    // The return value tells of castling through an attacked square, which the king test that
    // follows could not notice because it looks at the king's final square alone.
    const int castlingAttacked = makeMove(&scratch, move);
    return castlingAttacked == 0 && passiveColorNotInCheck(&scratch.currentPosition) ? 1 : 0;
}

// Looks first for a line opened by the departing piece, then for a direct attack from the target
// square. The move must already be playable, with a piece of the side to move on from.
int moveGivesCheck(Move move, const Position* position) {
    const int32_t mover = position->activeColor;
    const int32_t king = position->kingSquare[opponentColor(mover)];
    const int32_t from = moveFrom(move);
    const int32_t to = moveTo(move);
    const int32_t piece = position->board[from];
    const Bitboard occupancy = position->allPieces;

    // Discovered check through the vacated from-square.
    if ((emptyBoardAttacks[QUEEN][king] & squareBit[from]) && !(squaresBetween[king][from] & occupancy) &&
        !(squaresBetween[king][from] & squareBit[to]) && !(squaresBehind[from][king] & squareBit[to])) {
        // Reached when the moving piece was the nearest one to the king on a line and leaves that
        // line; sliding along it would keep it shut. With the king on e8 and a knight leaving e5,
        // a rook on e1 gives check if e5 is the one occupied square between them.
        Bitboard sliders = squaresBehind[from][king] &
                           (onSameRankOrFile(from, king) ? rookLikePieces(position, mover)
                                                         : bishopLikePieces(position, mover));
        int32_t square;
        while ((square = popHighestSquare(&sliders)) >= 0) {
            if ((squaresBetween[square][king] & occupancy) == squareBit[from]) return 1;
        }
    }

    switch (pieceType(piece)) {
        case ROOK:
        case BISHOP:
        case QUEEN:
            // Occupancy still contains the from-square. That could matter only for a slider
            // retreating along a line to the king, and it would then have attacked the king before
            // the move.
            return sliderSees(pieceType(piece), to, king, occupancy) ? 1 : 0;
        case KNIGHT:
            return (knightAttacks(to) & squareBit[king]) ? 1 : 0;
        case PAWN: {
            const int32_t promotion = movePromotion(move);
            if (promotion == KNIGHT) return (knightAttacks(to) & squareBit[king]) ? 1 : 0;
            if (promotion != 0) {
                // Here the from-square must be emptied: a pawn going from a7 to a8 and becoming a
                // queen attacks a king on a3 through a7.
                return sliderSees(promotion, to, king, occupancy & squareClearMask[from]) ? 1 : 0;
            }
            if (emptyBoardAttacks[PAWN | mover][to] & squareBit[king]) return 1;
            if (to == position->enPassantSquare) {
                // The captured pawn and the capturing pawn both leave their
                // squares; on the fifth rank they may have shielded the king
                // together, so the lines are taken through the occupancy after the move.
                const int32_t victimSquare = makeSquare(fileOf(to), rankOf(from));
                const Bitboard after =
                    (occupancy & squareClearMask[from] & squareClearMask[victimSquare]) | squareBit[to];
                if (rookAttacks(king, after) & rookLikePieces(position, mover)) return 1;
                if (bishopAttacks(king, after) & bishopLikePieces(position, mover)) return 1;
            }
            return 0;
        }
        case KING:
            // A two-square king move is castling, and the rook lands halfway: e1 (4) to g1 (6)
            // gives f1 (5). The king's old square is emptied because the rook may look through it
            // along the back rank.
            if (kingDistance[from][to] == 2) {
                const int32_t rookTarget = (from + to) / 2;
                return sliderSees(ROOK, rookTarget, king, occupancy & squareClearMask[from]) ? 1 : 0;
            }
            return 0;
        default:
            return 0;
    }
}
