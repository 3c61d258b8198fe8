/*
 * Scores knights, bishops, rooks and queens for mobility, outposts, targets, pins and pressure on
 * the king. evaluatePieces runs evaluateSide once per colour, which builds a SideContext of shared
 * bitboards, hands it to one evaluator per piece and gathers the results in a SideTotals. The base
 * is only read until both sides are done; then the totals are merged into it, with Black's value
 * subtracted from White's. The pawn sets, king zones and mobility areas in the base must therefore
 * be filled beforehand. Trapped-bishop patterns are added separately and are already from White's
 * point of view.
 */
#include "evaluation/piece_evaluation.h"

#include "evaluation/evaluation_tables.h"

namespace {

// Knights.
constexpr PackedValue KNIGHT_MOBILITY = V(6, 8);
constexpr PackedValue KNIGHT_MINOR_EDGE = V(2, 2);
constexpr PackedValue KNIGHT_OUTPOST = V(2, 3);
constexpr PackedValue KNIGHT_DEFENDED_OUTPOST = V(4, 6);
constexpr PackedValue KNIGHT_ACTIVE_OUTPOST_FIFTH = V(11, 13);
constexpr PackedValue KNIGHT_ACTIVE_OUTPOST = V(9, 11);
constexpr PackedValue KNIGHT_CENTRE_OUTPOST = V(3, 3);
constexpr PackedValue KNIGHT_WEAK_SQUARE = V(2, 2);
constexpr PackedValue KNIGHT_KING_DEFENCE = V(4, 2);
constexpr int32_t knightPasserFileWeight[8] = {12, 8, 5, 3, 3, 5, 8, 12};

// Bishops.
constexpr PackedValue BISHOP_MOBILITY = V(5, 5);
// Indexed by the number of blocking pawns. A bishop has two forward diagonals and its view of each
// ends at the first pawn, so the count cannot exceed 2. The values are negative and get added.
constexpr PackedValue bishopBlockerPenalty[3] = {0, V(-6, -6), V(-16, -16)};
constexpr PackedValue BISHOP_SOFT_TARGET = V(0, 2);
constexpr PackedValue BISHOP_ACTIVE_OUTPOST = V(4, 6);
constexpr PackedValue BISHOP_OUTPOST = V(1, 2);
constexpr PackedValue BISHOP_WEAK_SQUARE = V(2, 2);
constexpr PackedValue BISHOP_KNIGHT_SKEWER = V(4, 2);
constexpr PackedValue BISHOP_KING_DEFENCE = V(2, 1);
constexpr PackedValue BISHOP_TRAPPED_DEEP = V(100, 100);
constexpr PackedValue BISHOP_TRAPPED = V(50, 50);
constexpr PackedValue BISHOP_BLOCKED_IN = V(50, 50);

// Rooks.
constexpr int32_t ROOK_MOBILITY_OPENING = 2;
constexpr int32_t ROOK_MOBILITY_ENDGAME = 4;
// Mobility of 8 squares scores zero: a rook with 5 gets V(-6, -12), one with 11 gets V(6, 12).
constexpr int32_t ROOK_NEUTRAL_MOBILITY = 8;
constexpr PackedValue ROOK_ACTIVE_OUTPOST = V(4, 6);
constexpr PackedValue ROOK_OUTPOST = V(1, 2);
constexpr PackedValue ROOK_WEAK_SQUARE = V(2, 2);
constexpr PackedValue ROOK_OPEN_FILE = V(20, 20);
constexpr PackedValue ROOK_HALF_OPEN_FILE = V(10, 10);
constexpr int32_t ROOK_KING_FILE = 20;
constexpr int32_t ROOK_KING_NEIGHBOUR_FILE = 10;
constexpr PackedValue ROOK_TRAPPED_BY_OWN = V(48, 48);
constexpr PackedValue ROOK_TRAPPED = V(12, 12);
constexpr int32_t ROOK_TRAP_FREE_SQUARES = 2;
constexpr PackedValue ROOK_SEVENTH_RANK = V(20, 40);
constexpr PackedValue ROOK_KING_DEFENCE = V(3, 1);
constexpr PackedValue ROOK_IN_FRONT_OF_PASSER = V(0, 90);
constexpr PackedValue ROOK_NO_ENEMY_ROOK_PASSER = V(25, 50);
constexpr PackedValue ROOK_NO_ENEMY_ROOK = V(15, 30);
constexpr int32_t ROOK_ADVANCED_WEIGHT = 1;

// Queens.
constexpr PackedValue QUEEN_MOBILITY = V(1, 2);
constexpr int32_t QUEEN_PROXIMITY_BASE = 14;
constexpr PackedValue QUEEN_WEAK_SQUARE = V(2, 1);
constexpr PackedValue QUEEN_SEVENTH_RANK = V(10, 20);
constexpr PackedValue QUEEN_KING_DEFENCE = V(5, 2);
constexpr int32_t QUEEN_ADVANCED_WEIGHT = 3;

// Weights of the pieces that reach the enemy king's zone.
constexpr int32_t KNIGHT_ATTACK_WEIGHT = 20;
constexpr int32_t BISHOP_ATTACK_WEIGHT = 20;
constexpr int32_t ROOK_ATTACK_WEIGHT = 40;
constexpr int32_t QUEEN_ATTACK_WEIGHT = 80;

// Relative ranks count from 0, so 3 to 5 are the fourth to sixth ranks seen from the piece's own
// side.
constexpr int32_t OUTPOST_RANK_LOW = 3;
constexpr int32_t OUTPOST_RANK_FIFTH = 4;
constexpr int32_t OUTPOST_RANK_HIGH = 5;
constexpr int32_t SEVENTH_RELATIVE_RANK = 6;
constexpr int32_t LAST_RELATIVE_RANK = 7;

// White reads the named row and Black the one after it, so the table has to keep the two colours'
// rows next to each other.
inline Bitboard ranksAhead(int32_t square, int32_t color) {
    return emptyBoardAttacks[ROW_RANKS_ABOVE_B + color][square];
}
inline Bitboard ranksBehind(int32_t square, int32_t color) {
    return emptyBoardAttacks[ROW_RANKS_BELOW_A + color][square];
}
// Rank index as seen from the colour's own side.
inline int32_t ownRank(int32_t relative, int32_t color) { return color == WHITE ? relative : 7 - relative; }

// What every piece of one colour reads; built once per evaluation and colour.
struct SideContext {
    int32_t enemy;
    int32_t ownKing;
    int32_t enemyKing;
    Bitboard ownMen;
    Bitboard enemyMen;
    Bitboard ownPawns;
    Bitboard enemyPawns;
    Bitboard enemyKnights;
    Bitboard enemyBishops;
    Bitboard enemyRooks;
    Bitboard enemyQueens;
    Bitboard enemyHeavy;       // rooks and queens
    Bitboard enemyUndefended;  // enemy men no enemy pawn defends
    Bitboard ownKingArea;      // squares next to the own king
    Bitboard kingTargetZone;   // enemy king zone when the enemy king's safety counts, else empty
    Bitboard mobility;
    Bitboard weakTargets;      // the enemy's weak squares
    Bitboard enemyReach;       // squares enemy pawns attack now or after a safe step
    Bitboard enemyPawnAttacks;
    Bitboard ownPawnAttacks;
    Bitboard enemySecondRank;
    Bitboard enemyLastRank;
    int32_t enemyPawnCode;
    bool minorEdgePossible;    // the enemy has bishops but no knight
    int32_t knightPasserCost;  // what each knight pays for the enemy passers
    // Worked out once per colour: the same for every piece of a kind.
    Bitboard ownHeavy;         // own rooks and queens
    Bitboard knightTargets;
    Bitboard bishopTargets;
    Bitboard rookTargets;
    // Filled in only when the colour has a bishop. Otherwise the two entries stay uninitialised,
    // so nothing but evaluateBishop may read them.
    PackedValue bishopColourValue[2];  // by square colour: 0 light, 1 dark
    PackedValue noEnemyRookValue;
    Bitboard outposts;         // off the edge, on the outpost ranks, out of the enemy pawns' reach
    bool seventhRankTargets;   // enemy pawns on their second rank, or the enemy king on its last
    bool rookAlone;            // the rook is the colour's only piece
    // Rook and bishop views from the enemy king, read by the pin scans and
    // looked up at the first one that needs them.
    mutable Bitboard kingRookView;
    // Mutable because the evaluators get the context as const and still fill this cache. A view
    // means nothing until its Known flag is set.
    mutable Bitboard kingBishopView;
    mutable bool kingRookViewKnown;
    mutable bool kingBishopViewKnown;
};

// Line kinds other than ROOK are treated as bishop lines. A cached view stays valid because the
// occupancy does not change while a side is evaluated.
inline Bitboard kingLineView(const Position* position, const SideContext& c, int32_t lineKind) {
    if (lineKind == ROOK) {
        if (!c.kingRookViewKnown) {
            c.kingRookView = rookAttacks(c.enemyKing, position->allPieces);
            c.kingRookViewKnown = true;
        }
        return c.kingRookView;
    }
    if (!c.kingBishopViewKnown) {
        c.kingBishopView = bishopAttacks(c.enemyKing, position->allPieces);
        c.kingBishopViewKnown = true;
    }
    return c.kingBishopView;
}

template <int32_t color>
void setupSide(const Position* position, const EvaluationBase* base, SideContext* c) {
    const int32_t enemy = opponentColor(color);
    c->enemy = enemy;
    c->enemyPawnCode = PAWN | enemy;
    c->ownKing = position->kingSquare[color];
    c->enemyKing = position->kingSquare[enemy];
    c->ownMen = position->piecesOfColor[color];
    c->enemyMen = position->piecesOfColor[enemy];
    c->ownPawns = position->piecesByCode[PAWN | color];
    c->enemyPawns = position->piecesByCode[PAWN | enemy];
    c->enemyKnights = position->piecesByCode[KNIGHT | enemy];
    c->enemyBishops = position->piecesByCode[BISHOP | enemy];
    c->enemyRooks = position->piecesByCode[ROOK | enemy];
    c->enemyQueens = position->piecesByCode[QUEEN | enemy];
    c->enemyHeavy = c->enemyRooks | c->enemyQueens;
    c->enemyUndefended = base->pawnUndefended[enemy];
    c->ownKingArea = base->kingZone[color];
    // An empty zone makes kingAttack count nothing. The outpost terms read base->kingZone
    // directly, so they still see the zone when king safety is off.
    c->kingTargetZone = base->kingSafetyActive[enemy] ? base->kingZone[enemy] : 0;
    c->mobility = base->mobilityArea[color];
    c->weakTargets = base->weakSquares[enemy];
    c->enemyReach = base->reachableAttacks[enemy];
    c->enemyPawnAttacks = base->pawnAttacks[enemy];
    c->ownPawnAttacks = base->pawnAttacks[color];
    // The enemy's second rank is the own seventh: index 6 for White, 7 - 6 = 1 for Black.
    c->enemySecondRank = rankMask[ownRank(SEVENTH_RELATIVE_RANK, color)];
    c->enemyLastRank = rankMask[ownRank(LAST_RELATIVE_RANK, color)];
    c->minorEdgePossible = c->enemyKnights == 0 && c->enemyBishops != 0;
    c->ownHeavy = position->piecesByCode[ROOK | color] | position->piecesByCode[QUEEN | color];
    // Pawns and minor pieces are targets only when no enemy pawn defends them, while the heavy
    // pieces listed count even when defended. The attacker's own kind appears in none of the three
    // sets, so a knight earns nothing here for hitting a knight.
    c->knightTargets = ((c->enemyPawns | c->enemyBishops) & c->enemyUndefended) | c->enemyHeavy;
    c->bishopTargets = ((c->enemyPawns | c->enemyKnights) & c->enemyUndefended) | c->enemyHeavy;
    c->rookTargets = ((c->enemyKnights | c->enemyPawns | c->enemyBishops) & c->enemyUndefended) | c->enemyQueens;
    if (position->piecesByCode[BISHOP | color] != 0) {
        for (int32_t dark = 0; dark < 2; dark++) {
            const int32_t weightIndex = dark ? 2 : 0;
            // Own pawns on the bishop's square colour cost their full weight, enemy pawns there
            // give back half of theirs. With 9 for the enemy and 6 for the own side, the integer
            // division gives 4 - 6 = -2, thus V(-2, -2).
            const int32_t colourWeight =
                base->pawnColorWeight[weightIndex + enemy] / 2 - base->pawnColorWeight[weightIndex + color];
            c->bishopColourValue[dark] = colourWeight * V(1, 1);
        }
    }
    c->noEnemyRookValue = 0;
    if (c->enemyRooks == 0 && c->ownPawns != 0) {
        c->noEnemyRookValue = base->passedPawns[color] != 0 ? ROOK_NO_ENEMY_ROOK_PASSER : ROOK_NO_ENEMY_ROOK;
    }
    Bitboard outpostRanks = 0;
    for (int32_t rr = OUTPOST_RANK_LOW; rr <= OUTPOST_RANK_HIGH; rr++) outpostRanks |= rankMask[ownRank(rr, color)];
    c->outposts = outpostRanks & ~c->enemyReach & ~edgeSquares;
    c->seventhRankTargets =
        (c->enemyPawns & c->enemySecondRank) != 0 || testSquare(c->enemyLastRank, c->enemyKing);
    c->rookAlone = nonPawnCount(position, color) == 2;
    // A knight has to stop enemy passers on its own, the worse the farther its
    // king; the same for every knight of the colour.
    c->knightPasserCost = 0;
    if (position->piecesByCode[KNIGHT | color] != 0) {
        Bitboard passers = base->passedPawns[enemy];
        while (passers != 0) {
            const int32_t pawn = popHighestSquare(&passers);
            // True when the pawn has already gone past the king's rank: Black passers move down,
            // so a White king on a higher rank is behind the pawn. The full king distance is
            // charged then; a king level with the pawn or in front of it is charged the file
            // distance alone.
            const bool kingOnItsWay =
                color == WHITE ? rankOf(c->ownKing) > rankOf(pawn) : rankOf(c->ownKing) < rankOf(pawn);
            const int32_t distance =
                kingOnItsWay ? kingDistance[c->ownKing][pawn] : fileDistance[c->ownKing][pawn];
            // For a Black passer on e4 and a White king on g2, file distance 2 plus weight 3 adds
            // 5 to what each White knight pays.
            c->knightPasserCost += distance + knightPasserFileWeight[fileOf(pawn)];
        }
    }
    c->kingRookView = 0;
    c->kingBishopView = 0;
    // The context starts as an uninitialised local, so the flags must be cleared here; a stray
    // true would pass off the empty view as the king's.
    c->kingRookViewKnown = false;
    c->kingBishopViewKnown = false;
}

struct SideTotals {
    // Seen from the colour's own side, so higher is better for it; evaluatePieces subtracts
    // Black's.
    PackedValue value;
    Bitboard attacked;
    int32_t kingAttackers;
    int32_t kingAttackWeight;
    int32_t threats;       // made by this colour
    int32_t threatsTaken;  // made against this colour by enemy pawns
    int32_t advancedWeight;
};

inline bool isOutpost(const SideContext& c, int32_t square) { return testSquare(c.outposts, square); }

// A piece standing on a weak square counts that square as well: three attacked ones plus its own
// give 4 times the amount.
inline PackedValue weakSquareAttacks(const SideContext& c, Bitboard attacks, int32_t square, PackedValue amount) {
    if (c.weakTargets == 0) return 0;
    const int32_t count = bitCount(attacks & c.weakTargets) + testSquare(c.weakTargets, square);
    return count * amount;
}

// attackBonus once per enemy piece code among the attacked targets. The hits
// hold few kinds: each lookup drops all men of the kind it found.
PackedValue targetScan(const Position* position, int32_t code, Bitboard hits) {
    PackedValue total = 0;
    // Needs hits on occupied squares, with board and bitboards in agreement: each turn removes the
    // found man along with its kind, and without that the loop would not end. Two attacked pawns
    // earn the bonus once.
    while (hits != 0) {
        const int32_t target = position->board[highestSquare(hits)];
        total += attackBonus[code][target];
        hits &= ~position->piecesByCode[target];
    }
    return total;
}

// Enemy pawn attacks on the pieces of one kind: the same bonus for each.
inline void pawnThreats(const SideContext& c, int32_t code, Bitboard pieces, SideTotals* t) {
    // A piece attacked by two pawns counts once. The number is kept as taken here and credited to
    // the enemy in evaluatePieces.
    const int32_t count = bitCount(pieces & c.enemyPawnAttacks);
    t->value += count * attackBonus[c.enemyPawnCode][code];
    t->threatsTaken += count;
}

// Counts a piece once, however many zone squares it hits: two rooks and a knight reaching the zone
// give 3 attackers and a weight of 100.
inline void kingAttack(const SideContext& c, Bitboard attacks, int32_t weight, SideTotals* t) {
    if (attacks & c.kingTargetZone) {
        t->kingAttackers++;
        t->kingAttackWeight += weight;
    }
}

// The piece code between the piece and the enemy king on one line kind
// (NO_PIECE when that square is empty); -1 when there is no such line.
inline int32_t pinnedCode(const Position* position, const SideContext& c, int32_t square, Bitboard attacks,
                          int32_t lineKind) {
    // Piece and king must share a line on the empty board; otherwise their views could cross on a
    // square that is not between them.
    if (!testSquare(emptyBoardAttacks[lineKind][c.enemyKing], square)) return -1;
    const Bitboard fromKing = kingLineView(position, c, lineKind);
    // Both views include the first man they meet, so a single man in between is the shared square.
    // Two men stop the views short of each other and nothing is shared, unless attacks looks
    // through one of them. The line-kind mask drops a queen's attacks of the other kind.
    const Bitboard between = emptyBoardAttacks[lineKind][square] & attacks & fromKing;
    if (between == 0) return -1;
    return position->board[highestSquare(between)];
}

inline PackedValue pinScan(const Position* position, const SideContext& c, int32_t code, int32_t square,
                           Bitboard attacks, int32_t lineKind) {
    const int32_t t = pinnedCode(position, c, square, attacks, lineKind);
    return t < 0 ? 0 : pinBonus[code][t];
}

template <int32_t color>
void evaluateKnight(const Position* position, const EvaluationBase* base, const SideContext& c, int32_t square,
                    SideTotals* t) {
    const int32_t code = KNIGHT | color;
    const Bitboard attacks = knightAttacks(square);
    const int32_t rr = relativeRank(square, color);
    PackedValue v = bitCount(attacks & c.mobility & ranksAhead(square, color)) * KNIGHT_MOBILITY;

    if (c.minorEdgePossible) {
        const Bitboard sameColour = testSquare(darkSquares, square) ? darkSquares : lightSquares;
        // With no enemy knight and no enemy bishop on this square colour, no enemy minor piece can
        // attack the knight where it stands.
        if ((c.enemyBishops & sameColour) == 0) v += KNIGHT_MINOR_EDGE;
    }
    if (isOutpost(c, square)) {
        // Three grades: without pawn defence V(2, 3); defended but with no target in reach V(4,
        // 6); defended and hitting the king zone or a man no pawn defends V(9, 11), or V(11, 13)
        // on the fifth rank. A centre file adds V(3, 3) to the last grade alone, so the most is
        // V(14, 16).
        if (!testSquare(c.ownPawnAttacks, square)) {
            v += KNIGHT_OUTPOST;
        } else if ((attacks & (c.enemyUndefended | base->kingZone[c.enemy])) == 0) {
            v += KNIGHT_DEFENDED_OUTPOST;
        } else {
            v += rr == OUTPOST_RANK_FIFTH ? KNIGHT_ACTIVE_OUTPOST_FIFTH : KNIGHT_ACTIVE_OUTPOST;
            if (testSquare(centreFiles, square)) v += KNIGHT_CENTRE_OUTPOST;
        }
    }
    v += weakSquareAttacks(c, attacks, square, KNIGHT_WEAK_SQUARE);
    kingAttack(c, attacks, KNIGHT_ATTACK_WEIGHT, t);
    if (attacks & c.ownKingArea) v += KNIGHT_KING_DEFENCE;

    v -= V(0, c.knightPasserCost);

    v += targetScan(position, code, attacks & c.knightTargets);
    t->value += v;
    // One threat per knight, even when it forks a queen and a rook.
    if (attacks & c.enemyHeavy) t->threats++;
    t->attacked |= attacks;
}

template <int32_t color>
void evaluateBishop(const Position* position, const EvaluationBase* base, const SideContext& c, int32_t square,
                    SideTotals* t) {
    const int32_t code = BISHOP | color;
    // Own queens are taken off the occupancy, so the bishop sees through them. The same view feeds
    // mobility, targets and the attacked set.
    const Bitboard attacks =
        bishopAttacks(square, position->allPieces & ~position->piecesByCode[QUEEN | color]);
    const Bitboard ahead = ranksAhead(square, color);
    PackedValue v = bitCount(attacks & c.mobility & ahead) * BISHOP_MOBILITY;

    // Own pawns block, and so do enemy pawns that a pawn defends; an enemy pawn without such
    // defence does not count. One blocker costs V(6, 6), two cost V(16, 16).
    const Bitboard blockers = attacks & ahead & ((c.enemyPawns & c.enemyPawnAttacks) | c.ownPawns);
    if (blockers != 0) v += bishopBlockerPenalty[bitCount(blockers)];

    const int32_t dark = testSquare(darkSquares, square);
    const Bitboard squareColour = dark ? darkSquares : lightSquares;
    v += c.bishopColourValue[dark];

    const Bitboard soft = c.enemyPawns & ranksBehind(square, color) & squareColour & ~c.enemyPawnAttacks;
    if (soft != 0) v += bitCount(soft) * BISHOP_SOFT_TARGET;

    if (isOutpost(c, square) && testSquare(c.ownPawnAttacks, square)) {
        v += (attacks & (base->kingZone[c.enemy] | c.enemyUndefended)) != 0 ? BISHOP_ACTIVE_OUTPOST
                                                                            : BISHOP_OUTPOST;
    }
    v += weakSquareAttacks(c, attacks, square, BISHOP_WEAK_SQUARE);

    Bitboard knights = attacks & c.enemyKnights;
    if (knights != 0) {
        const Bitboard behind = position->piecesByCode[KING | c.enemy] | c.enemyHeavy;
        while (knights != 0) {
            const int32_t knight = popHighestSquare(&knights);
            // A knight that one of its own side's pawns defends, or could defend after a step, is
            // passed over.
            if (!testSquare(c.enemyReach, knight) && hasBishopXray(position, knight, square, behind)) {
                v += BISHOP_KNIGHT_SKEWER;
            }
        }
    }

    v += targetScan(position, code, attacks & c.bishopTargets);
    if (attacks & c.enemyHeavy) t->threats++;
    kingAttack(c, attacks, BISHOP_ATTACK_WEIGHT, t);
    if (attacks & c.ownKingArea) v += BISHOP_KING_DEFENCE;
    v += pinScan(position, c, code, square, attacks, BISHOP);
    t->value += v;
    t->attacked |= attacks;
}

template <int32_t color>
void evaluateRook(const Position* position, const EvaluationBase* base, const SideContext& c, int32_t square,
                  SideTotals* t) {
    const int32_t code = ROOK | color;
    const Bitboard attacks = rookAttacks(square, position->allPieces);
    // The view through the own heavy pieces differs only when one is in sight.
    const Bitboard xray =
        (attacks & c.ownHeavy) != 0 ? rookAttacks(square, position->allPieces & ~c.ownHeavy) : attacks;
    const int32_t rr = relativeRank(square, color);
    const int32_t file = fileOf(square);
    const Bitboard rank = rankMask[rankOf(square)];

    // Mobility and king pressure use the view through own rooks and queens, so doubled rooks do
    // not hinder each other. The other terms use the real attacks.
    const int32_t n = bitCount(xray & c.mobility);
    PackedValue v = V(ROOK_MOBILITY_OPENING * (n - ROOK_NEUTRAL_MOBILITY),
                      ROOK_MOBILITY_ENDGAME * (n - ROOK_NEUTRAL_MOBILITY));

    if (isOutpost(c, square) && testSquare(c.ownPawnAttacks, square)) {
        v += (attacks & (base->kingZone[c.enemy] | (rank & c.enemyUndefended))) != 0 ? ROOK_ACTIVE_OUTPOST
                                                                                     : ROOK_OUTPOST;
    }
    v += weakSquareAttacks(c, attacks, square, ROOK_WEAK_SQUARE);

    v += targetScan(position, code, attacks & c.rookTargets);
    if (attacks & c.enemyQueens) t->threats++;

    // The king-file extra depends on this test too: an own pawn on the file rules it out. An open
    // file with the enemy king on it gives V(20, 20) + V(20, 0) = V(40, 20) while that king's
    // safety counts.
    if ((c.ownPawns & fileMask[file]) == 0) {
        v += (c.enemyPawns & fileMask[file]) == 0 ? ROOK_OPEN_FILE : ROOK_HALF_OPEN_FILE;
        if (base->kingSafetyActive[c.enemy]) {
            const int32_t kingFileGap = fileDistance[square][c.enemyKing];
            if (kingFileGap == 0) {
                v += V(ROOK_KING_FILE, 0);
            } else if (kingFileGap == 1) {
                v += V(ROOK_KING_NEIGHBOUR_FILE, 0);
            }
        }
    }

    // Trapped needs three things at once: a square from the corner table, no attacked square on a
    // centre file, and fewer than two attacked squares along the rank that are free of own men.
    if (testSquare(cornerTrapSquares[color], square) && (attacks & centreFiles) == 0 &&
        bitCount(attacks & rank & ~c.ownMen) < ROOK_TRAP_FREE_SQUARES) {
        const Bitboard ownBlockers = c.ownPawns | position->piecesByCode[KING | color];
        v -= (ownBlockers & innerSquaresOnRank[square]) != 0 ? ROOK_TRAPPED_BY_OWN : ROOK_TRAPPED;
    }

    if (rr == SEVENTH_RELATIVE_RANK && c.seventhRankTargets) v += ROOK_SEVENTH_RANK;

    kingAttack(c, xray, ROOK_ATTACK_WEIGHT, t);
    if (attacks & c.ownKingArea) v += ROOK_KING_DEFENCE;
    v += pinScan(position, c, code, square, attacks, ROOK);

    if (rr == LAST_RELATIVE_RANK && c.rookAlone) {
        const int32_t behind = color == WHITE ? square - 8 : square + 8;
        // The rook stands on its own passer's promotion square, with an enemy rook behind on the
        // file and no pawns on the neighbouring files. The pawn cannot advance until the rook
        // leaves, hence the endgame charge.
        if (testSquare(base->passedPawns[color], behind) &&
            (c.enemyRooks & fileMask[file] & ranksBehind(square, color)) != 0 &&
            ((c.ownPawns | c.enemyPawns) & adjacentFiles[square]) == 0) {
            v -= ROOK_IN_FRONT_OF_PASSER;
        }
    }

    v += c.noEnemyRookValue;
    t->value += v;
    t->attacked |= attacks;
}

template <int32_t color>
void evaluateQueen(const Position* position, const SideContext& c, int32_t square, SideTotals* t) {
    const int32_t code = QUEEN | color;
    const Bitboard attacks = queenAttacks(square, position->allPieces);
    const int32_t rr = relativeRank(square, color);
    // Nearness to the enemy king pays the same in both phases: distance 3 gives 14 - 3 = 11, thus
    // V(11, 11).
    const int32_t proximity = QUEEN_PROXIMITY_BASE - taxiDistance[square][c.enemyKing];
    PackedValue v = bitCount(attacks & c.mobility) * QUEEN_MOBILITY + V(proximity, proximity);
    // Unlike weakSquareAttacks, this leaves out the square the queen itself stands on.
    if (c.weakTargets != 0) v += bitCount(attacks & c.weakTargets) * QUEEN_WEAK_SQUARE;
    if (rr == SEVENTH_RELATIVE_RANK && c.seventhRankTargets) v += QUEEN_SEVENTH_RANK;
    kingAttack(c, attacks, QUEEN_ATTACK_WEIGHT, t);
    if (attacks & c.ownKingArea) v += QUEEN_KING_DEFENCE;

    // Along files and ranks only a minor piece counts, along diagonals a king or a rook.
    const int32_t onRookLine = pinnedCode(position, c, square, attacks, ROOK);
    // The test for a positive code keeps -1 away from pieceType. Colour is ignored in this
    // condition; the full code then picks the entry in pinBonus.
    if (onRookLine > 0 && (pieceType(onRookLine) == KNIGHT || pieceType(onRookLine) == BISHOP)) {
        v += pinBonus[code][onRookLine];
    }
    const int32_t onBishopLine = pinnedCode(position, c, square, attacks, BISHOP);
    if (onBishopLine > 0 && (pieceType(onBishopLine) == KING || pieceType(onBishopLine) == ROOK)) {
        v += pinBonus[code][onBishopLine];
    }

    // The king is masked out so that a check cannot earn a target bonus.
    v += targetScan(position, code, attacks & c.enemyUndefended & ~position->piecesByCode[KING | c.enemy]);
    t->value += v;
    t->attacked |= attacks;
}

// Bishops shut in by pawns; each line of patterns counts once. White's view.
PackedValue trappedBishopsOfWhite(const Position* p) {
    const int32_t* b = p->board;
    PackedValue v = 0;
    if ((b[A7] == WHITE_BISHOP && b[B6] == BLACK_PAWN) || (b[B8] == WHITE_BISHOP && b[C7] == BLACK_PAWN) ||
        (b[H7] == WHITE_BISHOP && b[G6] == BLACK_PAWN) || (b[G8] == WHITE_BISHOP && b[F7] == BLACK_PAWN)) {
        v -= BISHOP_TRAPPED_DEEP;
    }
    if ((b[A6] == WHITE_BISHOP && b[B5] == BLACK_PAWN) || (b[H6] == WHITE_BISHOP && b[G5] == BLACK_PAWN)) {
        v -= BISHOP_TRAPPED;
    }
    // The man on d3 or e3 may be of either colour: it holds the pawn in place, and the pawn shuts
    // the bishop's diagonal.
    if ((b[C1] == WHITE_BISHOP && b[D2] == WHITE_PAWN && b[D3] != NO_PIECE) ||
        (b[F1] == WHITE_BISHOP && b[E2] == WHITE_PAWN && b[E3] != NO_PIECE)) {
        v -= BISHOP_BLOCKED_IN;
    }
    return v;
}

// Mirrors the White patterns. The result is zero or positive, since Black's trouble is White's
// gain, and so the caller adds it as well.
PackedValue trappedBishopsOfBlack(const Position* p) {
    const int32_t* b = p->board;
    PackedValue v = 0;
    if ((b[A2] == BLACK_BISHOP && b[B3] == WHITE_PAWN) || (b[B1] == BLACK_BISHOP && b[C2] == WHITE_PAWN) ||
        (b[H2] == BLACK_BISHOP && b[G3] == WHITE_PAWN) || (b[G1] == BLACK_BISHOP && b[F2] == WHITE_PAWN)) {
        v += BISHOP_TRAPPED_DEEP;
    }
    if ((b[A3] == BLACK_BISHOP && b[B4] == WHITE_PAWN) || (b[H3] == BLACK_BISHOP && b[G4] == WHITE_PAWN)) {
        v += BISHOP_TRAPPED;
    }
    if ((b[C8] == BLACK_BISHOP && b[D7] == BLACK_PAWN && b[D6] != NO_PIECE) ||
        (b[F8] == BLACK_BISHOP && b[E7] == BLACK_PAWN && b[E6] != NO_PIECE)) {
        v += BISHOP_BLOCKED_IN;
    }
    return v;
}

// One copy per colour: the colour's offsets and directions are constants.
template <int32_t color>
void evaluateSide(const Position* position, const EvaluationBase* base, SideTotals* t) {
    SideContext c;
    setupSide<color>(position, base, &c);
    // The caller passes uninitialised totals and the evaluators add to them, so the running fields
    // are cleared first. advancedWeight is assigned at the end instead.
    t->value = 0;
    t->attacked = 0;
    t->kingAttackers = 0;
    t->kingAttackWeight = 0;
    t->threats = 0;
    t->threatsTaken = 0;
    Bitboard set = position->piecesByCode[KNIGHT | color];
    while (set != 0) evaluateKnight<color>(position, base, c, popHighestSquare(&set), t);
    set = position->piecesByCode[BISHOP | color];
    while (set != 0) evaluateBishop<color>(position, base, c, popHighestSquare(&set), t);
    set = position->piecesByCode[ROOK | color];
    while (set != 0) evaluateRook<color>(position, base, c, popHighestSquare(&set), t);
    set = position->piecesByCode[QUEEN | color];
    while (set != 0) evaluateQueen<color>(position, c, popHighestSquare(&set), t);

    // Terms alike for every piece of a kind, counted per kind.
    const Bitboard knights = position->piecesByCode[KNIGHT | color];
    const Bitboard bishops = position->piecesByCode[BISHOP | color];
    const Bitboard rooks = position->piecesByCode[ROOK | color];
    const Bitboard queens = position->piecesByCode[QUEEN | color];
    if ((knights | bishops | rooks | queens) & c.enemyPawnAttacks) {
        pawnThreats(c, KNIGHT | color, knights, t);
        pawnThreats(c, BISHOP | color, bishops, t);
        pawnThreats(c, ROOK | color, rooks, t);
        pawnThreats(c, QUEEN | color, queens, t);
    }
    const Bitboard advanced = color == WHITE ? ranksFiveToEight : ranksOneToFour;
    // One rook and one queen in the enemy half give 1 + 3 = 4.
    t->advancedWeight =
        bitCount(rooks & advanced) * ROOK_ADVANCED_WEIGHT + bitCount(queens & advanced) * QUEEN_ADVANCED_WEIGHT;
}

}  // namespace

void evaluatePieces(const Position* position, EvaluationBase* base) {
    SideTotals totals[2];
    // Both calls read the unchanged base and write to separate totals, so their order does not
    // matter.
    evaluateSide<WHITE>(position, base, &totals[WHITE]);
    evaluateSide<BLACK>(position, base, &totals[BLACK]);
    PackedValue value = totals[WHITE].value - totals[BLACK].value;
    if (position->piecesByCode[WHITE_BISHOP] != 0) value += trappedBishopsOfWhite(position);
    if (position->piecesByCode[BLACK_BISHOP] != 0) value += trappedBishopsOfBlack(position);
    base->value += value;
    for (int32_t color = WHITE; color <= BLACK; color++) {
        const int32_t enemy = opponentColor(color);
        base->attackedSquares[color] |= totals[color].attacked;
        base->kingAttackerCount[color] += totals[color].kingAttackers;
        base->kingAttackWeight[color] += totals[color].kingAttackWeight;
        // Threats made by the colour's pawns were counted while the enemy's pieces were evaluated,
        // so both sides must be finished before this merge.
        base->threatCount[color] += totals[color].threats + totals[enemy].threatsTaken;
        base->advancedPieceWeight[color] += totals[color].advancedWeight;
    }
}
