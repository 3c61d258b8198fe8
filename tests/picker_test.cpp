// The staged move picker: stage order, hash move and killers, deferred
// losing moves, the quiescence, futility and check lists; and properties over
// random games and perft trees against a plain move enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "board/move_generation.h"
#include "board/move_picker.h"
#include "board/see.h"
#include "movegen_test_support.h"
#include "search/history.h"

using namespace movegen_test;

namespace {

// Checks the staged move picker in three ways: fixed positions with expected lists written out,
// properties over move trees and random games, and a move-by-move comparison with a second
// implementation in namespace reference. In each case a list is set up by one of the init
// functions, drained, and compared by move, value and stage. A Move carries from, to and promotion
// in its low 16 bits; the high half holds a sorting value in a list and a piece code in a killer
// slot. The two run structures keep a random generator and earlier quiet moves from position to
// position, so their cases depend on the visiting order.
constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// White has exactly one capture here, e4d5, which makes the border between the capture and killer
// stages easy to see. The en-passant square d6 is set, but no white pawn can reach it.
constexpr const char* AFTER_E4_D5 = "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2";

// Builds a killer slot entry: the piece code goes above the 16 move bits. The picker compares that
// code with the piece on the from-square, so a test can make a killer stale just by passing
// another code.
inline Move killer(const char* text, int32_t pieceCode) {
    return (Move)(((uint32_t)pieceCode << 16) | (uint32_t)moveFromText(text));
}

class Picker : public ::testing::Test {
protected:
    void SetUp() override {
        ensureEngineReady();
        clearKillers();
    }

    void clearKillers() {
        record.killerMoves[0] = record.killerMoves[1] = NO_MOVE;
        record.grandparentKillerMoves[0] = record.grandparentKillerMoves[1] = NO_MOVE;
    }

    // Leaves position and list filled in the fixture, so that a test can afterwards enumerate the
    // same position or look at the killerListed flags. The in-check flag is computed here because
    // the init functions take it from the caller.
    std::vector<PickedMove> pickAll(const char* fen, Move hashMove = NO_MOVE) {
        position = positionFromFen(fen);
        initMoveList(&list, &position, &record, history.data(), hashMove, inCheck(position) ? 1 : 0);
        return drainWithStages(&list);
    }

    // Keeps the picking order and the high halves, so the values given by a stage can still be
    // read; callers strip them with lowHalves where only the moves matter.
    static std::vector<Move> movesOfStage(const std::vector<PickedMove>& picked, int32_t stage) {
        std::vector<Move> moves;
        for (const PickedMove& p : picked) {
            if (p.stage == stage) moves.push_back(p.move);
        }
        return moves;
    }

    static std::vector<Move> movesOnly(const std::vector<PickedMove>& picked) {
        std::vector<Move> moves;
        for (const PickedMove& p : picked) moves.push_back(p.move);
        return moves;
    }

    // A list is drained through its own pointer alone and reaches the position, the killers and
    // the history from there. These must therefore stay alive and unchanged until the list is
    // empty.
    Position position;
    PlyRecord record;
    MoveList list;
    HistoryTable history;
};

TEST_F(Picker, StageTables) {
    // Six stage lists lie end to end in one array. Each begins with 0 and ends with 1, and the
    // starts checked below point at the zeros: the list at index 6 reads 0, 7, 1 and the next one
    // starts at 9. Inserting a stage shifts the starts of the lists behind it.
    const int32_t expected[MOVE_STAGE_LIST_SIZE] = {0, 2, 4, 5, 6, 1, 0, 7, 1, 0, 2, 9, 1, 0,
                                                    3, 1, 0, 2, 4, 8, 10, 6, 1, 0, 2, 8, 1};
    for (int32_t i = 0; i < MOVE_STAGE_LIST_SIZE; i++) EXPECT_EQ(moveStageList[i], expected[i]) << i;
    const int32_t starts[MOVE_STAGE_LIST_COUNT] = {0, 6, 9, 13, 16, 23};
    for (int32_t i = 0; i < MOVE_STAGE_LIST_COUNT; i++) EXPECT_EQ(stageListStart[i], starts[i]) << i;
    // The index is a piece code whose lowest bit is the colour, so neighbouring entries are equal.
    // A capture is worth 6 times the victim's rank minus the mover's rank; with ranks up to 6 that
    // stays within 36.
    const int32_t ranks[16] = {0, 0, 0, 0, 6, 6, 4, 4, 2, 2, 3, 3, 1, 1, 5, 5};
    for (int32_t code = 0; code < 16; code++) EXPECT_EQ(captureRank[code], ranks[code]) << code;
    // The bonus of 4000 lifts a queen promotion above any plain capture, while the other three
    // fall far below zero and keep the order rook, bishop, knight. Either colour's code must give
    // the same numbers.
    EXPECT_EQ(promotionBonus[WHITE_QUEEN], 4000);
    EXPECT_EQ(promotionBonus[BLACK_ROOK], -27996);
    EXPECT_EQ(promotionBonus[WHITE_BISHOP], -27997);
    EXPECT_EQ(promotionBonus[BLACK_KNIGHT], -27998);
    EXPECT_EQ(promotionBonus[WHITE_PAWN], 0);
    EXPECT_EQ(promotionBonus[BLACK_KING], 0);
}

TEST_F(Picker, SetUpFunctionsChooseTheirStageLists) {
    Position start = positionFromFen(START_FEN);
    Position checked = positionFromFen("4k3/8/8/8/8/8/8/r3K3 w - - 0 1");
    const Move hash = moveFromText("e2e4");

    // Outside check the hash move is put into the list at once, hence the count of 1. In check it
    // is only remembered in hashMove and the list starts empty, because it may be no evasion.
    initMoveList(&list, &start, &record, history.data(), hash, 0);
    EXPECT_EQ(list.stageIndex, STAGES_NORMAL);
    EXPECT_EQ(list.moveCount, 1);
    EXPECT_EQ(list.moves[0], hash);
    initMoveList(&list, &start, &record, history.data(), NO_MOVE, 0);
    EXPECT_EQ(list.moveCount, 0);
    initMoveList(&list, &checked, &record, history.data(), hash, 1);
    EXPECT_EQ(list.stageIndex, STAGES_EVASION);
    EXPECT_EQ(list.moveCount, 0);
    EXPECT_EQ(list.hashMove, hash);
    initFutilityMoveList(&list, &start, &record, history.data(), hash, 0);
    EXPECT_EQ(list.stageIndex, STAGES_FUTILITY);
    EXPECT_EQ(list.moveCount, 1);
    initFutilityMoveList(&list, &checked, &record, history.data(), hash, 1);
    EXPECT_EQ(list.stageIndex, STAGES_EVASION);
    // The same list object is used again on purpose: hashMove still holds e2e4 from the call
    // before, so this also shows that the quiescence set-up clears it. Depth 0 selects the list
    // with quiet checks, a negative depth the one without.
    initQuiescenceMoveList(&list, &start, &record, history.data(), 0, 0);
    EXPECT_EQ(list.stageIndex, STAGES_QUIESCENCE_CHECKS);
    EXPECT_EQ(list.hashMove, NO_MOVE);
    initQuiescenceMoveList(&list, &start, &record, history.data(), -1, 0);
    EXPECT_EQ(list.stageIndex, STAGES_QUIESCENCE);
    initQuiescenceMoveList(&list, &checked, &record, history.data(), -1, 1);
    EXPECT_EQ(list.stageIndex, STAGES_EVASION);
    // No ply record is passed, so this list has no killers to offer or to leave out.
    initCheckMoveList(&list, &start, history.data());
    EXPECT_EQ(list.stageIndex, STAGES_CHECKS);
    EXPECT_EQ(list.plyRecord, nullptr);
    // A root list is set up empty and without history; its moves are put in by the caller, as the
    // sorting test further down does by hand.
    initRootMoveList(&list, &start);
    EXPECT_EQ(list.stageIndex, STAGES_CHECKS);
    EXPECT_EQ(list.historyTable, nullptr);
    EXPECT_EQ(list.moveCount, 0);
    EXPECT_EQ(list.targetSetCount, 0);
    EXPECT_EQ(list.deferredCount, 0);
    EXPECT_EQ(list.killerListed[0] | list.killerListed[1] | list.killerListed[2] | list.killerListed[3], 0);
}

// The history gives no move an advantage here, so ties leave the generation order visible: pieces
// before pawns, higher from-squares first. That puts g1 before b1 and the h-pawn before the
// a-pawn. Within a pawn the double step comes first, since h4 is the higher square of the same
// 16-square chunk as h3.
TEST_F(Picker, StartPositionNormalListIsTheGenerationOrder) {
    const std::vector<PickedMove> picked = pickAll(START_FEN);
    EXPECT_EQ(movesText(lowHalves(movesOnly(picked))),
              "g1h3 g1f3 b1c3 b1a3 h2h4 h2h3 g2g4 g2g3 f2f4 f2f3 e2e4 e2e3 d2d4 d2d3 c2c4 c2c3 b2b4 b2b3 a2a4 a2a3");
    for (const PickedMove& p : picked) EXPECT_EQ(p.stage, STAGE_QUIET_MOVES);
}

TEST_F(Picker, QuietHashMoveComesFirstAndNeverAgainEvenAsKiller) {
    record.killerMoves[0] = killer("g1f3", WHITE_KNIGHT);
    record.killerMoves[1] = killer("b1c3", WHITE_KNIGHT);
    const std::vector<PickedMove> picked = pickAll(AFTER_E4_D5, moveFromText("g1f3"));
    ASSERT_GE(picked.size(), 4u);
    EXPECT_EQ(moveText(picked[0].move), "g1f3");
    EXPECT_EQ(picked[0].stage, STAGE_HASH_MOVE);
    EXPECT_EQ(moveText(picked[1].move), "e4d5");
    EXPECT_EQ(picked[1].stage, STAGE_CAPTURES);
    // The first killer equals the hash move: only the second is listed.
    EXPECT_EQ(movesText(lowHalves(movesOfStage(picked, STAGE_KILLERS))), "b1c3");
    // The value belongs to the slot and not to the place in the output: the second slot gives 3
    // even when the first one was skipped.
    EXPECT_EQ(moveSignedValue(movesOfStage(picked, STAGE_KILLERS)[0]), 3);
    const std::vector<Move> all = sortedLowHalves(movesOnly(picked));
    EXPECT_EQ(all, sortedLowHalves(plainPseudoLegalMoves(position)));
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST_F(Picker, KillersFollowTheCapturesWithValuesFourAndThree) {
    record.killerMoves[0] = killer("g1f3", WHITE_KNIGHT);
    record.killerMoves[1] = killer("f1c4", WHITE_BISHOP);
    record.grandparentKillerMoves[0] = killer("a2a3", WHITE_PAWN);
    const std::vector<PickedMove> picked = pickAll(AFTER_E4_D5);
    ASSERT_GE(picked.size(), 3u);
    EXPECT_EQ(moveText(picked[0].move), "e4d5");
    EXPECT_EQ(moveText(picked[1].move), "g1f3");
    EXPECT_EQ(moveText(picked[2].move), "f1c4");
    // The values 4 and 3 come from the slot numbers and replace the piece code that stood in the
    // high half of the slot.
    EXPECT_EQ(moveSignedValue(picked[1].move), 4);
    EXPECT_EQ(moveSignedValue(picked[2].move), 3);
    EXPECT_EQ(movesOfStage(picked, STAGE_KILLERS).size(), 2u);
    // The quiet stage leaves both out; the grandparent killer comes as a quiet move.
    const std::vector<Move> quiet = lowHalves(movesOfStage(picked, STAGE_QUIET_MOVES));
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), moveFromText("g1f3")), 0);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), moveFromText("f1c4")), 0);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), moveFromText("a2a3")), 1);
}

TEST_F(Picker, GrandparentKillersOnlyWhenNeitherOwnKillerIsUsable) {
    record.killerMoves[0] = killer("b1c3", WHITE_BISHOP);  // another piece stands on b1
    record.killerMoves[1] = killer("b1d2", WHITE_KNIGHT);  // d2 is occupied
    record.grandparentKillerMoves[0] = killer("a2a3", WHITE_PAWN);
    record.grandparentKillerMoves[1] = killer("h2h3", WHITE_PAWN);
    std::vector<PickedMove> picked = pickAll(AFTER_E4_D5);
    std::vector<Move> killers = movesOfStage(picked, STAGE_KILLERS);
    EXPECT_EQ(movesText(lowHalves(killers)), "a2a3 h2h3");
    // Grandparent killers are slots 2 and 3, and 4 minus the slot number gives 2 and 1. Their
    // killerListed flags are what keeps them out of the quiet stage afterwards.
    EXPECT_EQ(valuesOf(killers), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(list.killerListed[2], 1);
    EXPECT_EQ(list.killerListed[3], 1);
    std::vector<Move> quiet = lowHalves(movesOfStage(picked, STAGE_QUIET_MOVES));
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), moveFromText("a2a3")), 0);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), moveFromText("h2h3")), 0);

    // With one own killer usable the grandparents stay quiet moves.
    record.killerMoves[1] = killer("b1a3", WHITE_KNIGHT);
    picked = pickAll(AFTER_E4_D5);
    killers = movesOfStage(picked, STAGE_KILLERS);
    EXPECT_EQ(movesText(lowHalves(killers)), "b1a3");
    EXPECT_EQ(valuesOf(killers), (std::vector<int32_t>{3}));
    quiet = lowHalves(movesOfStage(picked, STAGE_QUIET_MOVES));
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), moveFromText("a2a3")), 1);
}

// Each case puts one entry into the first killer slot. Whether or not it is listed, the picked
// moves as a whole must still equal the plain enumeration: a refused killer that is a real move
// has to turn up in another stage, and one that is no move here must not turn up at all.
TEST_F(Picker, UnusableKillersAreNotListed) {
    struct Case {
        const char* fen;
        Move killerMove;
        const char* hashMove;
        const char* why;
    };
    const char* afterE5 = "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3";
    const Case cases[] = {
        {AFTER_E4_D5, killer("g1f3", WHITE_BISHOP), nullptr, "another piece on the from-square"},
        {AFTER_E4_D5, killer("g1e2", WHITE_KNIGHT), nullptr, "pseudo-legal, listed (control)"},
        {AFTER_E4_D5, killer("d1d2", WHITE_QUEEN), nullptr, "target occupied"},
        {AFTER_E4_D5, killer("e4d5", WHITE_PAWN), nullptr, "a capture"},
        {AFTER_E4_D5, killer("g1f3", WHITE_KNIGHT), "g1f3", "equals the hash move"},
        {AFTER_E4_D5, killer("c1f4", WHITE_BISHOP), nullptr, "path blocked"},
        {AFTER_E4_D5, killer("e1g1", WHITE_KING), nullptr, "castling through pieces"},
        {afterE5, killer("e5d6", WHITE_PAWN), nullptr, "pawn onto the en-passant square"},
        {AFTER_E4_D5, (Move)NO_MOVE, nullptr, "empty slot"},
    };
    for (const Case& c : cases) {
        clearKillers();
        record.killerMoves[0] = c.killerMove;
        const Move hash = c.hashMove != nullptr ? moveFromText(c.hashMove) : (Move)NO_MOVE;
        const std::vector<PickedMove> picked = pickAll(c.fen, hash);
        const size_t listed = movesOfStage(picked, STAGE_KILLERS).size();
        // The word "control" in the description switches the expected count from 0 to 1, so
        // rewording that text changes what the case expects.
        EXPECT_EQ(listed, std::string(c.why).find("control") != std::string::npos ? 1u : 0u) << c.why;
        const std::vector<Move> all = sortedLowHalves(movesOnly(picked));
        EXPECT_EQ(all, sortedLowHalves(plainPseudoLegalMoves(position))) << c.why;
    }
}

TEST_F(Picker, LosingCaptureWaitsForTheDeferredStage) {
    // Qxd5 loses the queen for a pawn (the c6 pawn recaptures).
    const char* fen = "4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1";
    // The victim is worth less than the queen, so the exchange evaluation decides, finds a loss
    // and moves the capture to the deferred moves. It is the last move because nothing else was
    // deferred.
    std::vector<PickedMove> picked = pickAll(fen);
    ASSERT_FALSE(picked.empty());
    EXPECT_EQ(moveText(picked.back().move), "d1d5");
    EXPECT_EQ(picked.back().stage, STAGE_DEFERRED);
    EXPECT_TRUE(movesOfStage(picked, STAGE_CAPTURES).empty());
    EXPECT_EQ(sortedLowHalves(movesOnly(picked)), sortedLowHalves(plainPseudoLegalMoves(position)));

    // Never in a quiescence list, nor in a futility list.
    position = positionFromFen(fen);
    for (int32_t depth : {-1, 0}) {
        initQuiescenceMoveList(&list, &position, &record, history.data(), depth, 0);
        const std::vector<Move> moves = lowHalves(drain(&list));
        EXPECT_EQ(std::count(moves.begin(), moves.end(), moveFromText("d1d5")), 0) << depth;
    }
    // By the reference rules below, the futility list also ends with the deferred stage, but its
    // check stage empties the deferred moves first. The losing capture is therefore dropped, not
    // delayed.
    initFutilityMoveList(&list, &position, &record, history.data(), NO_MOVE, 0);
    const std::vector<Move> futile = lowHalves(drain(&list));
    EXPECT_EQ(std::count(futile.begin(), futile.end(), moveFromText("d1d5")), 0);
}

TEST_F(Picker, UnderPromotionsAndLosingPromotionsComeLast) {
    // g7-g8=Q loses the queen to the rook: it is deferred behind the
    // under-promotions, which were deferred when the captures were generated.
    const std::vector<PickedMove> picked = pickAll("k6r/6P1/8/8/8/8/8/4K3 w - - 0 1");
    const std::vector<Move> moves = lowHalves(movesOnly(picked));
    ASSERT_GE(moves.size(), 8u);
    EXPECT_EQ(moveText(moves[0]), "g7h8q");
    EXPECT_EQ(picked[0].stage, STAGE_CAPTURES);
    EXPECT_EQ(picked[1].stage, STAGE_QUIET_MOVES);
    const std::vector<Move> tail(moves.end() - 7, moves.end());
    // The six under-promotions were deferred while being generated, target h8 before g8. The queen
    // promotion on g8 joins them later, when the sorted captures go through the exchange test, and
    // so it stands last despite its value of 4000.
    EXPECT_EQ(movesText(tail), "g7h8r g7h8b g7h8n g7g8r g7g8b g7g8n g7g8q");
    for (size_t i = picked.size() - 7; i < picked.size(); i++) EXPECT_EQ(picked[i].stage, STAGE_DEFERRED);
    EXPECT_EQ(sortedLowHalves(movesOnly(picked)), sortedLowHalves(plainPseudoLegalMoves(position)));
}

TEST_F(Picker, QuiescenceWithChecksDropsChecksThatLoseMaterial) {
    // From d1 the queen checks on e2, d7, d8 and h5; only h5 is safe.
    position = positionFromFen("4k3/8/8/8/8/1pn5/8/3QK3 w - - 0 1");
    initQuiescenceMoveList(&list, &position, &record, history.data(), 0, 0);
    std::vector<PickedMove> picked = drainWithStages(&list);
    EXPECT_EQ(movesText(lowHalves(movesOnly(picked))), "d1b3 d1h5");
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].stage, STAGE_CAPTURES);
    EXPECT_EQ(picked[1].stage, STAGE_QUIET_CHECKS);
    // With a negative depth the same position yields the capture alone, and under another stage
    // number: the quiescence capture stage does not store target sets for later stages.
    initQuiescenceMoveList(&list, &position, &record, history.data(), -2, 0);
    picked = drainWithStages(&list);
    EXPECT_EQ(movesText(lowHalves(movesOnly(picked))), "d1b3");
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].stage, STAGE_QUIESCENCE_CAPTURES);
}

TEST_F(Picker, FutilityListRunsCapturesKillersChecksAndSeventhRankPushes) {
    position = positionFromFen("4k3/7p/1P6/8/8/8/8/R3K2R w - - 0 1");
    record.killerMoves[0] = killer("a1a4", WHITE_ROOK);
    initFutilityMoveList(&list, &position, &record, history.data(), NO_MOVE, 0);
    std::vector<PickedMove> picked = drainWithStages(&list);
    // Each of the four stages gives exactly one move in this position. Ordinary quiet moves such
    // as king steps must not appear, since this list has no quiet stage.
    EXPECT_EQ(movesText(lowHalves(movesOnly(picked))), "h1h7 a1a4 a1a8 b6b7");
    const std::vector<int32_t> stages = {STAGE_CAPTURES, STAGE_KILLERS, STAGE_CHECKS, STAGE_SEVENTH_RANK_PUSHES};
    ASSERT_EQ(picked.size(), stages.size());
    for (size_t i = 0; i < stages.size(); i++) EXPECT_EQ(picked[i].stage, stages[i]) << i;

    // The push stage does not leave out a killer that was listed already.
    record.killerMoves[0] = killer("b6b7", WHITE_PAWN);
    initFutilityMoveList(&list, &position, &record, history.data(), NO_MOVE, 0);
    picked = drainWithStages(&list);
    EXPECT_EQ(movesText(lowHalves(movesOnly(picked))), "h1h7 b6b7 a1a8 b6b7");
}

TEST_F(Picker, CheckListRepeatsCheckingCaptures) {
    // Rxd8+ wins a bishop (the d1 rook stands behind); the check stage,
    // which allows captures, lists it again.
    position = positionFromFen("3bk3/8/8/8/4N3/8/3R4/3RK3 w - - 0 1");
    initCheckMoveList(&list, &position, history.data());
    const std::vector<PickedMove> picked = drainWithStages(&list);
    // With equal history values the check stage keeps generation order: the knight on e4 stands on
    // a higher square than the rook on d2, and f6 is a higher square than d6.
    EXPECT_EQ(movesText(lowHalves(movesOnly(picked))), "d2d8 e4f6 e4d6 d2d8");
    ASSERT_EQ(picked.size(), 4u);
    EXPECT_EQ(picked[0].stage, STAGE_CAPTURES);
    EXPECT_EQ(picked[3].stage, STAGE_CHECKS);
}

TEST_F(Picker, InCheckOnlyEvasionsAreListedWithTheHashMoveFirst) {
    const char* fen = "3q4/8/8/1n2k3/3Pp3/8/8/4K3 b - d3 0 1";
    std::vector<PickedMove> picked = pickAll(fen, moveFromText("e5f4"));
    // The pawn on d4 gives check. After the hash move comes en passant with its fixed 90, then the
    // captures of the pawn with the cheaper mover first, the king's last at 6 - 6 = 0. Steps to
    // empty squares follow with their history values.
    EXPECT_EQ(movesText(lowHalves(movesOnly(picked))), "e5f4 e4d3 b5d4 d8d4 e5d4 e5f6 e5e6 e5d6 e5f5 e5d5");
    for (const PickedMove& p : picked) EXPECT_EQ(p.stage, STAGE_EVASIONS);
    // A hash move that is no evasion is simply not listed.
    picked = pickAll(fen, moveFromText("d8d7"));
    EXPECT_EQ(movesText(lowHalves(movesOnly(picked))), "e4d3 b5d4 d8d4 e5d4 e5f6 e5e6 e5d6 e5f5 e5d5 e5f4");
    // The quiescence list in check is the same evasion list.
    position = positionFromFen(fen);
    initQuiescenceMoveList(&list, &position, &record, history.data(), -4, 1);
    EXPECT_EQ(movesText(lowHalves(drain(&list))), "e4d3 b5d4 d8d4 e5d4 e5f6 e5e6 e5d6 e5f5 e5d5 e5f4");
}

TEST_F(Picker, SortAndContains) {
    position = positionFromFen(START_FEN);
    // The root set-up only serves to get an empty list, which is then filled by hand. Three moves
    // share the value 3 and two share -5, so the expected text also fixes that equal values keep
    // their order of insertion.
    initRootMoveList(&list, &position);
    const Move moves[] = {packMoveWithValue(E2, E4, 0, 3), packMoveWithValue(D2, D4, 0, -5),
                          packMoveWithValue(G1, F3, 0, 3), packMoveWithValue(B1, C3, 0, 10),
                          packMoveWithValue(C2, C4, 0, -5), packMoveWithValue(A2, A3, 0, 3)};
    for (Move move : moves) list.moves[list.moveCount++] = move;
    sortMoveList(&list);
    EXPECT_EQ(movesText(lowHalves(std::vector<Move>(list.moves, list.moves + list.moveCount))),
              "b1c3 e2e4 g1f3 a2a3 d2d4 c2c4");
    EXPECT_EQ(listContainsMove(&list, moveFromText("g1f3")), 1);
    // The search for a move looks at the low 16 bits, so a different value in the high half must
    // not hide it.
    EXPECT_EQ(listContainsMove(&list, packMoveWithValue(G1, F3, 0, -777)), 1);
    EXPECT_EQ(listContainsMove(&list, moveFromText("g1h3")), 0);
    // The old entries still lie in the array; setting the count to 0 must be enough to make them
    // invisible.
    list.moveCount = 0;
    EXPECT_EQ(listContainsMove(&list, moveFromText("e2e4")), 0);
}

// --- Properties ---

// Where a piece stands on a line from the enemy king with its own slider
// behind it, the check stage lists only its moves off that line.
bool staysOnScreenedLine(const Position& position, Move move) {
    const int32_t color = position.activeColor;
    const int32_t enemyKing = position.kingSquare[1 - color];
    const int32_t from = moveFrom(move);
    const int32_t to = moveTo(move);
    const int32_t df = fileOf(from) - fileOf(enemyKing);
    const int32_t dr = rankOf(from) - rankOf(enemyKing);
    if (from == enemyKing || (df != 0 && dr != 0 && std::abs(df) != std::abs(dr))) return false;
    const int32_t stepFile = (df > 0) - (df < 0);
    const int32_t stepRank = (dr > 0) - (dr < 0);
    const bool diagonal = stepFile != 0 && stepRank != 0;
    const int32_t fromDistance = std::max(std::abs(df), std::abs(dr));
    // Any piece between the king and the mover means that the mover does not screen the line.
    for (int32_t n = 1; n < fromDistance; n++) {
        if (position.board[enemyKing + n * (stepFile + 8 * stepRank)] != NO_PIECE) return false;
    }
    int32_t blockerDistance = 0;
    // The loop needs no end condition: it stops at the edge of the board or at the first piece
    // behind the mover. Only an own slider that moves along this kind of line counts.
    for (int32_t n = fromDistance + 1;; n++) {
        const int32_t f = fileOf(enemyKing) + n * stepFile;
        const int32_t r = rankOf(enemyKing) + n * stepRank;
        if (f < 0 || f > 7 || r < 0 || r > 7) return false;
        const int32_t code = position.board[makeSquare(f, r)];
        if (code == NO_PIECE) continue;
        const bool ownSlider =
            (code & 1) == color && (diagonal ? pieceMovesLikeBishop(code) : pieceMovesLikeRook(code));
        if (!ownSlider) return false;
        blockerDistance = n;
        break;
    }
    const int32_t tf = fileOf(to) - fileOf(enemyKing);
    const int32_t tr = rankOf(to) - rankOf(enemyKing);
    const int32_t toDistance = std::max(std::abs(tf), std::abs(tr));
    // Both coordinates must be the same multiple of the step, so a target off the line fails even
    // at the right distance. The upper bound keeps the target on the king's side of the slider.
    return toDistance > 0 && tf == toDistance * stepFile && tr == toDistance * stepRank &&
           toDistance < blockerDistance;
}

// Taking something worth at least as much as the mover cannot lose material, so the exchange
// evaluation is skipped then. An en-passant capture and a promotion by a plain push have an empty
// target and therefore rest on the evaluation. The position is passed by value because that
// function takes a non-const pointer.
bool passesExchangeTest(Position position, Move move) {
    if (pieceValue[position.board[moveTo(move)]] >= pieceValue[position.board[moveFrom(move)]]) return true;
    return staticExchangeValue(&position, move) >= 0;
}

// Carries the state of one property test over many positions. The generator is seeded once, so a
// failure comes back only if the positions are visited in the same order and the number of random
// draws before it stays the same.
struct PropertyRun {
    std::mt19937 random;
    HistoryTable zeroHistory;
    HistoryTable randomHistory;
    std::vector<Move> previousQuietMoves;
    int positions = 0;
    int checkedPositions = 0;

    explicit PropertyRun(uint32_t seed) : random(seed) {
        for (uint16_t& value : randomHistory.values) value = (uint16_t)(random() % 3000);
    }

    // One draw in four leaves the slot empty and one in four takes a quiet move from an earlier
    // position, which is often impossible here. The others take a quiet move of this position.
    // While no earlier moves are stored, the third kind falls back to the current ones.
    Move randomKiller(const Position& position, const std::vector<Move>& quiet) {
        const uint32_t choice = random() % 4;
        if (choice == 0 || quiet.empty()) return NO_MOVE;
        if (choice == 3 && !previousQuietMoves.empty()) return previousQuietMoves[random() % previousQuietMoves.size()];
        const Move move = quiet[random() % quiet.size()];
        return (Move)(((uint32_t)position.board[moveFrom(move)] << 16) | (uint32_t)move);
    }

    // Runs the normal list three times: without hash move and killers, with a random hash move,
    // and with a hash move, killers and random history values. The expected set of moves comes
    // from the plain enumeration and is the same for all three.
    void check(const Position& position, const std::string& where) {
        positions++;
        const std::vector<Move> pseudo = sortedLowHalves(plainPseudoLegalMoves(position));
        const bool checked = inCheck(position);
        if (checked) checkedPositions++;
        std::vector<Move> quiet;
        for (Move move : pseudo) {
            if (!isCapture(position, move) && movePromotion(move) == 0) quiet.push_back(move);
        }
        const std::vector<Move> legalPseudo = sortedLowHalves(legalOnly(position, pseudo));

        for (int variant = 0; variant < 3; variant++) {
            Position copy = position;
            PlyRecord record;
            record.killerMoves[0] = record.killerMoves[1] = NO_MOVE;
            record.grandparentKillerMoves[0] = record.grandparentKillerMoves[1] = NO_MOVE;
            Move hash = NO_MOVE;
            if (variant >= 1 && !pseudo.empty()) hash = pseudo[random() % pseudo.size()];
            if (variant == 2) {
                // Killer slots as the search fills them: through registerKillerMove.
                for (int32_t* slots : {record.killerMoves, record.grandparentKillerMoves}) {
                    // Zero to three registrations per pair leave some pairs empty, some half
                    // filled and some with an entry pushed out by a later one.
                    const int registrations = (int)(random() % 4);
                    for (int i = 0; i < registrations; i++) registerKillerMove(slots, randomKiller(position, quiet));
                }
            }
            HistoryTable& history = variant == 2 ? randomHistory : zeroHistory;
            MoveList list;
            initMoveList(&list, &copy, &record, history.data(), hash, checked ? 1 : 0);
            const std::vector<PickedMove> picked = drainWithStages(&list);
            const std::string context = where + " " + fenOf(position) + " variant " + std::to_string(variant) +
                                        " hash " + moveText(hash);
            // The picker is given a writable position, so whatever it changes while evaluating
            // exchanges must be undone by the time the list is drained.
            ASSERT_TRUE(positionsAreEqual(&copy, &position)) << context;

            std::vector<Move> yielded;
            for (const PickedMove& p : picked) yielded.push_back(moveLow16(p.move));
            std::vector<Move> sorted = yielded;
            std::sort(sorted.begin(), sorted.end());
            ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
                << "a move came twice: " << context << " " << movesText(yielded);
            const bool hashListed = std::binary_search(sorted.begin(), sorted.end(), moveLow16(hash));
            // Outside check any pseudo-legal hash move must come first. In check it may be a move
            // that does not answer the check; then it is missing from the list and nothing is
            // asked about the first place.
            if (hash != NO_MOVE && (!checked || hashListed)) {
                ASSERT_EQ(yielded.front(), moveLow16(hash)) << context;
            }
            if (!checked) {
                ASSERT_EQ(movesText(sorted), movesText(pseudo)) << context;
            } else {
                // The evasion list may leave out illegal moves but does not have to leave out all
                // of them, as a pinned piece may still be listed. So it must lie within the
                // pseudo-legal moves and its legal part must be complete. Both ranges are sorted,
                // as std::includes requires.
                ASSERT_TRUE(std::includes(pseudo.begin(), pseudo.end(), sorted.begin(), sorted.end())) << context;
                ASSERT_EQ(movesText(sortedLowHalves(legalOnly(position, sorted))), movesText(legalPseudo)) << context;
            }

            // Stage order and values within each stage.
            for (size_t i = 1; i < picked.size(); i++) {
                const PickedMove& a = picked[i - 1];
                const PickedMove& b = picked[i];
                // The deferred stage is absent on purpose: it is not sorted by value. A losing
                // queen promotion keeps its 4000 and still comes after the under-promotions, whose
                // values are near -28000.
                if (a.stage == b.stage && (b.stage == STAGE_CAPTURES || b.stage == STAGE_QUIET_MOVES ||
                                           b.stage == STAGE_EVASIONS || b.stage == STAGE_KILLERS)) {
                    ASSERT_GE(moveSignedValue(a.move), moveSignedValue(b.move)) << context;
                }
            }
            for (const PickedMove& p : picked) {
                if (p.stage == STAGE_QUIET_MOVES) {
                    // Ties the value of a quiet move to one exact history entry, so a wrong index
                    // is noticed even where the order happens to be right.
                    ASSERT_EQ(moveSignedValue(p.move),
                              history.values[getHistoryIndex(p.move, &position)] - HISTORY_VALUE_OFFSET)
                        << context;
                }
                if (p.stage == STAGE_CAPTURES) {
                    ASSERT_TRUE(passesExchangeTest(position, p.move)) << context << " " << moveText(p.move);
                }
            }
        }

        if (!checked) checkQuiescence(position, pseudo, where);
        for (Move move : quiet) {
            // The piece code is stored along with the move. Drawn as a killer in a later position,
            // the move may find another piece or none on its from-square, which is the stale case
            // the picker has to refuse.
            previousQuietMoves.push_back((Move)(((uint32_t)position.board[moveFrom(move)] << 16) | (uint32_t)move));
        }
        // The store holds at most 200 moves after a call; beyond that the oldest 100 go, so that
        // stale killers stay close to the current game.
        if (previousQuietMoves.size() > 200) previousQuietMoves.erase(previousQuietMoves.begin(), previousQuietMoves.begin() + 100);
    }

    // Works out the two quiescence lists from the plain enumeration. Captures and queen promotions
    // must pass the exchange test, and under-promotions belong to neither list. Quiet checks need
    // an exchange value of at least 0 and must not stay on a screened line. Only the set of moves
    // is compared here, since both sides are sorted first.
    void checkQuiescence(const Position& position, const std::vector<Move>& pseudo, const std::string& where) {
        std::vector<Move> captures;
        std::vector<Move> quietChecks;
        for (Move move : pseudo) {
            const bool capture = isCapture(position, move);
            const int32_t promotion = movePromotion(move);
            if (promotion == QUEEN || (capture && promotion == 0)) {
                if (passesExchangeTest(position, move)) captures.push_back(move);
            } else if (!capture && promotion == 0 && moveGivesCheck(move, &position) &&
                       !staysOnScreenedLine(position, move)) {
                Position scratch = position;
                if (staticExchangeValue(&scratch, move) >= 0) quietChecks.push_back(move);
            }
        }
        std::sort(captures.begin(), captures.end());
        std::vector<Move> withChecks = captures;
        withChecks.insert(withChecks.end(), quietChecks.begin(), quietChecks.end());
        std::sort(withChecks.begin(), withChecks.end());

        for (int32_t depth : {-1, 0}) {
            Position copy = position;
            PlyRecord record;
            // The killer slots are left unset, as neither quiescence list has a killer stage that
            // would read them.
            MoveList list;
            initQuiescenceMoveList(&list, &copy, &record, zeroHistory.data(), depth, 0);
            const std::vector<Move> yielded = lowHalves(drain(&list));
            const std::string context = where + " " + fenOf(position) + " quiescence depth " + std::to_string(depth);
            ASSERT_TRUE(positionsAreEqual(&copy, &position)) << context;
            std::vector<Move> sorted = yielded;
            std::sort(sorted.begin(), sorted.end());
            ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << context;
            ASSERT_EQ(movesText(sorted), movesText(depth < 0 ? captures : withChecks)) << context;
        }
    }
};

void walkTree(PropertyRun* run, const Position& position, int depth, const std::string& where) {
    run->check(position, where);
    // A failed ASSERT inside check returns from check alone, so the walk has to ask for it, here
    // and after each child, or it would go on through the whole tree.
    if (::testing::Test::HasFatalFailure() || depth == 0) return;
    for (Move move : legalOnly(position, plainPseudoLegalMoves(position))) {
        walkTree(run, positionAfter(position, move), depth - 1, where + " " + moveText(move));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

const char* const PROPERTY_FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1",
    "8/8/8/R2pP2k/8/8/8/4K3 w - d6 0 1",
    "2K2r2/4P3/8/8/8/8/8/3k4 w - - 0 1",
    "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1",
};

TEST(PickerProperties, PerftTreesYieldEveryPseudoLegalMoveOnce) {
    ensureEngineReady();
    PropertyRun run(2024);
    for (const char* fen : PROPERTY_FENS) {
        walkTree(&run, positionFromFen(fen), 2, fen);
        if (HasFatalFailure()) return;
    }
    // Guards the test itself: if the trees held hardly any positions in check, the evasion branch
    // would pass without having been tried.
    EXPECT_GT(run.checkedPositions, 100);
}

TEST(PickerProperties, RandomGamesYieldEveryPseudoLegalMoveOnce) {
    ensureEngineReady();
    PropertyRun run(77);
    constexpr int GAMES_PER_START = 6;
    constexpr int MAX_PLIES = 160;
    visitRandomGames(PROPERTY_FENS, GAMES_PER_START, MAX_PLIES, 4242,
                     [&](const Position& position, const std::string& where) { run.check(position, where); });
    // The random games may end early, so these lower bounds make sure that enough positions, with
    // and without check, were really visited.
    EXPECT_GT(run.positions, 3000);
    EXPECT_GT(run.checkedPositions, 200);
}

// --- Exact order against a reference written from the picker's rules ---
//
// Everything below walks the board square by square and ray by ray and
// shares no code with the generators: the lists are built in generation
// order (sets from the highest square down, quiet targets in chunk order)
// and put in order with a stable sort, which is what insertion after all
// entries of equal or higher value amounts to. Only the exchange evaluation
// is the engine's own (it has its own reference in the exchange tests).

namespace reference {

// Written out again instead of reading the engine's captureRank, so that a change there shows up
// as a difference. Code 0 has rank 0: a promotion on an empty square gets no victim bonus, and en
// passant, whose target is empty, gets 0 - 1 = -1.
constexpr int32_t RANK_OF_CODE[16] = {0, 0, 0, 0, 6, 6, 4, 4, 2, 2, 3, 3, 1, 1, 5, 5};
// Each piece code owns a block of 4096 entries, which is 64 target squares times 8 times 8 piece
// counts. The largest offset, 45056, plus 4095 gives 49151, so twelve blocks fill 49152 entries.
constexpr int32_t HISTORY_OFFSET_OF_CODE[16] = {0,     0,     0,     0,     0,     24576, 8192,  32768,
                                                16384, 40960, 12288, 36864, 20480, 45056, 4096,  28672};
// Pairs are a file step and a rank step. Working in coordinates instead of square numbers lets
// onBoard stop a walk at the edge, so nothing wraps from the h-file to the a-file.
constexpr int32_t ORTHOGONAL[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int32_t DIAGONAL[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
constexpr int32_t KNIGHT_JUMPS[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int32_t KING_STEPS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

inline bool onBoard(int32_t file, int32_t rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }
inline uint64_t bit(int32_t square) { return (uint64_t)1 << square; }

// Squares from the highest down.
inline std::vector<int32_t> highestFirst(uint64_t set) {
    std::vector<int32_t> squares;
    for (int32_t s = 63; s >= 0; s--) {
        if (set & bit(s)) squares.push_back(s);
    }
    return squares;
}

// Chunks of 16 squares from a1 up, each from its highest square down.
inline std::vector<int32_t> chunkOrder(uint64_t set) {
    std::vector<int32_t> squares;
    for (int32_t chunk = 0; chunk < 4; chunk++) {
        for (int32_t s = 16 * chunk + 15; s >= 16 * chunk; s--) {
            if (set & bit(s)) squares.push_back(s);
        }
    }
    return squares;
}

// A view of a position with some squares taken as empty, which allows asking what is attacked once
// the king has left its square. It holds a reference, so the position must outlive it.
struct Board {
    const Position& p;
    uint64_t removed = 0;  // squares taken as empty

    bool occupied(int32_t s) const { return p.board[s] != NO_PIECE && !(removed & bit(s)); }
    int32_t code(int32_t s) const { return occupied(s) ? p.board[s] : NO_PIECE; }

    // Each ray includes the first occupied square and stops there, whatever the colour of the
    // piece. Callers therefore have to remove own pieces themselves, and attackers can use the
    // same sets to find defended pieces.
    uint64_t rays(int32_t from, const int32_t (*dirs)[2]) const {
        uint64_t set = 0;
        for (int32_t d = 0; d < 4; d++) {
            for (int32_t f = fileOf(from) + dirs[d][0], r = rankOf(from) + dirs[d][1]; onBoard(f, r);
                 f += dirs[d][0], r += dirs[d][1]) {
                set |= bit(makeSquare(f, r));
                if (occupied(makeSquare(f, r))) break;
            }
        }
        return set;
    }
    static uint64_t steps(int32_t from, const int32_t (*dirs)[2]) {
        uint64_t set = 0;
        for (int32_t d = 0; d < 8; d++) {
            const int32_t f = fileOf(from) + dirs[d][0];
            const int32_t r = rankOf(from) + dirs[d][1];
            if (onBoard(f, r)) set |= bit(makeSquare(f, r));
        }
        return set;
    }
    // Attacks of a piece of the given type, own pieces included.
    uint64_t attacks(int32_t type, int32_t from) const {
        switch (type) {
            case KNIGHT: return steps(from, KNIGHT_JUMPS);
            case KING: return steps(from, KING_STEPS);
            case ROOK: return rays(from, ORTHOGONAL);
            case BISHOP: return rays(from, DIAGONAL);
            case QUEEN: return rays(from, ORTHOGONAL) | rays(from, DIAGONAL);
            // Pawns end up here with an empty set, because their captures depend on the colour;
            // attackers asks pawnCaptures for them instead.
            default: return 0;
        }
    }
    static uint64_t pawnCaptures(int32_t color, int32_t from) {
        uint64_t set = 0;
        const int32_t r = rankOf(from) + (color == WHITE ? 1 : -1);
        for (int32_t side : {-1, 1}) {
            if (onBoard(fileOf(from) + side, r)) set |= bit(makeSquare(fileOf(from) + side, r));
        }
        return set;
    }
    // Pieces of colour attacking square (the piece on square not looked at).
    uint64_t attackers(int32_t square, int32_t color) const {
        uint64_t found = 0;
        for (int32_t s = 0; s < 64; s++) {
            const int32_t c = code(s);
            if (c == NO_PIECE || (c & 1) != color || s == square) continue;
            const uint64_t reach = pieceIsPawn(c) ? pawnCaptures(color, s) : attacks(c & 14, s);
            if (reach & bit(square)) found |= bit(s);
        }
        return found;
    }
};

// In the start position a knight move g1f3 gives target 21, plus 64 * 7 and 512 * 7 for seven
// pieces on either side, so 4053 above the knight's offset. The counts are capped at 7 because an
// eighth white piece would add 512 and read as one more black piece. The mover must still stand on
// its from-square.
inline int32_t historyIndex(const Position& p, int32_t from, int32_t to) {
    int32_t pieces[2] = {0, 0};
    for (int32_t s = 0; s < 64; s++) {
        const int32_t c = p.board[s];
        if (c != NO_PIECE && !pieceIsPawn(c) && !pieceIsKing(c)) pieces[c & 1]++;
    }
    return to + HISTORY_OFFSET_OF_CODE[p.board[from]] + 64 * std::min(pieces[WHITE], 7) +
           512 * std::min(pieces[BLACK], 7);
}

// One piece's targets, found once by the capture stage and used again by the quiet and check
// stages. The set can still contain occupied squares, which each later stage filters in its own
// way.
struct Entry {
    int32_t square;
    uint64_t targets;
};

// One list's run through the rules; the output is what nextMove must return.
struct Run {
    Position position;  // SEE works on a copy
    const uint16_t* history;
    PlyRecord record;
    bool hasRecord;
    Move hash;  // low 16 bits or NO_MOVE
    std::vector<Entry> entries;
    std::vector<Move> deferred;
    bool listed[4] = {false, false, false, false};
    std::vector<PickedMove> out;

    int32_t color() const { return position.activeColor; }
    // The rank from which a pawn promotes with its next step, counted from 0: 6 for White and 1
    // for Black.
    int32_t seventh() const { return color() == WHITE ? 6 : 1; }
    int32_t forward() const { return color() == WHITE ? 8 : -8; }
    // The promotion piece is part of the comparison: a hash move that promotes to a knight removes
    // only the knight promotion and leaves the other three in place.
    bool isHash(int32_t from, int32_t to, int32_t promotion) const {
        return hash != NO_MOVE && moveLow16(hash) == packMove(from, to, promotion);
    }
    int32_t historyValue(int32_t from, int32_t to) const {
        return history[historyIndex(position, from, to)] - HISTORY_VALUE_OFFSET;
    }
    static void stableSort(std::vector<Move>* moves) {
        // Descending and stable: moves of equal value stay in generation order, which the exact
        // comparison depends on.
        std::stable_sort(moves->begin(), moves->end(),
                         [](Move a, Move b) { return moveSignedValue(a) > moveSignedValue(b); });
    }
    void emit(const std::vector<Move>& moves, int32_t stage) {
        for (Move m : moves) out.push_back({m, stage});
    }
    bool exchangeAtLeastZero(Move m) {
        Position copy = position;
        return staticExchangeValue(&copy, m) >= 0;
    }

    // With record set this is the full capture stage, which also stores target sets for the stages
    // behind it; without it, the quiescence version. The parameter hides the member of the same
    // name. The order of generation is promoting pawns, other pawns, pieces, king, and it decides
    // between equal values.
    void captureStage(bool record) {
        const Board b{position};
        const int32_t c = color();
        std::vector<Move> main;
        deferred.clear();
        auto enemy = [&](int32_t s) { return b.code(s) != NO_PIECE && (b.code(s) & 1) != c; };
        for (int32_t from : highestFirst(~(uint64_t)0)) {
            if (b.code(from) != (PAWN | c) || rankOf(from) != seventh()) continue;
            uint64_t set = 0;
            // A plain push to the last rank is handled with the captures, which is why the pawn
            // push entries skip pawns on this rank.
            if (!b.occupied(from + forward())) set |= bit(from + forward());
            for (int32_t to : highestFirst(Board::pawnCaptures(c, from))) {
                if (enemy(to)) set |= bit(to);
            }
            for (int32_t to : highestFirst(set)) {
                // An empty square gives 0 here. With a victim of rank 4 the queen promotion is
                // worth 24 + 4000 = 4024 and the rook promotion 24 - 27996 = -27972.
                const int32_t victim = 6 * RANK_OF_CODE[b.code(to)];
                if (!isHash(from, to, QUEEN)) main.push_back(packMoveWithValue(from, to, QUEEN, victim + 4000));
                const int32_t under[3][2] = {{ROOK, -27996}, {BISHOP, -27997}, {KNIGHT, -27998}};
                for (const auto& u : under) {
                    // Under-promotions go straight to the deferred moves without an exchange test,
                    // ahead of the losing captures added at the end of this stage.
                    if (!isHash(from, to, u[0])) deferred.push_back(packMoveWithValue(from, to, u[0], victim + u[1]));
                }
            }
        }
        for (int32_t from : highestFirst(~(uint64_t)0)) {
            if (b.code(from) != (PAWN | c) || rankOf(from) == seventh()) continue;
            for (int32_t to : highestFirst(Board::pawnCaptures(c, from))) {
                // The en-passant square is empty, so the value formula gives -1 and such a capture
                // sorts behind a pawn taking a pawn, which gets 6 - 1 = 5.
                if ((enemy(to) || to == position.enPassantSquare) && !isHash(from, to, 0)) {
                    main.push_back(packMoveWithValue(from, to, 0, 6 * RANK_OF_CODE[b.code(to)] - 1));
                }
            }
        }
        for (int32_t from : highestFirst(~(uint64_t)0)) {
            const int32_t code = b.code(from);
            if (code == NO_PIECE || (code & 1) != c || pieceIsPawn(code) || pieceIsKing(code)) continue;
            uint64_t set = b.attacks(code & 14, from);
            // Taking the hash move out of the target set before it is stored removes it from this
            // stage and from the later ones that use the entry.
            if (hash != NO_MOVE && moveFrom(hash) == from) set &= ~bit(moveTo(hash));
            if (record) entries.push_back({from, set});
            for (int32_t to : highestFirst(set)) {
                if (enemy(to)) {
                    main.push_back(packMoveWithValue(from, to, 0, 6 * RANK_OF_CODE[b.code(to)] - RANK_OF_CODE[code]));
                }
            }
        }
        const int32_t king = position.kingSquare[c];
        uint64_t kingSet = Board::steps(king, KING_STEPS);
        // Castling squares are empty, so they cannot turn into captures below; they are added for
        // the quiet and check stages, which read the stored entry. The quiescence version has no
        // use for them.
        if (record) kingSet |= castlingSquares();
        if (hash != NO_MOVE && moveFrom(hash) == king) kingSet &= ~bit(moveTo(hash));
        if (record) entries.push_back({king, kingSet});
        for (int32_t to : highestFirst(kingSet)) {
            if (enemy(to)) main.push_back(packMoveWithValue(king, to, 0, 6 * RANK_OF_CODE[b.code(to)] - 6));
        }
        stableSort(&main);
        const int32_t stage = record ? STAGE_CAPTURES : STAGE_QUIESCENCE_CAPTURES;
        for (Move m : main) {
            // The values are already sorted, so winning captures go out in order and losing ones
            // join the deferred moves in that same order. In a quiescence list no deferred stage
            // follows, so there they are simply dropped.
            if (pieceValue[position.board[moveTo(m)]] >= pieceValue[position.board[moveFrom(m)]] ||
                exchangeAtLeastZero(m)) {
                out.push_back({m, stage});
            } else {
                deferred.push_back(m);
            }
        }
    }

    // Castling destinations with the right kept and the squares between empty.
    uint64_t castlingSquares() const {
        const int32_t c = color();
        const int32_t home = c == WHITE ? 0 : 56;
        const int32_t rights = position.castlingRights;
        uint64_t set = 0;
        if ((rights & (c == WHITE ? 1 : 4)) && !position.board[home + 5] && !position.board[home + 6]) {
            set |= bit(home + 6);
        }
        if ((rights & (c == WHITE ? 2 : 8)) && !position.board[home + 1] && !position.board[home + 2] &&
            !position.board[home + 3]) {
            set |= bit(home + 2);
        }
        return set;
    }

    // Appended after the pieces and the king, so pawn pushes lose ties against piece moves. A
    // blocked pawn gets no entry.
    void pawnPushEntries() {
        const int32_t c = color();
        for (int32_t from : highestFirst(~(uint64_t)0)) {
            if (position.board[from] != (PAWN | c) || rankOf(from) == seventh()) continue;
            const int32_t ahead = from + forward();
            if (position.board[ahead] != NO_PIECE) continue;
            uint64_t set = bit(ahead);
            if (rankOf(from) == (c == WHITE ? 1 : 6) && position.board[ahead + forward()] == NO_PIECE) {
                set |= bit(ahead + forward());
            }
            if (hash != NO_MOVE && moveFrom(hash) == from) set &= ~bit(moveTo(hash));
            entries.push_back({from, set});
        }
    }

    // The slot may come from another position, so the move must exist here, go to an empty square
    // and be made by the piece whose code the slot holds. The en-passant test is separate because
    // that target is empty and the capture would otherwise look quiet.
    bool killerUsable(Move k, const std::vector<Move>& pseudo) const {
        const int32_t from = moveFrom(k);
        const int32_t to = moveTo(k);
        if (std::find(pseudo.begin(), pseudo.end(), moveLow16(k)) == pseudo.end()) return false;
        if (position.board[to] != NO_PIECE) return false;
        if (position.board[from] != moveValue(k)) return false;
        if (pieceIsPawn(position.board[from]) && to == position.enPassantSquare) return false;
        return hash == NO_MOVE || moveLow16(k) != moveLow16(hash);
    }

    void killerStage() {
        // The flags are cleared even when there is no record, so that flags of an earlier node
        // cannot remove moves from this one.
        for (bool& flag : listed) flag = false;
        if (!hasRecord) return;
        const std::vector<Move> pseudo = lowHalves(plainPseudoLegalMoves(position));
        const Move slots[4] = {record.killerMoves[0], record.killerMoves[1], record.grandparentKillerMoves[0],
                               record.grandparentKillerMoves[1]};
        for (int32_t i = 0; i < 2; i++) {
            if (killerUsable(slots[i], pseudo)) {
                out.push_back({withMoveValue(slots[i], 4 - i), STAGE_KILLERS});
                listed[i] = true;
            }
        }
        // One usable own killer is enough to shut out both grandparent killers, which then come as
        // ordinary quiet moves.
        if (listed[0] || listed[1]) return;
        for (int32_t i = 2; i < 4; i++) {
            if (killerUsable(slots[i], pseudo)) {
                out.push_back({withMoveValue(slots[i], 4 - i), STAGE_KILLERS});
                listed[i] = true;
            }
        }
    }

    // Only killers that were really listed are taken out. Going by the slots alone would lose a
    // grandparent killer that was never offered because an own killer was usable.
    uint64_t withoutListedKillers(int32_t square, uint64_t set) const {
        const Move slots[4] = {record.killerMoves[0], record.killerMoves[1], record.grandparentKillerMoves[0],
                               record.grandparentKillerMoves[1]};
        for (int32_t i = 0; i < 4; i++) {
            if (listed[i] && moveFrom(slots[i]) == square) set &= ~bit(moveTo(slots[i]));
        }
        return set;
    }

    void quietStage() {
        pawnPushEntries();
        std::vector<Move> main;
        for (const Entry& e : entries) {
            uint64_t set = e.targets;
            // Occupied squares are removed whichever side holds them: captures were dealt with
            // earlier, and own pieces are still in the stored sets.
            for (int32_t s = 0; s < 64; s++) {
                if (position.board[s] != NO_PIECE) set &= ~bit(s);
            }
            set = withoutListedKillers(e.square, set);
            for (int32_t to : chunkOrder(set)) {
                main.push_back(packMoveWithValue(e.square, to, 0, historyValue(e.square, to)));
            }
        }
        stableSort(&main);
        emit(main, STAGE_QUIET_MOVES);
    }

    // Needs the entries of the capture stage before it. Captures can come again when withCaptures
    // is set, but pawn captures cannot, since pawn entries hold pushes only.
    void checkStage(bool withCaptures) {
        pawnPushEntries();
        // This also discards losing captures and under-promotions, so the deferred stage that
        // closes the futility list has nothing left to give.
        deferred.clear();
        const Board b{position};
        const int32_t c = color();
        const int32_t king = position.kingSquare[1 - c];
        std::vector<Move> main;
        for (const Entry& e : entries) {
            const int32_t s = e.square;
            const int32_t type = position.board[s] & 14;
            uint64_t allowed = 0;
            for (int32_t t = 0; t < 64; t++) {
                const int32_t code = position.board[t];
                if (code == NO_PIECE || (withCaptures && (code & 1) != c)) allowed |= bit(t);
            }
            const uint64_t targets = e.targets & allowed;
            uint64_t checks = 0;
            bool discovered = false;
            // Is s the first piece seen from the king, with an own slider next behind it?
            for (int32_t d = 0; d < 8 && !discovered; d++) {
                const int32_t* dir = d < 4 ? ORTHOGONAL[d] : DIAGONAL[d - 4];
                uint64_t walked = 0;
                int32_t f = fileOf(king) + dir[0];
                int32_t r = rankOf(king) + dir[1];
                while (onBoard(f, r) && !b.occupied(makeSquare(f, r))) {
                    walked |= bit(makeSquare(f, r));
                    f += dir[0];
                    r += dir[1];
                }
                if (!onBoard(f, r) || makeSquare(f, r) != s) continue;
                walked |= bit(s);
                for (f += dir[0], r += dir[1]; onBoard(f, r); f += dir[0], r += dir[1]) {
                    const int32_t code = b.code(makeSquare(f, r));
                    if (code == NO_PIECE) {
                        walked |= bit(makeSquare(f, r));
                        continue;
                    }
                    const bool slider = (code & 1) == c && (d < 4 ? pieceMovesLikeRook(code) : pieceMovesLikeBishop(code));
                    if (slider) {
                        // Squares between the king and that slider, s included (never a target).
                        checks = targets & ~walked;
                        discovered = true;
                    }
                    break;
                }
            }
            if (!discovered) {
                // Looks from the king outwards: a rook gives check from just those squares that a
                // rook on the king's square would reach. The same reversal is used for bishops,
                // queens and knights.
                const uint64_t rookLines = b.rays(king, ORTHOGONAL);
                const uint64_t bishopLines = b.rays(king, DIAGONAL);
                switch (type) {
                    case ROOK: checks = targets & rookLines; break;
                    case BISHOP: checks = targets & bishopLines; break;
                    case QUEEN: checks = targets & (rookLines | bishopLines); break;
                    case KNIGHT: checks = targets & Board::steps(king, KNIGHT_JUMPS); break;
                    case PAWN:
                        for (int32_t to : highestFirst(targets)) {
                            if (Board::pawnCaptures(c, to) & bit(king)) checks |= bit(to);
                        }
                        break;
                    default: break;
                }
            }
            // A king target more than one step away is castling. The rook lands halfway between,
            // for e1 to g1 on (4 + 6) / 2 = 5, which is f1. The king is taken off the board first,
            // because a check along the back rank passes over the square it has just left.
            if (type == KING) {
                Board withoutKing{position, bit(s)};
                for (int32_t to : highestFirst(targets & ~Board::steps(s, KING_STEPS))) {
                    if (withoutKing.rays((s + to) / 2, ORTHOGONAL) & bit(king)) checks |= bit(to);
                }
            }
            if (hash != NO_MOVE && moveFrom(hash) == s) checks &= ~bit(moveTo(hash));
            checks = withoutListedKillers(s, checks);
            for (int32_t to : highestFirst(checks)) main.push_back(packMoveWithValue(s, to, 0, historyValue(s, to)));
        }
        stableSort(&main);
        for (Move m : main) {
            // The list with captures keeps checks that lose material, while quiet checks in the
            // quiescence list need an exchange value of at least 0.
            if (withCaptures || exchangeAtLeastZero(m)) out.push_back({m, withCaptures ? STAGE_CHECKS : STAGE_QUIET_CHECKS});
        }
    }

    void seventhRankPushes() {
        const int32_t c = color();
        std::vector<Move> main;
        for (int32_t from : highestFirst(~(uint64_t)0)) {
            // Pawns one step short of the seventh rank, counted from 0 on rank 5 for White and 2
            // for Black. Killers and checks listed before are not taken out, so a push can appear
            // a second time.
            if (position.board[from] != (PAWN | c) || rankOf(from) != (c == WHITE ? 5 : 2)) continue;
            const int32_t to = from + forward();
            if (position.board[to] != NO_PIECE || isHash(from, to, 0)) continue;
            main.push_back(packMoveWithValue(from, to, 0, historyValue(from, to)));
        }
        stableSort(&main);
        emit(main, STAGE_SEVENTH_RANK_PUSHES);
    }

    void evasionStage() {
        const Board b{position};
        const int32_t c = color();
        const int32_t k = position.kingSquare[c];
        std::vector<Move> main;
        const uint64_t checkers = b.attackers(k, 1 - c);
        // With the king still on the board it would shield the squares behind it. A king on e4
        // checked by a rook on e8 could then seem safe on e3, which the rook attacks as soon as
        // the king moves.
        const Board withoutKing{position, bit(k)};
        for (int32_t to : highestFirst(Board::steps(k, KING_STEPS))) {
            const int32_t victim = position.board[to];
            if (victim != NO_PIECE && (victim & 1) == c) continue;
            if (withoutKing.attackers(to, 1 - c)) continue;
            main.push_back(packMoveWithValue(k, to, 0, victim ? 6 * RANK_OF_CODE[victim] - 6 : historyValue(k, to)));
        }
        const std::vector<int32_t> checkerSquares = highestFirst(checkers);
        // Against two checkers neither a capture nor a block is enough, so only the king moves
        // found above remain.
        if (checkerSquares.size() == 1) {
            const int32_t q = checkerSquares[0];
            const int32_t checker = position.board[q];
            const int32_t victim = 6 * RANK_OF_CODE[checker];
            // The king is left out because its captures were listed above. Pins are not tested, so
            // a listed capture can still be illegal.
            for (int32_t from : highestFirst(b.attackers(q, c) & ~bit(k))) {
                const int32_t mover = position.board[from];
                if (pieceIsPawn(mover) && rankOf(from) == seventh()) {
                    main.push_back(packMoveWithValue(from, q, QUEEN, victim + 4000));
                    main.push_back(packMoveWithValue(from, q, ROOK, victim - 27996));
                    main.push_back(packMoveWithValue(from, q, BISHOP, victim - 27997));
                    main.push_back(packMoveWithValue(from, q, KNIGHT, victim - 27998));
                } else {
                    int32_t value = victim - RANK_OF_CODE[mover];
                    // The exchange is evaluated only when the mover is worth more than the
                    // checker. A mover of rank 5 taking a pawn is worth 6 - 5 = 1, or -27999 if
                    // that loses material, which puts it behind the quiet evasions.
                    if (pieceValue[mover] > pieceValue[checker] && !exchangeAtLeastZero(packMove(from, q, 0))) {
                        value -= 28000;
                    }
                    main.push_back(packMoveWithValue(from, q, 0, value));
                }
            }
            const int32_t ep = position.enPassantSquare;
            if (ep != NO_SQUARE && pieceIsPawn(checker)) {
                for (int32_t from : highestFirst(~(uint64_t)0)) {
                    if (position.board[from] == (PAWN | c) && (Board::pawnCaptures(c, from) & bit(ep))) {
                        // En passant answers the check by removing the pawn that gives it, so it
                        // is tried only when the checker is a pawn. The fixed 90 beats any plain
                        // capture, whose value stays below 36.
                        main.push_back(packMoveWithValue(from, ep, 0, 90));
                    }
                }
            } else if (pieceIsSlider(checker)) {
                // The signs give the step from the checker towards the king, and the line holds
                // the squares strictly between them. A checker next to the king leaves it empty,
                // so there is nothing to block.
                const int32_t df = (fileOf(k) > fileOf(q)) - (fileOf(k) < fileOf(q));
                const int32_t dr = (rankOf(k) > rankOf(q)) - (rankOf(k) < rankOf(q));
                uint64_t line = 0;
                for (int32_t s = q + df + 8 * dr; s != k; s += df + 8 * dr) line |= bit(s);
                for (int32_t to : highestFirst(line)) {
                    uint64_t movers = 0;
                    for (int32_t from = 0; from < 64; from++) {
                        const int32_t code = position.board[from];
                        if (code == NO_PIECE || (code & 1) != c || pieceIsKing(code)) continue;
                        if (pieceIsPawn(code)) {
                            if (from + forward() == to) movers |= bit(from);
                            // A double step is recognised by its target rank, 3 for White and 4
                            // for Black, which implies that the pawn stands on its first rank. The
                            // target itself is empty, being on the line, so only the square
                            // between needs a test.
                            const int32_t doubleRank = c == WHITE ? 3 : 4;
                            if (from + 2 * forward() == to && rankOf(to) == doubleRank &&
                                position.board[from + forward()] == NO_PIECE) {
                                movers |= bit(from);
                            }
                        } else if (b.attacks(code & 14, from) & bit(to)) {
                            movers |= bit(from);
                        }
                    }
                    for (int32_t from : highestFirst(movers)) {
                        const int32_t mover = position.board[from];
                        if (pieceIsPawn(mover) && rankOf(from) == seventh()) {
                            int32_t queen = 4000;
                            // A losing queen promotion drops to 4000 - 32000 = -28000, just behind
                            // the knight promotion at -27998.
                            if (!exchangeAtLeastZero(packMove(from, to, QUEEN))) queen -= 32000;
                            main.push_back(packMoveWithValue(from, to, QUEEN, queen));
                            main.push_back(packMoveWithValue(from, to, ROOK, -27996));
                            main.push_back(packMoveWithValue(from, to, BISHOP, -27997));
                            main.push_back(packMoveWithValue(from, to, KNIGHT, -27998));
                        } else {
                            const Move m = packMove(from, to, 0);
                            // A block that loses material gets -28000 minus the mover's rank:
                            // among losing blocks the cheaper piece comes first, and all of them
                            // stand behind the blocks with a history value.
                            main.push_back(withMoveValue(
                                m, exchangeAtLeastZero(m) ? historyValue(from, to) : -28000 - RANK_OF_CODE[mover]));
                        }
                    }
                }
            }
        }
        // The value 32000 brings the hash move to the front through the sort. A single evasion
        // keeps its own value, and since values are compared too, the reference must make the same
        // exception. A hash move that is no evasion changes nothing.
        if (hash != NO_MOVE && main.size() > 1) {
            for (Move& m : main) {
                if (moveLow16(m) == moveLow16(hash)) {
                    m = withMoveValue(m, 32000);
                    break;
                }
            }
        }
        stableSort(&main);
        emit(main, STAGE_EVASIONS);
    }

    // The stages of one stage list, as nextMove runs them.
    void runStages(const std::vector<int32_t>& stages) {
        for (int32_t stage : stages) {
            switch (stage) {
                case STAGE_HASH_MOVE:
                    if (hash != NO_MOVE) out.push_back({hash, STAGE_HASH_MOVE});
                    break;
                case STAGE_CAPTURES: captureStage(true); break;
                case STAGE_QUIESCENCE_CAPTURES: captureStage(false); break;
                case STAGE_KILLERS: killerStage(); break;
                case STAGE_QUIET_MOVES: quietStage(); break;
                case STAGE_DEFERRED: emit(deferred, STAGE_DEFERRED); break;
                case STAGE_EVASIONS: evasionStage(); break;
                case STAGE_CHECKS: checkStage(true); break;
                case STAGE_QUIET_CHECKS: checkStage(false); break;
                case STAGE_SEVENTH_RANK_PUSHES: seventhRankPushes(); break;
                default: break;
            }
        }
    }
};

enum class ListKind { NORMAL, FUTILITY, QUIESCENCE_CHECKS, QUIESCENCE, CHECKS };

inline std::vector<PickedMove> expectedPicks(const Position& position, ListKind kind, const PlyRecord* record,
                                             const uint16_t* history, Move hash) {
    Run run;
    run.position = position;
    run.history = history;
    run.record = record != nullptr ? *record : PlyRecord{};
    run.hasRecord = record != nullptr;
    run.hash = NO_MOVE;
    const bool checked = activeColorNotInCheck(&position) == 0;
    // The hash move counts for the normal and futility lists only; for the others it is ignored
    // even if the caller passes one, and so their evasion lists have no preferred move either.
    if (kind == ListKind::NORMAL || kind == ListKind::FUTILITY) run.hash = hash;
    // In check the first four kinds all shrink to the evasion stage. The check list is the
    // exception, as its set-up function takes no in-check flag.
    if (checked && kind != ListKind::CHECKS) {
        run.runStages({STAGE_EVASIONS});
        return run.out;
    }
    switch (kind) {
        case ListKind::NORMAL:
            run.runStages({STAGE_HASH_MOVE, STAGE_CAPTURES, STAGE_KILLERS, STAGE_QUIET_MOVES, STAGE_DEFERRED});
            break;
        case ListKind::FUTILITY:
            run.runStages({STAGE_HASH_MOVE, STAGE_CAPTURES, STAGE_KILLERS, STAGE_CHECKS, STAGE_SEVENTH_RANK_PUSHES,
                           STAGE_DEFERRED});
            break;
        case ListKind::QUIESCENCE_CHECKS: run.runStages({STAGE_CAPTURES, STAGE_QUIET_CHECKS}); break;
        case ListKind::QUIESCENCE: run.runStages({STAGE_QUIESCENCE_CAPTURES}); break;
        case ListKind::CHECKS: run.runStages({STAGE_CAPTURES, STAGE_CHECKS}); break;
    }
    return run.out;
}

}  // namespace reference

std::string picksText(const std::vector<PickedMove>& picks) {
    std::string text;
    for (const PickedMove& p : picks) {
        if (!text.empty()) text += ' ';
        text += moveText(p.move) + "(" + std::to_string(moveSignedValue(p.move)) + "/" + std::to_string(p.stage) + ")";
    }
    return text;
}

bool samePicks(const std::vector<PickedMove>& a, const std::vector<PickedMove>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        // Whole moves are compared, high halves included, so a right order with a wrong value
        // fails as well.
        if (a[i].move != b[i].move || a[i].stage != b[i].stage) return false;
    }
    return true;
}

// Like PropertyRun, but it compares five list kinds with the reference move by move. The three
// history tables differ in how often values tie, and ties are where the generation order shows.
struct ExactOrderRun {
    std::mt19937 random;
    // Few distinct values, so that ties (and the rules that break them) are common.
    HistoryTable tiedHistory;
    HistoryTable spreadHistory;
    HistoryTable zeroHistory;
    std::vector<Move> recentQuietMoves;
    int lists = 0;

    explicit ExactOrderRun(uint32_t seed) : random(seed) {
        // Gives one of the four values 0, 8, 16 and 24.
        for (uint16_t& value : tiedHistory.values) value = (uint16_t)(random() % 4 * 8);
        for (uint16_t& value : spreadHistory.values) value = (uint16_t)(random() % 16385);
    }

    // One draw in five leaves the slot empty, one takes a quiet move from an earlier position, and
    // three take one from this position. The piece code travels with the move in each case.
    Move randomKiller(const Position& position, const std::vector<Move>& quiet) {
        switch (random() % 5) {
            case 0: return NO_MOVE;
            case 1:
                if (!recentQuietMoves.empty()) return recentQuietMoves[random() % recentQuietMoves.size()];
                return NO_MOVE;
            default: {
                if (quiet.empty()) return NO_MOVE;
                const Move move = quiet[random() % quiet.size()];
                // Now and then with the wrong piece code.
                const int32_t code = random() % 8 == 0 ? WHITE_KNIGHT : position.board[moveFrom(move)];
                return (Move)(((uint32_t)code << 16) | (uint32_t)move);
            }
        }
    }

    void check(const Position& position, const std::string& where) {
        const std::vector<Move> pseudo = lowHalves(plainPseudoLegalMoves(position));
        std::vector<Move> quiet;
        for (Move move : pseudo) {
            if (!isCapture(position, move) && movePromotion(move) == 0) quiet.push_back(move);
        }
        const bool checked = inCheck(position);
        // Variant 0 has a flat history and no hash move, 1 a random hash move, 2 the first killer
        // as hash move, and 3 widely spread history values without a hash move. Variants 1 and 2
        // use the table full of ties.
        for (int variant = 0; variant < 4; variant++) {
            PlyRecord record;
            record.killerMoves[0] = randomKiller(position, quiet);
            record.killerMoves[1] = randomKiller(position, quiet);
            record.grandparentKillerMoves[0] = randomKiller(position, quiet);
            record.grandparentKillerMoves[1] = randomKiller(position, quiet);
            // A quiet hash move is often a killer too; any pseudo-legal move may be it.
            Move hash = NO_MOVE;
            if (variant == 1 && !pseudo.empty()) hash = pseudo[random() % pseudo.size()];
            if (variant == 2 && !quiet.empty()) hash = moveLow16(record.killerMoves[0]);
            // The first killer may come from an earlier position and be impossible here. The
            // picker plays the hash move without the tests it applies to killers, so only a move
            // of this position may be passed.
            if (hash != NO_MOVE && std::find(pseudo.begin(), pseudo.end(), hash) == pseudo.end()) hash = NO_MOVE;
            HistoryTable& history = variant == 0 ? zeroHistory : variant == 3 ? spreadHistory : tiedHistory;
            for (reference::ListKind kind :
                 {reference::ListKind::NORMAL, reference::ListKind::FUTILITY, reference::ListKind::QUIESCENCE_CHECKS,
                  reference::ListKind::QUIESCENCE, reference::ListKind::CHECKS}) {
                Position copy = position;
                MoveList list;
                // Stale flags from an earlier node: the killer stage must clear them.
                for (uint8_t& flag : list.killerListed) flag = 1;
                const int inCheckFlag = checked ? 1 : 0;
                switch (kind) {
                    case reference::ListKind::NORMAL:
                        initMoveList(&list, &copy, &record, history.data(), hash, inCheckFlag);
                        break;
                    case reference::ListKind::FUTILITY:
                        initFutilityMoveList(&list, &copy, &record, history.data(), hash, inCheckFlag);
                        break;
                    case reference::ListKind::QUIESCENCE_CHECKS:
                        initQuiescenceMoveList(&list, &copy, &record, history.data(), 0, inCheckFlag);
                        break;
                    case reference::ListKind::QUIESCENCE:
                        initQuiescenceMoveList(&list, &copy, &record, history.data(), -1, inCheckFlag);
                        break;
                    case reference::ListKind::CHECKS:
                        // The continue goes on with the next list kind, not just out of the
                        // switch, so a position in check adds 16 lists to the count and any other
                        // 20.
                        if (checked) continue;  // the mate search asks for it outside check only
                        initCheckMoveList(&list, &copy, history.data());
                        break;
                }
                const std::vector<PickedMove> picked = drainWithStages(&list);
                const std::vector<PickedMove> expected =
                    reference::expectedPicks(position, kind, kind == reference::ListKind::CHECKS ? nullptr : &record,
                                             history.data(), hash);
                lists++;
                ASSERT_TRUE(positionsAreEqual(&copy, &position)) << where;
                ASSERT_TRUE(samePicks(picked, expected))
                    << where << "\n" << fenOf(position) << " list " << (int)kind << " variant " << variant << " hash "
                    << moveText(hash) << "\n got      " << picksText(picked) << "\n expected " << picksText(expected);
            }
        }
        for (Move move : quiet) {
            recentQuietMoves.push_back((Move)(((uint32_t)position.board[moveFrom(move)] << 16) | (uint32_t)move));
        }
        if (recentQuietMoves.size() > 200) {
            recentQuietMoves.erase(recentQuietMoves.begin(), recentQuietMoves.begin() + 100);
        }
    }
};

void walkExactOrder(ExactOrderRun* run, const Position& position, int depth, const std::string& where) {
    run->check(position, where);
    if (::testing::Test::HasFatalFailure() || depth == 0) return;
    for (Move move : legalOnly(position, plainPseudoLegalMoves(position))) {
        walkExactOrder(run, positionAfter(position, move), depth - 1, where + " " + moveText(move));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

const char* const EXACT_ORDER_FENS[] = {
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    // Screened lines, promotions and checks of every kind.
    "4k3/1P4P1/8/3B4/8/8/2PPN3/R3K2R w KQ - 0 1",
    "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1",
    "3r2k1/4P3/8/2B5/8/1Q6/6p1/4K2R b K - 0 1",
    // Castling that checks along the back rank only once the king has left it.
    "8/8/8/8/8/8/3p4/2k1K2R w K - 0 1",
    "8/8/3p4/8/8/8/8/R3K1k1 w Q - 0 1",
};

TEST(PickerExactOrder, EveryListMatchesTheRulesMoveByMoveOverPerftTrees) {
    ensureEngineReady();
    ExactOrderRun run(31337);
    for (const char* fen : EXACT_ORDER_FENS) {
        walkExactOrder(&run, positionFromFen(fen), 1, fen);
        if (HasFatalFailure()) return;
    }
    // With at most 20 lists for a position, more than 2000 lists means that over 100 positions
    // were compared.
    EXPECT_GT(run.lists, 2000);
}

TEST(PickerExactOrder, EveryListMatchesTheRulesMoveByMoveAlongRandomGames) {
    ensureEngineReady();
    ExactOrderRun run(2718);
    constexpr int GAMES_PER_START = 4;
    constexpr int MAX_PLIES = 120;
    visitRandomGames(EXACT_ORDER_FENS, GAMES_PER_START, MAX_PLIES, 1618,
                     [&](const Position& position, const std::string& where) { run.check(position, where); });
    // At 20 lists a position this asks for more than 250 positions, so games that end early cannot
    // leave the test nearly empty.
    EXPECT_GT(run.lists, 5000);
}

TEST(PickerExactOrder, SLOW_EveryListMatchesTheRulesMoveByMoveOverDeeperTrees) {
    ensureEngineReady();
    ExactOrderRun run(4099);
    for (const char* fen : EXACT_ORDER_FENS) {
        walkExactOrder(&run, positionFromFen(fen), 2, fen);
        if (HasFatalFailure()) return;
    }
    // The same run goes on into the second set of positions, so quiet moves remembered from the
    // first set can turn up as stale killers here.
    for (const char* fen : PROPERTY_FENS) {
        walkExactOrder(&run, positionFromFen(fen), 2, fen);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(run.lists, 100000);
}

}  // namespace
