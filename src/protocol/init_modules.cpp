#include "protocol/init_modules.h"

#include "board/bitboard.h"
#include "board/move_picker.h"
#include "board/position.h"
#include "evaluation/evaluation.h"
#include "protocol/san.h"
#include "protocol/uci.h"
#include "search/coordination.h"
#include "search/hashtable.h"
#include "search/history.h"
#include "tablebase/tablebase.h"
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
    initCoordinationModule();
    initBitboardModule();
    // Position takes its piece values from the option values as they are now.
    initPositionModule();
    initMovegenerationModule();
    initHashModule();
    initPgnModule();
    initTablebaseModule();
    initEvaluationModule();
    initXboardModule();
}
