#include "search/mate_search.h"

#include "board/attacks.h"
#include "board/bitboard.h"
#include "board/make_move.h"
#include "board/movegen.h"
#include "search/hashtable.h"
#include "search/history.h"
#include "search/root_search.h"
#include "search/search.h"
#include "util/tools.h"

namespace {

// The attacker mates at ply p with 30000 - p; the mate that the k-th move
// gives (ply 2k - 1) scores 30001 - 2k.
constexpr int32_t MATE_BY_PLY_BASE = -VALUE_MATED - 1;

inline bool isSlidingPiece(int32_t code) {
    const int32_t type = pieceType(code);
    return type == ROOK || type == BISHOP || type == QUEEN;
}

// A front end's stop request ends a stoppable mate search at once; what is
// searched after it has no value and is neither stored nor reported.
inline bool mateSearchInterrupted(Variation* variation) {
    if (variation->mateSearchStop != MATE_SEARCH_STOPS_ON_REQUEST) return false;
    if (variation->terminateRequest.load() != 0) variation->searchStatus.store(SEARCH_STATUS_TERMINATE);
    return variation->searchStatus.load() != SEARCH_STATUS_RUNNING;
}

// Makes the move; false (with the move taken back) when it is not legal.
inline bool makeLegalMove(Variation* variation, Move move) {
    if (makeSearchMove(variation, move) != 0 || !passiveColorNotInCheck(&variation->currentPosition)) {
        unmakeLastMove(variation);
        return false;
    }
    return true;
}

inline void initMateMoveList(MoveList* list, Variation* variation, int32_t ply, int32_t depth, Move hashMove,
                             int inCheck) {
    Position* position = &variation->currentPosition;
    if (depth == 1) {
        initCheckMoveList(list, position, variation->historyValue);
    } else {
        initMoveList(list, position, &variation->plyRecord[ply], variation->historyValue, hashMove, inCheck);
    }
}

// The attacker's last ply walks the check list, which drops what its capture
// stage put aside (under-promotions, promotions and en-passant captures that
// lose material) and lists a checking capture a second time in its check
// stage. The walk leaves out the repeats and tries the put-aside pawn moves
// at the end, so that every checking move is tried, and tried once.
struct LastPlyWalk {
    MoveList* list;
    uint16_t handedOut[MOVE_LIST_CAPACITY];  // what the capture stage handed out
    int32_t handedOutCount;
    int32_t extraIndex;  // below 0 while the check list runs
};

inline void startLastPlyWalk(LastPlyWalk* walk, MoveList* list) {
    walk->list = list;
    walk->handedOutCount = 0;
    walk->extraIndex = -1;
}

inline bool wasHandedOut(const LastPlyWalk* walk, Move move) {
    for (int32_t i = 0; i < walk->handedOutCount; i++) {
        if (walk->handedOut[i] == moveLow16(move)) return true;
    }
    return false;
}

inline bool isPromotionOrEnPassant(const Position* position, Move move) {
    return movePromotion(move) != 0 ||
           (pieceIsPawn(position->board[moveFrom(move)]) && moveTo(move) == position->enPassantSquare);
}

Move nextLastPlyMove(LastPlyWalk* walk) {
    MoveList* list = walk->list;
    const Position* position = list->position;
    while (walk->extraIndex < 0) {
        const Move move = nextMove(list);
        if (move == NO_MOVE) {
            const int32_t side = position->activeColor;
            if ((position->piecesByCode[PAWN | side] & seventhRank[side]) == 0 &&
                position->enPassantSquare == NO_SQUARE) {
                return NO_MOVE;
            }
            // The spent list generates the captures once more; its main and
            // deferred parts then hold every promotion and en-passant capture.
            list->targetSetCount = 0;
            generateCaptures(list);
            walk->extraIndex = 0;
            break;
        }
        if (moveStageList[list->stageIndex] == STAGE_CAPTURES) {
            if (walk->handedOutCount < MOVE_LIST_CAPACITY) walk->handedOut[walk->handedOutCount++] = moveLow16(move);
            return move;
        }
        if (position->board[moveTo(move)] != NO_PIECE && wasHandedOut(walk, move)) continue;
        return move;
    }
    const int32_t total = list->moveCount + list->deferredCount;
    while (walk->extraIndex < total) {
        const int32_t i = walk->extraIndex++;
        const Move move = i < list->moveCount ? list->moves[i] : list->deferredMoves[i - list->moveCount];
        if (isPromotionOrEnPassant(position, move) && !wasHandedOut(walk, move)) return move;
    }
    return NO_MOVE;
}

inline Move nextMateMove(MoveList* list, LastPlyWalk* walk, int32_t depth) {
    return depth == 1 ? nextLastPlyMove(walk) : nextMove(list);
}

}  // namespace

bool canEscapeCheck(const Position* position) {
    const int32_t side = position->activeColor;
    const int32_t attacker = opponentColor(side);
    const int32_t king = position->kingSquare[side];
    const Bitboard occupancy = position->allPieces;
    const Bitboard checkers = attackersOfSquare(position, king, attacker, occupancy);
    const Bitboard pinned = pinnedPieces(position, attacker);

    // The king steps out, the king itself no longer shielding the square behind it.
    Bitboard steps = kingAttacks(king) & ~position->piecesOfColor[side];
    const Bitboard withoutKing = occupancy & squareClearMask[king];
    int32_t square;
    while ((square = popHighestSquare(&steps)) >= 0) {
        if (!squareIsAttacked(position, square, attacker, withoutKing)) return true;
    }
    if (bitCount(checkers) > 1) return false;

    const int32_t checkerSquare = highestSquare(checkers);
    const Bitboard defenders = position->piecesOfColor[side] & ~position->piecesByCode[KING | side] & ~pinned;
    if (attackersOfSquare(position, checkerSquare, side, occupancy) & defenders) return true;

    const int32_t checker = position->board[checkerSquare];
    if (position->enPassantSquare != NO_SQUARE && pieceIsPawn(checker) &&
        (emptyBoardAttacks[PAWN | attacker][position->enPassantSquare] & position->piecesByCode[PAWN | side] &
         ~pinned)) {
        return true;
    }
    if (!isSlidingPiece(checker)) return false;

    Bitboard between = squaresBetween[checkerSquare][king];
    while ((square = popHighestSquare(&between)) >= 0) {
        if (moversToSquare(position, square, side) & defenders) return true;
    }
    return false;
}

int32_t searchMate(Variation* variation, int32_t alpha, int32_t beta, int32_t ply, int32_t depth,
                   PrincipalVariation* out) {
    Position* position = &variation->currentPosition;
    const int inCheck = activeColorNotInCheck(position) ? 0 : 1;
    const int32_t alphaOnEntry = alpha;
    Move nodeBestMove = NO_MOVE;
    int32_t best = VALUE_MATED;
    out->length = 0;

    if (mateSearchInterrupted(variation)) return 0;
    if (positionIsRepeated(variation, ply)) return 0;

    PrincipalVariation childPv;
    childPv.length = 0;
    childPv.moves[0] = (uint16_t)NO_MOVE;
    Move hashMove = NO_MOVE;
    uint64_t data = 0;
    if (probeHashtable(variation->hashtable, position->hashValue, &data)) {
        const Move storedMove = getHashEntryMove(data);
        if (storedMove != NO_MOVE && moveIsPseudoLegal(position, storedMove)) {
            hashMove = storedMove;
            prependMoveToPv(&childPv, out, hashMove);
        }
        if (depth <= getHashEntryDepth(data)) {
            const int32_t value = adjustValueFromHashtable(getHashEntryValue(data), ply);
            const int32_t flag = getHashEntryFlag(data);
            if (flag == HASHVALUE_EXACT || (flag == HASHVALUE_UPPER_LIMIT && value <= alpha) ||
                (flag == HASHVALUE_LOWER_LIMIT && value >= beta)) {
                return value;
            }
        }
    }

    inheritGrandparentKillers(variation, ply);
    MoveList moveList;
    initMateMoveList(&moveList, variation, ply, depth, hashMove, inCheck);
    LastPlyWalk lastPly;
    startLastPlyWalk(&lastPly, &moveList);
    savePlyState(variation);

    Move move;
    while ((move = nextMateMove(&moveList, &lastPly, depth)) != NO_MOVE) {
        variation->nodeCount = variation->nodeCount.load() + 1;
        if (!makeLegalMove(variation, move)) continue;
        int32_t value;
        childPv.length = 0;
        if (depth == 1) {
            // The last move of the attacker: a check that leaves no escape.
            if (activeColorNotInCheck(position)) {
                unmakeLastMove(variation);
                continue;
            }
            value = canEscapeCheck(position) ? 0 : MATE_BY_PLY_BASE - ply;
        } else if (depth == 0) {
            value = 0;
        } else {
            value = -searchMate(variation, -beta, -alpha, ply + 1, depth - 1, &childPv);
        }
        unmakeLastMove(variation);
        if (mateSearchInterrupted(variation)) return 0;

        if (value > best) {
            prependMoveToPv(&childPv, out, move);
            best = value;
            if (value > alpha) {
                alpha = value;
                nodeBestMove = move;
                if (value >= beta) break;
            }
        }
    }

    if (best == VALUE_MATED) best = inCheck ? ply + VALUE_MATED : variation->drawScore[position->activeColor];
    // A quiet best move is weighted by the square of the depth left.
    rewardBestQuietMove(variation, nodeBestMove, ply, depth * depth);

    storeHashtableEntry(variation->hashtable, position->hashValue, adjustValueForHashtable(best, ply), depth,
                        nodeBestMove, hashFlagForValue(best, alphaOnEntry, beta));
    return best;
}

int32_t searchMateRoot(Variation* variation, int32_t alpha, int32_t beta, int32_t depth, MoveList* found) {
    Position* position = &variation->currentPosition;
    const int inCheck = activeColorNotInCheck(position) ? 0 : 1;
    int32_t best = VALUE_MATED;
    // The record's variation and best move follow the best mate of the iteration,
    // and only when it is shorter than a mate an earlier iteration reported:
    // later iterations prove longer mates, and their values are bounds, not the
    // shorter distance already known.
    int32_t bestMate = VALUE_MATED;
    if (!movesEqual(variation->bestMove, NO_MOVE) && variation->pv.value >= HASH_MATE_VALUE_BOUND) {
        bestMate = variation->pv.value + 1;
    }
    bool searched = false;

    inheritGrandparentKillers(variation, 0);
    MoveList moveList;
    initMateMoveList(&moveList, variation, 0, depth, NO_MOVE, inCheck);
    LastPlyWalk lastPly;
    startLastPlyWalk(&lastPly, &moveList);
    savePlyState(variation);
    PrincipalVariation childPv;
    childPv.length = 0;
    childPv.moves[0] = (uint16_t)NO_MOVE;

    Move move;
    while ((move = nextMateMove(&moveList, &lastPly, depth)) != NO_MOVE) {
        variation->nodeCount = variation->nodeCount.load() + 1;
        if (!makeLegalMove(variation, move)) continue;
        if (depth == 1 && activeColorNotInCheck(position)) {
            unmakeLastMove(variation);
            continue;
        }
        searched = true;
        const int32_t value = -searchMate(variation, -beta, -alpha, 1, depth - 1, &childPv);
        unmakeLastMove(variation);
        if (mateSearchInterrupted(variation)) break;

        if (value >= best) best = value;
        // Every root move is tested against the same window: alpha stays.
        if (value > alpha) {
            const Move mate = withMoveValue(moveLow16(move), value);
            if (found->moveCount < MOVE_LIST_CAPACITY) found->moves[found->moveCount++] = mate;
            if (value >= bestMate) {
                bestMate = value;
                prependMoveToPv(&childPv, &variation->pv, move);
                variation->pv.value = value;
                variation->bestMove = mate;
                if (variation->handleSearchEvent != nullptr) variation->handleSearchEvent(EVENT_NEW_PV, variation);
            }
        }
    }

    if (!searched) return inCheck ? VALUE_MATED : variation->drawScore[position->activeColor];
    return best;
}

void searchForMate(Variation* variation, MoveList* found, int32_t mateDepth, MateSearchStop stop) {
    variation->startTime = wallClockMs();
    variation->startTimeProcess = processClockMs();
    variation->timestamp = variation->startTime + 1;
    variation->mateSearchStop = stop;
    // A large table takes a good part of a second to clear: a stoppable search
    // gives way to "stop" meanwhile, and its first node then sees the request.
    resetHashtableUnlessStopped(variation->hashtable,
                                stop == MATE_SEARCH_STOPS_ON_REQUEST ? &variation->terminateRequest.value : nullptr);

    // The found list serves as scratch for the root moves first.
    getLegalMoves(variation, found);
    variation->numberOfMoves = found->moveCount;
    variation->searchStatus = SEARCH_STATUS_RUNNING;
    found->moveCount = 0;
    variation->bestMove = NO_MOVE;
    resetHistoryValues(variation);
    if (variation->numberOfMoves == 0) {
        // Mated or stalemated at the root: the last report says which.
        variation->pv.length = 0;
        variation->pv.value = activeColorNotInCheck(&variation->currentPosition)
                                  ? variation->drawScore[variation->currentPosition.activeColor]
                                  : VALUE_MATED;
    }

    const int32_t deepest = mateDepth < MATE_SEARCH_MAX_DEPTH ? mateDepth : MATE_SEARCH_MAX_DEPTH;
    for (int32_t moves = 1; moves <= deepest; moves++) {
        const int32_t plies = 2 * moves - 1;
        variation->iteration = plies;
        variation->selDepth = plies;
        searchMateRoot(variation, -VALUE_MATED - 2 * moves, -VALUE_MATED + 1 - 2 * moves, plies, found);
        if (mateSearchInterrupted(variation)) break;
        // A "go mate" wants a mate, and a deeper iteration proves only longer
        // ones: the first that finds one answers. A mate problem's found list
        // needs every iteration.
        if (stop == MATE_SEARCH_STOPS_ON_REQUEST && found->moveCount > 0) break;
    }

    variation->finishTime = wallClockMs();
    variation->searchStatus = SEARCH_STATUS_TERMINATE;
    variation->finishTimeProcess = processClockMs();
    if (variation->handleSearchEvent != nullptr) variation->handleSearchEvent(EVENT_SEARCH_FINISHED, variation);
}
