// The node search's selectivity rules, each as a table of cases: null-move
// eligibility and verification, threats, futility, history pruning and its
// check test, extensions, reductions and the ordering feedback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/move_picker.h"
#include "search/selectivity.h"
#include "util/option_values.h"
#include "search_fixture.h"

using namespace searchtest;

namespace {

// The initial position, in which g1 and b1 both hold white knights; the ordering feedback test
// relies on that for its killer values.
constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Parses the position afresh, so the verdict does not depend on what a search has left in the
// variation's own board.
bool isLegalMoveIn(const char* fen, Move move) {
    const Position position = positionFromFen(fen);
    return moveIsLegal(&position, move) != 0;
}

// A node at ply 1 of fen (or after `previous`, played from fen at ply 0),
// with its picker walked to `text`: the move and what the search knows of it.
struct PickedMove {
    // Stays NO_MOVE, with empty facts, when pickMove fails before it reaches the wanted move.
    Move move = NO_MOVE;
    MoveFacts facts = {};
    MoveList list;
};

// Returns void because ASSERT_EQ and FAIL leave the enclosing function with a plain return. They
// end only this helper: a caller carries on with an unfilled PickedMove, and the failure is
// already recorded. The move itself is picked but not played, so v->currentPosition is still the
// node's position afterwards.
void pickMove(Variation* v, const char* fen, const char* previous, const char* text, PickedMove* picked) {
    setupSearchRecord(v, fen, 0);
    if (previous[0] != '\0') {
        savePlyState(v);
        ASSERT_EQ(makeMove(v, moveFromText(previous)), 0) << previous;
        // The record of the ply before the node holds whether the side now to move stands in
        // check. The position has already changed hands here, so the active colour is the one that
        // has to answer.
        v->plyRecord[0].inCheck = activeColorNotInCheck(&v->currentPosition) ? 0 : 1;
    } else {
        // No move before the node: a null move captures nothing.
        v->ply = 1;
        v->plyRecord[0].movePlayed = 0;
        v->plyRecord[0].inCheck = activeColorNotInCheck(&v->currentPosition) ? 0 : 1;
    }
    // Both branches arrive here at ply 1. The lookups at ply - 1 below need a previous record, so
    // a node at ply 0 would index before the array.
    const int32_t ply = v->ply;
    Position* position = &v->currentPosition;
    savePlyState(v);
    initMoveList(&picked->list, position, &v->plyRecord[ply], v->historyValue, NO_MOVE,
                 v->plyRecord[ply - 1].inCheck);
    Move move;
    // Takes moves from the picker in its own order and stops at the wanted one. classifyMove
    // receives the list as it stands at that moment, so the facts belong to the stage that
    // produced the move; building them from the move text alone would lose that.
    while ((move = nextMove(&picked->list)) != NO_MOVE) {
        if (moveText(move) == text) {
            // Drops whatever the picker carries above the low 16 bits, which leaves the bare move
            // that the rules under test and the history index are given.
            picked->move = moveLow16(move);
            picked->facts = classifyMove(v, &picked->list, picked->move, ply);
            return;
        }
    }
    FAIL() << text << " not generated in " << fen;
}

// --- Null move ---

TEST(Selectivity, NullMoveEligibilityAndMobility) {
    ensureEngineReady();
    struct Case {
        const char* name;
        const char* fen;
        int32_t mobility;
        bool allowed;  // at depth 4, outside the principal variation, not in check
        // -1 means the mirrored position gives the same count; a value of 0 or more replaces
        // mobility for the mirrored side only.
        int32_t mirroredMobility = -1;  // when the visiting order matters
    };
    // The counts bracket the limit of six: two knights with 3 + 2 = 5 squares are refused, one
    // knight with 6 is allowed. In the queen case the queen on d4 has 27 squares and ends the
    // count at once; mirrored, the knight on b8 stands above the queen on d5, so its 3 squares are
    // added first and the total is 30.
    const Case cases[] = {
        {"king and pawns never", "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1", 0, false},
        {"a single knight may", "4k3/8/8/8/3N4/8/PPP5/4K3 w - - 0 1", 7, true},
        {"a knight of six squares", "4k3/8/8/8/8/8/4N3/4K3 w - - 0 1", 6, true},
        {"a pinned knight counts nothing", "4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", 0, false},
        {"two knights of five squares", "4k3/8/8/8/8/8/8/NN2K3 w - - 0 1", 5, false},
        // Pieces are visited from the highest square down: the queen alone passes
        // six and the knight is not counted; mirrored, the knight comes first.
        {"counting stops at six", "4k3/8/8/8/3Q4/8/8/1N2K3 w - - 0 1", 27, true, 30},
        {"own men block, enemy men count", "4k3/8/8/8/8/p7/1PP5/RB2K3 w - - 0 1", 3, false},
    };
    // Each case runs a second time with the colours exchanged, so a rule that holds only for
    // White's direction of play shows up under the same case name.
    for (const Case& c : cases) {
        for (int32_t side = 0; side < 2; side++) {
            const std::string fen = side == 0 ? std::string(c.fen) : mirrorFen(c.fen);
            const Position position = positionFromFen(fen.c_str());
            const int32_t mobility = side == 1 && c.mirroredMobility >= 0 ? c.mirroredMobility : c.mobility;
            EXPECT_EQ(countPieceMobility(&position, position.activeColor), mobility) << c.name;
            // The two depth checks fix the boundary: the minimum depth itself is enough, one unit
            // less is not. The refusals at depth 20 then differ from an allowed call only in the
            // PV or check flag.
            EXPECT_EQ(nullMoveAllowed(&position, 0, NULL_MOVE_MIN_DEPTH, 0, 0), c.allowed) << c.name;
            EXPECT_FALSE(nullMoveAllowed(&position, 0, NULL_MOVE_MIN_DEPTH - 1, 0, 0)) << c.name;
            EXPECT_FALSE(nullMoveAllowed(&position, 0, 20, 1, 0)) << c.name << ": PV node";
            EXPECT_FALSE(nullMoveAllowed(&position, 0, 20, 0, 1)) << c.name << ": in check";
            // Deliberate: not at a beta above the value a null-move cut-off may
            // return; at the cap itself and at mated betas it still may.
            EXPECT_EQ(nullMoveAllowed(&position, NULL_MOVE_VALUE_CAP, 20, 0, 0), c.allowed) << c.name;
            EXPECT_EQ(nullMoveAllowed(&position, -29990, 20, 0, 0), c.allowed) << c.name;
            EXPECT_FALSE(nullMoveAllowed(&position, NULL_MOVE_VALUE_CAP + 1, 20, 0, 0)) << c.name;
        }
    }
}

// An event handler that answers 0 to everything. The verification test installs it for the length
// of a search and takes it out again, so the shared variation does not keep it.
int reportNothing(int32_t, Variation*) { return 0; }

// Depth 10: the null move alone ends the node, with no move. Depth 11: the
// cut-off is verified by a search at depth 1, whose move stands for the node.
TEST(Selectivity, NullMoveVerifiedFromDepthEleven) {
    Variation* v = testVariation();
    // Black has no queen and White is to move, so White can pass and still stay above a beta of 0.
    // That makes the null move the expected reason for the cut-off at both depths.
    const char* queenUp = "rnb1kbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 10 3";
    for (int32_t depth : {NULL_MOVE_VERIFICATION_DEPTH - 1, NULL_MOVE_VERIFICATION_DEPTH}) {
        setupSearchRecord(v, queenUp, 1);
        v->handleSearchEvent = reportNothing;
        PrincipalVariation pv;
        // Set before the search so that the length checks below read a defined value even where
        // the node returns without writing a line.
        pv.length = 0;
        const int32_t value = searchNode(v, -1, 0, 1, depth, 0, 0, &pv);
        v->handleSearchEvent = nullptr;
        EXPECT_GE(value, 0) << depth;
        uint64_t data = 0;
        // The lookup uses the hash of the current position, so it also depends on the search
        // having taken back every move, the null move included. The entry must be a lower limit,
        // because the value reached beta.
        ASSERT_EQ(probeHashtable(v->hashtable, v->currentPosition.hashValue, &data), 1);
        EXPECT_EQ(getHashEntryFlag(data), HASHVALUE_LOWER_LIMIT);
        if (depth < NULL_MOVE_VERIFICATION_DEPTH) {
            EXPECT_EQ(getHashEntryMove(data), NO_MOVE);
            EXPECT_EQ(pv.length, 0);
        } else {
            // An ASSERT, since pv.moves[0] is read next and means nothing in an empty line.
            ASSERT_GT(pv.length, 0);
            EXPECT_EQ(getHashEntryMove(data), (int32_t)pv.moves[0]);
            EXPECT_TRUE(isLegalMoveIn(queenUp, pv.moves[0]));
        }
    }
}

// --- Threats ---

TEST(Selectivity, ThreatFlagFollowsTheLiveThreatLimit) {
    struct Case {
        int32_t limit;
        int32_t staticValue;
        int32_t nullValue;
        bool threat;
    };
    // The flag is set when the static value exceeds the null-move value by at least the limit.
    // With the default, 100 - 10 = 90 is a threat and 99 - 10 = 89 is not; -50 - (-140) = 90 shows
    // that only the difference counts. With a limit of 50, 59 - 10 = 49 falls one short.
    const Case cases[] = {
        {DEFAULT_THREAT_LIMIT, 100, 10, true}, {DEFAULT_THREAT_LIMIT, 99, 10, false},
        {DEFAULT_THREAT_LIMIT, -50, -140, true}, {50, 99, 10, true},
        {50, 59, 10, false}, {1, 0, -1, true},
    };
    for (const Case& c : cases) {
        // Written inside the loop so that each case is judged by the limit in force at the call,
        // not by one read earlier.
        writeOption(threatLimit, c.limit);
        EXPECT_EQ(hasThreat(c.staticValue, c.nullValue), c.threat) << c.limit << " " << c.staticValue;
    }
    // The options are shared state; without the reset the last limit of 1 would leak into later
    // tests. The loop uses EXPECT, not ASSERT, so a failed case still gets here.
    resetOptionValues();
}

TEST(Selectivity, ThreatResponseMovesTheAttackedPieceSafely) {
    ensureEngineReady();
    // The bishop threatens Bxc3; the knight can go to e4 safely, d5 only into a pawn.
    Position position = positionFromFen("4k3/8/4p3/8/1b6/2N5/8/4K1N1 w - - 0 1");
    const Move threat = moveFromText("b4c3");
    EXPECT_TRUE(isThreatResponse(moveFromText("c3e4"), threat, &position));
    EXPECT_FALSE(isThreatResponse(moveFromText("c3d5"), threat, &position));
    // A safe move, but by the other knight: the piece standing on c3 remains attacked, so it does
    // not answer the threat.
    EXPECT_FALSE(isThreatResponse(moveFromText("g1f3"), threat, &position));
}

// --- Futility ---

TEST(Selectivity, FutilityMarginsAndTheFutileNode) {
    // Indexed by plies - 1; the margin grows with every second ply.
    const int32_t margins[] = {150, 150, 350, 350, 550, 550};
    for (int32_t plies = 1; plies <= 6; plies++) EXPECT_EQ(futilityMargin(plies), margins[plies - 1]) << plies;

    Variation* v = testVariation();
    const char* queenDown = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNB1KBNR w KQkq - 0 3";
    setupSearchRecord(v, queenDown, 1);
    const int32_t value = staticValue(v);
    const int32_t quick = getQuickEvaluation(&v->currentPosition);
    // The larger of the full and the quick evaluation. A bound more than the margin above it is
    // out of reach for both, so the node must count as futile whichever of the two is consulted.
    const int32_t above = value > quick ? value : quick;
    for (int32_t depth = DEPTH_RESOLUTION; depth <= FUTILITY_MAX_DEPTH; depth++) {
        // The margin goes by whole plies: the integer division gives a depth between two plies the
        // margin of the lower one.
        const int32_t margin = futilityMargin(depth / DEPTH_RESOLUTION);
        int32_t found = 0;
        EXPECT_TRUE(nodeIsFutile(v, above + margin + 1, depth, 0, 0, &found)) << depth;
        // The static value is handed back through the last argument, so the caller need not
        // evaluate again.
        EXPECT_EQ(found, value);
        // The comparison is strict: a bound of exactly value + margin can still be reached, and
        // the node is searched normally.
        EXPECT_FALSE(nodeIsFutile(v, value + margin, depth, 0, 0, &found)) << depth << ": at the threshold";
        EXPECT_FALSE(nodeIsFutile(v, above + margin + 1, depth, 1, 0, &found)) << depth << ": PV node";
        EXPECT_FALSE(nodeIsFutile(v, above + margin + 1, depth, 0, 1, &found)) << depth << ": in check";
    }
    int32_t found = 0;
    // One depth unit past the limit, even a bound of 30000 does not make the node futile.
    EXPECT_FALSE(nodeIsFutile(v, 30000, FUTILITY_MAX_DEPTH + 1, 0, 0, &found));
    // The futile node searches its futility list from the static value: here
    // White has no capture, killer, check or push to the seventh rank.
    PrincipalVariation pv;
    pv.length = 0;
    const int32_t alpha = above + futilityMargin(1) + 1;
    // The result lies below alpha and is the static value itself, not alpha: the node reports what
    // it found instead of clamping to the window. The node count of 1 is the node alone.
    EXPECT_EQ(searchNode(v, alpha, alpha + 1, 1, DEPTH_RESOLUTION, 0, 0, &pv), value);
    EXPECT_EQ(v->nodeCount.load(), 1u) << "no move searched";
    // A pawn on the seventh rank keeps every move.
    setupSearchRecord(v, "q3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", 1);
    EXPECT_FALSE(nodeIsFutile(v, 30000, DEPTH_RESOLUTION, 0, 0, &found));
}

// --- History pruning ---

TEST(Selectivity, HistoryPruningThresholdsByPlies) {
    // Percentages by plies - 1. With more depth left a move needs a worse record to be pruned, and
    // more quiet moves must have been searched before it.
    const int32_t thresholds[] = {60, 60, 30, 30, 20, 20};
    const int32_t minimumQuiet[] = {2, 2, 4, 4, 6, 6};
    for (int32_t plies = 1; plies <= 6; plies++) {
        EXPECT_EQ(historyPruningThreshold(plies), thresholds[plies - 1]) << plies;
        EXPECT_EQ(historyPruningMinQuietMoves(plies), minimumQuiet[plies - 1]) << plies;
    }
}

TEST(Selectivity, HistoryPruningConditions) {
    Variation* v = testVariation();
    // Quiet knight moves, a passed-pawn push, a knight check and a capture.
    const char* fen = "4k3/8/8/3p4/8/2N5/P7/4K3 w - - 0 1";
    struct Case {
        const char* name;
        const char* move;
        int32_t depth;
        uint8_t pvNode;
        uint8_t inCheck;
        int32_t quietSearched;
        int32_t hits;  // of 100 tried
        bool pruned;
    };
    // Depth 6 is 3 plies, so the limits are 30 per cent and 4 quiet moves: 29 hits prune, 30 do
    // not, and 3 quiet moves are too few. Depth 3 still counts as 1 ply with its limit of 60, and
    // 12 is the last depth at which pruning applies. Rows with 0 hits pass the ratio test, so
    // another condition must decide them.
    const Case cases[] = {
        {"below the ratio", "c3b5", 6, 0, 0, 4, 29, true},
        {"at the ratio", "c3b5", 6, 0, 0, 4, 30, false},
        {"too few quiet moves", "c3b5", 6, 0, 0, 3, 29, false},
        {"plies 1: 60 per cent", "c3b5", 2, 0, 0, 2, 59, true},
        {"plies 1 at 60", "c3b5", 3, 0, 0, 2, 60, false},
        {"plies 6: 20 per cent", "c3b5", 12, 0, 0, 6, 19, true},
        {"plies 6 with five quiet moves", "c3b5", 12, 0, 0, 5, 19, false},
        {"beyond its depth", "c3b5", 13, 0, 0, 6, 0, false},
        {"PV node", "c3b5", 6, 1, 0, 4, 0, false},
        {"in check", "c3b5", 6, 0, 1, 4, 0, false},
        {"a quiet move back", "c3d1", 6, 0, 0, 4, 0, true},
        {"a passed pawn push", "a2a4", 6, 0, 0, 4, 0, false},
        {"a capture from the capture stage", "c3d5", 6, 0, 0, 4, 0, false},
    };
    for (const Case& c : cases) {
        PickedMove picked;
        pickMove(v, fen, "", c.move, &picked);
        // The index is taken from the position before the move is played, and the pruning test
        // below is called at that same point. The extension and reduction tests differ: they play
        // the move first.
        const int32_t index = getHistoryIndex(picked.move, &v->currentPosition);
        // A total of 100 lets the hits of a case be read directly as a percentage.
        v->historyTotalCount[index] = 100;
        v->historyHitCount[index] = (uint16_t)c.hits;
        EXPECT_EQ(isPrunedByHistory(v, &picked.facts, picked.move, c.depth, c.pvNode, c.inCheck, c.quietSearched),
                  c.pruned)
            << c.name;
        // Fresh tables: every ratio is 100 per cent.
        v->historyTotalCount[index] = 1;
        v->historyHitCount[index] = 1;
        // With 20 quiet moves searched, the minimum is met at every depth in the table, so the
        // full ratio is enough to keep the moves that were pruned a moment ago.
        EXPECT_FALSE(isPrunedByHistory(v, &picked.facts, picked.move, c.depth, c.pvNode, c.inCheck, 20)) << c.name;
    }
    // A move that checks is never pruned.
    PickedMove check;
    pickMove(v, "4k3/8/8/3N4/8/8/8/4K3 w - - 0 1", "", "d5f6", &check);
    const int32_t index = getHistoryIndex(check.move, &v->currentPosition);
    v->historyTotalCount[index] = 100;
    v->historyHitCount[index] = 0;
    // Ratio 0, depth 6 and 4 quiet moves would prune an ordinary quiet move; only the check on e8
    // saves this one.
    EXPECT_FALSE(isPrunedByHistory(v, &check.facts, check.move, 6, 0, 0, 4));
}

TEST(Selectivity, HistoryPruningCheckTestDirectAndDiscovered) {
    ensureEngineReady();
    struct Case {
        const char* name;
        const char* fen;
        const char* move;
        bool check;
    };
    // The promotion on b8 would check along the rank as a queen, yet the expected answer is false
    // because the moving piece is still judged as a pawn. In the discovered cases the knight
    // leaves the line of a slider behind it: Ne4-c3 opens the e-file for the rook on e1, unless
    // the pawn on e6 closes it again.
    const Case cases[] = {
        {"knight gives check", "4k3/8/8/3N4/8/8/8/4K3 w - - 0 1", "d5f6", true},
        {"knight does not", "4k3/8/8/3N4/8/8/8/4K3 w - - 0 1", "d5b4", false},
        {"pawn gives check", "4k3/8/3P4/8/8/8/8/4K3 w - - 0 1", "d6d7", true},
        {"a promotion counts as a pawn", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", false},
        {"rook along the rank", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a8", true},
        {"bishop on its diagonal", "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", "c1a3", false},
        {"bishop onto the king's diagonal", "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", "c1g5", false},
        {"queen onto the king's diagonal", "4k3/8/8/8/8/8/8/2Q1K3 w - - 0 1", "c1c6", true},
        {"discovered along the file", "4k3/8/8/8/4N3/8/8/4RK2 w - - 0 1", "e4c3", true},
        {"discovered but blocked", "4k3/8/4p3/8/4N3/8/8/4RK2 w - - 0 1", "e4c3", false},
        {"discovered along the diagonal", "4k3/8/2N5/8/B7/8/8/4K3 w - - 0 1", "c6a5", true},
        {"no slider behind", "4k3/8/2N5/8/8/8/8/4K3 w - - 0 1", "c6a5", false},
    };
    for (const Case& c : cases) {
        for (int32_t side = 0; side < 2; side++) {
            const std::string fen = side == 0 ? std::string(c.fen) : mirrorFen(c.fen);
            std::string move = c.move;
            if (side == 1) {
                // Mirroring turns the ranks and keeps the files, so only the two rank digits
                // change: '4' becomes '1' + ('8' - '4') = '5', and e4c3 turns into e5c6. A
                // promotion letter at the end stays as it is.
                move[1] = (char)('1' + ('8' - move[1]));
                move[3] = (char)('1' + ('8' - move[3]));
            }
            const Position position = positionFromFen(fen.c_str());
            EXPECT_EQ(historyPruningSeesCheck(&position, moveFromText(move.c_str())), c.check) << c.name;
        }
    }
}

// --- Extensions and reductions ---

TEST(Selectivity, ExtensionConditions) {
    Variation* v = testVariation();
    struct Case {
        const char* name;
        const char* fen;
        const char* previous;
        const char* move;
        int32_t depth;
        uint8_t pvNode;
        // In depth units, where 2 is a full ply and 1 is half a ply.
        int32_t extension;
    };
    // Where several reasons apply, the larger one counts and they are not added up: of the two
    // evasions in the PV, e3d1 also checks the king on c3 and gets 2, not 1 + 2. The depth 12
    // captures leave White more pieces than Black, so the rule for one piece each cannot be what
    // extends them.
    const Case cases[] = {
        {"one evasion in a PV node: a full ply", "7k/8/8/8/8/8/1R4PP/r6K w - - 0 1", "", "b2b1", 6, 1, 2},
        {"one of two evasions: half a ply", "7k/8/8/8/8/8/1R5P/r6K w - - 0 1", "", "b2b1", 6, 1, 1},
        {"one of two evasions that checks", "8/8/8/8/8/2k1N3/6PP/r6K w - - 0 1", "", "e3d1", 6, 1, 2},
        {"the other one", "8/8/8/8/8/2k1N3/6PP/r6K w - - 0 1", "", "e3f1", 6, 1, 1},
        {"few evasions outside the PV", "8/8/8/8/8/2k1N3/6PP/r6K w - - 0 1", "", "e3f1", 6, 0, 0},
        {"a check outside the PV", "8/8/8/8/8/2k1N3/6PP/r6K w - - 0 1", "", "e3d1", 6, 0, 2},
        {"a quiet check", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "", "a1a8", 4, 0, 2},
        {"a piece retaken for a piece", "4k3/8/8/1B6/3n4/2N5/8/4K3 b - - 0 1", "d4b5", "c3b5", 10, 0, 1},
        {"the same in a PV node", "4k3/8/8/1B6/3n4/2N5/8/4K3 b - - 0 1", "d4b5", "c3b5", 10, 1, 2},
        {"a pawn retaken outside the PV", "4k3/8/8/4p3/3N4/8/8/3RK3 b - - 0 1", "e5d4", "d1d4", 10, 0, 0},
        {"a pawn retaken in the PV", "4k3/8/8/4p3/3N4/8/8/3RK3 b - - 0 1", "e5d4", "d1d4", 10, 1, 2},
        {"retaking an en-passant capture", "4k3/8/8/8/2Pp4/8/1P6/4K3 b - c3 0 1", "d4c3", "b2c3", 10, 1, 2},
        {"no recapture onto another square", "4k3/8/8/8/2Pp4/8/1P6/4K3 b - c3 0 1", "d4c3", "e1f1", 10, 1, 0},
        {"a pawn to the sixth rank", "4k3/8/p7/1P6/8/8/8/4K3 w - - 0 1", "", "b5b6", 6, 1, 2},
        {"... only in the PV", "4k3/8/p7/1P6/8/8/8/4K3 w - - 0 1", "", "b5b6", 6, 0, 0},
        {"a passed pawn push", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "", "e2e4", 6, 1, 2},
        {"a pawn push that is not passed", "4k3/3p4/8/8/8/8/4P3/4K3 w - - 0 1", "", "e2e4", 6, 1, 0},
        {"a piece captured at depth 12", "4k3/1r6/8/8/8/8/n7/R3KBN1 w - - 0 1", "", "a1a2", 12, 1, 2},
        {"... not at depth 10", "4k3/1r6/8/8/8/8/n7/R3KBN1 w - - 0 1", "", "a1a2", 10, 1, 0},
        {"... nor outside the PV", "4k3/1r6/8/8/8/8/n7/R3KBN1 w - - 0 1", "", "a1a2", 12, 0, 0},
        {"a capture into one piece each", "4k3/8/8/8/8/b7/n7/R3K3 w - - 0 1", "", "a1a2", 4, 1, 2},
        {"a capture leaving unequal pieces", "4k3/8/8/8/8/8/n7/R3K3 w - - 0 1", "", "a1a2", 4, 1, 0},
        {"a quiet move", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "", "a1b1", 12, 1, 0},
    };
    for (const Case& c : cases) {
        PickedMove picked;
        pickMove(v, c.fen, c.previous, c.move, &picked);
        // Read before makeMove advances v->ply; afterwards the same expression would pick the
        // node's own record instead of the one before it.
        const uint8_t inCheck = v->plyRecord[v->ply - 1].inCheck;
        makeMove(v, picked.move);
        // After the move the opponent is the active colour, so this asks whether the move just
        // played gives check.
        const uint8_t givesCheck = activeColorNotInCheck(&v->currentPosition) ? 0 : 1;
        // Called with the position after the move but with facts gathered before it. The move
        // count of the node's list is what tells a single evasion from one of two.
        EXPECT_EQ(moveExtension(&v->currentPosition, &picked.facts, picked.move, c.depth, c.pvNode, inCheck,
                                givesCheck, picked.list.moveCount),
                  c.extension)
            << c.name;
    }
}

TEST(Selectivity, ReductionConditions) {
    Variation* v = testVariation();
    const char* fen = "4k3/8/8/3p4/8/2N5/P7/4K3 w - - 0 1";
    struct Case {
        const char* name;
        const char* move;
        int32_t depth;
        uint8_t pvNode;
        uint8_t inCheck;
        int32_t extension;
        int32_t movesSearched;
        uint8_t threatFlag;
        uint8_t threatResponse;
        bool reduced;
    };
    // The first row meets every condition, and each later row changes exactly one input, so a
    // failure names the condition at fault. Depth 6 and 3 moves searched are the lowest values
    // that still reduce: 5 and 2 do not.
    const Case cases[] = {
        {"a late quiet move", "c3b5", 6, 0, 0, 0, 3, 0, 0, true},
        {"in check", "c3b5", 6, 0, 1, 0, 3, 0, 0, false},
        {"extended", "c3b5", 6, 0, 0, 1, 3, 0, 0, false},
        {"not late enough", "c3b5", 6, 0, 0, 0, 2, 0, 0, false},
        {"too shallow", "c3b5", 5, 0, 0, 0, 3, 0, 0, false},
        {"a PV node", "c3b5", 6, 1, 0, 0, 3, 0, 0, false},
        {"a threat against the node", "c3b5", 6, 0, 0, 0, 3, 1, 0, false},
        {"a threat response", "c3b5", 6, 0, 0, 0, 3, 0, 1, false},
        {"a capture", "c3d5", 6, 0, 0, 0, 3, 0, 0, false},
        {"a passed pawn push", "a2a4", 6, 0, 0, 0, 3, 0, 0, false},
    };
    for (const Case& c : cases) {
        PickedMove picked;
        pickMove(v, fen, "", c.move, &picked);
        makeMove(v, picked.move);
        // As with extensions, the position is the one after the move, while the facts come from
        // before it.
        EXPECT_EQ(moveIsReduced(&v->currentPosition, &picked.facts, picked.move, c.depth, c.pvNode, c.inCheck,
                                c.extension, c.movesSearched, c.threatFlag, c.threatResponse),
                  c.reduced)
            << c.name;
    }
}

// --- Ordering feedback ---

TEST(Selectivity, OrderingFeedbackKillersHistoryAndAgeing) {
    Variation* v = testVariation();
    setupSearchRecord(v, START, 1);
    Position* position = &v->currentPosition;
    const Move knight = moveFromText("g1f3");
    const Move other = moveFromText("b1c3");
    const int32_t i = getHistoryIndex(knight, position);
    const int32_t j = getHistoryIndex(other, position);
    // History indices, not moves: the list of quiet moves searched at the node, with the best move
    // last.
    const uint16_t quiet[] = {(uint16_t)j, (uint16_t)i};
    // Cleared so that the first update has an empty slot to fill, and the second slot can show
    // that a repeated killer is not stored twice.
    v->plyRecord[1].killerMoves[0] = NO_MOVE;
    v->plyRecord[1].killerMoves[1] = NO_MOVE;

    // No cut-off: the value and the killer, no counts.
    updateOrderingFeedback(v, knight, 10, 20, 1, 3, quiet, 2);
    // The value grows by the plies passed in, here 3, whether or not the node was cut off.
    EXPECT_EQ(v->historyValue[i], 3);
    // A killer keeps the moving piece above the 16 bits of the move, so the same squares with
    // another piece would not match.
    EXPECT_EQ(v->plyRecord[1].killerMoves[0], (int32_t)((WHITE_KNIGHT << 16) | knight));
    EXPECT_EQ(v->historyTotalCount[i], 1);
    EXPECT_EQ(v->historyHitCount[i], 1);

    // A cut-off: every quiet move searched is tried, the best one hit.
    updateOrderingFeedback(v, knight, 20, 20, 1, 3, quiet, 2);
    EXPECT_EQ(v->historyValue[i], 6);
    EXPECT_EQ(v->plyRecord[1].killerMoves[1], NO_MOVE) << "the same killer again changes nothing";
    EXPECT_EQ(v->historyTotalCount[i], 2);
    EXPECT_EQ(v->historyTotalCount[j], 2);
    EXPECT_EQ(v->historyHitCount[i], 2);
    // The other quiet move was tried without success, so its ratio falls from 1/1 to 1/2; this is
    // the figure history pruning reads.
    EXPECT_EQ(v->historyHitCount[j], 1);

    // A new killer pushes the old one down.
    updateOrderingFeedback(v, other, 10, 20, 1, 2, quiet, 2);
    EXPECT_EQ(v->plyRecord[1].killerMoves[0], (int32_t)((WHITE_KNIGHT << 16) | other));
    EXPECT_EQ(v->plyRecord[1].killerMoves[1], (int32_t)((WHITE_KNIGHT << 16) | knight));

    // Ageing of the values when one passes 16384.
    const int32_t k = getHistoryIndex(moveFromText("e2e4"), position);
    v->historyValue[k] = 7;
    // Two below the limit, so that an update of 2 plies lands exactly on it and the next one of 1
    // ply passes it.
    v->historyValue[i] = HISTORY_VALUE_AGEING_LIMIT - 2;
    updateOrderingFeedback(v, knight, 10, 20, 1, 2, quiet, 2);
    EXPECT_EQ(v->historyValue[i], HISTORY_VALUE_AGEING_LIMIT);
    EXPECT_EQ(v->historyValue[k], 7) << "16384 is no reason to age yet";
    updateOrderingFeedback(v, knight, 10, 20, 1, 1, quiet, 2);
    // Halving rounds up: 16385 becomes 8193 and, for the untouched move, 7 becomes 4. The whole
    // table is aged, not just the entry that went over.
    EXPECT_EQ(v->historyValue[i], (HISTORY_VALUE_AGEING_LIMIT + 2) / 2);
    EXPECT_EQ(v->historyValue[k], 4);

    // Ageing of the counts when one reaches 16384, before the hit is counted.
    v->historyTotalCount[j] = HISTORY_COUNT_AGEING_LIMIT - 1;
    v->historyTotalCount[k] = 9;
    v->historyHitCount[k] = 5;
    v->historyTotalCount[i] = 2;
    v->historyHitCount[i] = 2;
    updateOrderingFeedback(v, knight, 20, 20, 1, 1, quiet, 2);
    // Counting this try brings the total from 16383 to 16384, which triggers the halving. Totals
    // and hits are halved together, rounding up (9 to 5, 5 to 3), so the ratios stay roughly what
    // they were.
    EXPECT_EQ(v->historyTotalCount[j], HISTORY_COUNT_AGEING_LIMIT / 2);
    EXPECT_EQ(v->historyTotalCount[k], 5);
    EXPECT_EQ(v->historyHitCount[k], 3);
    EXPECT_EQ(v->historyTotalCount[i], 2) << "halved to 1, then tried";
    EXPECT_EQ(v->historyHitCount[i], 2) << "halved to 1, then hit";

    // A capture teaches nothing.
    setupSearchRecord(v, "4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", 1);
    const Move capture = moveFromText("e4d5");
    const int32_t c = getHistoryIndex(capture, &v->currentPosition);
    v->plyRecord[1].killerMoves[0] = NO_MOVE;
    // The value reaches beta, so a quiet move would have gained history and a killer slot here.
    // The quiet count of 0 keeps the indices of the earlier position out of play.
    updateOrderingFeedback(v, capture, 20, 20, 1, 3, quiet, 0);
    EXPECT_EQ(v->historyValue[c], 0);
    EXPECT_EQ(v->plyRecord[1].killerMoves[0], NO_MOVE);
}

}  // namespace
