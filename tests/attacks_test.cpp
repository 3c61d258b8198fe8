// Attack, pin, check and legality tests against the table-free reference
// over many positions, and the edge cases of each predicate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/history_index.h"
#include "board/make_move.h"
#include "board/move_picker.h"
#include "board/position.h"
#include "board_reference.h"
#include "search/variation.h"
#include "test_support.h"

namespace {

// GoogleTest builds a new fixture for each test and calls SetUp before the body, so the engine is
// ready even when a filter picks out a single test.
class Attacks : public ::testing::Test {
protected:
    void SetUp() override { ensureEngineReady(); }
};



// The static is local so that the positions are built on the first call, inside a test and after
// SetUp, not during program start. Later calls return a copy of the same list.
std::vector<Position> testPositions() {
    static const std::vector<Position> positions = reference::randomGamePositions(3, 60, 7001);
    return positions;
}

// Here color is the side that pins, and the result holds pieces of the other side that shield
// their own king. The walk goes outwards from that king along each ray: the first piece met must
// be a defender, and the second decides. With the king on e8, a knight on e5 and a white rook on
// e1, the candidate is e5 and the rook confirms it.
Bitboard referencePinned(const Position& p, int32_t color) {
    const int32_t defender = opponentColor(color);
    const int32_t king = p.kingSquare[defender];
    Bitboard pinned = 0;
    for (int32_t kind = 0; kind < 2; kind++) {
        const auto& dirs = kind == 0 ? reference::ROOK_DIRECTIONS : reference::BISHOP_DIRECTIONS;
        const int32_t type = kind == 0 ? ROOK : BISHOP;
        for (const auto& d : dirs) {
            int32_t f = fileOf(king) + d[0], r = rankOf(king) + d[1];
            // Zero is a valid square, so -1 stands for no candidate yet.
            int32_t candidate = -1;
            while (reference::onBoard(f, r)) {
                const int32_t code = p.board[makeSquare(f, r)];
                if (code != NO_PIECE) {
                    if (candidate < 0) {
                        // A piece of the pinning side nearest to the king may give check, but
                        // there is no shield on this ray to pin.
                        if (pieceColor(code) != defender) break;
                        candidate = makeSquare(f, r);
                    } else {
                        if (pieceColor(code) == color && (pieceType(code) == type || pieceType(code) == QUEEN)) {
                            pinned |= 1ULL << candidate;
                        }
                        // The second piece ends the ray whatever it is, because a slider behind it
                        // cannot reach the candidate.
                        break;
                    }
                }
                f += d[0];
                r += d[1];
            }
        }
    }
    return pinned;
}

// Lists the pieces of one colour that can move to a square, whichever side is to move in the
// position. The copy is turned over to that colour so the move enumeration can be reused for both
// sides.
Bitboard referenceMovers(const Position& p, int32_t square, int32_t color) {
    Position turned = p;
    turned.activeColor = color;
    // En passant also ends on an empty square, and after turning the side the stored square could
    // belong to the wrong player, so it is left out of the comparison.
    turned.enPassantSquare = NO_SQUARE;
    Bitboard movers = 0;
    for (Move m : reference::pseudoLegalMoves(&turned)) {
        if (moveTo(m) != square) continue;
        // A king move over a distance of two is castling, which is not counted as a king reaching
        // the square.
        if (pieceIsKing(p.board[moveFrom(m)]) && kingDistance[moveFrom(m)][square] == 2) continue;
        // The four promotions of one pawn share a from-square and so collapse into one bit.
        movers |= 1ULL << moveFrom(m);
    }
    return movers;
}

TEST_F(Attacks, PseudoLegalityEdgeCases) {
    struct Case {
        const char* fen;
        const char* move;
        int expected;
    };
    // Neighbouring rows often differ in one detail, so a failure points to one condition. The
    // first two, for example, play the same capture and differ only in the en passant field of the
    // FEN.
    const Case cases[] = {
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 1},       // en passant
        {"4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", "e5d6", 0},        // the same without the square
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5f6", 0},       // capture onto an empty square
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "a1a2", 0},       // empty from-square
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e8e7", 0},       // the opponent's piece
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5e6", 1},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5e6q", 0},      // promotion type on a pawn far from the end
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e1e2q", 0},      // promotion type on a king move
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", 0},          // to the last rank without promotion
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", 1},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n", 1},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8k", 0},         // a king is no promotion
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2e4", 1},
        {"4k3/8/8/8/4n3/8/4P3/4K3 w - - 0 1", "e2e4", 0},       // double step onto a piece
        {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", "e2e4", 0},       // double step over a piece
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1", 1},
        {"4k3/8/8/8/8/8/8/R3K2R w Q - 0 1", "e1g1", 0},         // right missing
        {"4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1", "e1c1", 0},       // b1 occupied
        {"4k3/8/8/8/8/8/8/R3K1NR w KQ - 0 1", "e1g1", 0},       // g1 occupied
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "a1a8", 1},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "a1e1", 0},        // own piece on the target
        {"4k3/8/8/8/8/8/p7/R3K2R w KQ - 0 1", "a1a3", 0},       // blocked line
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed FEN and move tell
    // which row failed.
    for (const Case& c : cases) {
        const Position p = positionFromFen(c.fen);
        EXPECT_EQ(moveIsPseudoLegal(&p, moveFromText(c.move)), c.expected) << c.fen << " " << c.move;
    }
}

// The rook on f8 attacks f1, which the king crosses, but neither e1 nor g1. Testing the king's
// start and end squares alone would therefore accept the move. The second position, without the
// rook, shows that nothing else forbids it.
TEST_F(Attacks, CastlingThroughAnAttackedSquareIsPseudoLegalButNotLegal) {
    const Position p = positionFromFen("k4r2/8/8/8/8/8/8/4K2R w K - 0 1");
    EXPECT_EQ(moveIsPseudoLegal(&p, packMove(E1, G1, 0)), 1);
    EXPECT_EQ(moveIsLegal(&p, packMove(E1, G1, 0)), 0);
    const Position open = positionFromFen("k7/8/8/8/8/8/8/4K2R w K - 0 1");
    EXPECT_EQ(moveIsLegal(&open, packMove(E1, G1, 0)), 1);
}

TEST_F(Attacks, LegalityOfPinsKingStepsAndCaptures) {
    struct Case {
        const char* fen;
        const char* move;
        int expected;
    };
    // In the last row the white king on a5 and the black rook on h5 have two pawns between them.
    // Neither pawn is pinned by itself, but en passant takes both off the rank at once, so a test
    // that looks only at ordinary pins would accept the capture.
    const Case cases[] = {
        {"4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1", "e2c3", 0},   // pinned knight
        {"4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", "e2e5", 1},   // along the pin line
        {"4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", "e2e8", 1},   // taking the pinner
        {"4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", "e2d2", 0},   // off the pin line
        {"6k1/8/8/8/8/8/3r4/4K3 w - - 0 1", "e1e2", 0},     // onto an attacked square
        {"6k1/8/8/8/8/8/3r4/4K3 w - - 0 1", "e1d2", 1},     // taking the unguarded attacker
        {"6k1/8/8/8/8/2b5/3r4/4K3 w - - 0 1", "e1d2", 0},   // taking a guarded one
        {"6k1/8/8/8/8/8/4r3/3QK3 w - - 0 1", "d1e2", 1},    // taking the checking piece
        {"6k1/8/8/8/8/8/4r3/3QK3 w - - 0 1", "d1d2", 0},    // ignoring the check
        {"8/8/8/KPp4r/8/8/8/7k w - c6 0 1", "b5c6", 0},     // en passant that opens the rank
    };
    for (const Case& c : cases) {
        const Position p = positionFromFen(c.fen);
        // The copy is taken before the call, so the comparison below shows that testing a move
        // leaves the position as it was.
        Position copy = p;
        EXPECT_EQ(moveIsLegal(&p, moveFromText(c.move)), c.expected) << c.fen << " " << c.move;
        EXPECT_TRUE(positionsAreEqual(&p, &copy));
    }
}

TEST_F(Attacks, GivesCheckEdgeCases) {
    struct Case {
        const char* fen;
        const char* move;
        int expected;
    };
    // In the first four rows the rook on d4 stands between the bishop on b2 and the king on h8, so
    // leaving the diagonal gives check wherever the rook lands. With the king on g8 the same d4d5
    // gives none. In the en passant row with the black king on a4, the capture opens the rank onto
    // the mover's own king, which makes it illegal but is no check to the opponent.
    const Case cases[] = {
        {"7k/8/8/8/3R4/8/1B6/4K3 w - - 0 1", "d4d8", 1},      // direct rook check
        {"7k/8/8/8/3R4/8/1B6/4K3 w - - 0 1", "d4d5", 1},      // uncovers the bishop b2
        {"7k/8/8/8/3R4/8/1B6/4K3 w - - 0 1", "d4c4", 1},
        {"7k/8/8/8/3R4/8/1B6/4K3 w - - 0 1", "d4d1", 1},
        {"6k1/8/8/8/3R4/8/1B6/4K3 w - - 0 1", "d4d5", 0},
        {"8/2P5/2k5/8/8/8/8/4K3 w - - 0 1", "c7c8n", 0},       // knight promotion, no jump away
        {"8/2P5/3k4/8/8/8/8/4K3 w - - 0 1", "c7c8n", 1},       // knight promotion a jump away
        {"8/2P5/3k4/8/8/8/8/4K3 w - - 0 1", "c7c8q", 0},
        {"3k4/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", 1},       // along the last rank
        {"3k4/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8b", 0},
        {"k7/2P5/8/8/8/8/8/4K3 w - - 0 1", "c7c8r", 1},
        {"7k/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8r", 1},
        {"7k/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8b", 0},
        {"3k4/8/8/8/8/8/3P4/3QK3 w - - 0 1", "d2d4", 0},      // a pawn push stays on the file
        {"8/8/8/7k/8/8/4P3/3QK3 w - - 0 1", "e2e4", 1},       // a pawn push that uncovers a diagonal
        {"4k3/8/8/8/8/8/3P4/4K3 w - - 0 1", "d2d4", 0},
        {"8/8/4k3/8/3P4/8/8/4K3 w - - 0 1", "d4d5", 1},       // pawn check
        // En passant: the captured pawn alone, and together with the capturer, shielded the king.
        {"8/8/8/R2pP2k/8/8/8/4K3 w - d6 0 1", "e5d6", 1},
        {"6k1/8/8/3pP3/8/8/B7/4K3 w - d6 0 1", "e5d6", 1},
        {"8/8/8/1R1pP2k/8/8/8/4K3 w - d6 0 1", "e5d6", 1},
        {"8/8/8/R2pP3/7k/8/8/4K3 w - d6 0 1", "e5d6", 0},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0},
        {"8/8/8/8/k2Pp2R/8/8/4K3 b - d3 0 1", "e4d3", 0},
        {"8/8/8/8/K2pP2r/8/8/4k3 b - e3 0 1", "d4e3", 1},
        // Castling: the rook's new square sees the king.
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 1},
        {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", 1},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1", 0},
    };
    for (const Case& c : cases) {
        const Position p = positionFromFen(c.fen);
        const Move move = moveFromText(c.move);
        // Check detection is asked only about pseudo-legal moves, so a mistyped row stops the test
        // here instead of producing a meaningless answer below.
        ASSERT_EQ(moveIsPseudoLegal(&p, move), 1) << c.fen << " " << c.move;
        EXPECT_EQ(moveGivesCheck(move, &p), c.expected) << c.fen << " " << c.move;
        // The reference must meet the same hand-written value, so this table also tests the
        // reference that the large comparisons rely on.
        EXPECT_EQ(reference::givesCheck(&p, move) ? 1 : 0, c.expected) << "reference: " << c.fen << " " << c.move;
    }
}

// A move that lands on an empty square is not necessarily quiet: e5d6 captures en passant, and
// a7a8 promotes. The knight move f1g3 appears twice, quiet when g3 is empty and not quiet when a
// pawn stands there.
TEST_F(Attacks, QuietMoves) {
    const Position ep = positionFromFen("4k3/8/8/3pP3/8/8/8/4KN2 w - d6 0 1");
    EXPECT_EQ(moveIsQuiet(packMove(E5, D6, 0), &ep), 0);
    EXPECT_EQ(moveIsQuiet(packMove(F1, G3, 0), &ep), 1);
    EXPECT_EQ(moveIsQuiet(packMove(E5, E6, 0), &ep), 1);
    const Position promotion = positionFromFen("4k3/P7/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(moveIsQuiet(packMove(A7, A8, KNIGHT), &promotion), 0);
    const Position capture = positionFromFen("4k3/8/8/8/8/6p1/8/4KN2 w - - 0 1");
    EXPECT_EQ(moveIsQuiet(packMove(F1, G3, 0), &capture), 0);
}

// The colour passed is that of the pinning side, so WHITE returns black pieces. A single shield is
// pinned, while two shields, a white piece in between, or a rook on a diagonal pin nothing.
TEST_F(Attacks, PinnedPiecesEdgeCases) {
    const Position one = positionFromFen("4k3/8/8/4n3/8/8/8/K3R3 w - - 0 1");
    EXPECT_EQ(pinnedPieces(&one, WHITE), squareBit[E5]);
    const Position two = positionFromFen("4k3/8/4b3/4n3/8/8/8/K3R3 w - - 0 1");
    EXPECT_EQ(pinnedPieces(&two, WHITE), 0u);
    const Position own = positionFromFen("4k3/8/8/4n3/4B3/8/8/K3R3 w - - 0 1");
    EXPECT_EQ(pinnedPieces(&own, WHITE), 0u);
    const Position diagonal = positionFromFen("4k3/3p4/8/1B6/8/8/8/K7 w - - 0 1");
    EXPECT_EQ(pinnedPieces(&diagonal, WHITE), squareBit[D7]);
    const Position wrongSlider = positionFromFen("4k3/3p4/8/1R6/8/8/8/K7 w - - 0 1");
    EXPECT_EQ(pinnedPieces(&wrongSlider, WHITE), 0u);
}

TEST_F(Attacks, MoversToSquareEdgeCases) {
    const Position step = positionFromFen("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    // The mask limits this check to the double step of the e2 pawn. The next case compares the
    // whole set and shows that a pawn on e3 blocks that step.
    EXPECT_EQ(moversToSquare(&step, E4, WHITE) & squareBit[E2], squareBit[E2]);
    const Position near = positionFromFen("4k3/8/8/8/8/4P3/4P3/4K3 w - - 0 1");
    EXPECT_EQ(moversToSquare(&near, E4, WHITE), squareBit[E3]);
    const Position black = positionFromFen("4k3/3p4/8/8/8/8/8/4K3 b - - 0 1");
    // Black pawns move down the board: from d7 both d5 and d6 are in reach, and d4 is one step too
    // far.
    EXPECT_EQ(moversToSquare(&black, D5, BLACK), squareBit[D7]);
    EXPECT_EQ(moversToSquare(&black, D6, BLACK), squareBit[D7]);
    EXPECT_EQ(moversToSquare(&black, D4, BLACK), 0u);
}

TEST_F(Attacks, PredicatesAgreeWithTheReferenceOverManyPositions) {
    int32_t failures = 0;
    const std::vector<Position> positions = testPositions();
    // Stopping after about five failures keeps one broken predicate from flooding the output. The
    // count is tested between positions, so the one being checked is still finished.
    for (size_t index = 0; index < positions.size() && failures < 5; index++) {
        const Position& p = positions[index];
        const std::string fen = fenOf(p);
        for (int32_t color = WHITE; color <= BLACK; color++) {
            for (int32_t square = 0; square < 64; square++) {
                const Bitboard expected = reference::attackerSet(p.board, square, color);
                if (attackersOfSquare(&p, square, color, p.allPieces) != expected) {
                    ADD_FAILURE() << fen << " attackers of " << square << " colour " << color;
                    failures++;
                }
                // The yes-or-no query must agree with the full attacker set, that is, be true
                // exactly when the set is not empty.
                if (squareIsAttacked(&p, square, color, p.allPieces) != (expected != 0)) {
                    ADD_FAILURE() << fen << " attacked " << square << " colour " << color;
                    failures++;
                }
                // The comparison is limited to empty squares, because on an occupied one the
                // reference would also list captures.
                if (p.board[square] == NO_PIECE && moversToSquare(&p, square, color) != referenceMovers(p, square, color)) {
                    ADD_FAILURE() << fen << " movers to " << square << " colour " << color;
                    failures++;
                }
            }
            EXPECT_EQ(pinnedPieces(&p, color), referencePinned(p, color)) << fen;
        }
        const bool activeInCheck = reference::attacks(p.board, p.kingSquare[p.activeColor], opponentColor(p.activeColor));
        // The function answers whether the side is not in check, hence the inverted expectation.
        EXPECT_EQ(activeColorNotInCheck(&p), activeInCheck ? 0 : 1) << fen;
        // After a legal move the side that has just moved cannot be in check.
        EXPECT_EQ(passiveColorNotInCheck(&p), 1) << fen;
    }
}

TEST_F(Attacks, PseudoLegalityMatchesTheReferenceEnumeration) {
    // KING and PAWN are included because they are codes that fit into a move but must be refused
    // as promotions.
    const int32_t promotionCodes[] = {0, QUEEN, ROOK, BISHOP, KNIGHT, KING, PAWN};
    const std::vector<Position> positions = testPositions();
    int32_t failures = 0;
    // Each position costs 64 * 64 * 7 = 28672 queries, so only every third one is used.
    for (size_t index = 0; index < positions.size() && failures < 5; index += 3) {
        const Position& p = positions[index];
        // The last index is the promotion type; the largest, QUEEN, is 14 and fits below 16. Being
        // static, the table keeps its marks from the previous position, so it has to be cleared
        // before it is filled.
        static bool listed[64][64][16];
        for (auto& a : listed) for (auto& b : a) for (bool& c : b) c = false;
        for (Move m : reference::pseudoLegalMoves(&p)) listed[moveFrom(m)][moveTo(m)][movePromotion(m)] = true;
        for (int32_t from = 0; from < 64; from++) {
            for (int32_t to = 0; to < 64; to++) {
                for (int32_t promotion : promotionCodes) {
                    const Move m = packMove(from, to, promotion);
                    if (moveIsPseudoLegal(&p, m) != (listed[from][to][promotion] ? 1 : 0)) {
                        ADD_FAILURE() << fenOf(p) << " move " << from << "-" << to << " promotion " << promotion;
                        failures++;
                    }
                }
            }
        }
    }
}

// Every pseudo-legal move of the position: legality and check against the
// reference and against making the move and testing the kings.
void checkMovesOf(const Position& p, int32_t* failures) {
    for (Move m : reference::pseudoLegalMoves(&p)) {
        // A fresh Variation per move means nothing has to be unmade, and p stays untouched for the
        // predicates called below.
        Variation v;
        setupFromPosition(&v, &p);
        const int castlingAttacked = makeMove(&v, m);
        // Making the move hands the turn over, so the mover is now the passive side. Its king's
        // final square does not reveal an attack on a square crossed while castling, which is why
        // makeMove's result is needed too.
        const bool madeLegal = castlingAttacked == 0 && passiveColorNotInCheck(&v.currentPosition);
        const int checks = activeColorNotInCheck(&v.currentPosition) ? 0 : 1;
        const int legal = moveIsLegal(&p, m);
        const int gives = moveGivesCheck(m, &p);
        // A king stepping next to the other king "checks" only in an illegal move.
        const bool comparable = legal || !pieceIsKing(p.board[moveFrom(m)]);
        // Legality is compared with both the reference and the played move. The check answer gets
        // the same two comparisons, but only where it is comparable.
        if (legal != (reference::isLegal(&p, m) ? 1 : 0) || legal != (madeLegal ? 1 : 0) ||
            (comparable && (gives != checks || gives != (reference::givesCheck(&p, m) ? 1 : 0)))) {
            char text[16];
            ADD_FAILURE() << fenOf(p) << " move " << formatCoordinateMove(m, text) << " legal " << legal
                          << " gives check " << gives << " after making " << checks;
            if (++*failures >= 5) return;
        }
    }
}

// The failure count is shared across positions, so the limit of five holds for the whole test.
TEST_F(Attacks, LegalityAndCheckAgreeWithMakeAndTestAlongRandomGames) {
    int32_t failures = 0;
    for (const Position& p : testPositions()) {
        checkMovesOf(p, &failures);
        if (failures >= 5) break;
    }
}

// Checks the moves of the current position, then follows the legal ones. At depth 3 the moves of
// the root and of positions one and two plies below it are checked; the last level needs no
// further descent.
void checkTree(Variation* v, int32_t depth, int32_t* failures) {
    checkMovesOf(v->currentPosition, failures);
    if (depth <= 1 || *failures >= 5) return;
    for (Move m : reference::pseudoLegalMoves(&v->currentPosition)) {
        if (makeMove(v, m) == 0 && passiveColorNotInCheck(&v->currentPosition)) checkTree(v, depth - 1, failures);
        // The undo stands outside the condition because makeMove has changed the position even
        // when the move proves illegal.
        unmakeLastMove(v);
    }
}

TEST_F(Attacks, GivesCheckAgreesWithMakeAndTestOverPerftTrees) {
    int32_t failures = 0;
    for (const std::string& fen : reference::perftFens()) {
        Variation v;
        ASSERT_EQ(setupFromFen(&v, fen.c_str()), 0);
        checkTree(&v, 3, &failures);
        // Ends the test before the next root position once the limit is reached; inside a tree the
        // recursion stops itself.
        ASSERT_LT(failures, 5);
    }
}

// The same over the trees the engine's own staged picker produces.
void checkPickerTree(Variation* v, int32_t depth, uint16_t* history, int32_t* checked, int32_t* failures) {
    MoveList list;
    // p points into the variation, so after makeMove it shows the new position. What concerns the
    // position before the move, such as the check prediction and whether the king moves, must be
    // read first.
    Position* p = &v->currentPosition;
    const int inCheck = activeColorNotInCheck(p) ? 0 : 1;
    initMoveList(&list, p, &v->plyRecord[v->ply], history, NO_MOVE, inCheck);
    Move m;
    while ((m = nextMove(&list)) != NO_MOVE) {
        // Kept for the failure message, since p has moved on by the time it is printed.
        const Position before = *p;
        const int gives = moveGivesCheck(m, p);
        const bool kingMove = pieceIsKing(p->board[moveFrom(m)]);
        const int castlingAttacked = makeMove(v, m);
        const bool legal = castlingAttacked == 0 && passiveColorNotInCheck(p);
        const int checks = activeColorNotInCheck(p) ? 0 : 1;
        // An illegal king move is left out, since a king stepping next to the other one would
        // appear to give check.
        if ((legal || !kingMove) && gives != checks) {
            char text[16];
            ADD_FAILURE() << fenOf(before) << " move " << formatCoordinateMove(m, text) << " gives check " << gives
                          << " after making " << checks;
            ++*failures;
        }
        ++*checked;
        if (legal && depth > 1 && *failures < 5) checkPickerTree(v, depth - 1, history, checked, failures);
        // Undoing before the next nextMove call brings back the position the list was set up for.
        // It also comes before the early return, so the caller gets its variation back unchanged.
        unmakeLastMove(v);
        if (*failures >= 5) return;
    }
}

TEST_F(Attacks, GivesCheckAgreesWithMakeAndTestOverPickerPerftTrees) {
    // Static storage starts as zeros and keeps the table off the stack; the same table serves all
    // root positions.
    static uint16_t history[HISTORY_TABLE_SIZE];
    int32_t failures = 0;
    int32_t checked = 0;
    for (const std::string& fen : reference::perftFens()) {
        Variation v;
        ASSERT_EQ(setupFromFen(&v, fen.c_str()), 0);
        checkPickerTree(&v, 3, history, &checked, &failures);
        ASSERT_LT(failures, 5);
    }
    // Without this bound the test would also pass if the picker returned few or no moves, because
    // then nothing could disagree.
    EXPECT_GT(checked, 500000);
}

// One ply deeper than the test above, which multiplies the work by roughly the number of moves per
// position. The prefix in the name allows a test filter to leave it out.
TEST_F(Attacks, SLOW_GivesCheckAgreesWithMakeAndTestOverDeeperPerftTrees) {
    int32_t failures = 0;
    for (const std::string& fen : reference::perftFens()) {
        Variation v;
        ASSERT_EQ(setupFromFen(&v, fen.c_str()), 0);
        checkTree(&v, 4, &failures);
        ASSERT_LT(failures, 5);
    }
}

}  // namespace
