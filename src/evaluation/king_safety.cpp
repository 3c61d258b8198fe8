/*
 * Scores the danger to one colour's king, where a higher result is worse for that king.
 * evaluateKingSafety adds up three parts: the enemy attack on the king zone, the distance of the
 * king's own queen, and the pawn shelter. The attack counters and weights come from the shared
 * EvaluationBase and must be complete before the call. The shelter goes through a per-thread
 * cache, since it depends only on the king square, the colour's own pawns and its castling rights.
 */
#include "evaluation/king_safety.h"

#include "board/bitboard.h"
#include "evaluation/evaluation_tables.h"

namespace {

constexpr int32_t KING_ATTACK_UNITS_MAX = 16;
// In 256ths: one attacker brings an eighth of the weight (32), two already more than half (144),
// and from ten on the weight counts in full.
constexpr int32_t kingAttackCurve[KING_ATTACK_UNITS_MAX + 1] = {0,   32,  144, 200, 228, 242, 249, 253, 254,
                                                               255, 256, 256, 256, 256, 256, 256, 256};
constexpr int32_t CURVE_SCALE = 256;
constexpr int32_t QUEEN_DISTANCE_WEIGHT = 8;
// Above 14, the longest taxi distance on the board, so a missing piece counts as farther away than
// one in the opposite corner.
constexpr int32_t NO_PIECE_DISTANCE = 15;

constexpr int32_t OPEN_DIAGONALS_MAX = 6;
// These bases equal the most that can be subtracted: a pawn on its start square is 6 from
// promotion, so 36 for a side file and 36 + 36 with closed diagonals for the king's file.
constexpr int32_t KING_FILE_BASE = 72;
constexpr int32_t SIDE_FILE_BASE = 36;
// A perfect shelter is not scored 0, so that a cached 0 stays apart from it.
constexpr int32_t PERFECT_SHELTER = 11;


inline int32_t square(int32_t n) { return n * n; }
inline int32_t minimum(int32_t a, int32_t b) { return a < b ? a : b; }

// kingDistance to the promotion square of the own pawn nearest the king's
// rank on the file, from that rank forward; 0 without one.
int32_t filePawnDistance(Bitboard pawns, int32_t file, int32_t kingRank, int32_t color) {
    const int32_t kingRankSquare = makeSquare(file, kingRank);
    // fileAhead leaves out its own square, so the king's rank is added back; a pawn beside the
    // king still shelters it, one behind does not.
    const Bitboard onFile = pawns & fileMask[file] & (fileAhead[color][kingRankSquare] | squareBit[kingRankSquare]);
    if (onFile == 0) return 0;
    const int32_t promotion = makeSquare(file, color == WHITE ? 7 : 0);
    // White's nearest is its lowest pawn there, Black's its highest.
    const int32_t nearest = color == WHITE ? highestSquare(onFile & (0 - onFile)) : highestSquare(onFile);
    return kingDistance[nearest][promotion];
}

}  // namespace

int32_t getNearestPieceDistance(const Position* position, int32_t from, int32_t code) {
    Bitboard pieces = position->piecesByCode[code];
    int32_t best = NO_PIECE_DISTANCE;
    while (pieces != 0) best = minimum(best, taxiDistance[from][popHighestSquare(&pieces)]);
    return best;
}

int32_t getPawnShelterValue(const Position* position, int32_t king, int32_t color) {
    const Bitboard pawns = position->piecesByCode[PAWN | color];
    // Diagonal squares open to the king with only its own pawns as blockers; the pawns themselves
    // do not count as open.
    const int32_t open = minimum(bitCount(bishopAttacks(king, pawns) & ~pawns), OPEN_DIAGONALS_MAX);
    const int32_t file = fileOf(king);
    const int32_t rank = rankOf(king);
    // King g1 with pawns f2, g2, h2 has no open diagonal: 72 - 36 - 36 = 0, and both side files
    // give 36 - 36 = 0. With the pawn on g3 instead of g2 the king's file gives 72 - 25 - 36 = 11.
    int32_t danger = KING_FILE_BASE - square(filePawnDistance(pawns, file, rank, color)) -
                     square(OPEN_DIAGONALS_MAX - open);
    if (file > 0) danger += SIDE_FILE_BASE - square(filePawnDistance(pawns, file - 1, rank, color));
    if (file < 7) danger += SIDE_FILE_BASE - square(filePawnDistance(pawns, file + 1, rank, color));
    return danger == 0 ? PERFECT_SHELTER : danger;
}

namespace {

// One copy per colour: the colour's offsets are constants.
template <int32_t color>
int32_t kingShelterValueOf(const Position* position, KingSafetyHashInfo* table) {
    const uint64_t key = getKingSafetyHashKey(position, color);
    KingSafetyHashInfo* entry = &table[key & KING_SAFETY_HASHTABLE_MASK];
    const uint64_t stored = entry->word;
    // The index bits need no comparison, as the slot implies them; their place in the word holds
    // the flag and value. Key 0 is always computed afresh.
    if ((stored & KING_SAFETY_FILLED) != 0 && ((stored ^ key) & ~KING_SAFETY_HASHTABLE_MASK) == 0 && key != 0) {
        return (int32_t)(stored & KING_SAFETY_VALUE_MASK) - KING_SAFETY_VALUE_BIAS;
    }
    const int32_t here = getPawnShelterValue(position, position->kingSquare[color], color);
    int32_t best = here;
    const int32_t rights = position->castlingRights & castlingRightsOfColor[color];
    // The rights are already cut down to this colour, so testing both colours' bits is enough.
    if (rights & (CASTLING_WHITE_SHORT | CASTLING_BLACK_SHORT)) {
        best = minimum(best, getPawnShelterValue(position, color == WHITE ? G1 : G8, color));
    }
    if (rights & (CASTLING_WHITE_LONG | CASTLING_BLACK_LONG)) {
        best = minimum(best, getPawnShelterValue(position, color == WHITE ? B1 : B8, color));
    }
    // A better shelter still reachable by castling counts half: 60 here and 11 after castling give
    // 35. As best never exceeds here, castling rights cannot raise the danger.
    const int32_t value = (here + best) / 2;
    entry->word = (key & ~KING_SAFETY_HASHTABLE_MASK) | KING_SAFETY_FILLED |
                  ((uint64_t)(uint32_t)(value + KING_SAFETY_VALUE_BIAS) & KING_SAFETY_VALUE_MASK);
    return value;
}

template <int32_t color>
int32_t kingSafetyOf(const Position* position, EvaluationBase* base) {
    const int32_t enemy = opponentColor(color);
    const int32_t king = position->kingSquare[color];
    // Enemy pawns straight ahead of the king inside its zone are not counted as attackers.
    const Bitboard inFront = base->kingZone[color] & fileAhead[color][king];
    const int32_t pawnAttackers =
        bitCount(position->piecesByCode[PAWN | enemy] & kingZonePawnSquares[enemy][king] & ~inFront);
    const int32_t units = pawnAttackers + base->kingAttackerCount[enemy];
    // Writes the pawns into the shared counter, so a second call for the same colour on this base
    // would count them twice.
    base->kingAttackerCount[enemy] = units;
    const int32_t distance = getNearestPieceDistance(position, king, QUEEN | color);
    const int32_t attack =
        (base->kingAttackWeight[enemy] * kingAttackCurve[minimum(units, KING_ATTACK_UNITS_MAX)]) / CURVE_SCALE;
    // Using units + 1 keeps this term alive without attackers: with no queen it is 15 * 32 * 8 /
    // 256 = 15, and with two attackers 15 * 200 * 8 / 256 = 93.
    const int32_t queenTerm =
        (distance * kingAttackCurve[minimum(units + 1, KING_ATTACK_UNITS_MAX)] * QUEEN_DISTANCE_WEIGHT) /
        CURVE_SCALE;
    return attack + queenTerm + kingShelterValueOf<color>(position, base->kingSafetyTable);
}

}  // namespace

int32_t getKingShelterValue(const Position* position, int32_t color, KingSafetyHashInfo* table) {
    return color == WHITE ? kingShelterValueOf<WHITE>(position, table) : kingShelterValueOf<BLACK>(position, table);
}

int32_t evaluateKingSafety(const Position* position, EvaluationBase* base, int32_t color) {
    return color == WHITE ? kingSafetyOf<WHITE>(position, base) : kingSafetyOf<BLACK>(position, base);
}
