/*
 * Runs the main search at the root by iterative deepening: list the legal moves, search each one a
 * ply deeper per iteration, sort them by value, then decide whether to go on. The first move of an
 * iteration gets an aspiration window, later ones a null window that is widened only if they beat
 * alpha. Results pass through registerBestMove into the shared Variation record, which also
 * carries the stop status, the timing inputs and the event handler. The caller must set
 * searchStatus to running beforehand, because any other state ends the search after one root move.
 */
#include "search/root_search.h"

#include "board/attacks.h"
#include "board/make_move.h"
#include "board/movegen.h"
#include "evaluation/evaluation.h"
#include "search/hashtable.h"
#include "search/history.h"
#include "search/search.h"
#include "util/tools.h"

// A depth of 0 sets no limit: searchBestMove compares the iteration with it only when it is above
// 0.
SearchLimits searchLimits = {0, 0};

namespace {

// Root move values for moves that this iteration did not value keep their
// previous order below every move that it did: -(30001 + index).
constexpr int32_t UNSEARCHED_ROOT_VALUE = VALUE_MATED - 1;

// The result is dropped by searchBestMove, whose root list holds only moves that passed
// moveIsLegal.
inline int makeRootMove(Variation* variation, Move move) {
    return variation->currentPosition.activeColor == WHITE ? makeWhiteMove(variation, move)
                                                           : makeBlackMove(variation, move);
}

inline bool stopped(const Variation* variation) {
    return variation->searchStatus.load() != SEARCH_STATUS_RUNNING;
}

// The handler is optional and runs inside the search call, so it sees the record and the board
// exactly as they stand at that moment.
inline void raiseEvent(Variation* variation, int32_t event) {
    if (variation->handleSearchEvent != nullptr) variation->handleSearchEvent(event, variation);
}

inline int32_t minInt(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t maxInt(int32_t a, int32_t b) { return a > b ? a : b; }

// A one-move variation of the move, with the static value of the root.
void answerWithFirstRootMove(Variation* variation, Move* rootMove) {
    // The root move has been taken back by now, so the evaluation sees the root position. The
    // fields are set directly because registerBestMove does nothing once the search is stopped.
    const int32_t value = evaluatePosition(&variation->currentPosition, variation->pawnHashtable,
                                           variation->kingSafetyHashtable);
    setMoveValue(rootMove, value);
    PrincipalVariation empty;
    empty.length = 0;
    empty.moves[0] = (uint16_t)NO_MOVE;
    prependMoveToPv(&empty, &variation->pv, *rootMove);
    variation->pv.value = value;
    variation->bestMove = *rootMove;
}

}  // namespace

// The tests run in order of priority: a single legal move, then a falling score, then a stable
// best move. An iteration that matches none keeps the plain target.
int64_t iterationStopTarget(const IterationTiming* timing) {
    const int64_t target = timing->target;
    if (timing->rootMoveCount == 1) return target / ONE_MOVE_TARGET_DIVISOR;
    if (timing->value < timing->previous - SCORE_DROP_MARGIN) return target * DROPPING_TARGET_FACTOR;
    if (!timing->bestMoveChanged && (timing->value >= timing->reference || timing->spread < STABLE_SPREAD)) {
        // A small spread alone earns only the stable divisor; the easy one also needs a value that
        // reaches the reference. With a last score of 35 and a previous value of 30 the reference
        // is 35, so an easy move at 33 still gets the stable divisor.
        const bool easy = timing->easyMove && timing->value >= timing->reference;
        return target / (easy ? EASY_TARGET_DIVISOR : STABLE_TARGET_DIVISOR);
    }
    return target;
}

// Fills out with the legal moves of the current position. The picker is started without a hash
// move and with the in-check argument 0 even when the side is in check, so moveIsLegal does all
// the filtering.
void getLegalMoves(Variation* variation, MoveList* out) {
    Position* position = &variation->currentPosition;
    initRootMoveList(out, position);
    PlyRecord* record = &variation->plyRecord[variation->ply];
    // Killers left in this record by an earlier search would otherwise reach the picker below.
    record->killerMoves[0] = NO_MOVE;
    record->killerMoves[1] = NO_MOVE;

    MoveList picker;
    initMoveList(&picker, position, record, variation->historyValue, NO_MOVE, 0);
    Move move;
    while ((move = nextMove(&picker)) != NO_MOVE) {
        if (moveIsLegal(position, move) && out->moveCount < MOVE_LIST_CAPACITY) {
            out->moves[out->moveCount++] = move;
        }
    }
    sortMoveList(out);
}

// Reached from searchBestMove and, through the callback, from inside an aspiration search while
// the root move is still on the board. The value is written into the list's move first, so that
// the copy in bestMove carries it too.
void registerBestMove(Variation* variation, Move* rootMove, int32_t value, const PrincipalVariation* childPv) {
    // An interrupted iteration leaves no trace.
    if (stopped(variation)) return;
    setMoveValue(rootMove, value);
    variation->pv.value = value;
    // The moves of pv are kept up only when there is a handler; pv.value is kept up in both cases.
    // Code that reads pv.moves has to make the same test.
    if (variation->handleSearchEvent != nullptr) prependMoveToPv(childPv, &variation->pv, *rootMove);
    variation->bestMove = *rootMove;
    // The move number starts at 1, so only a later move that displaces the first counts as a
    // change. bestMoveChanged is cleared for each iteration, whereas a cleared easyMove stays
    // cleared.
    if (variation->iteration >= BEST_MOVE_CHANGE_MIN_ITERATION && variation->currentMoveNumber > 1) {
        variation->easyMove = 0;
        variation->bestMoveChanged = 1;
    }
    raiseEvent(variation, EVENT_NEW_PV);
}

// Here depth still includes the root move itself; the child is searched one DEPTH_RESOLUTION less.
// The second callback lets a value be reported before the final one is returned.
int32_t aspirationSearch(Variation* variation, PrincipalVariation* childPv, Move* rootMove, int32_t alpha,
                         int32_t depth, int32_t previous) {
    return runAspirationWindows(
        alpha, previous,
        [&](int32_t low, int32_t high) {
            // The child scores for the other side, so the window is negated and its ends swapped,
            // and the result is negated back.
            return -searchNode(variation, -high, -low, 1, depth - DEPTH_RESOLUTION, 1, 0, childPv);
        },
        [&](int32_t value) { registerBestMove(variation, rootMove, value, childPv); });
}

// Centres the next window on the value that missed the last one. delta belongs to the caller and
// grows with each call: if it has become 40, a value of 100 with alpha 90 gives low = max(60, 90)
// = 90 and high = 140.
void widenAspirationWindow(int32_t failures, int32_t value, int32_t alpha, int32_t* delta, int32_t* low,
                           int32_t* high) {
    if (failures >= ASPIRATION_MAX_FAILURES) {
        *low = VALUE_MATED;
        *high = VALUE_INFINITE;
        return;
    }
    *delta += ASPIRATION_WIDENING;
    *low = maxInt(value - *delta, alpha);
    *high = minInt(value + *delta, VALUE_INFINITE);
}

// Walks the variation recursively, making each move and taking it back on return, so the position
// ends as it began. pv.length is not consulted: the walk ends at the first entry that is not legal
// here, or at PV_CAPACITY.
void storePvInHashtable(Variation* variation, int32_t index) {
    if (index >= PV_CAPACITY) return;
    Position* position = &variation->currentPosition;
    const Move move = variation->pv.moves[index];
    if (!moveIsLegal(position, move)) return;
    // An upper limit of VALUE_INFINITE at depth 0 says nothing about the score; the entry only
    // supplies the move to try first.
    storeHashtableEntry(variation->hashtable, position->hashValue, VALUE_INFINITE, 0, move, HASHVALUE_UPPER_LIMIT);
    makeMove(variation, move);
    storePvInHashtable(variation, index + 1);
    unmakeLastMove(variation);
}

// solutions may be null; when given, it adds the test-suite stop rule and changes the node count
// left in the record. The best move is returned with its value in the upper bits.
Move searchBestMove(Variation* variation, const MoveList* solutions) {
    Position* position = &variation->currentPosition;

    // Per-search state. The tables of a new game were cleared before the
    // search began, outside its clock ("ucinewgame", clearSearchTables).
    resetHistoryValues(variation);
    resetHistoryCounts(variation);
    variation->startTime = variation->clockStart != 0 ? variation->clockStart : wallClockMs();
    variation->startTimeProcess = processClockMs();
    // No value lies below VALUE_MATED, so the first iteration cannot count as a score drop.
    variation->previousIterationValue = VALUE_MATED;
    variation->bestMove = NO_MOVE;
    variation->timestamp = variation->startTime + 1;
    variation->tbHits = 0;
    variation->pvPrintCount = 0;
    variation->easyMove = 0;
    variation->ponderTimeOut = 0;

    // The legal root moves; the state of ply 0 is saved once for the whole search.
    MoveList rootMoves;
    getLegalMoves(variation, &rootMoves);
    savePlyState(variation);
    variation->numberOfMoves = rootMoves.moveCount;
    // A root without moves never registers a best move, so this is the value that the stop tests
    // read for it.
    setMoveValue(&variation->bestMove, VALUE_MATED);
    if (rootMoves.moveCount == 0) {
        // The last report of a root without moves tells mate from stalemate.
        variation->pv.length = 0;
        variation->pv.value = activeColorNotInCheck(position) ? variation->drawScore[position->activeColor]
                                                              : VALUE_MATED;
    }

    // Both bounds move inwards by one per iteration, so iteration 5 stops at a value of
    // MATE_WINDOW_START - 4 or more: the deeper the search, the longer the mate it accepts as
    // final.
    int32_t mateLow = -MATE_WINDOW_START;
    int32_t mateHigh = MATE_WINDOW_START;
    // The extremes start crossed over, so that the first sample replaces both.
    int32_t lowestBest = VALUE_INFINITE;
    int32_t highestBest = VALUE_MATED;
    int32_t solvedCount = 0;
    uint64_t nodesAtSolve = variation->nodeCount.load();
    PrincipalVariation childPv;
    childPv.length = 0;
    childPv.moves[0] = (uint16_t)NO_MOVE;

    // Iterative deepening.
    for (int32_t d = 1;; d++) {
        variation->bestMoveChanged = 0;
        variation->iteration = d;
        int32_t best = VALUE_MATED;
        int32_t alpha = VALUE_MATED;
        const bool first = d == 1;
        for (int32_t i = 0; i < rootMoves.moveCount; i++) setMoveValue(&rootMoves.moves[i], UNSEARCHED_ROOT_VALUE - i);
        variation->scoreDropping = 0;
        variation->selDepth = d;
        variation->currentMoveNumber = 1;

        for (int32_t i = 0; i < rootMoves.moveCount; i++) {
            Move* rootMove = &rootMoves.moves[i];
            int32_t depth = DEPTH_RESOLUTION * d;
            variation->currentMove = *rootMove;
            makeRootMove(variation, *rootMove);
            raiseEvent(variation, EVENT_CURRENT_MOVE);
            if (!activeColorNotInCheck(position)) {
                // The side to move is now the opponent, so this flag says that the root move gives
                // check. The added ply cancels the one taken off for the child: in iteration 3 a
                // checking move leaves its child three plies instead of two.
                variation->plyRecord[0].inCheck = 1;
                depth += DEPTH_RESOLUTION;
            } else {
                variation->plyRecord[0].inCheck = 0;
            }

            int32_t value;
            const int32_t childDepth = depth - DEPTH_RESOLUTION;
            if (first) {
                // Alpha stays at VALUE_MATED throughout the first iteration, so every move is
                // searched with the full window and gets a value of its own for the sort and the
                // easy-move test.
                value = -searchNode(variation, VALUE_MATED, -alpha, 1, childDepth, 1, 0, &childPv);
            } else if (best == VALUE_MATED) {
                value = aspirationSearch(variation, &childPv, rootMove, alpha, depth,
                                         variation->previousIterationValue);
            } else {
                // The null window only asks whether the move beats alpha. With alpha 30 it is 30
                // to 31; an answer of 45 leads to a second null-window search with the sixth
                // argument 1, and if that also exceeds 30, to an aspiration search around its
                // value.
                value = -searchNode(variation, -alpha - 1, -alpha, 1, childDepth, 0, 0, &childPv);
                if (value > alpha) {
                    // Stays set during both repeat searches; the flag is worked out afresh once
                    // the move is finished.
                    variation->scoreDropping = 1;
                    value = -searchNode(variation, -alpha - 1, -alpha, 1, childDepth, 1, 0, &childPv);
                    if (value > alpha) value = aspirationSearch(variation, &childPv, rootMove, alpha, depth, value);
                }
            }

            unmakeLastMove(variation);
            // Comes after the move is taken back, so the board is the root's again, and before the
            // value is used, since an interrupted search returns nothing meaningful.
            if (stopped(variation)) break;

            // A later move that does not raise best keeps its placeholder. If moves 0, 1 and 2
            // give 20, a fail low and 35, their values are 20, -30002 and 35, and the sort puts
            // them in the order 2, 0, 1.
            if (value > best || first) setMoveValue(rootMove, value);
            if (value > best) {
                best = value;
                if (value > alpha) {
                    if (!first) alpha = value;
                    registerBestMove(variation, rootMove, value, &childPv);
                    if (value >= VALUE_INFINITE && !first) break;
                }
            }
            variation->scoreDropping = best < variation->previousIterationValue - SCORE_DROP_MARGIN ? 1 : 0;
            variation->currentMoveNumber++;
        }

        // Stopped before the first root move had a value: the answer is that
        // move, valued by the evaluation alone.
        if (movesEqual(variation->bestMove, NO_MOVE) && rootMoves.moveCount > 0) {
            answerWithFirstRootMove(variation, &rootMoves.moves[0]);
        }

        // Order the root moves by their values; hand the variation to the next search.
        sortMoveList(&rootMoves);
        // Without a handler pv.moves is not maintained, so there is no variation to hand on.
        if (variation->handleSearchEvent != nullptr && variation->pv.length > 0 &&
            moveIsLegal(position, variation->pv.moves[0])) {
            const Move pvMove = variation->pv.moves[0];
            storeHashtableEntry(variation->hashtable, position->hashValue, VALUE_INFINITE, 0, pvMove,
                                HASHVALUE_UPPER_LIMIT);
            makeMove(variation, pvMove);
            storePvInHashtable(variation, 1);
            unmakeLastMove(variation);
        }

        // An easy move: the only one, or far ahead of the second after one ply.
        if (first) {
            variation->easyMove =
                (rootMoves.moveCount < 2 ||
                 moveSignedValue(rootMoves.moves[0]) > moveSignedValue(rootMoves.moves[1]) + EASY_MOVE_MARGIN)
                    ? 1
                    : 0;
        }

        // The extremes of the best value once a thirty-second of the target has passed.
        const int64_t elapsed = wallClockMs() - variation->startTime;
        int64_t target = variation->timeTarget;
        const int64_t sampleTime = target / TIME_SAMPLE_DIVISOR;
        const int32_t value = moveSignedValue(variation->bestMove);
        if (elapsed >= sampleTime) {
            lowestBest = minInt(lowestBest, value);
            highestBest = maxInt(highestBest, value);
        }
        // Must be read before previousIterationValue is overwritten below; the drop test further
        // down still needs the old value.
        const int32_t previous = variation->previousIterationValue;
        const int32_t last = variation->lastScore;
        const int32_t reference = maxInt(last, previous);
        // Until the first sample both extremes fall back on the last score and the spread is 0.
        // With a last score of 30 and samples of 20 and 45 it is 25.
        const int32_t spread = maxInt(highestBest, last) - minInt(lowestBest, last);
        variation->previousIterationValue = value;

        // Test suites: how many iterations in a row found a solution.
        if (solutions != nullptr && listContainsMove(solutions, variation->bestMove)) {
            // A miss restarts the count. If a solution is best in iterations 3, 5 and 6 but not 4,
            // the count ends at 2 and the nodes are those at the end of iteration 5.
            solvedCount++;
            if (solvedCount == 1) nodesAtSolve = variation->nodeCount.load();
        } else {
            solvedCount = 0;
            nodesAtSolve = variation->nodeCount.load();
        }

        // The target for this iteration's stop test.
        const IterationTiming timing = {target,    rootMoves.moveCount, value,
                                        previous,  reference,           spread,
                                        variation->bestMoveChanged,     variation->easyMove};
        target = iterationStopTarget(&timing);
        // The timing above already holds a copy of easyMove, so clearing it here affects later
        // iterations only.
        if (rootMoves.moveCount != 1 && value < previous - SCORE_DROP_MARGIN && elapsed >= sampleTime) {
            variation->easyMove = 0;
        }

        // Stop conditions.
        if (stopped(variation)) break;
        if (variation->timeLimit != 0 && elapsed >= target) {
            // While pondering, running out of time is only noted and the deepening goes on.
            if (variation->ponderMode.load() != 0) {
                variation->ponderTimeOut = 1;
            } else {
                variation->searchStatus = SEARCH_STATUS_TERMINATE;
                break;
            }
        }
        if (value <= mateLow || value >= mateHigh) {
            variation->searchStatus = SEARCH_STATUS_TERMINATE;
            break;
        }
        if (d >= MAX_DEPTH || (searchLimits.depth > 0 && d >= searchLimits.depth)) {
            variation->searchStatus = SEARCH_STATUS_TERMINATE;
            break;
        }
        if (solutions != nullptr && solvedCount > 0) {
            // A high enough value accepts the solution at once; otherwise it must hold for two
            // iterations in a row and also have a fair value or enough time behind it.
            if (value > SOLVED_ACCEPT_VALUE ||
                (solvedCount > 1 &&
                 (value > SOLVED_CONFIRM_VALUE || wallClockMs() - variation->startTime > SOLVED_CONFIRM_MS))) {
                variation->searchStatus = SEARCH_STATUS_TERMINATE;
                break;
            }
        }
        mateHigh--;
        mateLow++;
    }

    // The next search gets a newer table date: once per search, not once per thread.
    if (variation->threadNumber == 0) incrementHashtableDate(variation->hashtable);
    variation->finishTime = wallClockMs();
    variation->finishTimeProcess = processClockMs();
    raiseEvent(variation, EVENT_SEARCH_FINISHED);
    // Set after the finishing event, so the handler still sees the full count. Without solutions,
    // nodesAtSolve was refreshed in every iteration and equals the total.
    variation->nodeCount = nodesAtSolve;
    return variation->bestMove;
}
