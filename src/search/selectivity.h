// The selectivity of the node search: which moves it searches deeper, which
// shallower and which not at all. Each rule is a function that the node
// search calls at its place; depths are in half plies, "plies" is depth / 2.
#pragma once

#include <cstdint>

#include "board/attacks.h"
#include "board/move_list.h"
#include "board/move_picker.h"
#include "board/position.h"
#include "board/types.h"
#include "search/variation.h"

// Null move: tried from this depth on, with at least this many men besides
// the pawns (the king counts) and this much piece mobility.
constexpr int32_t NULL_MOVE_MIN_DEPTH = 4;
constexpr int32_t NULL_MOVE_MIN_NON_PAWN_COUNT = 2;
constexpr int32_t NULL_MOVE_MIN_MOBILITY = 6;
constexpr int32_t NULL_MOVE_REDUCTION = 8;
// From this depth on a null-move cut-off is verified by a search this much shallower.
constexpr int32_t NULL_MOVE_VERIFICATION_DEPTH = 11;
constexpr int32_t NULL_MOVE_VERIFICATION_REDUCTION = 10;
// An unverified null-move cut-off never claims a mate.
constexpr int32_t NULL_MOVE_VALUE_CAP = 29900;

constexpr int32_t INTERNAL_DEEPENING_MIN_DEPTH = 6;
constexpr int32_t INTERNAL_DEEPENING_REDUCTION = 4;

constexpr int32_t FUTILITY_MAX_DEPTH = 12;
constexpr int32_t FUTILITY_MARGIN_COUNT = 6;
// By plies 1 to 6.
constexpr int32_t FUTILITY_MARGINS[FUTILITY_MARGIN_COUNT] = {150, 150, 350, 350, 550, 550};

constexpr int32_t THREAT_RESPONSE_MIN_DEPTH = 6;

constexpr int32_t HISTORY_PRUNING_MAX_DEPTH = 12;
// Per cent of hits below which a move is pruned, divided by (plies + 1) / 2.
constexpr int32_t HISTORY_PRUNING_BASE_PERCENT = 60;
constexpr int32_t PERCENT = 100;

constexpr int32_t EXTENSION_FULL_PLY = 2;
constexpr int32_t EXTENSION_HALF_PLY = 1;
// Captures of a piece are extended in PV nodes from this depth on.
constexpr int32_t PIECE_CAPTURE_EXTENSION_MIN_DEPTH = 12;
// ... and in any PV node when each side keeps at most one piece besides the
// king and pawns, the same number.
constexpr int32_t SIMPLIFIED_NON_PAWN_COUNT = 2;
// Relative ranks (0 = own first rank) of pawn pushes that are extended.
constexpr int32_t EXTENDED_PAWN_FIRST_RANK = 5;
constexpr int32_t EXTENDED_PAWN_LAST_RANK = 6;

constexpr int32_t REDUCTION_MIN_DEPTH = 6;
constexpr int32_t REDUCTION_MIN_MOVES_SEARCHED = 3;
constexpr int32_t LATE_MOVE_REDUCTION = 2;

// What the node search knows of a move before making it.
struct MoveFacts {
    int32_t mover;          // piece code on the from-square
    int32_t stage;          // picker stage the move came from
    uint8_t quiet;          // moveIsQuiet
    uint8_t capturesPiece;  // the target holds a piece that is not a pawn
    uint8_t recapture;      // onto the target of the move before, which captured
    uint8_t pieceRecapture; // a piece retaken for a piece
};

// The move's facts at ply of the record (the move not yet made); list is the
// node's picker, which has just returned the move.
// In line: the search asks for every move it tries.
inline MoveFacts classifyMove(const Variation* variation, const MoveList* list, Move move, int32_t ply) {
    const Position* position = &variation->currentPosition;
    const PlyRecord* previous = &variation->plyRecord[ply - 1];
    const Move previousMove = previous->movePlayed;
    const int32_t to = moveTo(move);
    const int32_t victim = position->board[to];
    MoveFacts facts;
    facts.mover = position->board[moveFrom(move)];
    facts.stage = currentMoveStage(list);
    facts.quiet = (uint8_t)moveIsQuiet(move, position);
    facts.capturesPiece = victim != NO_PIECE && !pieceIsPawn(victim) ? 1 : 0;
    // A null move (from-square = to-square) captures nothing.
    const int32_t previousTo = moveTo(previousMove);
    const bool previousWasMove = moveFrom(previousMove) != previousTo;
    const int32_t previousVictim = previous->capturedPiece;
    const bool previousCaptured = previousWasMove && previousVictim != NO_PIECE;
    const bool previousCapturedEnPassant =
        previousWasMove && pieceIsPawn(victim) && previousTo == previous->savedEnPassantSquare;
    facts.recapture = to == previousTo && (previousCaptured || previousCapturedEnPassant) ? 1 : 0;
    facts.pieceRecapture =
        facts.recapture && facts.capturesPiece && previousCaptured && !pieceIsPawn(previousVictim) ? 1 : 0;
    return facts;
}

// Mobility of the colour's knights, bishops, rooks and queens that are not
// pinned: attacked squares not holding own men. Counting stops as soon as
// the sum reaches NULL_MOVE_MIN_MOBILITY.
int32_t countPieceMobility(const Position* position, int32_t color);
// The null move is not tried at a beta above what its cut-off may return:
// a cut-off below beta would read as the opposite bound in the parent.
bool nullMoveAllowed(const Position* position, int32_t beta, int32_t depth, uint8_t pvNode, uint8_t inCheck);
// A plain full-width search of the node at depth, without table or
// fifty-move test: the proof that a null-move cut-off at a large depth holds.
int32_t verifyNullMoveCutoff(Variation* variation, int32_t alpha, int32_t beta, int32_t ply, int32_t depth,
                             Move hashMove, PrincipalVariation* out);
// After a null move in a node reached by a reduced move: the static value
// is so far above the null-move value that the opponent has a real threat.
bool hasThreat(int32_t staticValue, int32_t nullValue);

// The move takes away the piece that the null move's threat attacks,
// without losing material.
bool isThreatResponse(Move move, Move threat, Position* position);

inline int32_t futilityMargin(int32_t plies) { return FUTILITY_MARGINS[plies - 1]; }
// A non-PV node whose static value lies this far below alpha searches only
// captures, killers, checks and pushes to the seventh rank from the static
// value. *staticValue is set when the node is futile.
bool nodeIsFutile(Variation* variation, int32_t alpha, int32_t depth, uint8_t pvNode, uint8_t inCheck,
                  int32_t* staticValue);

// Quiet moves searched at the node before history pruning may apply: plies
// rounded up to an even number.
inline int32_t historyPruningMinQuietMoves(int32_t plies) { return plies + (plies & 1); }
// Hit ratio in per cent below which a move is pruned.
inline int32_t historyPruningThreshold(int32_t plies) { return HISTORY_PRUNING_BASE_PERCENT / ((plies + 1) / 2); }
// The check test of history pruning: the moving piece (a pawn even when it
// promotes) attacks the opposing king from its target through the present
// occupancy, or its leaving opens an own slider's line onto that king.
bool historyPruningSeesCheck(const Position* position, Move move);
// The rest of the history pruning test, for the moves the cheap conditions leave.
bool historyPruningPrunes(const Variation* variation, const MoveFacts* facts, Move move, int32_t depth);
// The move (not yet made) is skipped, neither made nor counted. The cheap
// conditions in line: most moves end there.
inline bool isPrunedByHistory(const Variation* variation, const MoveFacts* facts, Move move, int32_t depth,
                              uint8_t pvNode, uint8_t inCheck, int32_t quietMovesSearched) {
    if (depth > HISTORY_PRUNING_MAX_DEPTH || pvNode || inCheck) return false;
    if (quietMovesSearched < historyPruningMinQuietMoves(depth / DEPTH_RESOLUTION)) return false;
    if (facts->stage == STAGE_CAPTURES) return false;
    return historyPruningPrunes(variation, facts, move, depth);
}

// Extension in half plies of the move just made (the position is the one
// after it). evasionCount is the node's list size, meaningful in check.
// The part for principal-variation nodes, from the extension found so far.
int32_t pvMoveExtension(const Position* position, const MoveFacts* facts, Move move, int32_t depth,
                        int32_t extension);
inline int32_t moveExtension(const Position* position, const MoveFacts* facts, Move move, int32_t depth,
                             uint8_t pvNode, uint8_t inCheck, uint8_t givesCheck, int32_t evasionCount) {
    int32_t extension = 0;
    if (inCheck && pvNode && evasionCount <= 2) {
        // Few replies to a check: a forced line is followed one ply further.
        extension = evasionCount == 1 ? EXTENSION_FULL_PLY : EXTENSION_HALF_PLY;
        if (givesCheck) return EXTENSION_FULL_PLY;
    } else {
        if (facts->pieceRecapture) extension = EXTENSION_HALF_PLY;
        if (givesCheck) return EXTENSION_FULL_PLY;
    }
    if (!pvNode) return extension;
    return pvMoveExtension(position, facts, move, depth, extension);
}
// Whether the move just made was a passed pawn's (the position is the one after it).
bool movedPassedPawn(const Position* position, const MoveFacts* facts, Move move);
// Whether the move just made is searched LATE_MOVE_REDUCTION shallower; the
// pawn test, the only costly one, last.
inline bool moveIsReduced(const Position* position, const MoveFacts* facts, Move move, int32_t depth,
                          uint8_t pvNode, uint8_t inCheck, int32_t extension, int32_t movesSearched,
                          uint8_t threatFlag, uint8_t threatResponse) {
    if (inCheck || extension != 0 || movesSearched < REDUCTION_MIN_MOVES_SEARCHED || depth < REDUCTION_MIN_DEPTH) {
        return false;
    }
    if (facts->stage == STAGE_CAPTURES || pvNode || threatFlag || threatResponse) return false;
    return !movedPassedPawn(position, facts, move);
}
