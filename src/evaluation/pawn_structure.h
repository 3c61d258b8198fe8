// Pawn structure: the pawn-only sets every later term reads, the doubled,
// weak and candidate pawn terms (cached with the sets by pawn key), and the
// blocked-pawn term, which depends on the pieces as well.
#pragma once

#include "board/position.h"
#include "evaluation/evaluation.h"

// Fills the pawn part of the base from the two pawn sets alone.
void analysePawnStructure(const Position* position, EvaluationBase* base);
// Doubled, weak and candidate pawns of both colours, added to base->value;
// needs a base freshly filled by analysePawnStructure.
void evaluatePawnStructure(const Position* position, EvaluationBase* base);
void evaluateBlockedPawns(const Position* position, EvaluationBase* base);
