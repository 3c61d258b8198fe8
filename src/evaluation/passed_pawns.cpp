/*
 * Scores each passed pawn as a pair of opening and endgame values and adds White's total minus
 * Black's to base->value. A pawn starts from a value that grows with its rank, then gains or loses
 * by king distances and the state of the path ahead, or takes a large bonus instead when a bare
 * enemy king cannot stop it; neighbouring pawns and the rook files adjust the result. The
 * passed-pawn sets, attack maps and king zones in base must be complete beforehand, since they are
 * only read here.
 */
#include "evaluation/passed_pawns.h"

#include "evaluation/evaluation.h"

namespace {

// Indexed by relative rank, in 256ths: nothing up to the third rank, the full amount on the
// seventh.
constexpr int32_t unstoppableWeight[8] = {0, 0, 0, 26, 77, 154, 256, 0};
constexpr int32_t UNSTOPPABLE_BONUS = 800;
constexpr int32_t WEIGHT_SCALE = 256;

// Endgame base: ENDGAME_STEP * (rr - 1)^2 + ENDGAME_STEP.
constexpr int32_t ENDGAME_STEP = 10;
constexpr int32_t ENEMY_KING_WEIGHT = 6;
constexpr int32_t OWN_KING_WEIGHT = 4;
constexpr int32_t FREE_DEFENDED_PATH = 20;
constexpr int32_t FREE_PATH = 16;
constexpr int32_t DEFENDED_PATH = 12;
constexpr int32_t ATTACKED_PATH = 8;
constexpr int32_t CONNECTED_STEP = 20;
constexpr int32_t DEFENDED_STEP = 12;
// Rook pawns: a quarter more against a lone knight, a quarter less against heavy pieces.
constexpr int32_t ROOK_PAWN_SHARE = 4;
constexpr int32_t OPENING_SCALE = 1920;
constexpr int32_t ENDGAME_SCALE = 128;

constexpr int32_t FILE_A = 0;
constexpr int32_t FILE_H = 7;
constexpr int32_t ESCORT_RANK_LOW = 5;
constexpr int32_t ESCORT_RANK_HIGH = 6;
constexpr int32_t ROOK_PAWN_ESCORT_HIGH = 7;
constexpr int32_t ESCORT_DISTANCE = 2;

inline int32_t forwardStep(int32_t color) { return color == WHITE ? 8 : -8; }

bool isUnstoppable(const Position* position, const EvaluationBase* base, int32_t square, int32_t color) {
    const int32_t enemy = opponentColor(color);
    const int32_t ownKing = position->kingSquare[color];
    const int32_t enemyKing = position->kingSquare[enemy];
    // With the opponent to move, the pawn is treated as one step further back, which accounts for
    // the king's extra move: a white pawn on e5 is looked up as if on e4.
    const int32_t from = position->activeColor == color ? square : square - forwardStep(color);
    // Own men on the file ahead would cost the pawn time, so they rule out the plain race.
    if (!testSquare(pawnSquare[color][from], enemyKing) &&
        (position->piecesOfColor[color] & fileAhead[color][square]) == 0) {
        return true;
    }
    const int32_t file = fileOf(square);
    const int32_t promotion = makeSquare(file, color == WHITE ? 7 : 0);
    // The king touches both the pawn and the promotion square, or stands on the latter. On a rook
    // file a king on the same file is excluded, as it could be shut in ahead of its own pawn.
    if (kingDistance[square][ownKing] == 1 && kingDistance[ownKing][promotion] <= 1 &&
        !((file == FILE_A || file == FILE_H) && fileOf(ownKing) == file)) {
        return true;
    }
    return base->hasPassedPawnChances[enemy] == 0 && isKingEscortedPasser(position, square, color);
}

// The value of one passed pawn, from its own side's point of view.
PackedValue passedPawnValue(const Position* position, const EvaluationBase* base, int32_t square,
                            int32_t color) {
    const int32_t enemy = opponentColor(color);
    const int32_t rr = relativeRank(square, color);
    const int32_t ownKing = position->kingSquare[color];
    const int32_t enemyKing = position->kingSquare[enemy];
    const int32_t stop = square + forwardStep(color);
    // 0 up to the third rank, then 2, 6, 12 and 20 for rr 3 to 6.
    const int32_t rankFactor = rr > 2 ? (rr - 2) * (rr - 1) : 0;
    // Gives 10, 20, 50, 100, 170 and 260 for rr 1 to 6, before the final halving.
    int32_t eg = ENDGAME_STEP * (rr - 1) * (rr - 1) + ENDGAME_STEP;
    PackedValue result = 0;

    bool unstoppable = false;
    // A count of 1 is the king alone; isUnstoppable relies on this, as it looks at no enemy
    // pieces.
    if (nonPawnCount(position, enemy) == 1 && isUnstoppable(position, base, square, color)) {
        unstoppable = true;
        // Goes straight into result, so unlike eg it is not halved at the end.
        result += V(0, interpolateByRank(0, UNSTOPPABLE_BONUS, rr));
    }

    if (rankFactor > 0 && !unstoppable) {
        // Distances run to the square in front of the pawn. For rr 5 (factor 12), an enemy king 4
        // away and an own king 1 away add 288 - 48 = 240.
        eg += ENEMY_KING_WEIGHT * rankFactor * kingDistance[enemyKing][stop] -
              OWN_KING_WEIGHT * rankFactor * kingDistance[ownKing][stop];
        if (!testSquare(position->allPieces, stop)) {
            const Bitboard path = fileAhead[color][square];
            const Bitboard defended = base->attackedSquares[color] | base->kingZone[color];
            Bitboard attacked = (base->attackedSquares[enemy] | base->kingZone[enemy]) & path;
            const Bitboard heavyBehind = (position->piecesByCode[ROOK | enemy] |
                                          position->piecesByCode[QUEEN | enemy]) &
                                         fileAhead[enemy][square];
            // A rook or queen behind the pawn with a clear line to it will bear on the whole path
            // as the pawn advances, so every path square counts as attacked. The attack-map test
            // comes first and spares the rook lookup.
            if (testSquare(base->attackedSquares[enemy], square) &&
                (heavyBehind & rookAttacks(square, position->allPieces)) != 0) {
                attacked = path;
            }
            // Squares the enemy occupies count as attacked too, so a blocked path cannot earn the
            // free-path rates.
            attacked |= position->piecesOfColor[enemy] & path;
            if (attacked == 0) {
                eg += ((path & ~defended) == 0 ? FREE_DEFENDED_PATH : FREE_PATH) * rankFactor;
            } else {
                eg += ((attacked & ~defended) == 0 ? DEFENDED_PATH : ATTACKED_PATH) * rankFactor;
            }
            if ((position->piecesOfColor[color] & path) == 0) eg += rankFactor;
        }
    }

    const Bitboard ownPawns = position->piecesByCode[PAWN | color];
    // The two bonuses exclude each other: a pawn with a neighbour in besideSquares gets only the
    // larger one.
    if ((ownPawns & besideSquares[square]) != 0) {
        eg += CONNECTED_STEP * (rr - 1);
    } else if (testSquare(base->pawnAttacks[color], square)) {
        eg += DEFENDED_STEP * (rr - 1);
    }

    const int32_t file = fileOf(square);
    if (file == FILE_A || file == FILE_H) {
        if (nonPawnCount(position, enemy) == 2 && pieceCountOf(position, KNIGHT | enemy) == 1) {
            // Applied to the whole sum so far, so it must follow the terms above: 170 becomes 170
            // + 42 = 212.
            eg += eg / ROOK_PAWN_SHARE;
        } else if ((position->piecesByCode[ROOK | enemy] | position->piecesByCode[QUEEN | enemy]) != 0) {
            eg -= eg / ROOK_PAWN_SHARE;
        }
    }
    // Multiplying before dividing keeps the opening factor of 7.5 exact: factors 2, 6, 12 and 20
    // give 15, 45, 90 and 150. The endgame sum is halved.
    return result + V((rankFactor * OPENING_SCALE) / WEIGHT_SCALE, (eg * ENDGAME_SCALE) / WEIGHT_SCALE);
}

}  // namespace

int32_t interpolateByRank(int32_t low, int32_t high, int32_t relativeRank) {
    // Half the scale is added to round to the nearest unit: 0 to 800 at relative rank 4 gives
    // (61600 + 128) / 256 = 241.
    return low + ((high - low) * unstoppableWeight[relativeRank] + WEIGHT_SCALE / 2) / WEIGHT_SCALE;
}

bool isKingEscortedPasser(const Position* position, int32_t square, int32_t color) {
    const int32_t king = position->kingSquare[color];
    const int32_t enemyKing = position->kingSquare[opponentColor(color)];
    const int32_t kr = relativeRank(king, color);
    const int32_t fileGap = fileDistance[king][square];
    const int32_t file = fileOf(square);
    if (file != FILE_A && file != FILE_H) {
        // The king must be ahead of the pawn, on its file or the next one. Whether the pawn is
        // passed is left to the caller.
        if ((kr != ESCORT_RANK_LOW && kr != ESCORT_RANK_HIGH) || kr <= relativeRank(square, color) ||
            fileGap > 1) {
            return false;
        }
    } else if ((kr != ESCORT_RANK_HIGH && kr != ROOK_PAWN_ESCORT_HIGH) || fileGap != 1) {
        return false;
    }
    const int32_t distance = kingDistance[king][square];
    if (distance > ESCORT_DISTANCE) return false;
    // An adjacent king, or the move, is enough. At distance 2 with the opponent to move, the enemy
    // king must not be next to the pawn.
    if (position->activeColor == color || distance == 1) return true;
    return kingDistance[enemyKing][square] > 1;
}

namespace {

// One copy per colour: the colour's offsets and directions are constants.
template <int32_t color>
PackedValue passersOf(const Position* position, const EvaluationBase* base) {
    // A copy, so emptying it leaves the set in base intact.
    Bitboard passers = base->passedPawns[color];
    PackedValue total = 0;
    while (passers != 0) total += passedPawnValue(position, base, popHighestSquare(&passers), color);
    return total;
}

}  // namespace

void evaluatePassedPawns(const Position* position, EvaluationBase* base) {
    base->value += passersOf<WHITE>(position, base);
    base->value += -passersOf<BLACK>(position, base);
}
