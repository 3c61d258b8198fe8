// King safety: the attack counters and enemy pawns near the king through a
// saturating curve, the own queen's distance, and the pawn shelter, which is
// cached per thread under a key of the own pawns, king square and rights.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "evaluation/evaluation.h"

constexpr int32_t KING_SAFETY_MIN_ATTACKER_MEN = 3;

// The other colour has a queen and at least two more pieces.
inline bool kingSafetyNeeded(const Position* position, int32_t color) {
    const int32_t other = opponentColor(color);
    return nonPawnCount(position, other) >= KING_SAFETY_MIN_ATTACKER_MEN &&
           position->piecesByCode[QUEEN | other] != 0;
}
// Danger to the colour's king (larger is worse for it); stores the attack
// units it used in kingAttackerCount of the enemy.
int32_t evaluateKingSafety(const Position* position, EvaluationBase* base, int32_t color);
int32_t getKingShelterValue(const Position* position, int32_t color, KingSafetyHashInfo* table);
// Shelter danger of a king of the colour standing on square, from its own pawns.
int32_t getPawnShelterValue(const Position* position, int32_t square, int32_t color);

// Castling-row indexes of the shelter key: the colour's two rights and a
// colour bit, so the white and black keys never meet.
constexpr int32_t SHELTER_COLOUR_BITS = 48;
constexpr int32_t SHELTER_RIGHTS_MASK_WHITE = 19;
constexpr int32_t SHELTER_RIGHTS_MASK_BLACK = 44;
constexpr int32_t SHELTER_KEY_ROW = 2;

inline uint64_t getKingSafetyHashKey(const Position* position, int32_t color) {
    const int32_t mask = color == WHITE ? SHELTER_RIGHTS_MASK_WHITE : SHELTER_RIGHTS_MASK_BLACK;
    const int32_t rights = (position->castlingRights | SHELTER_COLOUR_BITS) & mask;
    return position->pawnHashValue ^ zobristKeys[color][position->kingSquare[color]] ^
           zobristKeys[SHELTER_KEY_ROW][rights];
}

// Starts loading the shelter entries this evaluation will read, so that the
// table reads overlap the piece terms.
inline void prefetchKingShelters(const Position* position, const KingSafetyHashInfo* table) {
    for (int32_t color = WHITE; color <= BLACK; color++) {
        if (kingSafetyNeeded(position, color)) {
            __builtin_prefetch(&table[getKingSafetyHashKey(position, color) & KING_SAFETY_HASHTABLE_MASK]);
        }
    }
}
// Smallest taxi distance from the square to a piece of the code, 1..14; 15 when there is none.
int32_t getNearestPieceDistance(const Position* position, int32_t square, int32_t code);
