// The search record's set-up from FEN texts, positions and games, its key
// history, the principal-variation prepend and copying records whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "board/fen.h"
#include "board/make_move.h"
#include "board/position.h"
#include "board_reference.h"
#include "protocol/game_record.h"
#include "search/hashtable.h"
#include "search/variation.h"
#include "test_support.h"

namespace {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

class VariationSetup : public ::testing::Test {
protected:
    void SetUp() override { ensureEngineReady(); }
};

void fillWithNoise(Variation* v) {
    for (uint64_t& key : v->keyHistory) key = 0xDEADBEEFULL;
    for (PlyRecord& record : v->plyRecord) record.killerMoves[0] = record.killerMoves[1] = 77;
    v->nodeCount = 999;
    v->ply = 12;
    v->hashtable = nullptr;
    v->drawScore[WHITE] = v->drawScore[BLACK] = 5;
}

void expectPrepared(const Variation& v) {
    EXPECT_EQ(v.ply, 0);
    EXPECT_EQ(v.nodeCount.load(), 0u);
    EXPECT_EQ(v.hashtable, &auxiliaryHashtable);
    EXPECT_EQ(v.drawScore[WHITE], 0);
    EXPECT_EQ(v.drawScore[BLACK], 0);
    for (int32_t ply = 0; ply < KILLER_PLY_COUNT; ply++) {
        EXPECT_EQ(v.plyRecord[ply].killerMoves[0], NO_MOVE);
        EXPECT_EQ(v.plyRecord[ply].killerMoves[1], NO_MOVE);
    }
    EXPECT_TRUE(positionsAreEqual(&v.currentPosition, &v.startPosition));
    Position completed = v.currentPosition;
    completePosition(&completed);
    EXPECT_TRUE(positionsAreEqual(&completed, &v.currentPosition));
}

TEST_F(VariationSetup, FromFenPreparesTheRecordAndClearsTheGameKeys) {
    auto v = std::make_unique<Variation>();
    fillWithNoise(v.get());
    ASSERT_EQ(setupFromFen(v.get(), "rn3rk1/pbppq1pp/1p2pb2/4N2Q/3PN3/3B4/PPP2PPP/R3K2R w KQ - 60 11"), 0);
    expectPrepared(*v);
    EXPECT_EQ(v->currentPosition.halfMoveClock, 60);
    EXPECT_EQ(v->currentPosition.moveNumber, 11);
    EXPECT_EQ(v->currentPosition.castlingRights, CASTLING_WHITE_SHORT | CASTLING_WHITE_LONG);
    // With a clock of 60 the repetition test reaches 60 entries back: none may
    // hold a stale key from an earlier use of the record.
    for (int32_t i = 0; i < GAME_KEY_HISTORY_SIZE; i++) EXPECT_EQ(v->keyHistory[i], 0u) << i;
}

TEST_F(VariationSetup, FromFenRefusesPositionsOutsideTheTables) {
    const char* refused[] = {
        "4k3/8/8/8/8/8/8/KK6 w - - 0 1",                                     // two white kings
        "8/8/8/8/8/8/8/K7 w - - 0 1",                                        // no black king
        "4k3/8/8/8/8/8/8/4R1K1 w - - 0 1",                                   // the side not to move in check
        "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",                                    // a pawn on the eighth rank
        "4k3/8/8/8/8/NNNNNNNN/PPPPPPPP/NNNNKNNN w - - 0 1",                  // 24 white men
    };
    for (const char* fen : refused) {
        auto v = std::make_unique<Variation>();
        EXPECT_EQ(setupFromFen(v.get(), fen), -1) << fen;
    }
}

TEST_F(VariationSetup, FromFenUsesAMalformedButSafeText) {
    auto v = std::make_unique<Variation>();
    fillWithNoise(v.get());
    v->currentPosition.moveNumber = 57;
    // Four fields: readFen rejects it at the clock, the position is used.
    ASSERT_EQ(setupFromFen(v.get(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -"), 0);
    expectPrepared(*v);
    EXPECT_EQ(v->currentPosition.activeColor, BLACK);
    EXPECT_EQ(v->currentPosition.castlingRights, 15);
    EXPECT_EQ(v->currentPosition.halfMoveClock, 0);
    EXPECT_EQ(v->currentPosition.moveNumber, 1) << "fields the text never reached start from the empty position";
    EXPECT_EQ(v->currentPosition.pieceCount[WHITE], 16);
}

TEST_F(VariationSetup, FromFenBoundsAHugeClockThatMovesWouldOverflow) {
    auto v = std::make_unique<Variation>();
    ASSERT_EQ(setupFromFen(v.get(), "4k3/8/8/8/8/8/8/4K1N1 w - - 2147483647 9"), 0);
    EXPECT_GE(v->currentPosition.halfMoveClock, 100);
    EXPECT_LT(v->currentPosition.halfMoveClock, 2147483647 - 1000);
    makeMove(v.get(), packMove(G1, F3, 0));
    EXPECT_GE(v->currentPosition.halfMoveClock, 100);
    unmakeLastMove(v.get());
}

TEST_F(VariationSetup, FromPositionCopiesOnly) {
    auto source = std::make_unique<Variation>();
    ASSERT_EQ(setupFromFen(source.get(), START_FEN), 0);
    auto v = std::make_unique<Variation>();
    fillWithNoise(v.get());
    setupFromPosition(v.get(), &source->currentPosition);
    EXPECT_EQ(v->ply, 0);
    EXPECT_TRUE(positionsAreEqual(&v->currentPosition, &source->currentPosition));
    EXPECT_TRUE(positionsAreEqual(&v->startPosition, &source->currentPosition));
    EXPECT_EQ(v->keyHistory[50], 0xDEADBEEFULL);
    EXPECT_EQ(v->plyRecord[3].killerMoves[0], 77);
    EXPECT_EQ(v->hashtable, nullptr);
}

// A game built the way the protocol builds one: each node holds the
// position before its move, full moves counted after Black's moves.
struct TestGame {
    std::unique_ptr<GameRecord> record = std::make_unique<GameRecord>();
    std::vector<std::unique_ptr<MoveNode>> nodes;
    std::vector<uint64_t> keysBefore;
    Position finalPosition;
};

TestGame playRandomGame(int32_t moves, uint32_t seed) {
    TestGame game;
    *game.record = GameRecord{};
    auto v = std::make_unique<Variation>();
    EXPECT_EQ(setupFromFen(v.get(), START_FEN), 0);
    std::mt19937 random(seed);
    MoveNode* previous = nullptr;
    for (int32_t i = 0; i < moves; i++) {
        const std::vector<Move> legal = reference::legalMoves(&v->currentPosition);
        if (legal.empty()) break;
        const Move m = legal[random() % legal.size()];
        auto node = std::make_unique<MoveNode>();
        node->from = moveFrom(m);
        node->to = moveTo(m);
        node->promotion = movePromotion(m);
        node->positionBefore = v->currentPosition;
        node->previous = previous;
        if (previous) previous->next = node.get();
        if (!game.record->firstMove) game.record->firstMove = node.get();
        previous = node.get();
        game.keysBefore.push_back(v->currentPosition.hashValue);
        game.nodes.push_back(std::move(node));
        makeMove(v.get(), m);
        if (v->currentPosition.activeColor == WHITE) v->currentPosition.moveNumber++;
        setupFromPosition(v.get(), &v->currentPosition);
    }
    game.record->lastMove = previous;
    game.finalPosition = v->currentPosition;
    return game;
}

TEST_F(VariationSetup, FromALongGameKeepsTheLastHundredKeys) {
    TestGame game = playRandomGame(130, 99);
    ASSERT_EQ(game.nodes.size(), 130u) << "the random game ended early; pick another seed";
    auto v = std::make_unique<Variation>();
    fillWithNoise(v.get());
    ASSERT_EQ(setupFromGame(v.get(), game.record.get()), 0);
    expectPrepared(*v);
    EXPECT_TRUE(positionsAreEqual(&v->currentPosition, &game.finalPosition));
    for (int32_t k = 0; k < GAME_KEY_HISTORY_SIZE; k++) {
        EXPECT_EQ(v->keyHistory[GAME_KEY_HISTORY_SIZE - 1 - k], game.keysBefore[game.keysBefore.size() - 1 - k]) << k;
    }
    // 130 half moves from move 1: the last was Black's, so White is to move at move 66.
    EXPECT_EQ(v->currentPosition.activeColor, WHITE);
    EXPECT_EQ(v->currentPosition.moveNumber, 66);
    EXPECT_EQ(v->currentPosition.moveNumber, game.nodes.back()->positionBefore.moveNumber + 1);
}

TEST_F(VariationSetup, FromAShortGameClearsTheKeysItCannotFill) {
    TestGame game = playRandomGame(3, 5);
    ASSERT_EQ(game.nodes.size(), 3u);
    auto v = std::make_unique<Variation>();
    fillWithNoise(v.get());
    ASSERT_EQ(setupFromGame(v.get(), game.record.get()), 0);
    EXPECT_EQ(v->keyHistory[99], game.keysBefore[2]);
    EXPECT_EQ(v->keyHistory[98], game.keysBefore[1]);
    EXPECT_EQ(v->keyHistory[97], game.keysBefore[0]);
    for (int32_t i = 0; i < 97; i++) EXPECT_EQ(v->keyHistory[i], 0u) << i;
    // The last move was White's: the move number stays.
    EXPECT_EQ(v->currentPosition.activeColor, BLACK);
    EXPECT_EQ(v->currentPosition.moveNumber, game.nodes.back()->positionBefore.moveNumber);
}

TEST_F(VariationSetup, FromAGameWithoutMovesReadsTheSetUpTags) {
    auto game = std::make_unique<GameRecord>();
    *game = GameRecord{};
    std::snprintf(game->fen, TAG_VALUE_SIZE, "%s", "8/8/1R5p/q5pk/PR3pP1/7P/8/7K b - g3 0 1");
    auto v = std::make_unique<Variation>();
    // Deliberate: a FEN tag without a SetUp tag sets up its position too, so
    // that the test-suite runner, which searches the FEN, and the PGN reader,
    // which reads the solutions, agree; do not restore the SetUp-only rule.
    for (const char* setup : {"", "1"}) {
        SCOPED_TRACE(setup);
        std::snprintf(game->setup, TAG_VALUE_SIZE, "%s", setup);
        ASSERT_EQ(setupFromGame(v.get(), game.get()), 0);
        expectPrepared(*v);
        EXPECT_EQ(v->currentPosition.activeColor, BLACK);
        EXPECT_EQ(v->currentPosition.enPassantSquare, G3);
        EXPECT_EQ(v->currentPosition.kingSquare[BLACK], H5);
    }
    // Neither tag: the start position; a SetUp tag without a FEN sets up nothing.
    game->setup[0] = '\0';
    game->fen[0] = '\0';
    ASSERT_EQ(setupFromGame(v.get(), game.get()), 0);
    auto start = std::make_unique<Variation>();
    ASSERT_EQ(setupFromFen(start.get(), START_FEN), 0);
    EXPECT_TRUE(positionsAreEqual(&v->currentPosition, &start->currentPosition));
    std::snprintf(game->setup, TAG_VALUE_SIZE, "%s", "1");
    EXPECT_EQ(setupFromGame(v.get(), game.get()), -1);

    std::snprintf(game->fen, TAG_VALUE_SIZE, "%s", "8/8/8/8/8/8/8/KK5k w - - 0 1");
    EXPECT_EQ(setupFromGame(v.get(), game.get()), -1);
}

TEST_F(VariationSetup, PrependMoveToPv) {
    PrincipalVariation child{};
    child.length = 0;
    child.value = 11;
    PrincipalVariation out{};
    out.value = 22;
    prependMoveToPv(&child, &out, packMoveWithValue(E2, E4, 0, 300));
    EXPECT_EQ(out.length, 1);
    EXPECT_EQ(out.moves[0], packMove(E2, E4, 0));
    EXPECT_EQ(out.value, 22);

    // In place: the record is its own child.
    prependMoveToPv(&out, &out, packMove(D2, D4, 0));
    prependMoveToPv(&out, &out, packMove(G7, G8, QUEEN));
    ASSERT_EQ(out.length, 3);
    EXPECT_EQ(out.moves[0], packMove(G7, G8, QUEEN));
    EXPECT_EQ(out.moves[1], packMove(D2, D4, 0));
    EXPECT_EQ(out.moves[2], packMove(E2, E4, 0));

    // A full child cannot make the variation overflow its moves.
    PrincipalVariation full{};
    for (int32_t i = 0; i < PV_CAPACITY; i++) full.moves[i] = (uint16_t)(i + 1);
    full.length = PV_CAPACITY;
    prependMoveToPv(&full, &full, packMove(A2, A3, 0));
    EXPECT_EQ(full.length, PV_CAPACITY);
    EXPECT_EQ(full.moves[0], packMove(A2, A3, 0));
    EXPECT_EQ(full.moves[PV_CAPACITY - 1], PV_CAPACITY - 1);
}

TEST_F(VariationSetup, RecordsCopyWholeWithTheirPolledFlags) {
    auto v = std::make_unique<Variation>();
    ASSERT_EQ(setupFromFen(v.get(), START_FEN), 0);
    v->terminateRequest = 1;
    v->ponderMode = 1;
    v->ponderTimeOut = 1;
    v->scoreDropping = 1;
    v->searchStatus = SEARCH_STATUS_FINISHED;
    v->nodeCount = 123456789;
    ++v->nodeCount;
    v->nodeCount += 10;
    v->lastScore = -40;
    v->keyHistory[99] = 0x1234;
    auto copy = std::make_unique<Variation>();
    *copy = *v;
    EXPECT_EQ(copy->terminateRequest, 1);
    EXPECT_EQ(copy->ponderMode, 1);
    EXPECT_EQ(copy->ponderTimeOut, 1);
    EXPECT_EQ(copy->scoreDropping, 1);
    EXPECT_EQ(copy->searchStatus, SEARCH_STATUS_FINISHED);
    EXPECT_EQ(copy->nodeCount, 123456800u);
    EXPECT_EQ(copy->lastScore, -40);
    EXPECT_EQ(copy->keyHistory[99], 0x1234u);
    EXPECT_EQ(copy->hashtable, &auxiliaryHashtable);
    EXPECT_TRUE(positionsAreEqual(&copy->currentPosition, &v->currentPosition));

    // A fresh record starts with no tables and no handler.
    auto fresh = std::make_unique<Variation>();
    EXPECT_EQ(fresh->hashtable, nullptr);
    EXPECT_EQ(fresh->handleSearchEvent, nullptr);
    EXPECT_EQ(fresh->terminateRequest, 0);
}

TEST_F(VariationSetup, ScratchRecordsSetUpAgainKeepPlyZeroAlongAGame) {
    // The PGN reader's way of walking a game: make, then set up at the new
    // position, so that ply never grows with the game's length.
    auto v = std::make_unique<Variation>();
    ASSERT_EQ(setupFromFen(v.get(), START_FEN), 0);
    std::mt19937 random(3);
    for (int32_t i = 0; i < 300; i++) {
        const std::vector<Move> legal = reference::legalMoves(&v->currentPosition);
        if (legal.empty()) break;
        makeMove(v.get(), legal[random() % legal.size()]);
        setupFromPosition(v.get(), &v->currentPosition);
        ASSERT_EQ(v->ply, 0);
        ASSERT_EQ(v->currentPosition.hashValue, computeHashValue(&v->currentPosition));
    }
}

}  // namespace
