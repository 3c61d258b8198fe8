#include "protocol/init_modules.h"

#include "board/bitboard.h"
#include "board/move_picker.h"
#include "board/position.h"
#include "evaluation/piece_square.h"
#include "search/history.h"
#include "util/io.h"

namespace {
bool modulesStarted = false;
}

void initModules() {
    if (modulesStarted) return;
    modulesStarted = true;

    // Every later table may read these, so they come before any module.
    initDistanceTables();
    initCastlingRightsOfColor();
    initHistoryPieceOffsets();
    initIoModule();
    // Coordination start-up joins here.
    initBitboardModule();
    // Position takes its piece values from the option values as they are now.
    initPositionModule();
    initMovegenerationModule();
    // Hash start-up joins here.
    // Pgn start-up joins here.
    // Tablebase start-up joins here.
    // Evaluation start-up joins here; until then only its piece-square tables are built.
    initPieceSquareTables();
    // Xboard (protocol state) start-up joins here.
}
