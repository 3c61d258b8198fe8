#include "board/history_index.h"

int32_t historyPieceOffset[16];

void initHistoryPieceOffsets() {
    // Block order within a colour: king, queen, rook, bishop, knight, pawn.
    static const int32_t blockOrder[6] = {KING, QUEEN, ROOK, BISHOP, KNIGHT, PAWN};
    for (int32_t code = 0; code < 16; code++) historyPieceOffset[code] = 0;
    for (int32_t i = 0; i < 6; i++) {
        historyPieceOffset[blockOrder[i] | WHITE] = i * HISTORY_PIECE_BLOCK;
        historyPieceOffset[blockOrder[i] | BLACK] = HISTORY_COLOR_BLOCK + i * HISTORY_PIECE_BLOCK;
    }
}
