/*
 * Plays moves on a variation's current position and takes them back, updating the board,
 * bitboards, hash keys, counts and evaluation terms step by step instead of recomputing them. Each
 * ply has a record: making a move stores there what cannot be derived again, and unmaking reads it
 * back, so moves must be undone in reverse order. The node's own state can be saved with the move
 * itself, or once beforehand when several moves are tried from the same node. Values that are not
 * saved, such as piece counts, signature and phase weight, are undone by the opposite arithmetic,
 * so both directions must change together.
 */
#include "board/make_move.h"

#include "board/attacks.h"
#include "board/bitboard.h"
#include "board/piece_square.h"
#include "board/position.h"

namespace {

// Balance arithmetic in unsigned: packed values wrap by design.
inline PackedValue addPacked(PackedValue a, PackedValue b) { return (PackedValue)((uint32_t)a + (uint32_t)b); }
inline PackedValue subtractPacked(PackedValue a, PackedValue b) { return (PackedValue)((uint32_t)a - (uint32_t)b); }

// The balance is White's view: a term of the mover is added for White and
// subtracted for Black.
template <int32_t COLOR>
inline void addBalance(Position* p, PackedValue value) {
    // A captured piece is passed with a minus sign under its own colour. When White takes a black
    // piece of table value v, the black term is -v, and subtracting it raises the balance by v.
    p->balance = COLOR == WHITE ? addPacked(p->balance, value) : subtractPacked(p->balance, value);
}

// Positions with many promoted pieces can exceed the phase table's range.
inline int32_t phaseOf(int32_t phaseWeight) {
    // The weight itself stays exact and only the lookup is capped, so adding and subtracting piece
    // weights still cancels when a move is undone.
    return phaseOfWeight[phaseWeight < PHASE_WEIGHT_LIMIT ? phaseWeight : PHASE_WEIGHT_LIMIT];
}

// MOVER must be the side to move. With SAVE_NODE_STATE false, savePlyState must have filled this
// ply's record first. The result is 1 when a castling king started on or crossed an attacked
// square, otherwise 0; the arrival square is not tested. The move is fully made in either case, so
// a refused one still has to be unmade.
template <int32_t MOVER, bool SAVE_NODE_STATE>
inline int makeMoveFor(Variation* variation, Move move) {
    constexpr int32_t OTHER = 1 - MOVER;
    Position* p = &variation->currentPosition;
    // Taken before ply is raised, so the record belongs to the node the move is played from.
    // unmakeLastMove lowers ply first and finds the same one.
    PlyRecord* r = &variation->plyRecord[variation->ply];
    const int32_t from = moveFrom(move);
    const int32_t to = moveTo(move);

    variation->keyHistory[KEY_HISTORY_OFFSET + variation->ply] = p->hashValue;
    variation->ply++;
    r->savedHashValue = p->hashValue;
    r->movePlayed = move;
    r->savedBalance = p->balance;

    // Complementing the key marks the change of side; doing it twice gives the old key back, and
    // it combines with the XORs below in any order.
    p->hashValue = ~p->hashValue;
    // Row 0 of the keys serves both en-passant squares and castling rights. They do not collide:
    // rights use 0 to 15, while the squares behind a double step are 16 to 23 or 40 to 47.
    if (p->enPassantSquare != NO_SQUARE) p->hashValue ^= zobristKeys[0][p->enPassantSquare];
    if (SAVE_NODE_STATE) {
        r->savedPawnHashValue = p->pawnHashValue;
        r->savedEnPassantSquare = p->enPassantSquare;
    }
    p->enPassantSquare = NO_SQUARE;
    p->activeColor = OTHER;

    // Equal squares stand for passing the turn. Side, key, en-passant square and ply have changed
    // by now and nothing else does, and unmakeLastMove returns at the matching point.
    if (from == to) return 0;

    const int32_t x = p->board[from];
    const int32_t y = p->board[to];
    r->capturedPiece = y;
    if (SAVE_NODE_STATE) {
        r->savedKingSquare = p->kingSquare[MOVER];
        r->savedCastlingRights = p->castlingRights;
        r->savedHalfMoveClock = p->halfMoveClock;
        r->savedAllPieces = p->allPieces;
        r->savedPiecesOfColor[WHITE] = p->piecesOfColor[WHITE];
        r->savedPiecesOfColor[BLACK] = p->piecesOfColor[BLACK];
    }

    // The colour sets change at once, but allPieces waits until the end because the castling test
    // needs the old occupancy. The mover's bit on the target square is also set later, when it is
    // known whether a pawn has promoted.
    p->piecesOfColor[MOVER] = (p->piecesOfColor[MOVER] & squareClearMask[from]) | squareBit[to];
    p->piecesByCode[x] &= squareClearMask[from];

    const uint8_t oldRights = p->castlingRights;
    // Both squares count, so rights can go when a king or rook leaves its place and also when a
    // rook is captured in its corner.
    const uint8_t newRights = (uint8_t)(oldRights & castlingMask[from] & castlingMask[to]);
    p->hashValue ^= zobristKeys[x][from] ^ zobristKeys[x][to];
    if (newRights != oldRights) {
        p->hashValue ^= zobristKeys[0][oldRights] ^ zobristKeys[0][newRights];
        p->castlingRights = newRights;
    }

    p->halfMoveClock++;
    p->board[to] = x;
    p->board[from] = NO_PIECE;
    addBalance<MOVER>(p, subtractPacked(pieceSquareTable[x][to], pieceSquareTable[x][from]));

    if (y != NO_PIECE) {
        p->halfMoveClock = 0;
        p->piecesOfColor[OTHER] &= squareClearMask[to];
        p->piecesByCode[y] &= squareClearMask[to];
        p->pieceCount[OTHER]--;
        // Pawns are tracked by pawnCount and the pawn key, other pieces by materialSignature;
        // unmaking makes the same split.
        if (pieceIsPawn(y)) {
            p->pawnCount[OTHER]--;
            p->pawnHashValue ^= zobristKeys[y][to];
        } else {
            p->materialSignature -= (uint32_t)signatureIncrement[y];
        }
        p->hashValue ^= zobristKeys[y][to];
        addBalance<OTHER>(p, -pieceSquareTable[y][to]);
        p->phaseWeight -= phaseWeightOfPiece[y];
        p->phase = phaseOf(p->phaseWeight);
    }

    int result = 0;
    if (pieceIsPawn(x)) {
        p->halfMoveClock = 0;
        p->pawnHashValue ^= zobristKeys[x][from] ^ zobristKeys[x][to];
        const int32_t promotion = movePromotion(move);
        // A pawn covers a king distance of 2 only with its double step. From e2 (12) to e4 (28)
        // the skipped square is (12 + 28) / 2 = 20, e3. It is recorded whether or not an enemy
        // pawn could take there.
        if (kingDistance[from][to] == 2) {
            const int32_t skipped = (from + to) / 2;
            p->enPassantSquare = skipped;
            p->hashValue ^= zobristKeys[0][skipped];
        } else if (to == r->savedEnPassantSquare) {
            // The comparison uses the saved square because the position's own was cleared above. A
            // white pawn going from e5 to d6 takes the pawn on file d and the mover's rank, d5.
            // The target square was empty, so the capture block did not run and the removal is
            // done in full here.
            const int32_t victimSquare = makeSquare(fileOf(to), rankOf(from));
            const int32_t victim = p->board[victimSquare];
            p->piecesOfColor[OTHER] &= squareClearMask[victimSquare];
            p->piecesByCode[victim] &= squareClearMask[victimSquare];
            p->hashValue ^= zobristKeys[victim][victimSquare];
            p->pawnHashValue ^= zobristKeys[victim][victimSquare];
            addBalance<OTHER>(p, -pieceSquareTable[victim][victimSquare]);
            r->restoreSquare = victimSquare;
            r->restorePiece = victim;
            p->board[victimSquare] = NO_PIECE;
            p->pieceCount[OTHER]--;
            p->pawnCount[OTHER]--;
        } else if (promotion != 0) {
            const int32_t promoted = promotion | MOVER;
            // Recording the pawn and its starting square lets the unmaking step overwrite the
            // promoted piece it first moves back there.
            r->restoreSquare = from;
            r->restorePiece = x;
            p->board[to] = promoted;
            p->pawnCount[MOVER]--;
            p->materialSignature += (uint32_t)signatureIncrement[promoted];
            // The pawn's key on the target square was already mixed in as for an ordinary move, so
            // it is taken out here and replaced by the promoted piece's. The pawn key just loses
            // it, as the pawn is gone.
            p->hashValue ^= zobristKeys[x][to] ^ zobristKeys[promoted][to];
            p->pawnHashValue ^= zobristKeys[x][to];
            addBalance<MOVER>(p, subtractPacked(pieceSquareTable[promoted][to], pieceSquareTable[x][to]));
            p->phaseWeight += phaseWeightOfPiece[promoted];
            p->phase = phaseOf(p->phaseWeight);
        }
    } else if (pieceIsKing(x)) {
        p->kingSquare[MOVER] = to;
        if (kingDistance[from][to] == 2) {
            constexpr int32_t ROOK_CODE = ROOK | MOVER;
            const int32_t rookStart = castlingRookSquare[to];
            // The rook ends on the square the king crosses: from 4 to 6 that is 5, from 4 to 2 it
            // is 3.
            const int32_t rookTarget = (from + to) / 2;
            r->restoreSquare = rookStart;
            r->rookTargetSquare = rookTarget;
            r->restorePiece = ROOK_CODE;
            r->rookTargetContent = p->board[rookTarget];
            p->board[rookStart] = NO_PIECE;
            p->board[rookTarget] = ROOK_CODE;
            p->halfMoveClock = 0;
            p->hashValue ^= zobristKeys[ROOK_CODE][rookStart] ^ zobristKeys[ROOK_CODE][rookTarget];
            p->piecesOfColor[MOVER] = (p->piecesOfColor[MOVER] & squareClearMask[rookStart]) | squareBit[rookTarget];
            p->piecesByCode[ROOK_CODE] =
                (p->piecesByCode[ROOK_CODE] & squareClearMask[rookStart]) | squareBit[rookTarget];
            addBalance<MOVER>(
                p, subtractPacked(pieceSquareTable[ROOK_CODE][rookTarget], pieceSquareTable[ROOK_CODE][rookStart]));
            // allPieces is still the occupancy before the move here.
            if (squareIsAttacked(p, from, OTHER, p->allPieces) || squareIsAttacked(p, rookTarget, OTHER, p->allPieces)) {
                result = 1;
            }
        }
    }

    // Reading the piece back from the board covers both cases: the piece that moved, or the one a
    // pawn became.
    p->piecesByCode[p->board[to]] |= squareBit[to];
    p->allPieces = p->piecesOfColor[WHITE] | p->piecesOfColor[BLACK];
    return result;
}

}  // namespace

// Saves the node state itself, so it needs no preparation and picks the colour from the position.
int makeMove(Variation* variation, Move move) {
    if (variation->currentPosition.activeColor == WHITE) return makeMoveFor<WHITE, true>(variation, move);
    return makeMoveFor<BLACK, true>(variation, move);
}

// Stores the same node fields that makeMove would store, in the record of the current ply. Call it
// at the node before makeWhiteMove or makeBlackMove; one call serves all moves tried from there,
// because unmaking reads the record without changing it.
void savePlyState(Variation* variation) {
    const Position* p = &variation->currentPosition;
    PlyRecord* r = &variation->plyRecord[variation->ply];
    r->savedPawnHashValue = p->pawnHashValue;
    r->savedEnPassantSquare = p->enPassantSquare;
    r->savedKingSquare = p->kingSquare[p->activeColor];
    r->savedCastlingRights = p->castlingRights;
    r->savedHalfMoveClock = p->halfMoveClock;
    r->savedAllPieces = p->allPieces;
    r->savedPiecesOfColor[WHITE] = p->piecesOfColor[WHITE];
    r->savedPiecesOfColor[BLACK] = p->piecesOfColor[BLACK];
    // Just an initial value: making a move stores the real balance in this field each time.
    r->savedBalance = 0;
}

// The colour is fixed at compile time and not compared with activeColor, so the caller must choose
// the version that matches the side to move.
int makeWhiteMove(Variation* variation, Move move) { return makeMoveFor<WHITE, false>(variation, move); }

int makeBlackMove(Variation* variation, Move move) { return makeMoveFor<BLACK, false>(variation, move); }

void unmakeLastMove(Variation* variation) {
    Position* p = &variation->currentPosition;
    variation->ply--;
    const PlyRecord* r = &variation->plyRecord[variation->ply];
    const Move move = r->movePlayed;
    const int32_t from = moveFrom(move);
    const int32_t to = moveTo(move);
    // The turn has already passed on, so the side that made the move is the opponent of the
    // current activeColor.
    const int32_t mover = opponentColor(p->activeColor);
    const int32_t other = p->activeColor;

    p->activeColor = mover;
    p->enPassantSquare = r->savedEnPassantSquare;
    p->hashValue = r->savedHashValue;
    if (from == to) return;

    p->pawnHashValue = r->savedPawnHashValue;
    // After a promotion this is the promoted piece, not the pawn. It goes back to the from square
    // for now, and the promotion block puts the pawn over it.
    const int32_t z = p->board[to];
    p->piecesByCode[z] &= squareClearMask[to];
    p->kingSquare[mover] = r->savedKingSquare;
    p->board[from] = z;
    p->board[to] = r->capturedPiece;

    if (movePromotion(move) != 0) {
        p->pawnCount[mover]++;
        // Uses z, still the promoted piece, to reverse exactly what the promotion added.
        p->materialSignature -= (uint32_t)signatureIncrement[z];
        p->phaseWeight -= phaseWeightOfPiece[z];
        p->phase = phaseOf(p->phaseWeight);
        p->board[r->restoreSquare] = r->restorePiece;
    }

    // Read again after the promotion block, so that the bit set here is the pawn's and not the
    // promoted piece's.
    const int32_t moved = p->board[from];
    p->piecesByCode[moved] |= squareBit[from];
    p->halfMoveClock = r->savedHalfMoveClock;
    p->castlingRights = r->savedCastlingRights;
    p->piecesOfColor[WHITE] = r->savedPiecesOfColor[WHITE];
    p->piecesOfColor[BLACK] = r->savedPiecesOfColor[BLACK];
    p->allPieces = r->savedAllPieces;
    p->balance = r->savedBalance;

    const int32_t captured = r->capturedPiece;
    if (captured != NO_PIECE) {
        p->piecesByCode[captured] |= squareBit[to];
        p->pieceCount[other]++;
        if (pieceIsPawn(captured)) {
            p->pawnCount[other]++;
        } else {
            p->materialSignature += (uint32_t)signatureIncrement[captured];
        }
        p->phaseWeight += phaseWeightOfPiece[captured];
        p->phase = phaseOf(p->phaseWeight);
    } else if (to == r->savedEnPassantSquare && pieceIsPawn(moved)) {
        // The pawn test matters because another piece may move to the same square without
        // capturing anything. The victim returns to its own square, not to the target, which was
        // empty. Its colour set and allPieces have already come back from the record.
        p->board[r->restoreSquare] = r->restorePiece;
        p->piecesByCode[r->restorePiece] |= squareBit[r->restoreSquare];
        p->pieceCount[other]++;
        p->pawnCount[other]++;
    } else if (kingDistance[from][to] == 2 && pieceIsKing(moved)) {
        p->board[r->restoreSquare] = r->restorePiece;
        p->board[r->rookTargetSquare] = r->rookTargetContent;
        // Only the rook's own bitboard needs repair here, as the colour sets were restored whole;
        // its bit returns to the corner and leaves the crossed square.
        p->piecesByCode[r->restorePiece] =
            (p->piecesByCode[r->restorePiece] | squareBit[r->restoreSquare]) & squareClearMask[r->rookTargetSquare];
    }
}
