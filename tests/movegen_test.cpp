// The generators one by one: exact order and ordering values of the capture,
// quiet, seventh-rank, check and evasion stages; the list operations; and
// the history and killer helpers the ordering reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "board/check_generation.h"
#include "board/move_generation.h"
#include "board/move_picker.h"
#include "board/see.h"
#include "movegen_test_support.h"
#include "search/history.h"

using namespace movegen_test;

namespace {

// Fixture for the tests of the generators. A test calls prepare, then generateCaptures, then at
// most one later stage; evasions and quiescence captures run straight after prepare. The
// generators take only the list, so everything else they read has to be reachable from it.
class MoveGeneration : public ::testing::Test {
protected:
    // The plain History tests do not use this fixture, so the one that needs the engine tables
    // calls ensureEngineReady itself.
    void SetUp() override { ensureEngineReady(); }

    // A list ready for the generators, as the set-up functions leave it.
    void prepare(const char* fen, Move hashMove = NO_MOVE) {
        // The position is reloaded on each call, so one test can run several cases. The history
        // table is not cleared here and keeps its entries until the test ends.
        position = positionFromFen(fen);
        record.killerMoves[0] = record.killerMoves[1] = NO_MOVE;
        record.grandparentKillerMoves[0] = record.grandparentKillerMoves[1] = NO_MOVE;
        // Tests may still change history or record after this call: the generators read them when
        // they run, not when the list is set up.
        initMoveList(&list, &position, &record, history.data(), hashMove, 0);
        list.killerListed[0] = list.killerListed[1] = list.killerListed[2] = list.killerListed[3] = 0;
    }

    // Copies just the used part of the array, so a result stays valid after the next prepare
    // refills the list.
    std::vector<Move> mainList() const { return std::vector<Move>(list.moves, list.moves + list.moveCount); }
    std::vector<Move> deferredList() const {
        return std::vector<Move>(list.deferredMoves, list.deferredMoves + list.deferredCount);
    }

    Position position;
    PlyRecord record;
    MoveList list;
    HistoryTable history;
};

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST_F(MoveGeneration, StartPositionRecordsEightTargetSetsAndListsNoCapture) {
    prepare(START_FEN);
    generateCaptures(&list);
    EXPECT_EQ(list.moveCount, 0);
    EXPECT_EQ(list.deferredCount, 0);
    ASSERT_EQ(list.targetSetCount, 8);
    // Pieces are recorded from the highest square down, h1 to a1, but the king is held back to the
    // end although e1 lies between f1 and d1.
    const int32_t expectedSquares[8] = {H1, G1, F1, D1, C1, B1, A1, E1};
    for (int32_t i = 0; i < 8; i++) EXPECT_EQ(list.targetSets[i].square, expectedSquares[i]) << i;
    // Own pieces stay in the recorded sets.
    EXPECT_EQ(list.targetSets[1].targets, squareBit[E2] | squareBit[F3] | squareBit[H3]);
    // The king's set is its whole attack pattern, here five squares all held by its own side. A
    // stage that reads these sets has to mask out occupied squares itself.
    EXPECT_EQ(list.targetSets[7].targets, kingAttacks(E1));
}

TEST_F(MoveGeneration, StartPositionQuietMovesComeInGenerationOrder) {
    prepare(START_FEN);
    generateCaptures(&list);
    generateQuietMoves(&list);
    // The quiet stage adds eight entries to the eight left by the captures stage.
    EXPECT_EQ(list.targetSetCount, 16);
    // Knights come before pawns, each from the h-file towards the a-file. Targets run from the
    // higher square down, so the double push precedes the single one.
    const std::vector<Move> expected = movesFromTexts({"g1h3", "g1f3", "b1c3", "b1a3", "h2h4", "h2h3", "g2g4",
                                                       "g2g3", "f2f4", "f2f3", "e2e4", "e2e3", "d2d4", "d2d3",
                                                       "c2c4", "c2c3", "b2b4", "b2b3", "a2a4", "a2a3"});
    // The ordering value shares the word with the move, so texts are compared on the low halves
    // and values are checked apart.
    EXPECT_EQ(movesText(lowHalves(mainList())), movesText(expected));
    // With an empty history each move gets 0 minus the offset. All twenty tie, which is why the
    // order above is pure generation order.
    for (Move move : mainList()) EXPECT_EQ(moveSignedValue(move), -HISTORY_VALUE_OFFSET);
}

TEST_F(MoveGeneration, QuietMovesFollowHistoryWithTiesInGenerationOrder) {
    prepare(START_FEN);
    // The slot depends on the moving piece and the piece counts as well as the target square, so
    // the index needs the position set up by prepare.
    history.values[getHistoryIndex(moveFromText("a2a3"), &position)] = 50;
    history.values[getHistoryIndex(moveFromText("e2e4"), &position)] = 50;
    history.values[getHistoryIndex(moveFromText("d2d4"), &position)] = 70;
    history.values[getHistoryIndex(moveFromText("b1a3"), &position)] = 1;
    generateCaptures(&list);
    generateQuietMoves(&list);
    const std::vector<Move> moves = mainList();
    ASSERT_EQ(moves.size(), 20u);
    // Values 70, 50, 50, 1, then zeros. e2e4 beats a2a3 at 50 because it is generated earlier, and
    // g1h3 leads the zeros for the same reason.
    EXPECT_EQ(movesText(lowHalves({moves[0], moves[1], moves[2], moves[3], moves[4]})),
              "d2d4 e2e4 a2a3 b1a3 g1h3");
    EXPECT_EQ(moveSignedValue(moves[0]), 70 - HISTORY_VALUE_OFFSET);
    EXPECT_EQ(moveSignedValue(moves[1]), 50 - HISTORY_VALUE_OFFSET);
    EXPECT_EQ(moveSignedValue(moves[3]), 1 - HISTORY_VALUE_OFFSET);
}

TEST_F(MoveGeneration, QuietTargetsComeInChunkOrder) {
    // A queen on d4 reaches squares of all four chunks: the lowest chunk
    // comes first, each chunk from its highest square down.
    prepare("8/7k/8/8/3Q4/8/8/K7 w - - 0 1");
    generateCaptures(&list);
    generateQuietMoves(&list);
    std::vector<Move> queenMoves;
    for (Move move : mainList()) {
        // The white king's quiet moves are in the same list, so the queen's are picked out by
        // their origin square.
        if (moveFrom(move) == D4) queenMoves.push_back(move);
    }
    std::vector<int32_t> expectedTargets;
    const Bitboard targets = queenAttacks(D4, position.allPieces) & ~position.allPieces;
    // A chunk is 16 squares, that is two ranks. Rebuilding the order here with a plain loop gives
    // an expectation independent of the generator's own bit scanning.
    for (int32_t chunk = 0; chunk < 4; chunk++) {
        for (int32_t square = 16 * chunk + 15; square >= 16 * chunk; square--) {
            if (targets & squareBit[square]) expectedTargets.push_back(square);
        }
    }
    ASSERT_EQ(queenMoves.size(), expectedTargets.size());
    for (size_t i = 0; i < queenMoves.size(); i++) EXPECT_EQ(moveTo(queenMoves[i]), expectedTargets[i]) << i;
    // In the lowest chunk f2 is the highest free square the queen reaches; in the top chunk a7 is
    // the lowest. A scan running straight up or down the board would fail one of these two lines.
    EXPECT_EQ(moveTo(queenMoves.front()), F2);
    EXPECT_EQ(moveTo(queenMoves.back()), A7);
}

TEST_F(MoveGeneration, CapturesAreOrderedByValueWithEnPassantLast) {
    // Nxc6 and Nxd5 6 - 2, Qxa7 and Qxc6 6 - 5, Kxe2 6 - 6, exd6 e.p. -1.
    prepare("4k3/p7/2p5/3pP3/QN6/8/4p3/4K3 w - d6 0 1");
    generateCaptures(&list);
    // Captures of equal value keep the higher target first: c6 before d5 for the knight, a7 before
    // c6 for the queen.
    EXPECT_EQ(movesText(lowHalves(mainList())), "b4c6 b4d5 a4a7 a4c6 e1e2 e5d6");
    // The value is six times the victim minus the attacker. En passant gets a fixed -1 instead of
    // the 6 - 1 = 5 of a normal pawn capture, which puts it even behind the king's 0.
    EXPECT_EQ(valuesOf(mainList()), (std::vector<int32_t>{4, 4, 1, 1, 0, -1}));
    EXPECT_EQ(list.deferredCount, 0);
}

TEST_F(MoveGeneration, QueenPromotionsLeadAndUnderPromotionsAreDeferred) {
    prepare("k6r/6P1/8/8/8/8/8/4K3 w - - 0 1");
    generateCaptures(&list);
    EXPECT_EQ(movesText(lowHalves(mainList())), "g7h8q g7g8q");
    // A queen promotion is worth 4000 plus six times the captured piece: 4000 + 6 * 4 for the rook
    // on h8, 4000 for the plain push.
    EXPECT_EQ(valuesOf(mainList()), (std::vector<int32_t>{4024, 4000}));
    EXPECT_EQ(movesText(lowHalves(deferredList())), "g7h8r g7h8b g7h8n g7g8r g7g8b g7g8n");
    // An under-promotion scores the new piece minus 28000, so rook 4, bishop 3 and knight 2 give
    // -27996, -27997 and -27998. The captured rook adds its 24 here too.
    EXPECT_EQ(valuesOf(deferredList()), (std::vector<int32_t>{24 - 27996, 24 - 27997, 24 - 27998, -27996, -27997,
                                                              -27998}));
}

TEST_F(MoveGeneration, EqualValuesKeepGenerationOrder) {
    prepare("4k3/8/8/8/R2n3R/8/8/4K3 w - - 0 1");
    generateCaptures(&list);
    // Both captures score 6 * 2 - 4 = 8, so the rook on the higher square, h4, stays in front.
    EXPECT_EQ(movesText(lowHalves(mainList())), "h4d4 a4d4");
    prepare("4k3/3n4/8/8/3R4/8/3n4/7K w - - 0 1");
    generateCaptures(&list);
    // Here one rook has two equal victims, and d7 comes before d2. Captures run from the highest
    // target down, without the chunk order of the quiet moves.
    EXPECT_EQ(movesText(lowHalves(mainList())), "d4d7 d4d2");
    EXPECT_EQ(valuesOf(mainList()), (std::vector<int32_t>{8, 8}));
}

TEST_F(MoveGeneration, HashMoveIsLeftOutOfEveryStage) {
    struct Case {
        const char* fen;
        const char* hashMove;
        int stage;  // 0 captures, 1 quiet moves, 2 seventh-rank pushes
    };
    const Case cases[] = {
        {"4k3/p7/2p5/3pP3/QN6/8/4p3/4K3 w - d6 0 1", "b4c6", 0},
        {"4k3/p7/2p5/3pP3/QN6/8/4p3/4K3 w - d6 0 1", "e5d6", 0},
        {"4k3/p7/2p5/3pP3/QN6/8/4p3/4K3 w - d6 0 1", "e1e2", 0},
        {START_FEN, "g1f3", 1},
        {START_FEN, "e2e4", 1},
        {START_FEN, "e2e3", 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", 1},
        {"4k3/8/P7/8/8/8/8/4K3 w - - 0 1", "a6a7", 2},
    };
    for (const Case& c : cases) {
        const Move hash = moveFromText(c.hashMove);
        prepare(c.fen);
        std::vector<Move> without;
        std::vector<Move> with;
        // The first pass lists without a hash move, the second with it; the two results differ by
        // that one move or the case fails.
        for (int pass = 0; pass < 2; pass++) {
            prepare(c.fen, pass == 0 ? NO_MOVE : hash);
            // The captures stage runs in each case, since the quiet stage builds on the target
            // sets it records.
            generateCaptures(&list);
            if (c.stage == 1) generateQuietMoves(&list);
            if (c.stage == 2) generateSeventhRankPushes(&list);
            (pass == 0 ? without : with) = lowHalves(mainList());
        }
        std::vector<Move> expected;
        for (Move move : without) {
            if (!movesEqual(move, hash)) expected.push_back(move);
        }
        // The hash move must occur exactly once in the unfiltered list. Without this check, a hash
        // move the stage never generates would let the case pass without testing anything.
        EXPECT_EQ(without.size(), expected.size() + 1) << c.fen << " " << c.hashMove;
        EXPECT_EQ(movesText(with), movesText(expected)) << c.fen << " " << c.hashMove;
    }
}

TEST_F(MoveGeneration, PromotionHashMoveLeavesBothLists) {
    prepare("k6r/6P1/8/8/8/8/8/4K3 w - - 0 1", moveFromText("g7h8r"));
    generateCaptures(&list);
    // An under-promotion as hash move must not take the queen promotion on the same squares with
    // it: g7h8q stays, and only g7h8r leaves the deferred list.
    EXPECT_EQ(movesText(lowHalves(mainList())), "g7h8q g7g8q");
    EXPECT_EQ(movesText(lowHalves(deferredList())), "g7h8b g7h8n g7g8r g7g8b g7g8n");
    prepare("k6r/6P1/8/8/8/8/8/4K3 w - - 0 1", moveFromText("g7g8q"));
    generateCaptures(&list);
    EXPECT_EQ(movesText(lowHalves(mainList())), "g7h8q");
    // Three under-promotions for each of the two target squares, none touched by a queen promotion
    // as hash move.
    EXPECT_EQ(list.deferredCount, 6);
}

TEST_F(MoveGeneration, CastlingNeedsEmptySquaresButNotSafeOnes) {
    prepare("r3k2r/8/8/8/8/8/8/R3K1NR w KQkq - 0 1");
    generateCaptures(&list);
    generateQuietMoves(&list);
    std::vector<Move> moves = lowHalves(mainList());
    EXPECT_NE(std::find(moves.begin(), moves.end(), moveFromText("e1c1")), moves.end());
    // The knight on g1 blocks the short side, while b1, c1 and d1 are empty for the long one.
    EXPECT_EQ(std::find(moves.begin(), moves.end(), moveFromText("e1g1")), moves.end());
    // f1 is attacked by the rook on f8: listed all the same, the make rejects it.
    prepare("4kr2/8/8/8/8/8/8/4K2R w K - 0 1");
    generateCaptures(&list);
    generateQuietMoves(&list);
    moves = lowHalves(mainList());
    EXPECT_NE(std::find(moves.begin(), moves.end(), moveFromText("e1g1")), moves.end());
    // Code that takes castling moves from this list must still let the make reject them.
    EXPECT_FALSE(isLegalByMake(position, moveFromText("e1g1")));
}

TEST_F(MoveGeneration, QuiescenceCapturesRecordNothingAndNeverCastle) {
    const char* fens[] = {"4k3/p7/2p5/3pP3/QN6/8/4p3/4K3 w - d6 0 1", "k6r/6P1/8/8/8/8/8/4K3 w - - 0 1",
                          "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"};
    for (const char* fen : fens) {
        prepare(fen);
        generateCaptures(&list);
        const std::vector<Move> full = mainList();
        const std::vector<Move> fullDeferred = deferredList();
        prepare(fen);
        generateQuiescenceCaptures(&list);
        // No target sets are left behind, so the quiet stage cannot build on a list filled by this
        // generator.
        EXPECT_EQ(list.targetSetCount, 0) << fen;
        // Whole words are compared here, not low halves, so the ordering values must agree as
        // well. The third position has castling rights on both sides, so a stray castling move
        // would show up.
        EXPECT_EQ(mainList(), full) << fen;
        EXPECT_EQ(deferredList(), fullDeferred) << fen;
    }
}

TEST_F(MoveGeneration, SeventhRankPushesOnly) {
    prepare("4k3/1p6/P1P4P/8/8/4P3/8/4K3 w - - 0 1");
    generateCaptures(&list);
    generateSeventhRankPushes(&list);
    // The pawns on a6 and c6 could both take b7, yet no capture remains: this stage starts the
    // main list afresh. The push e3e4 is missing because it does not reach the seventh rank.
    EXPECT_EQ(movesText(lowHalves(mainList())), "h6h7 c6c7 a6a7");
    prepare("4k3/8/8/8/8/p6p/8/4K3 b - - 0 1");
    generateCaptures(&list);
    generateSeventhRankPushes(&list);
    // For Black the rank in question is the second, one step before promotion.
    EXPECT_EQ(movesText(lowHalves(mainList())), "h3h2 a3a2");
}

TEST_F(MoveGeneration, ListOperations) {
    prepare(START_FEN);
    list.moveCount = 0;
    insertMoveByValue(&list, packMoveWithValue(E2, E4, 0, 5));
    insertMoveByValue(&list, packMoveWithValue(D2, D4, 0, 7));
    insertMoveByValue(&list, packMoveWithValue(C2, C4, 0, 5));
    insertMoveByValue(&list, packMoveWithValue(B2, B4, 0, -3));
    insertMoveByValue(&list, packMoveWithValue(A2, A4, 0, 7));
    // A new move goes behind those of equal value: c2c4 lands after e2e4 at 5, and a2a4 after d2d4
    // at 7.
    EXPECT_EQ(movesText(mainList()), "d2d4 a2a4 e2e4 c2c4 b2b4");
    // The stored value is 5, not 1234: removal matches the move alone, so callers need not know
    // its current ordering value.
    removeMoveFromList(&list, packMoveWithValue(E2, E4, 0, 1234));
    EXPECT_EQ(movesText(mainList()), "d2d4 a2a4 c2c4 b2b4");
    removeMoveFromList(&list, moveFromText("h2h4"));
    // Removing a move that is not in the list changes nothing.
    EXPECT_EQ(list.moveCount, 4);
    // The target square decides the capture part: Black's rook on a8 adds 6 * 4, while the empty
    // e4 adds nothing.
    EXPECT_EQ(promotionValue(&position, A8, ROOK), -27996 + 6 * 4);
    EXPECT_EQ(promotionValue(&position, E4, QUEEN), 4000);
}

TEST_F(MoveGeneration, StableSortMatchesTheLibraryStableSort) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(12345);
    for (int round = 0; round < 200; round++) {
        std::vector<Move> moves;
        const int count = (int)(random() % 60);
        for (int i = 0; i < count; i++) {
            // Just seven base values, about a fifth of them lowered by 28000, produce many ties
            // and both the near and the far negative range.
            const int32_t value = (int32_t)(random() % 7) - 3 + (random() % 5 == 0 ? -28000 : 0);
            // With fewer than 60 moves, i % 64 gives each a different origin square. Two moves of
            // equal value are thus still distinguishable, and a swapped tie is noticed.
            moves.push_back(packMoveWithValue(i % 64, (i * 7) % 64, 0, value));
        }
        std::vector<Move> expected = moves;
        std::stable_sort(expected.begin(), expected.end(),
                         [](Move a, Move b) { return moveSignedValue(a) > moveSignedValue(b); });
        stableSortMoves(moves.data(), (int32_t)moves.size());
        EXPECT_EQ(moves, expected);
    }
}

// --- Evasions ---

TEST_F(MoveGeneration, DoubleCheckListsOnlyKingMoves) {
    // Rook a1 and knight d3 both check; the queen could take either checker.
    prepare("4k3/8/8/8/8/Q2n4/8/r3K3 w - - 0 1");
    generateEvasions(&list);
    // The knight covers f2 and the rook holds d1 and f1, which leaves two king steps. No capture
    // by the queen may appear, as it would remove just one of the two checks.
    EXPECT_EQ(movesText(lowHalves(mainList())), "e1e2 e1d2");
}

TEST_F(MoveGeneration, KingCannotStepBackAlongTheCheckingLine) {
    prepare("4k3/8/8/8/8/8/8/r3K3 w - - 0 1");
    generateEvasions(&list);
    // f1 lies behind the king on the rook's rank. It looks shielded while the king stands on e1,
    // so the attack test has to see through the king.
    EXPECT_EQ(movesText(lowHalves(mainList())), "e1f2 e1e2 e1d2");
}

TEST_F(MoveGeneration, EnPassantTakesTheCheckingPawnFirst) {
    // d2-d4 checks the king on e5; e4xd3 e.p. outranks Nxd4, Qxd4 and Kxd4.
    prepare("3q4/8/8/1n2k3/3Pp3/8/8/4K3 b - d3 0 1");
    generateEvasions(&list);
    EXPECT_EQ(movesText(lowHalves(mainList())), "e4d3 b5d4 d8d4 e5d4 e5f6 e5e6 e5d6 e5f5 e5d5 e5f4");
    // En passant scores 90 here, above the 6 * 5 - 1 = 29 of a pawn taking a queen. King steps
    // that capture nothing all get -24000.
    EXPECT_EQ(valuesOf(mainList()), (std::vector<int32_t>{90, 4, 1, 0, -24000, -24000, -24000, -24000, -24000,
                                                          -24000}));
    // The hash move comes first, whatever its own value.
    prepare("3q4/8/8/1n2k3/3Pp3/8/8/4K3 b - d3 0 1", moveFromText("e5d5"));
    generateEvasions(&list);
    EXPECT_EQ(movesText(lowHalves(mainList())), "e5d5 e4d3 b5d4 d8d4 e5d4 e5f6 e5e6 e5d6 e5f5 e5f4");
    // The other stages drop the hash move; evasions keep it and raise it to 32000, above the 4000
    // range of queen promotions.
    EXPECT_EQ(moveSignedValue(list.moves[0]), 32000);
}

TEST_F(MoveGeneration, KnightCheckCannotBeBlocked) {
    prepare("4k3/8/8/8/8/5n2/8/R3K1R1 w - - 0 1");
    generateEvasions(&list);
    // Only the king steps that the knight does not cover; no rook can block.
    for (Move move : mainList()) EXPECT_EQ(moveFrom(move), E1) << moveText(move);
    // d2 is the one free neighbouring square the knight attacks, so it is missing.
    EXPECT_EQ(movesText(lowHalves(mainList())), "e1f2 e1e2 e1f1 e1d1");
}

TEST_F(MoveGeneration, InterpositionsAreValuedByTheirExchange) {
    // Ne4 hangs to the d5 pawn; Ne2 and Be2 are covered by king and bishop.
    prepare("k3r3/8/8/3p4/8/2N5/8/4KB2 w - - 0 1");
    generateEvasions(&list);
    EXPECT_EQ(movesText(lowHalves(mainList())), "e1f2 e1d2 e1d1 c3e2 f1e2 c3e4");
    // Sound blocks share -24000 with the king steps and follow them in generation order. A losing
    // block gets no victim value, so Ne4 scores 0 - 2 - 28000.
    EXPECT_EQ(valuesOf(mainList()), (std::vector<int32_t>{-24000, -24000, -24000, -24000, -24000, -28002}));
}

TEST_F(MoveGeneration, PromotingInterpositionAndPromotingCaptureOfTheChecker) {
    // e7-e8 blocks the rook's check on the eighth rank; the queen would be lost.
    prepare("K6r/4P3/8/8/8/8/8/7k w - - 0 1");
    generateEvasions(&list);
    EXPECT_EQ(movesText(lowHalves(mainList())), "a8b7 a8a7 e7e8r e7e8b e7e8n e7e8q");
    // The lost queen gets a flat -28000 and falls behind all three under-promotions, the reverse
    // of the usual order.
    EXPECT_EQ(valuesOf(mainList()), (std::vector<int32_t>{-24000, -24000, -27996, -27997, -27998, -28000}));
    // g7xh8 takes the checking rook: all four promotions carry the bonus of their type.
    prepare("7r/6P1/8/8/8/8/8/k6K w - - 0 1");
    generateEvasions(&list);
    EXPECT_EQ(movesText(lowHalves(mainList())), "g7h8q h1g2 h1g1 g7h8r g7h8b g7h8n");
    // Only the queen promotion passes the king steps. Even with 24 for the rook, the best
    // under-promotion reaches just -27972, below -24000.
    EXPECT_EQ(valuesOf(mainList()), (std::vector<int32_t>{4024, -24000, -24000, 24 - 27996, 24 - 27997,
                                                          24 - 27998}));
}

TEST_F(MoveGeneration, LosingCaptureOfTheCheckerIsPushedDown) {
    // The queen takes the checking knight that a pawn defends: 6 * 2 - 5 - 28000.
    // The knight takes it for 6 * 2 - 2 without an exchange test (equal values).
    prepare("4k3/8/8/8/8/1p6/2n5/N2QK3 w - - 0 1");
    generateEvasions(&list);
    EXPECT_EQ(movesText(lowHalves(mainList())), "a1c2 e1f2 e1e2 e1d2 e1f1 d1c2");
    EXPECT_EQ(valuesOf(mainList()), (std::vector<int32_t>{10, -24000, -24000, -24000, -24000, 12 - 5 - 28000}));
}

// --- Checks ---

TEST_F(MoveGeneration, DiscoveredChecksListEveryMoveOffTheLine) {
    // The bishop on e4 screens the rook on e1 from the king on e8.
    prepare("4k3/7P/8/1N6/4B3/8/8/4R1K1 w - - 0 1");
    generateCaptures(&list);
    // These are the under-promotions of the h7 pawn. The check stage must empty the deferred list,
    // or they would be carried into it.
    EXPECT_EQ(list.deferredCount, 3);
    generateChecks(&list, 0);
    EXPECT_EQ(list.deferredCount, 0);
    // The knight's direct checks come first, then the bishop's moves. Bg6 and Bc6 also attack the
    // king themselves but are listed once. The queen promotion on h8 checks too, yet it belongs to
    // the captures stage and is left out.
    EXPECT_EQ(movesText(lowHalves(mainList())),
              "b5c7 b5d6 e4a8 e4b7 e4g6 e4c6 e4f5 e4d5 e4f3 e4d3 e4g2 e4c2 e4h1 e4b1");
}

TEST_F(MoveGeneration, CastlingThatChecksIsListed) {
    prepare("5k2/8/8/8/8/8/8/4K2R w K - 0 1");
    generateCaptures(&list);
    generateChecks(&list, 0);
    // After castling the rook stands on f1 and checks along the f-file, just as h1f1 does.
    EXPECT_EQ(movesText(lowHalves(mainList())), "h1h8 h1f1 e1g1");
    for (Move move : mainList()) EXPECT_EQ(moveSignedValue(move), -24000);
}

TEST_F(MoveGeneration, ChecksWithCapturesAlsoListCheckingCaptures) {
    // Rxd8+ captures and checks; the knight's checks are quiet; the c1 rook
    // reaches c8 but the bishop on d8 screens the king.
    prepare("r2bk3/8/8/8/4N3/8/8/2RRK3 w - - 0 1");
    generateCaptures(&list);
    generateChecks(&list, 0);
    // With the flag at 0 the capture d1d8 is absent, although the captures stage had just put it
    // in the list: the check stage begins a new one.
    EXPECT_EQ(movesText(lowHalves(mainList())), "e4f6 e4d6");
    prepare("r2bk3/8/8/8/4N3/8/8/2RRK3 w - - 0 1");
    generateCaptures(&list);
    generateChecks(&list, 1);
    EXPECT_EQ(movesText(lowHalves(mainList())), "e4f6 e4d6 d1d8");
}

TEST_F(MoveGeneration, ChecksLeaveOutHashMoveAndListedKillers) {
    prepare("5k2/8/8/8/8/8/8/4K2R w K - 0 1", moveFromText("h1h8"));
    // A killer holds the piece code in its upper half and the move in the lower half.
    record.killerMoves[0] = (int32_t)(((uint32_t)WHITE_ROOK << 16) | (uint32_t)moveFromText("h1f1"));
    // Marks the first killer as already handed out. This has to follow prepare, which clears the
    // flags.
    list.killerListed[0] = 1;
    generateCaptures(&list);
    generateChecks(&list, 0);
    // Of the three checks in this position, h1h8 goes as the hash move and h1f1 as the listed
    // killer.
    EXPECT_EQ(movesText(lowHalves(mainList())), "e1g1");
}

// --- History and killers ---

TEST(History, PieceOffsetsAndIndex) {
    ensureEngineReady();
    // The offsets are multiples of 4096, which is 64 squares times 8 white counts times 8 black
    // counts. The largest index within a block is 63 + 64 * 7 + 512 * 7 = 4095, so blocks of
    // different pieces cannot overlap.
    const int32_t expected[16] = {0,     0,     0,     0,     0,     24576, 8192,  32768,
                                  16384, 40960, 12288, 36864, 20480, 45056, 4096,  28672};
    for (int32_t code = 0; code < 16; code++) EXPECT_EQ(historyPieceOffset[code], expected[code]) << code;

    Position start = positionFromFen(START_FEN);
    // Kings and pawns are not counted, which gives seven pieces a side at the start.
    EXPECT_EQ(getHistoryIndex(moveFromText("g1f3"), &start), F3 + 16384 + 64 * 7 + 512 * 7);
    // Nine white pieces count as seven; Black has a rook and a knight.
    Position crowded = positionFromFen("4k3/1r5n/8/8/8/8/7N/QQQBBRRK b - - 0 1");
    // White's count always carries the factor 64 and Black's 512, whichever side moves. Stopping
    // at seven keeps a crowded board from spilling into the next field.
    EXPECT_EQ(getHistoryIndex(moveFromText("h7g5"), &crowded), G5 + 40960 + 64 * 7 + 512 * 2);
    Position bare = positionFromFen("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    EXPECT_EQ(getHistoryIndex(moveFromText("e2e4"), &bare), E4 + 20480);
    // White is to move here, yet the black king's offset is used: the index follows the piece on
    // the origin square.
    EXPECT_EQ(getHistoryIndex(moveFromText("e8d8"), &bare), D8 + 24576);
}

TEST(History, KillerSlotsAgeingAndResets) {
    int32_t slots[2] = {NO_MOVE, NO_MOVE};
    const Move a = (Move)(((uint32_t)WHITE_KNIGHT << 16) | (uint32_t)moveFromText("g1f3"));
    const Move b = (Move)(((uint32_t)WHITE_PAWN << 16) | (uint32_t)moveFromText("e2e4"));
    registerKillerMove(slots, a);
    EXPECT_EQ(slots[0], a);
    EXPECT_EQ(slots[1], NO_MOVE);
    registerKillerMove(slots, a);
    // Registering the first killer again must not copy it into the second slot, where it would
    // push out a different move.
    EXPECT_EQ(slots[0], a);
    EXPECT_EQ(slots[1], NO_MOVE);
    registerKillerMove(slots, b);
    // A new killer takes the first slot and the old first one moves down; a third then drops the
    // oldest.
    EXPECT_EQ(slots[0], b);
    EXPECT_EQ(slots[1], a);
    // The same squares with another piece code are another killer.
    const Move c = (Move)(((uint32_t)WHITE_BISHOP << 16) | (uint32_t)moveFromText("e2e4"));
    registerKillerMove(slots, c);
    EXPECT_EQ(slots[0], c);
    EXPECT_EQ(slots[1], b);

    // Static storage keeps these large tables off the stack.
    static HistoryTables tables;
    Variation variation;
    // The helpers work through these pointers, so all three must be set before the first reset.
    variation.historyValue = tables.value;
    variation.historyTotalCount = tables.totalCount;
    variation.historyHitCount = tables.hitCount;
    resetHistoryValues(&variation);
    resetHistoryCounts(&variation);
    for (int32_t i = 0; i < HISTORY_TABLE_SIZE; i++) {
        ASSERT_EQ(tables.value[i], 0);
        ASSERT_EQ(tables.totalCount[i], 1);
        ASSERT_EQ(tables.hitCount[i], 1);
    }
    // The entries cover a large odd value, a small one and the very last slot, which catches a
    // loop that stops short.
    tables.value[0] = 16385;
    tables.value[1] = 3;
    tables.value[HISTORY_TABLE_SIZE - 1] = 1;
    ageHistoryValues(&variation);
    // Ageing halves and rounds up: 16385 becomes 8193 and 3 becomes 2. A 1 therefore stays 1,
    // while an unused 0 stays 0.
    EXPECT_EQ(tables.value[0], 8193);
    EXPECT_EQ(tables.value[1], 2);
    EXPECT_EQ(tables.value[2], 0);
    EXPECT_EQ(tables.value[HISTORY_TABLE_SIZE - 1], 1);
    tables.totalCount[5] = 16384;
    tables.hitCount[5] = 7;
    ageHistoryCounts(&variation);
    EXPECT_EQ(tables.totalCount[5], 8192);
    EXPECT_EQ(tables.hitCount[5], 4);
    // Rounding up keeps a count at its reset value of 1, so ageing does not bring it to zero.
    EXPECT_EQ(tables.totalCount[6], 1);
}

}  // namespace
