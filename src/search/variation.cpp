#include "search/variation.h"

#include <cstring>

#include "board/fen.h"
#include "board/make_move.h"
#include "protocol/game_record.h"

namespace {

constexpr const char* STANDARD_START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// Any clock from 100 on means the same (the fifty-move rule applies); a
// ceiling far below the int32 range keeps the make functions' counting safe.
constexpr int32_t HALF_MOVE_CLOCK_CEILING = 1000000;

// Game positions that set-up does not know must not look like repetitions
// to the search, whatever the half-move clock says.
void clearGameKeyHistory(Variation* variation) {
    for (int32_t i = 0; i < GAME_KEY_HISTORY_SIZE; i++) variation->keyHistory[i] = 0;
}

}  // namespace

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

int gameStartsFromFen(const GameRecord* game) { return game->fen[0] != '\0' || game->setup[0] != '\0' ? 1 : 0; }

int setupFromGame(Variation* variation, const GameRecord* game) {
    const MoveNode* last = game->lastMove;
    if (last == nullptr) {
        // Many PGN files give a FEN without a SetUp tag: the FEN alone decides,
        // so that the test suites, the PGN reader and the book agree on a game.
        return setupFromFen(variation, gameStartsFromFen(game) ? game->fen : STANDARD_START_FEN);
    }
    setupFromPosition(variation, &last->positionBefore);
    makeMove(variation, moveOfNode(last));
    if (variation->currentPosition.activeColor == WHITE) {
        // Unsigned: a move number read as the int32 maximum must not overflow.
        variation->currentPosition.moveNumber = (int32_t)((uint32_t)variation->currentPosition.moveNumber + 1u);
    }
    setupFromPosition(variation, &variation->currentPosition);
    prepareVariation(variation);
    clearGameKeyHistory(variation);
    int32_t index = GAME_KEY_HISTORY_SIZE - 1;
    for (const MoveNode* node = last; node != nullptr && index >= 0; node = node->previous, index--) {
        variation->keyHistory[index] = node->positionBefore.hashValue;
    }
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
