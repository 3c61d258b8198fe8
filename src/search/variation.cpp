#include "search/variation.h"

#include <cstring>

#include "board/fen.h"
#include "board/make_move.h"

namespace {

// Any clock from 100 on means the same (the fifty-move rule applies); a
// ceiling far below the int32 range keeps the make functions' counting safe.
constexpr int32_t HALF_MOVE_CLOCK_CEILING = 1000000;

}  // namespace

// Game positions that set-up does not know must not look like repetitions
// to the search, whatever the half-move clock says.
void clearGameKeyHistory(Variation* variation) {
    for (int32_t i = 0; i < GAME_KEY_HISTORY_SIZE; i++) variation->keyHistory[i] = 0;
}

void setupFromPosition(Variation* variation, const Position* position) {
    variation->ply = 0;
    if (position != &variation->currentPosition) variation->currentPosition = *position;
    variation->startPosition = variation->currentPosition;
}

void prepareVariation(Variation* variation) {
    variation->nodeCount = 0;
    completePosition(&variation->currentPosition);
    variation->hashtable = &auxiliaryHashtable;
    variation->drawScore[WHITE] = 0;
    variation->drawScore[BLACK] = 0;
    for (int32_t ply = 0; ply < KILLER_PLY_COUNT; ply++) {
        variation->plyRecord[ply].killerMoves[0] = NO_MOVE;
        variation->plyRecord[ply].killerMoves[1] = NO_MOVE;
    }
}

int setupFromFen(Variation* variation, const char* fen) {
    variation->ply = 0;
    // A rejected text leaves the fields after the bad one unwritten; they
    // start from the empty position rather than from whatever was there.
    clearPosition(&variation->currentPosition);
    readFen(fen, &variation->currentPosition);
    if (variation->currentPosition.halfMoveClock > HALF_MOVE_CLOCK_CEILING) {
        variation->currentPosition.halfMoveClock = HALF_MOVE_CLOCK_CEILING;
    }
    prepareVariation(variation);
    variation->startPosition = variation->currentPosition;
    clearGameKeyHistory(variation);
    return positionIsSupported(&variation->currentPosition) ? 0 : -1;
}

void prependMoveToPv(const PrincipalVariation* child, PrincipalVariation* out, Move move) {
    int32_t length = child->length;
    if (length > PV_CAPACITY - 1) length = PV_CAPACITY - 1;
    if (length < 0) length = 0;
    std::memmove(&out->moves[1], &child->moves[0], (size_t)length * sizeof(out->moves[0]));
    out->moves[0] = (uint16_t)moveLow16(move);
    out->length = length + 1;
}
