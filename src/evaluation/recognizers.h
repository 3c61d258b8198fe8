// Endgame recognisers: for material classes that are often drawn, a look at
// the actual position (defending king in front of the pawns, rook-file pawns,
// wrong-coloured bishop) that may lower the leading side's chance.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "evaluation/material.h"

// Each side has exactly one bishop, on squares of different colours.
bool hasOppositeBishops(const Position* position);
// The recogniser's chance 0..16 for the strong side x in the actual position.
int32_t getRecognizerChance(const Position* position, int32_t recognizer, int32_t x);
