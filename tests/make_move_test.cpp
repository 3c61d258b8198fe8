// Make and unmake: the incremental fields and keys against a position
// completed from scratch, exact restoration, the search variants, and the
// castling-attack report; perft counts from public tables as a whole check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/make_move.h"
#include "board/move_list.h"
#include "board/perft.h"
#include "board/position.h"
#include "board_reference.h"
#include "search/variation.h"
#include "test_support.h"

namespace {

// Plays moves on a Variation and compares the outcome with a position completed from scratch, with
// a board played by the reference code, and with values written into the cases. expectConsistent
// is the common yardstick; checkEveryMove applies it to the pseudo-legal moves of one position,
// and walkTree repeats that down a small tree. A make changes the Variation in place, so the tests
// keep a copy from before and, except for the key-history test, demand it back after
// unmakeLastMove. The colour-specific and search makes need savePlyState first, while makeMove is
// called without it.
class MakeMove : public ::testing::Test {
protected:
    // Runs before each TEST_F body. The helpers below do not call ensureEngineReady themselves, so
    // a plain TEST using them would have to.
    void SetUp() override { ensureEngineReady(); }
};



// The incremental fields agree with a completion from scratch.
void expectConsistent(const Position& position, const std::string& context) {
    // Completion works on a copy, so the argument keeps the fields exactly as the make left them.
    // The two keys are also recomputed straight from the argument, which gives a wrong key its own
    // failure message.
    Position completed = position;
    completePosition(&completed);
    EXPECT_TRUE(positionsAreEqual(&position, &completed)) << context;
    EXPECT_EQ(position.hashValue, computeHashValue(&position)) << context;
    EXPECT_EQ(position.pawnHashValue, computePawnHashValue(&position)) << context;
}

// Takes the position before the move, because the text of a move alone does not say which piece
// moved. The returned string owns its characters, so the local buffers may go.
std::string describe(const Position& position, Move move) {
    char fen[FEN_BUFFER_SIZE];
    char text[16];
    return std::string(writeFen(&position, fen)) + " move " + formatCoordinateMove(move, text);
}

// Every check of one make: consistency, the board the rules give, the
// castling report, exact unmake, and the search variant's equal result.
void checkEveryMove(Variation* v, int32_t* failures) {
    // A copy, not a reference: makeMove rewrites v->currentPosition, and everything below is
    // measured against this state.
    const Position before = v->currentPosition;
    // Pseudo-legal moves include those that leave the mover's own king in check; make and unmake
    // have to be exact for these as well.
    const std::vector<Move> moves = reference::pseudoLegalMoves(&before);
    for (Move move : moves) {
        const std::string context = describe(before, move);
        const int32_t ply = v->ply;
        const int result = makeMove(v, move);
        const Position afterGeneral = v->currentPosition;
        EXPECT_EQ(v->ply, ply + 1);
        // The slot is chosen by the ply before the move and holds the key before the move, so the
        // position just reached is not yet in the history.
        EXPECT_EQ(v->keyHistory[KEY_HISTORY_OFFSET + ply], before.hashValue);
        expectConsistent(afterGeneral, context);
        int32_t board[64];
        reference::playOnBoard(&before, move, board);
        // Compares 64 * 4 = 256 bytes of raw memory, so both boards must share element type and
        // piece codes.
        EXPECT_EQ(std::memcmp(board, afterGeneral.board, sizeof board), 0) << context;
        // An ordinary king step has distance 1; only castling moves the king by 2, as from e1 to
        // g1. The piece is read from the old board because the start square is empty by now.
        const bool castling = pieceIsKing(before.board[moveFrom(move)]) &&
                              kingDistance[moveFrom(move)][moveTo(move)] == 2;
        // The mean of start and target is the square passed over: e1 = 4 and g1 = 6 give 5, f1; e1
        // and c1 = 2 give 3, d1. The target is left out, since an attack there is found by the
        // usual check test after the move.
        const bool castlingAttacked =
            castling && (reference::attacks(before.board, moveFrom(move), opponentColor(before.activeColor)) ||
                         reference::attacks(before.board, (moveFrom(move) + moveTo(move)) / 2,
                                            opponentColor(before.activeColor)));
        // A result of 1 is a report, not a refusal: the move stands on the board and still has to
        // be unmade.
        EXPECT_EQ(result, castlingAttacked ? 1 : 0) << context;
        unmakeLastMove(v);
        EXPECT_EQ(v->ply, ply);
        EXPECT_TRUE(positionsAreEqual(&before, &v->currentPosition)) << "unmake of " << context;
        // HasFailure stays true once anything in the test has failed, so from then on the counter
        // rises with each further move, good or bad. The sixth count ends the run and keeps the
        // output short.
        if (::testing::Test::HasFailure() && ++*failures > 5) return;
    }

    // The search's way: the node state once, then each move with the
    // colour-specific make; the same positions must come out.
    savePlyState(v);
    for (Move move : moves) {
        const std::string context = describe(before, move);
        makeMove(v, move);
        const Position afterGeneral = v->currentPosition;
        unmakeLastMove(v);
        const int generalResult = makeMove(v, move);
        unmakeLastMove(v);
        // Saved again because makeMove and unmakeLastMove have just run at this same ply; no other
        // make may come between savePlyState and the make that relies on it.
        savePlyState(v);
        const int searchResult = makeSearchMove(v, move);
        EXPECT_EQ(searchResult, generalResult) << context;
        EXPECT_TRUE(positionsAreEqual(&afterGeneral, &v->currentPosition)) << "search make of " << context;
        unmakeLastMove(v);
        EXPECT_TRUE(positionsAreEqual(&before, &v->currentPosition)) << "unmake after search make of " << context;
        if (::testing::Test::HasFailure() && ++*failures > 5) return;
    }
}

// At depth 1 only the moves of this node are checked; depth 2 also checks those of every position
// reached by a legal move. The failure counter is shared by the whole recursion, so each level
// stops once it passes 5.
void walkTree(Variation* v, int32_t depth, int32_t* failures) {
    checkEveryMove(v, failures);
    if (depth <= 1 || *failures > 5) return;
    // The list is built once, before the first make, so changing the position inside the loop does
    // not disturb it.
    for (Move move : reference::pseudoLegalMoves(&v->currentPosition)) {
        // The order matters: passiveColorNotInCheck looks at the side that has just moved, which
        // is passive only after the make. The unmake stands outside the condition because a
        // rejected move has been made too.
        if (makeMove(v, move) == 0 && passiveColorNotInCheck(&v->currentPosition)) walkTree(v, depth - 1, failures);
        unmakeLastMove(v);
        if (*failures > 5) return;
    }
}

// Counts with the engine's make and legality tests and the reference enumeration.
uint64_t perft(Variation* v, int32_t depth) {
    // The leaf counts itself, so depth 1 yields one for each legal move.
    if (depth == 0) return 1;
    uint64_t nodes = 0;
    for (Move move : reference::pseudoLegalMoves(&v->currentPosition)) {
        if (makeMove(v, move) == 0 && passiveColorNotInCheck(&v->currentPosition)) nodes += perft(v, depth - 1);
        unmakeLastMove(v);
    }
    return nodes;
}

// Both bounds are inclusive. Counts outside them are skipped rather than failed, which lets the
// quick and the slow test share the same files.
void runPerftFile(const char* file, uint64_t nodeLimit, uint64_t nodeFloor) {
    for (const reference::PerftCase& c : reference::readPerftFile(file)) {
        for (const auto& [depth, nodes] : c.counts) {
            if (nodes > nodeLimit || nodes < nodeFloor) continue;
            Variation v;
            // A failed ASSERT leaves only this helper, not the test that called it, so the caller
            // goes on to its next file.
            ASSERT_EQ(setupFromFen(&v, c.fen.c_str()), 0) << c.fen;
            const Position before = v.currentPosition;
            EXPECT_EQ(perft(&v, depth), nodes) << c.fen << " depth " << depth;
            EXPECT_TRUE(positionsAreEqual(&before, &v.currentPosition));
        }
    }
}

// En-passant fields that no double step can have left: a piece on the square
// or on the square the pawn would have come from. Read and completed, each
// position counts as the rules count it (the reference enumeration on the
// completed board), through the engine's picker too; the crash inputs came
// from the fuzzer, the last one a text the reader refused part way.
TEST_F(MakeMove, ImpossibleEnPassantFieldsCountAsTheRulesCount) {
    // In the first entry Black's own pawn stands on e3, in the second a knight does, and in the
    // third a knight stands on d6. In the fourth e3 is free, but a knight occupies e2, where the
    // pawn would have started.
    const char* const fens[] = {
        "k7/8/8/8/3pP3/2Nqp3/PPQQ4/bK6 b - e3 0 1",
        "4k3/8/8/8/3pP3/4N3/8/4K3 b - e3 0 1",
        "4k3/8/3n4/3pP3/8/8/8/4K3 w - d6 0 1",
        "4k3/8/8/8/3pP3/8/4N3/4K3 b - e3 0 1",
        "k////12pP/2Nqp/PPQQ/bK bK e3",
    };
    MoveList lists[PLY_RECORD_COUNT];
    for (const char* fen : fens) {
        Variation v;
        ASSERT_EQ(setupFromFen(&v, fen), 0) << fen;
        // Setup succeeds and drops the field instead of rejecting the text; both counters then
        // start without an en-passant capture.
        EXPECT_EQ(v.currentPosition.enPassantSquare, NO_SQUARE) << fen;
        const Position before = v.currentPosition;
        for (int32_t depth = 1; depth <= 3; depth++) {
            const uint64_t expected = perft(&v, depth);
            EXPECT_EQ(perftCount(&v, depth, lists), expected) << fen << " depth " << depth;
        }
        EXPECT_TRUE(positionsAreEqual(&before, &v.currentPosition)) << fen;
    }
    // A count made without this engine: d4xe3 onto Black's own pawn is no move.
    Variation v;
    // The comparisons above run engine code on both sides, so an error common to both would pass
    // them. A fixed number does not share it.
    ASSERT_EQ(setupFromFen(&v, fens[0]), 0);
    EXPECT_EQ(perftCount(&v, 1, lists), 16u);
}

// Any en-passant field on the right rank, given to positions of random
// games and completed: the engine's picker counts as the rules count on the
// completed board, and making and unmaking every move restores it.
TEST_F(MakeMove, EveryEnPassantFieldCompletesToACountablePosition) {
    MoveList lists[PLY_RECORD_COUNT];
    int32_t tried = 0;
    for (const Position& position : reference::randomGamePositions(1, 30, 20270103)) {
        // The increment comes first, so the 7th, 14th and every further 7th position is used.
        if (++tried % 7 != 0) continue;
        // The rank behind a pawn the opponent could just have advanced: a6 to h6 (40 to 47) with
        // White to move, a3 to h3 (16 to 23) with Black to move.
        const int32_t base = position.activeColor == WHITE ? A6 : A3;
        for (int32_t file = 0; file < 8; file++) {
            Variation v;
            Position edited = position;
            edited.enPassantSquare = base + file;
            // The field has to be set before completion, which brings the derived fields in line
            // with it. The copy for the later comparison is taken from the Variation, because
            // completion may have changed what was put in.
            completePosition(&edited);
            setupFromPosition(&v, &edited);
            prepareVariation(&v);
            const Position before = v.currentPosition;
            EXPECT_EQ(perftCount(&v, 2, lists), perft(&v, 2)) << "en passant " << base + file;
            EXPECT_TRUE(positionsAreEqual(&before, &v.currentPosition));
            if (HasFailure()) return;
        }
    }
}

// No black pawn can capture on e3 after e2e4, yet the field is set and enters the key.
TEST_F(MakeMove, DoubleStepSetsEnPassantSquareWhateverTheBoard) {
    Variation v;
    ASSERT_EQ(setupFromFen(&v, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 0);
    const Position before = v.currentPosition;
    EXPECT_EQ(makeMove(&v, moveFromText("e2e4")), 0);
    EXPECT_EQ(v.currentPosition.enPassantSquare, E3);
    EXPECT_EQ(v.currentPosition.halfMoveClock, 0);
    EXPECT_EQ(v.currentPosition.activeColor, BLACK);
    // The complement stands for the change of side; the pawn is then removed from e2, added on e4,
    // and the en-passant square added. Row 0 serves both en-passant squares and castling rights
    // without overlap, as rights use 0 to 15 and squares start at a3 = 16.
    const uint64_t expected = ~before.hashValue ^ zobristKeys[WHITE_PAWN][E2] ^ zobristKeys[WHITE_PAWN][E4] ^
                              zobristKeys[0][E3];
    EXPECT_EQ(v.currentPosition.hashValue, expected);
    EXPECT_EQ(v.currentPosition.hashValue, computeHashValue(&v.currentPosition));
    unmakeLastMove(&v);
    EXPECT_EQ(v.currentPosition.enPassantSquare, NO_SQUARE);
    EXPECT_EQ(v.currentPosition.hashValue, before.hashValue);
    EXPECT_TRUE(positionsAreEqual(&before, &v.currentPosition));
}

TEST_F(MakeMove, NullMoveFlipsSideClearsEnPassantAndKeepsClock) {
    Variation v;
    ASSERT_EQ(setupFromFen(&v, "4k3/8/8/8/3pP3/8/8/4K3 b - e3 7 30"), 0);
    const Position before = v.currentPosition;
    ASSERT_EQ(before.enPassantSquare, E3);
    // Equal start and target squares make the null move. Black is to move although White's king
    // stands on e1, so the square need not belong to the mover; e8 serves just as well below.
    EXPECT_EQ(makeMove(&v, packMove(E1, E1, 0)), 0);
    EXPECT_EQ(v.currentPosition.activeColor, WHITE);
    EXPECT_EQ(v.currentPosition.enPassantSquare, NO_SQUARE);
    EXPECT_EQ(v.currentPosition.halfMoveClock, 7);
    EXPECT_EQ(v.currentPosition.hashValue, ~before.hashValue ^ zobristKeys[0][E3]);
    EXPECT_EQ(v.currentPosition.hashValue, computeHashValue(&v.currentPosition));
    unmakeLastMove(&v);
    EXPECT_TRUE(positionsAreEqual(&before, &v.currentPosition));

    savePlyState(&v);
    EXPECT_EQ(makeSearchMove(&v, packMove(E8, E8, 0)), 0);
    EXPECT_EQ(v.currentPosition.hashValue, computeHashValue(&v.currentPosition));
    unmakeLastMove(&v);
    EXPECT_TRUE(positionsAreEqual(&before, &v.currentPosition));
}

// expectedResult is what makeMove returns, 1 when the king's start or passage square is attacked.
// The three squares are checked in either case, because the castling is carried out even when 1 is
// returned.
struct CastlingCase {
    const char* fen;
    const char* move;
    int expectedResult;
    int32_t kingTarget;
    int32_t rookStart;
    int32_t rookTarget;
};

TEST_F(MakeMove, CastlingReportsAttackedStartAndPassageButNotTarget) {
    const CastlingCase cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 5 20", "e1g1", 0, G1, H1, F1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 5 20", "e1c1", 0, C1, A1, D1},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 5 20", "e8g8", 0, G8, H8, F8},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 5 20", "e8c8", 0, C8, A8, D8},
        // f1 attacked along the open f-file.
        {"k4r2/8/8/8/8/8/8/4K2R w K - 3 9", "e1g1", 1, G1, H1, F1},
        // Only g1 attacked: the caller's check test finds that.
        {"k5r1/8/8/8/8/8/8/4K2R w K - 3 9", "e1g1", 0, G1, H1, F1},
        // Castling out of check.
        {"k3r3/8/8/8/8/8/8/4K2R w K - 3 9", "e1g1", 1, G1, H1, F1},
        // Long castling: b1 attacked is no obstacle, d1 attacked is.
        {"1r5k/8/8/8/8/8/8/R3K3 w Q - 3 9", "e1c1", 0, C1, A1, D1},
        {"3r3k/8/8/8/8/8/8/R3K3 w Q - 3 9", "e1c1", 1, C1, A1, D1},
        // Black: f8 attacked by a bishop, a knight, a pawn; d8 by a queen, b8 only by a queen.
        {"4k2r/8/8/8/1B6/8/8/4K3 b k - 3 9", "e8g8", 1, G8, H8, F8},
        {"4k2r/8/4N3/8/8/8/8/4K3 b k - 3 9", "e8g8", 1, G8, H8, F8},
        {"4k2r/6P1/8/8/8/8/8/4K3 b k - 3 9", "e8g8", 1, G8, H8, F8},
        {"r3k3/8/8/8/8/8/8/3QK3 b q - 3 9", "e8c8", 1, C8, A8, D8},
        {"r3k3/8/8/8/8/8/8/1Q2K3 b q - 3 9", "e8c8", 0, C8, A8, D8},
    };
    for (const CastlingCase& c : cases) {
        Variation v;
        ASSERT_EQ(setupFromFen(&v, c.fen), 0) << c.fen;
        const Position before = v.currentPosition;
        // Read before the make, which passes the turn to the other side.
        const int32_t mover = before.activeColor;
        EXPECT_EQ(makeMove(&v, moveFromText(c.move)), c.expectedResult) << c.fen;
        // A reference into the Variation, so it would show the restored position after the unmake;
        // all checks on it have to come first.
        const Position& after = v.currentPosition;
        EXPECT_EQ(after.board[c.kingTarget], KING | mover) << c.fen;
        EXPECT_EQ(after.board[c.rookTarget], ROOK | mover) << c.fen;
        EXPECT_EQ(after.board[c.rookStart], NO_PIECE) << c.fen;
        EXPECT_EQ(after.kingSquare[mover], c.kingTarget) << c.fen;
        EXPECT_EQ(after.castlingRights & castlingRightsOfColor[mover], 0) << c.fen;
        EXPECT_EQ(after.halfMoveClock, 0) << "castling resets the clock: " << c.fen;
        expectConsistent(after, c.fen);
        unmakeLastMove(&v);
        EXPECT_TRUE(positionsAreEqual(&before, &v.currentPosition)) << c.fen;
        EXPECT_EQ(v.currentPosition.castlingRights, before.castlingRights);
    }
}

TEST_F(MakeMove, CapturingARookOnItsCornerRemovesThatRight) {
    Variation v;
    ASSERT_EQ(setupFromFen(&v, "r3k2r/8/8/8/8/8/1B6/R3K2R w KQkq - 0 1"), 0);
    const Position before = v.currentPosition;
    EXPECT_EQ(makeMove(&v, packMove(B2, H8, 0)), 0);
    EXPECT_EQ(v.currentPosition.castlingRights, 15 & ~CASTLING_BLACK_SHORT);
    // Bishop off b2, bishop onto h8, rook off h8, then the old rights out and the new ones in. The
    // rights are keyed as one whole set, so losing a single right exchanges two keys.
    const uint64_t expected = ~before.hashValue ^ zobristKeys[WHITE_BISHOP][B2] ^ zobristKeys[WHITE_BISHOP][H8] ^
                              zobristKeys[BLACK_ROOK][H8] ^ zobristKeys[0][15] ^ zobristKeys[0][15 & ~CASTLING_BLACK_SHORT];
    EXPECT_EQ(v.currentPosition.hashValue, expected);
    expectConsistent(v.currentPosition, "b2xh8");
    unmakeLastMove(&v);
    EXPECT_TRUE(positionsAreEqual(&before, &v.currentPosition));

    // A rook leaving its corner, and a king move, take their rights too.
    EXPECT_EQ(makeMove(&v, packMove(A1, A5, 0)), 0);
    EXPECT_EQ(v.currentPosition.castlingRights, 15 & ~CASTLING_WHITE_LONG);
    unmakeLastMove(&v);
    EXPECT_EQ(makeMove(&v, packMove(E1, E2, 0)), 0);
    // The rook move above costs only the right on its own side, while a king move costs both at
    // once.
    EXPECT_EQ(v.currentPosition.castlingRights, CASTLING_BLACK_SHORT | CASTLING_BLACK_LONG);
    unmakeLastMove(&v);
    EXPECT_TRUE(positionsAreEqual(&before, &v.currentPosition));
}

TEST_F(MakeMove, PromotionWithCaptureSwapsMaterialAndUnmakesBoth) {
    Variation v;
    ASSERT_EQ(setupFromFen(&v, "4k2r/6P1/8/8/8/8/8/4K3 w k - 0 1"), 0);
    const Position before = v.currentPosition;
    EXPECT_EQ(makeMove(&v, packMove(G7, H8, QUEEN)), 0);
    const Position& after = v.currentPosition;
    EXPECT_EQ(after.board[H8], WHITE_QUEEN);
    EXPECT_EQ(after.board[G7], NO_PIECE);
    // pieceCount includes pawns and the king: White has 2 before and after, as the queen replaces
    // the pawn, while Black falls from 2 to 1.
    EXPECT_EQ(after.pawnCount[WHITE], before.pawnCount[WHITE] - 1);
    EXPECT_EQ(after.pieceCount[WHITE], before.pieceCount[WHITE]);
    EXPECT_EQ(after.pieceCount[BLACK], before.pieceCount[BLACK] - 1);
    EXPECT_EQ(pieceCountOf(&after, WHITE_QUEEN), 1);
    EXPECT_EQ(pieceCountOf(&after, BLACK_ROOK), 0);
    // The vanished pawn adds no term here; only the captured rook and the new queen change the
    // phase.
    EXPECT_EQ(after.phaseWeight, before.phaseWeight - phaseWeightOfPiece[BLACK_ROOK] + phaseWeightOfPiece[WHITE_QUEEN]);
    EXPECT_EQ(after.castlingRights, 0);
    // The last pawn is gone while both kings remain, so kings take no part in the pawn key.
    EXPECT_EQ(after.pawnHashValue, 0u);
    expectConsistent(after, "g7xh8=Q");
    unmakeLastMove(&v);
    EXPECT_EQ(v.currentPosition.board[G7], WHITE_PAWN);
    EXPECT_EQ(v.currentPosition.board[H8], BLACK_ROOK);
    EXPECT_TRUE(positionsAreEqual(&before, &v.currentPosition));

    for (int32_t type : {ROOK, BISHOP, KNIGHT}) {
        // Needed on every pass, since makeWhiteMove relies on it. Here g8 is empty, so these
        // promotions capture nothing, unlike the one above.
        savePlyState(&v);
        EXPECT_EQ(makeWhiteMove(&v, packMove(G7, G8, type)), 0);
        EXPECT_EQ(v.currentPosition.board[G8], type | WHITE);
        expectConsistent(v.currentPosition, "g7g8 under-promotion");
        unmakeLastMove(&v);
        EXPECT_TRUE(positionsAreEqual(&before, &v.currentPosition));
    }
}

TEST_F(MakeMove, EnPassantRemovesTheVictimFromKeysAndCounts) {
    Variation v;
    ASSERT_EQ(setupFromFen(&v, "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"), 0);
    const Position before = v.currentPosition;
    EXPECT_EQ(makeMove(&v, packMove(E5, D6, 0)), 0);
    const Position& after = v.currentPosition;
    // The target square d6 was empty, so the record names no captured piece although a pawn leaves
    // d5. Unmaking has to bring that pawn back without help from this field.
    EXPECT_EQ(v.plyRecord[0].capturedPiece, NO_PIECE);
    EXPECT_EQ(after.board[D5], NO_PIECE);
    EXPECT_EQ(after.board[D6], WHITE_PAWN);
    EXPECT_EQ(after.pawnCount[BLACK], 0);
    EXPECT_EQ(after.pieceCount[BLACK], 1);
    EXPECT_EQ(after.pawnHashValue, zobristKeys[WHITE_PAWN][D6]);
    expectConsistent(after, "e5xd6 e.p.");
    unmakeLastMove(&v);
    EXPECT_TRUE(positionsAreEqual(&before, &v.currentPosition));
}

TEST_F(MakeMove, KeyHistoryHoldsTheKeyBeforeEachMove) {
    Variation v;
    ASSERT_EQ(setupFromFen(&v, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 0);
    // Knights go out and return, so no right, pawn or en-passant square changes and the side flips
    // an even number of times; the fourth key must therefore equal the first.
    const char* line[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    uint64_t keys[5];
    keys[0] = v.currentPosition.hashValue;
    for (int32_t i = 0; i < 4; i++) {
        makeMove(&v, moveFromText(line[i]));
        keys[i + 1] = v.currentPosition.hashValue;
    }
    // Checked after all four moves, which also shows that later makes leave earlier slots alone.
    // The key of the current position, keys[4], belongs to no slot checked here.
    for (int32_t i = 0; i < 4; i++) EXPECT_EQ(v.keyHistory[KEY_HISTORY_OFFSET + i], keys[i]);
    // Back where it started: the repetition the search looks for four plies back.
    EXPECT_EQ(keys[4], keys[0]);
    EXPECT_EQ(v.currentPosition.halfMoveClock, 4);
}

TEST_F(MakeMove, EveryMoveOfSmallTreesIsConsistentAndUnmakesExactly) {
    // One counter for all positions, so the limit of 5 applies to the whole test and not to each
    // FEN.
    int32_t failures = 0;
    for (const std::string& fen : reference::perftFens()) {
        Variation v;
        ASSERT_EQ(setupFromFen(&v, fen.c_str()), 0) << fen;
        walkTree(&v, 2, &failures);
        ASSERT_LE(failures, 5);
    }
}

TEST_F(MakeMove, EveryMoveAlongRandomGamesIsConsistent) {
    int32_t failures = 0;
    for (const Position& position : reference::randomGamePositions(3, 60, 20240611)) {
        Variation v;
        setupFromPosition(&v, &position);
        // Checks only the moves of this position, without descending; the depth comes from the
        // positions lying along whole games.
        checkEveryMove(&v, &failures);
        ASSERT_LE(failures, 5);
    }
}

TEST_F(MakeMove, PerftCountsOfPublicTablesUpToSmallTrees) {
    runPerftFile("perft-standard.epd", 100000, 0);
    runPerftFile("perft-special.epd", 100000, 0);
}

TEST_F(MakeMove, SLOW_PerftCountsOfPublicTables) {
    // The lower bound starts one above the quick test's upper bound, so a count of 100000 runs
    // there, 100001 runs here, and none runs twice.
    runPerftFile("perft-standard.epd", 5000000, 100001);
    runPerftFile("perft-special.epd", 5000000, 100001);
}

}  // namespace
