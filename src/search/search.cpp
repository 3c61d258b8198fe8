#include "search/search.h"

#include "board/attacks.h"
#include "board/make_move.h"
#include "board/movegen.h"
#include "evaluation/evaluation.h"
#include "evaluation/kpk_bitbase.h"
#include "search/coordination.h"
#include "search/hashtable.h"
#include "search/history.h"
#include "search/root_search.h"
#include "search/selectivity.h"
#include "tablebase/registration.h"
#include "tablebase/tablebase.h"
#include "util/tools.h"

RelaxedAtomic<int32_t> checkTimeCounter;

namespace {

// Nothing at this ply can be better than mating next move or worse than
// being mated now; in check being mated now is possible, so alpha stays.
// Returns 1 with *result set when the narrowed window is empty.
inline int applyMateDistanceBounds(int32_t ply, uint8_t inCheck, int32_t* alpha, int32_t* beta, int32_t* result) {
    const int32_t lowerMateBound = ply + VALUE_MATED;
    const int32_t upperMateBound = -VALUE_MATED + 1 - ply;
    if (*alpha < lowerMateBound && !inCheck) {
        *alpha = lowerMateBound;
        if (*alpha >= *beta) {
            *result = *alpha;
            return 1;
        }
    }
    if (*beta > upperMateBound) {
        *beta = upperMateBound;
        if (*beta <= *alpha) {
            *result = *beta;
            return 1;
        }
    }
    return 0;
}


inline int32_t drawValue(const Variation* variation) {
    return variation->drawScore[variation->currentPosition.activeColor];
}

bool nodeLimitReached(const Variation* variation) {
    const uint64_t limit = searchLimits.nodes;
    if (limit == 0) return false;
    return getSearchNodeCount(variation) >= limit;
}

// Counts the node; the periodic time and node-limit checks.
inline void countNode(Variation* variation) {
    const uint64_t count = variation->nodeCount.load() + 1;
    variation->nodeCount.store(count);
    static_assert(STATISTICS_TICK_INTERVAL % TIME_CHECK_INTERVAL == 0 &&
                      TIME_CHECK_INTERVAL % NODE_LIMIT_CHECK_INTERVAL == 0,
                  "the coarser checks fall on the finer ones");
    if ((count & (NODE_LIMIT_CHECK_INTERVAL - 1)) == 0) {
        if ((count & (TIME_CHECK_INTERVAL - 1)) == 0) checkTime(variation);
        if ((count & (STATISTICS_TICK_INTERVAL - 1)) == 0) tickStatistics(variation);
        if (nodeLimitReached(variation) && variation->searchStatus.load() == SEARCH_STATUS_RUNNING) {
            variation->searchStatus.store(SEARCH_STATUS_TERMINATE);
        }
    }
}

// A stop request, the time and the node limit end every iteration, the
// first one too: its quiescence searches can grow without bound where many
// heavy pieces face each other, and the root search answers with what it has.
inline bool searchMustReturn(Variation* variation) {
    if (variation->terminateRequest.load() != 0) variation->searchStatus.store(SEARCH_STATUS_TERMINATE);
    return variation->searchStatus.load() != SEARCH_STATUS_RUNNING;
}

// Whatever a stopped search returns from here on has no value.
inline bool searchWasStopped(const Variation* variation) {
    return variation->searchStatus.load() != SEARCH_STATUS_RUNNING;
}

// The child's table reads start as soon as its keys are known; quiescence
// nodes never read the transposition table, so their parents leave it alone.
inline int makeMoveForSide(Variation* variation, int32_t side, Move move, bool childProbesTable = true) {
    const int result = side == WHITE ? makeWhiteMove(variation, move) : makeBlackMove(variation, move);
    const Position* position = &variation->currentPosition;
    if (childProbesTable) prefetchHashtableBucket(variation->hashtable, position->hashValue);
    prefetchPawnEntry(variation->pawnHashtable, position->pawnHashValue);
    prefetchEvaluationEntry(position->hashValue);
    return result;
}

inline bool isQueen(int32_t code) { return pieceType(code) == QUEEN; }

// Rank index of each side's seventh rank.
constexpr int32_t SEVENTH_RANK[2] = {6, 1};
// Positions with the same side to move are two plies apart.
constexpr int32_t REPETITION_STEP = 2;

inline bool pawnReachesSeventhRank(int32_t mover, int32_t to, int32_t side) {
    return pieceIsPawn(mover) && rankOf(to) == SEVENTH_RANK[side];
}

int32_t evaluate(Variation* variation) {
    return evaluatePosition(&variation->currentPosition, variation->pawnHashtable,
                            variation->kingSafetyHashtable);
}

}  // namespace

bool positionIsRepeated(const Variation* variation, int32_t ply) {
    const Position* position = &variation->currentPosition;
    const uint64_t key = position->hashValue;
    const int32_t current = KEY_HISTORY_OFFSET + ply;
    int32_t oldest = current - position->halfMoveClock;
    if (oldest < 0) oldest = 0;
    for (int32_t i = current - REPETITION_FIRST_DISTANCE; i >= oldest; i -= REPETITION_STEP) {
        if (variation->keyHistory[i] == key) return true;
    }
    return false;
}

void checkTime(Variation* variation) {
    variation->timestamp = wallClockMs();
    if (variation->timeLimit != 0 && variation->timestamp - variation->startTime >= variation->timeLimit &&
        variation->searchStatus.load() == SEARCH_STATUS_RUNNING && variation->ponderMode.load() == 0) {
        variation->searchStatus.store(SEARCH_STATUS_TERMINATE);
    }
}

void tickStatistics(Variation* variation) {
    const int32_t calls = checkTimeCounter.load();
    checkTimeCounter.store(calls + 1);
    if (calls % STATISTICS_INTERVAL == 0 && variation->handleSearchEvent != nullptr) {
        variation->handleSearchEvent(EVENT_STATISTICS, variation);
    }
}

namespace {

// The null move with its verification (step 12). What it leaves the node.
enum NullMoveOutcome { NULL_MOVE_NO_CUTOFF, NULL_MOVE_CUTOFF, NULL_MOVE_VERIFIED_CUTOFF, NULL_MOVE_STOPPED };

struct NullMoveResult {
    int32_t value;     // the cut-off value, or the null-move value without a cut-off
    Move threatMove;   // the opponent's reply to the null move, when known
};

NullMoveOutcome searchNullMove(Variation* variation, int32_t alpha, int32_t beta, int32_t ply, int32_t depth,
                               Move hashMove, PrincipalVariation* childPv, NullMoveResult* result) {
    // The null move: from-square = to-square.
    const Move nullMove = 0;
    makeMoveForSide(variation, variation->currentPosition.activeColor, nullMove);
    variation->plyRecord[ply].inCheck = 0;
    int32_t value = -searchNode(variation, -beta, -beta + 1, ply + 1, depth - NULL_MOVE_REDUCTION, 0, 0, childPv);
    unmakeLastMove(variation);
    result->threatMove = childPv->length > 0 ? (Move)childPv->moves[0] : NO_MOVE;
    result->value = value;
    // A value from an interrupted search must neither cut off nor be stored.
    if (searchWasStopped(variation)) return NULL_MOVE_STOPPED;
    if (value < beta) return NULL_MOVE_NO_CUTOFF;
    if (depth < NULL_MOVE_VERIFICATION_DEPTH) {
        result->value = value < NULL_MOVE_VALUE_CAP ? value : NULL_MOVE_VALUE_CAP;
        return NULL_MOVE_CUTOFF;
    }
    value = verifyNullMoveCutoff(variation, alpha, beta, ply, depth - NULL_MOVE_VERIFICATION_REDUCTION, hashMove,
                                 childPv);
    result->value = value;
    if (searchWasStopped(variation)) return NULL_MOVE_STOPPED;
    return value >= beta ? NULL_MOVE_VERIFIED_CUTOFF : NULL_MOVE_NO_CUTOFF;
}

// Internal iterative deepening (step 13): a shallower search of the node
// itself for a move to try first. Only the reporting thread builds the
// variation it is read from; the others still fill the table.
Move searchForNodeMove(Variation* variation, int32_t alpha, int32_t beta, int32_t ply, int32_t depth,
                       PrincipalVariation* childPv, Move hashMove) {
    const int32_t shallower = depth - INTERNAL_DEEPENING_REDUCTION;
    const int32_t value = searchNode(variation, alpha, beta, ply, shallower, 1, 0, childPv);
    if (value <= alpha) searchNode(variation, VALUE_MATED, beta, ply, shallower, 1, 0, childPv);
    if (childPv->length > 0 && moveIsPseudoLegal(&variation->currentPosition, childPv->moves[0])) {
        return childPv->moves[0];
    }
    return hashMove;
}

inline void storeNodeValue(Variation* variation, int32_t value, int32_t alphaOnEntry, int32_t beta, int32_t ply,
                           int32_t plies, Move bestMove) {
    storeHashtableEntry(variation->hashtable, variation->currentPosition.hashValue,
                        adjustValueForHashtable(value, ply), plies, bestMove,
                        hashFlagForValue(value, alphaOnEntry, beta));
}

}  // namespace

int32_t searchNode(Variation* variation, int32_t alpha, int32_t beta, int32_t ply, int32_t depth,
                   uint8_t pvNode, uint8_t reducedMove, PrincipalVariation* out) {
    Position* position = &variation->currentPosition;
    const bool reporting = variation->handleSearchEvent != nullptr;

    // The horizon goes to the quiescence search, which counts the node itself.
    if (variation->selDepth < ply + 1) variation->selDepth = ply + 1;
    out->length = 0;
    if (depth < DEPTH_RESOLUTION) return searchQuiescence(variation, alpha, beta, ply, 0, pvNode, out);

    countNode(variation);
    if (searchMustReturn(variation)) return 0;

    // Draws by rule, before anything else: even a mate counts as a draw here.
    if (position->halfMoveClock >= FIFTY_MOVE_LIMIT) return drawValue(variation);
    if (positionIsRepeated(variation, ply)) return drawValue(variation);

    const int32_t plies = depth / DEPTH_RESOLUTION;

    // Tablebases and the king-and-pawn shortcut, never next to the root.
    if (ply >= 2) {
        if (tablebasesAvailable && reporting && (pvNode || depth >= TABLEBASE_PROBE_MIN_DEPTH) &&
            position->pieceCount[WHITE] + position->pieceCount[BLACK] <= TABLEBASE_PROBE_MAX_PIECES) {
            const int32_t result = probeTablebase(position);
            if (result != TB_NO_RESULT) {
                variation->tbHits++;
                if (result == 0) return drawValue(variation);
                return result > 0 ? result - ply : result + ply;
            }
        }
        // Asked of the bitbase itself: an evaluation of 0 does not make a
        // position drawn (the side ahead on the board may have no chance
        // while the other side wins).
        if (plies >= KPK_SHORTCUT_MIN_PLIES && isKpkMaterial(position) && probeKpkBitbase(position) == 0) {
            return 0;
        }
    }

    // The table hands over its move everywhere but cuts off only outside the
    // principal variation, so that PV lines are always searched out.
    Move hashMove = NO_MOVE;
    PrincipalVariation childPv;
    childPv.length = 0;
    childPv.moves[0] = (uint16_t)NO_MOVE;
    uint64_t data = 0;
    if (probeHashtable(variation->hashtable, position->hashValue, &data)) {
        const Move storedMove = getHashEntryMove(data);
        if (storedMove != NO_MOVE && moveIsPseudoLegal(position, storedMove)) {
            hashMove = storedMove;
            if (reporting) prependMoveToPv(&childPv, out, hashMove);
        }
        if (!pvNode && depth <= DEPTH_RESOLUTION * getHashEntryDepth(data)) {
            const int32_t value = adjustValueFromHashtable(getHashEntryValue(data), ply);
            switch (getHashEntryFlag(data)) {
                case HASHVALUE_UPPER_LIMIT:
                    if (value <= alpha) return value <= -HASH_MATE_VALUE_BOUND ? alpha : value;
                    break;
                case HASHVALUE_EXACT:
                    return value;
                case HASHVALUE_LOWER_LIMIT:
                    if (value >= beta) return value >= HASH_MATE_VALUE_BOUND ? beta : value;
                    break;
                default:
                    break;
            }
        }
    }

    // The deepest ply takes the static value.
    if (ply >= MAX_SEARCH_PLY) return evaluate(variation);

    const uint8_t inCheck = variation->plyRecord[ply - 1].inCheck;
    const int32_t lowerMateBound = ply + VALUE_MATED;
    const int32_t alphaOnEntry = alpha;
    int32_t boundValue;
    if (applyMateDistanceBounds(ply, inCheck, &alpha, &beta, &boundValue)) return boundValue;

    // State shared by every move of the node.
    savePlyState(variation);
    const int32_t side = position->activeColor;
    int32_t bestValue = VALUE_MATED;
    Move nodeBestMove = NO_MOVE;
    // History indices of the quiet moves searched, in order.
    uint16_t quietMoves[MOVE_LIST_CAPACITY];
    int32_t quietMovesSearched = 0;

    // Null move: when even passing keeps the value above beta, the node cuts off.
    Move threatMove = NO_MOVE;
    uint8_t threatFlag = 0;
    if (nullMoveAllowed(position, beta, depth, pvNode, inCheck)) {
        NullMoveResult nullMove;
        switch (searchNullMove(variation, alpha, beta, ply, depth, hashMove, &childPv, &nullMove)) {
            case NULL_MOVE_STOPPED:
                return 0;
            case NULL_MOVE_CUTOFF:
                storeHashtableEntry(variation->hashtable, position->hashValue,
                                    adjustValueForHashtable(nullMove.value, ply), plies, NO_MOVE,
                                    HASHVALUE_LOWER_LIMIT);
                return nullMove.value;
            case NULL_MOVE_VERIFIED_CUTOFF: {
                // The verification's best move stands for the node.
                const Move best = childPv.length > 0 ? (Move)childPv.moves[0] : NO_MOVE;
                if (reporting) *out = childPv;
                if (!movesEqual(best, NO_MOVE) && moveIsQuiet(best, position)) {
                    quietMoves[quietMovesSearched++] = (uint16_t)getHistoryIndex(best, position);
                }
                updateOrderingFeedback(variation, best, nullMove.value, beta, ply, plies, quietMoves,
                                       quietMovesSearched);
                storeNodeValue(variation, nullMove.value, alphaOnEntry, beta, ply, plies, best);
                return nullMove.value;
            }
            case NULL_MOVE_NO_CUTOFF:
                threatMove = nullMove.threatMove;
                if (reducedMove) threatFlag = hasThreat(evaluate(variation), nullMove.value) ? 1 : 0;
                break;
        }
    }

    if (depth >= INTERNAL_DEEPENING_MIN_DEPTH && movesEqual(hashMove, NO_MOVE) && pvNode) {
        hashMove = searchForNodeMove(variation, alpha, beta, ply, depth, &childPv, hashMove);
    }

    int32_t staticValue = 0;
    const bool futile = nodeIsFutile(variation, alpha, depth, pvNode, inCheck, &staticValue);
    if (futile) bestValue = staticValue;

    PlyRecord* record = &variation->plyRecord[ply];
    inheritGrandparentKillers(variation, ply);
    MoveList moveList;
    if (futile) {
        initFutilityMoveList(&moveList, position, record, variation->historyValue, hashMove, inCheck);
    } else {
        initMoveList(&moveList, position, record, variation->historyValue, hashMove, inCheck);
    }

    int32_t movesSearched = 0;
    bool cutOff = false;
    Move move;
    while ((move = nextMove(&moveList)) != NO_MOVE) {
        const MoveFacts facts = classifyMove(variation, &moveList, move, ply);
        const uint8_t threatResponse = depth >= THREAT_RESPONSE_MIN_DEPTH && !movesEqual(threatMove, NO_MOVE) &&
                                               facts.quiet && !inCheck && !threatFlag &&
                                               isThreatResponse(move, threatMove, position)
                                           ? 1
                                           : 0;
        if (isPrunedByHistory(variation, &facts, move, depth, pvNode, inCheck, quietMovesSearched)) continue;
        const int32_t historyIndex = facts.quiet ? getHistoryIndex(move, position) : 0;

        // Illegal moves are found by making them.
        if (makeMoveForSide(variation, side, move) != 0 || !passiveColorNotInCheck(position)) {
            unmakeLastMove(variation);
            continue;
        }

        // The child reads its check flag here.
        const uint8_t givesCheck = activeColorNotInCheck(position) ? 0 : 1;
        record->inCheck = givesCheck;
        const int32_t extension =
            moveExtension(position, &facts, move, depth, pvNode, inCheck, givesCheck, moveList.moveCount);
        int32_t newDepth = depth - DEPTH_RESOLUTION + extension;
        const uint8_t reduced = moveIsReduced(position, &facts, move, depth, pvNode, inCheck, extension,
                                              movesSearched, threatFlag, threatResponse)
                                    ? 1
                                    : 0;
        if (reduced) newDepth -= LATE_MOVE_REDUCTION;

        // Principal-variation search: the first move with the open window, the
        // others with a null window and, when they beat alpha, once more open.
        int32_t value;
        if (pvNode) {
            if (bestValue == VALUE_MATED) {
                value = -searchNode(variation, -beta, -alpha, ply + 1, newDepth, 1, 0, &childPv);
            } else {
                value = -searchNode(variation, -alpha - 1, -alpha, ply + 1, newDepth, 0, 0, &childPv);
                if (value > alpha) {
                    value = -searchNode(variation, -beta, -alpha, ply + 1, newDepth, 1, 0, &childPv);
                }
            }
        } else {
            value = -searchNode(variation, -beta, -alpha, ply + 1, newDepth, 0, reduced, &childPv);
            // A reduced move that beats alpha is searched again at its full depth.
            if (reduced && value > alpha) {
                value = -searchNode(variation, -beta, -alpha, ply + 1, depth - DEPTH_RESOLUTION, 0, 0, &childPv);
            }
        }

        // An interrupted later iteration leaves no value behind.
        unmakeLastMove(variation);
        movesSearched++;
        if (facts.quiet) quietMoves[quietMovesSearched++] = (uint16_t)historyIndex;
        if (searchWasStopped(variation)) return 0;

        if (value > bestValue) {
            bestValue = value;
            if (reporting) prependMoveToPv(&childPv, out, move);
            if (value > alpha) {
                alpha = value;
                nodeBestMove = move;
                if (value >= beta) {
                    cutOff = true;
                    break;
                }
            }
        }
    }

    // No legal move: mate or stalemate.
    if (!cutOff && bestValue == VALUE_MATED) {
        bestValue = inCheck ? lowerMateBound : drawValue(variation);
    }

    updateOrderingFeedback(variation, nodeBestMove, bestValue, beta, ply, plies, quietMoves, quietMovesSearched);
    storeNodeValue(variation, bestValue, alphaOnEntry, beta, ply, plies, nodeBestMove);
    return bestValue;
}

int32_t verifyNullMoveCutoff(Variation* variation, int32_t alpha, int32_t beta, int32_t ply, int32_t depth,
                             Move hashMove, PrincipalVariation* out) {
    Position* position = &variation->currentPosition;
    const bool reporting = variation->handleSearchEvent != nullptr;
    out->length = 0;
    countNode(variation);
    if (searchMustReturn(variation)) return 0;
    if (ply >= MAX_SEARCH_PLY) return evaluate(variation);
    if (positionIsRepeated(variation, ply)) return drawValue(variation);

    const uint8_t inCheck = activeColorNotInCheck(position) ? 0 : 1;
    PlyRecord* record = &variation->plyRecord[ply];
    MoveList moveList;
    initMoveList(&moveList, position, record, variation->historyValue, hashMove, inCheck);
    savePlyState(variation);
    PrincipalVariation childPv;
    childPv.length = 0;
    childPv.moves[0] = (uint16_t)NO_MOVE;
    const int32_t side = position->activeColor;
    int32_t best = VALUE_MATED;
    bool searched = false;
    Move move;
    while ((move = nextMove(&moveList)) != NO_MOVE) {
        if (makeMoveForSide(variation, side, move) != 0 || !passiveColorNotInCheck(position)) {
            unmakeLastMove(variation);
            continue;
        }
        searched = true;
        const uint8_t givesCheck = activeColorNotInCheck(position) ? 0 : 1;
        record->inCheck = givesCheck;
        const int32_t childDepth = givesCheck ? depth : depth - DEPTH_RESOLUTION;
        const int32_t value = -searchNode(variation, -beta, -alpha, ply + 1, childDepth, 0, 0, &childPv);
        unmakeLastMove(variation);
        if (searchWasStopped(variation)) return 0;
        if (value > best) {
            best = value;
            if (reporting) prependMoveToPv(&childPv, out, move);
        }
        if (value > alpha) alpha = value;
        if (value >= beta) return value;
    }
    return searched ? best : drawValue(variation);
}

int32_t searchQuiescence(Variation* variation, int32_t alpha, int32_t beta, int32_t ply, int32_t depth,
                         uint8_t pvNode, PrincipalVariation* out) {
    Position* position = &variation->currentPosition;
    const bool reporting = variation->handleSearchEvent != nullptr;

    out->length = 0;
    int32_t bestValue = VALUE_MATED;
    countNode(variation);
    if (searchMustReturn(variation)) return 0;

    // Repetitions count here, the fifty-move rule does not.
    if (positionIsRepeated(variation, ply)) return drawValue(variation);

    // Stand pat on the static value, except in check where every evasion must be looked at.
    const uint8_t inCheck = variation->plyRecord[ply - 1].inCheck;
    int32_t standPat = 0;
    if (!inCheck) {
        standPat = evaluate(variation);
        if (standPat > alpha) {
            alpha = standPat;
            if (standPat >= beta) return standPat;
        }
        bestValue = standPat;
    }

    if (ply >= MAX_SEARCH_PLY) return evaluate(variation);

    const int32_t lowerMateBound = ply + VALUE_MATED;
    int32_t boundValue;
    if (applyMateDistanceBounds(ply, inCheck, &alpha, &beta, &boundValue)) return boundValue;

    // Evasions keep the depth, so checks found at depth 0 can be followed up.
    PlyRecord* record = &variation->plyRecord[ply];
    MoveList moveList;
    initQuiescenceMoveList(&moveList, position, record, variation->historyValue, depth, inCheck);
    savePlyState(variation);
    const int32_t childDepth = inCheck ? depth : depth - DEPTH_RESOLUTION;
    const int32_t side = position->activeColor;
    const bool deltaPruning = !pvNode && !inCheck;

    PrincipalVariation childPv;
    childPv.length = 0;
    childPv.moves[0] = (uint16_t)NO_MOVE;

    Move move;
    while ((move = nextMove(&moveList)) != NO_MOVE) {
        if (deltaPruning) {
            const int32_t to = moveTo(move);
            const int32_t victim = position->board[to];
            int32_t bound = standPat + DELTA_PRUNING_MARGIN + pieceValue[victim];
            if (bound < alpha && !isQueen(victim) && movePromotion(move) != QUEEN) {
                const int32_t mover = position->board[moveFrom(move)];
                if (!pawnReachesSeventhRank(mover, to, side)) {
                    bool search = false;
                    if (to == position->enPassantSquare && pieceIsPawn(mover)) {
                        bound += pieceValue[WHITE_PAWN];
                        search = bound >= alpha;
                    }
                    if (!search) search = moveGivesCheck(move, position) != 0;
                    if (!search) {
                        if (bound > bestValue) bestValue = bound;
                        continue;
                    }
                }
            }
        }

        if (makeMoveForSide(variation, side, move, false) != 0 || !passiveColorNotInCheck(position)) {
            unmakeLastMove(variation);
            continue;
        }
        record->inCheck = activeColorNotInCheck(position) ? 0 : 1;
        const int32_t value = -searchQuiescence(variation, -beta, -alpha, ply + 1, childDepth, pvNode, &childPv);
        unmakeLastMove(variation);
        if (searchWasStopped(variation)) return 0;

        if (value > bestValue) {
            bestValue = value;
            if (reporting) prependMoveToPv(&childPv, out, move);
            if (value > alpha) {
                alpha = value;
                if (value >= beta) return value;
            }
        }
    }

    // In check without a legal evasion: mated.
    return bestValue == VALUE_MATED ? lowerMateBound : bestValue;
}
