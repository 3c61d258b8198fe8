#pragma once

#include "board/types.h"

// Material plus placement value of every piece code on every square.
extern PackedValue pieceSquareTable[16][64];

void initPieceSquareTables();
