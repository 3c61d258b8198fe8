// King safety: the attack counters and enemy pawns near the king through a
// saturating curve, the own queen's distance, and the pawn shelter, which is
// cached per thread under a key of the own pawns, king square and rights.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "evaluation/evaluation.h"

// The other colour has a queen and at least two more pieces.
bool kingSafetyNeeded(const Position* position, int32_t color);
// Danger to the colour's king (larger is worse for it); stores the attack
// units it used in kingAttackerCount of the enemy.
int32_t evaluateKingSafety(const Position* position, EvaluationBase* base, int32_t color);
int32_t getKingShelterValue(const Position* position, int32_t color, KingSafetyHashInfo* table);
// Shelter danger of a king of the colour standing on square, from its own pawns.
int32_t getPawnShelterValue(const Position* position, int32_t square, int32_t color);
uint64_t getKingSafetyHashKey(const Position* position, int32_t color);
// Smallest taxi distance from the square to a piece of the code, 1..14; 15 when there is none.
int32_t getNearestPieceDistance(const Position* position, int32_t square, int32_t code);
