/*
 * Produces two kinds of move lists for the side to move: moves that give check, and replies to a
 * check against its own king. The checking path works on the piece target sets already held in the
 * list, adds pawn pushes to them, and moves the checking targets out of the sets into the scored
 * move list. The evasion path ignores those sets and builds its list from the attackers of the
 * king. Both score quiet moves from the history table, so the position must still be the one
 * before the move. Evasions are sorted at the end, while checks are handed over one at a time to
 * an insertion by value.
 */
#include "board/check_generation.h"

#include "board/attacks.h"
#include "board/bitboard.h"
#include "board/history_index.h"
#include "board/move_generation.h"
#include "board/position.h"
#include "board/see.h"

namespace {

// moveCount doubles as the write position, so it must have been reset before the first append, and
// the moves array must have room for one more entry.
inline void appendMove(MoveList* list, int32_t from, int32_t to, int32_t promotion, int32_t value) {
    list->moves[list->moveCount++] = packMoveWithValue(from, to, promotion, value);
}

// Table entries are stored shifted by HISTORY_VALUE_OFFSET; taking it off gives the signed value
// that captures and penalties are compared with. The index reads the piece on the from square, so
// the move must not have been made yet.
inline int32_t quietValue(const MoveList* list, Move move) {
    return list->historyTable[getHistoryIndex(move, list->position)] - HISTORY_VALUE_OFFSET;
}

}  // namespace

void stableSortMoves(Move* moves, int32_t count) {
    // Insertion sort: the lists are short, and it needs no scratch memory.
    for (int32_t i = 1; i < count; i++) {
        const Move move = moves[i];
        const int32_t value = moveSignedValue(move);
        int32_t j = i;
        // The strict comparison stops at an equal value, which keeps equal moves in their original
        // order. With values 5, 9, 9 the first 9 passes the 5, and the second 9 passes the 5 but
        // halts behind the first.
        while (j > 0 && moveSignedValue(moves[j - 1]) < value) {
            moves[j] = moves[j - 1];
            j--;
        }
        moves[j] = move;
    }
}

// Works in two passes: the first appends a target set for each pawn that can push, the second
// walks all sets, old and new, and picks out the targets that check the enemy king. Whether a move
// leaves the own king attacked is not tested here.
void generateChecks(MoveList* list, int withCaptures) {
    const Position* position = list->position;
    const int32_t color = position->activeColor;
    const int32_t other = opponentColor(color);
    const Bitboard occupancy = position->allPieces;
    const Bitboard empty = ~occupancy;

    // Pawn pushes, recorded like the quiet stage does.
    Bitboard pushers = position->piecesByCode[PAWN | color] & ~seventhRank[color] &
                       (color == WHITE ? empty >> 8 : empty << 8);
    // Ranks count from 0, so a white pawn starts on rank 1 and a black one on rank 6.
    const int32_t startRank = color == WHITE ? 1 : 6;
    const int32_t step = color == WHITE ? 8 : -8;
    const int32_t hashFrom = moveFrom(list->hashMove);
    const int32_t hashTo = moveTo(list->hashMove);
    int32_t from;
    while ((from = popHighestSquare(&pushers)) >= 0) {
        Bitboard set = squareBit[from + step];
        // The square directly ahead is known to be empty because pushers was filtered by it, so
        // the double step needs a test of the second square alone.
        if (rankOf(from) == startRank && (empty & squareBit[from + 2 * step])) set |= squareBit[from + 2 * step];
        // The hash move leaves the pawn's set here, so neither the loop below nor a reader of the
        // set meets it again.
        if (from == hashFrom) set &= squareClearMask[hashTo];
        PieceTargets* entry = &list->targetSets[list->targetSetCount++];
        entry->square = from;
        entry->targets = set;
    }

    list->nextIndex = 0;
    list->moveCount = 0;
    list->deferredCount = 0;

    int32_t killerFrom[KILLER_SLOT_COUNT];
    int32_t killerTo[KILLER_SLOT_COUNT];
    const int32_t killerCount = collectListedKillers(list, killerFrom, killerTo);

    // Checks are seen from the opposing king.
    const int32_t enemyKing = position->kingSquare[other];
    // Lines run outward from the king and stop at the first piece. They therefore hold both the
    // squares from which a slider would check and the pieces that might be screening a slider
    // behind them.
    const Bitboard rookLines = rookAttacks(enemyKing, occupancy);
    const Bitboard bishopLines = bishopAttacks(enemyKing, occupancy);
    const Bitboard knightSquares = knightAttacks(enemyKing);
    // A pawn of the enemy colour on the king's square would attack exactly the squares from which
    // an own pawn attacks that king, hence the use of the other colour's table.
    const Bitboard pawnSquares = emptyBoardAttacks[PAWN | other][enemyKing];
    const Bitboard allowed = withCaptures ? ~position->piecesOfColor[color] : empty;
    const Bitboard* byCode = position->piecesByCode;
    const Bitboard ownRookLike = byCode[ROOK | color] | byCode[QUEEN | color];
    const Bitboard ownBishopLike = byCode[BISHOP | color] | byCode[QUEEN | color];

    for (int32_t e = 0; e < list->targetSetCount; e++) {
        PieceTargets* entry = &list->targetSets[e];
        const int32_t square = entry->square;
        const int32_t type = pieceType(position->board[square]);
        const Bitboard targets = entry->targets & allowed;
        Bitboard checks = 0;
        bool discovered = false;

        if (rookLines & squareBit[square]) {
            // Of all squares the piece sees along rook lines, this keeps the first occupied one on
            // the far side from the king, so at most one bit is left for highestSquare.
            const Bitboard behind = rookAttacks(square, occupancy) & squaresBehind[square][enemyKing] & occupancy;
            if (behind & ownRookLike) {
                // Leaving the line uncovers the slider, so every target off the line checks.
                // Squares between king and slider keep it blocked: with the king on e8, a pawn on
                // e4 and a rook on e1, the push to e5 is dropped. Direct checks need no extra
                // work, since those off the line are already included.
                checks = targets & ~squaresBetween[enemyKing][highestSquare(behind)];
                discovered = true;
            }
        } else if (bishopLines & squareBit[square]) {
            const Bitboard behind = bishopAttacks(square, occupancy) & squaresBehind[square][enemyKing] & occupancy;
            if (behind & ownBishopLike) {
                checks = targets & ~squaresBetween[enemyKing][highestSquare(behind)];
                discovered = true;
            }
        }
        if (!discovered) {
            switch (type) {
                case ROOK:
                    checks = targets & rookLines;
                    break;
                case BISHOP:
                    checks = targets & bishopLines;
                    break;
                case QUEEN:
                    checks = targets & (rookLines | bishopLines);
                    break;
                case KNIGHT:
                    checks = targets & knightSquares;
                    break;
                case PAWN:
                    checks = targets & pawnSquares;
                    break;
                default:
                    break;
            }
        }
        if (type == KING) {
            // Removing the ordinary one-step squares leaves the castling targets, where the rook
            // may give the check.
            Bitboard castlings = targets & ~kingAttacks(square);
            const Bitboard withoutKing = occupancy & squareClearMask[square];
            int32_t to;
            while ((to = popHighestSquare(&castlings)) >= 0) {
                // The rook lands midway: from e1 (4) to g1 (6) gives 5, which is f1. The king is
                // taken off the occupancy because it no longer blocks the rook's view along the
                // rank.
                if (rookAttacks((square + to) / 2, withoutKing) & squareBit[enemyKing]) checks |= squareBit[to];
            }
        }
        if (checks == 0) continue;

        // The hash move and the collected killers are kept out of the check list. As they are
        // dropped from checks before the set is reduced, their bits in entry->targets stay as they
        // were.
        if (square == hashFrom) checks &= squareClearMask[hashTo];
        for (int32_t k = 0; k < killerCount; k++) {
            if (killerFrom[k] == square) checks &= squareClearMask[killerTo[k]];
        }
        // Squares listed as checks leave the target set, so the same move is not found there a
        // second time.
        entry->targets &= ~checks;
        int32_t to;
        while ((to = popHighestSquare(&checks)) >= 0) {
            const Move move = packMove(square, to, 0);
            insertMoveByValue(list, withMoveValue(move, quietValue(list, move)));
        }
    }
}

// King steps come first and are valid against any number of checkers. Captures of the checker and
// interpositions follow for a single checker, since one such move cannot answer two checks at
// once.
void generateEvasions(MoveList* list) {
    Position* position = list->position;
    const int32_t color = position->activeColor;
    const int32_t other = opponentColor(color);
    const int32_t kingSquare = position->kingSquare[color];
    const Bitboard occupancy = position->allPieces;

    list->nextIndex = 0;
    list->deferredCount = 0;
    list->moveCount = 0;

    const Bitboard checkers = attackersOfSquare(position, kingSquare, other, occupancy);

    // King steps, judged with the king off the board so that it cannot step
    // back along the checking line.
    const Bitboard withoutKing = occupancy & squareClearMask[kingSquare];
    Bitboard steps = kingAttacks(kingSquare) & ~position->piecesOfColor[color];
    int32_t to;
    while ((to = popHighestSquare(&steps)) >= 0) {
        if (squareIsAttacked(position, to, other, withoutKing)) continue;
        const int32_t victim = position->board[to];
        // Captures score by victim, with KING_CAPTURE_RANK taken off as the king's share as
        // capturer; steps to empty squares use history like other quiet moves.
        const int32_t value = victim != NO_PIECE
                                  ? CAPTURE_RANK_SCALE * captureRank[victim] - KING_CAPTURE_RANK
                                  : quietValue(list, packMove(kingSquare, to, 0));
        appendMove(list, kingSquare, to, 0, value);
    }

    // Clearing the lowest bit leaves zero when there was at most one checker. Two checkers, say
    // binary 1010, give 1010 & 1001 = 1000 and skip the block; the second test keeps highestSquare
    // from seeing an empty set.
    if ((checkers & (checkers - 1)) == 0 && checkers != 0) {
        const int32_t checkerSquare = highestSquare(checkers);
        const int32_t checker = position->board[checkerSquare];
        const int32_t victimValue = CAPTURE_RANK_SCALE * captureRank[checker];

        // The king is masked out because its capture of the checker, if possible, was already
        // appended with the king steps.
        Bitboard capturers =
            attackersOfSquare(position, checkerSquare, color, occupancy) & squareClearMask[kingSquare];
        int32_t from;
        while ((from = popHighestSquare(&capturers)) >= 0) {
            const int32_t mover = position->board[from];
            if (pieceIsPawn(mover) && (seventhRank[color] & squareBit[from])) {
                appendMove(list, from, checkerSquare, QUEEN, victimValue + promotionBonus[QUEEN]);
                appendMove(list, from, checkerSquare, ROOK, victimValue + promotionBonus[ROOK]);
                appendMove(list, from, checkerSquare, BISHOP, victimValue + promotionBonus[BISHOP]);
                appendMove(list, from, checkerSquare, KNIGHT, victimValue + promotionBonus[KNIGHT]);
            } else {
                // The victim dominates and the capturer's rank is subtracted, so among takers of
                // the same checker the one with the lower rank comes first. The exchange is
                // computed just for a capturer worth more than its victim, as a cheaper or equal
                // one cannot lose material by taking.
                int32_t value = victimValue - captureRank[mover];
                if (pieceValue[mover] > pieceValue[checker] &&
                    staticExchangeValue(position, packMove(from, checkerSquare, 0)) < 0) {
                    value -= LOSING_CAPTURE_PENALTY;
                }
                appendMove(list, from, checkerSquare, 0, value);
            }
        }

        const int32_t enPassantSquare = position->enPassantSquare;
        if (enPassantSquare != NO_SQUARE && pieceIsPawn(checker)) {
            // En passant removes the checking pawn without landing on its square, so the capturers
            // above miss it. If Black's d7-d5 gives check, the target is d6, and a black pawn
            // there would attack c5 and e5, the squares where white takers stand.
            Bitboard takers = emptyBoardAttacks[PAWN | other][enPassantSquare] & position->piecesByCode[PAWN | color];
            while ((from = popHighestSquare(&takers)) >= 0) {
                appendMove(list, from, enPassantSquare, 0, pieceValue[PAWN | other]);
            }
        } else if (pieceIsSlider(checker)) {
            // Only a slider can be blocked. The set is empty when it stands next to the king, and
            // then no interposition is added.
            Bitboard line = squaresBetween[checkerSquare][kingSquare];
            while ((to = popHighestSquare(&line)) >= 0) {
                // The king cannot shield itself, so it is removed from the movers.
                Bitboard movers = moversToSquare(position, to, color) & squareClearMask[kingSquare];
                while ((from = popHighestSquare(&movers)) >= 0) {
                    const int32_t mover = position->board[from];
                    if (pieceIsPawn(mover) && (seventhRank[color] & squareBit[from])) {
                        // The exchange is evaluated for the queen promotion alone; the
                        // underpromotions keep their plain values even when the queen would be
                        // lost.
                        int32_t queenValue = promotionValue(position, to, QUEEN);
                        if (staticExchangeValue(position, packMove(from, to, QUEEN)) < 0) {
                            queenValue -= LOSING_QUEEN_INTERPOSITION_PENALTY;
                        }
                        appendMove(list, from, to, QUEEN, queenValue);
                        appendMove(list, from, to, ROOK, promotionValue(position, to, ROOK));
                        appendMove(list, from, to, BISHOP, promotionValue(position, to, BISHOP));
                        appendMove(list, from, to, KNIGHT, promotionValue(position, to, KNIGHT));
                    } else {
                        const Move move = packMove(from, to, 0);
                        // A sound interposition competes through its history value. A losing one
                        // drops to -28000 less the mover's rank, so a mover of rank 5 gets -28005
                        // and follows one of rank 1 at -28001.
                        const int32_t value = staticExchangeValue(position, move) >= 0
                                                  ? quietValue(list, move)
                                                  : LOSING_INTERPOSITION_VALUE - captureRank[mover];
                        appendMove(list, from, to, 0, value);
                    }
                }
            }
        }
    }

    // The hash move is raised only if it was generated above, so one that does not answer this
    // check adds nothing. A list of one needs no reordering.
    if (!movesEqual(list->hashMove, NO_MOVE) && list->moveCount > 1) {
        for (int32_t i = 0; i < list->moveCount; i++) {
            if (movesEqual(list->moves[i], list->hashMove)) {
                setMoveValue(&list->moves[i], HASH_EVASION_VALUE);
                break;
            }
        }
    }
    stableSortMoves(list->moves, list->moveCount);
}
