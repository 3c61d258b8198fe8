#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "board/position.h"
#include "board/types.h"
#include "evaluation/evaluation.h"
#include "protocol/game_record.h"
#include "protocol/uci.h"
#include "protocol/uci_replies.h"
#include "search/coordination.h"
#include "search/hashtable.h"
#include "search/root_search.h"
#include "search/variation.h"
#include "util/option_values.h"
#include "test_support.h"
#include "util/tools.h"

namespace {

// The handlers work on globals, so the fixture resets game, protocol state and options both before
// and after a test: before, so that leftovers from elsewhere cannot matter, and after, so that
// other suites in the same process start clean. Table sizes, node counts and entry counters are
// not covered here.
class UciTest : public ::testing::Test {
protected:
    // GoogleTest calls this once per suite, and SearchReplyTest inherits it, so a full run calls
    // ensureEngineReady twice in one process.
    static void SetUpTestSuite() { ensureEngineReady(); }

    void SetUp() override {
        resetGame(&protocolState.currentGame);
        initXboardModule();
        resetOptionValues();
    }

    void TearDown() override {
        resetGame(&protocolState.currentGame);
        initXboardModule();
        resetOptionValues();
        // Some tests raise the thread count, and OptionsThatRebuildWaitForTheSearchToEnd expects
        // to find one thread when it begins.
        setNumberOfThreads(1);
    }

    static void position(const char* line) { handlePosition(line); }

    // Walks the linked list of the current game from its first move, so the result holds the
    // accepted moves in the order played. It is empty when firstMove is null.
    static std::vector<Move> gameMoves() {
        std::vector<Move> moves;
        for (const MoveNode* node = protocolState.currentGame.firstMove; node != nullptr; node = node->next) {
            moves.push_back(moveOfNode(node));
        }
        return moves;
    }

    // The clocks are filled for the root position that "go" has set up.
    static void go(const char* line) {
        // The root must be set up before fillSearchLimits, which takes the move number from it. A
        // failed ASSERT leaves only this helper, so the calling test would go on with the previous
        // limits.
        ASSERT_EQ(setupFromGame(&protocolState.rootVariation, &protocolState.currentGame), 0);
        fillSearchLimits(line);
    }

    // Sends one command through the same entry point as the command loop, as a writable copy cut
    // to UCI_LINE_SIZE - 1 characters. Only text printed before handleUciLine returns is caught,
    // so a command that starts a real search needs searchToEnd instead.
    static std::string reply(const char* command) {
        char line[UCI_LINE_SIZE];
        std::snprintf(line, sizeof(line), "%s", command);
        ::testing::internal::CaptureStdout();
        handleUciLine(line);
        return ::testing::internal::GetCapturedStdout();
    }
};

// Half results show the rounding: 975 plus 10 percent is 1072.5 and gives 1072, and -75 less 10
// percent is -67.5 and gives -67, where rounding down would give -68. The limits in
// ClampValueOption follow from the same arithmetic.
TEST_F(UciTest, ScaleByPercentTruncatesTowardsZero) {
    const struct {
        int32_t value;
        int32_t percent;
        int32_t result;
    } cases[] = {{975, 10, 1072}, {75, -10, 67}, {90, 10, 99},   {520, 10, 572},
                 {520, -10, 468}, {-75, -10, -67}, {-75, 10, -82}, {0, 10, 0}};
    for (const auto& c : cases) EXPECT_EQ(scaleByPercent(c.value, c.percent), c.result) << c.value;
}

// An absent keyword gives the default, while a keyword without a usable number gives 0. The limits
// of "go" depend on that difference. Negative numbers pass through unchanged here, and results are
// 64 bits wide so that large node counts survive.
TEST_F(UciTest, KeywordValue) {
    const struct {
        const char* line;
        const char* keyword;
        int64_t defaultValue;
        int64_t result;
    } cases[] = {
        {"go wtime 60000 btime 50000", "wtime", 1000, 60000},
        {"go wtime 60000 btime 50000", "btime", 1000, 50000},
        {"go wtime 60000 btime 50000", "winc", 7, 7},      // absent: the default
        {"go wtime", "wtime", 1000, 0},                    // no number after it: 0
        {"go wtime abc", "wtime", 1000, 0},
        {"go wtimes 5 wtime 7", "wtime", 1000, 7},         // whole words only
        {"go xwtime 5", "wtime", 1000, 1000},
        {"go wtime -250", "wtime", 1000, -250},
        {"go depth 12x", "depth", 0, 12},
        {"go nodes 99999999999", "nodes", 0, 99999999999LL},
        {"go wtime\t300", "wtime", 1000, 300},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keywordValue(c.line, c.keyword, c.defaultValue), c.result) << c.line << " / " << c.keyword;
    }
}

// The return value is the number of characters consumed, leading blanks included: two blanks and
// "e2e4" make 6. Text made only of blanks is consumed whole and leaves an empty token, which is
// how a caller can tell that the line has ended.
TEST_F(UciTest, NextTokenIsBounded) {
    char token[UCI_TOKEN_SIZE];
    EXPECT_EQ(nextToken("  e2e4 e7e5", token), 6);
    EXPECT_STREQ(token, "e2e4");
    EXPECT_EQ(nextToken(" \t\r\n", token), 4);
    EXPECT_STREQ(token, "");
    const std::string longToken(300, 'x');
    const std::string text = " " + longToken + " next";
    // All 301 characters are consumed, one blank and 300 letters, although only 255 are kept. A
    // caller that advances by the result therefore lands on " next" and does not read the tail of
    // the long word as another token.
    EXPECT_EQ(nextToken(text.c_str(), token), 301);
    EXPECT_EQ(std::string(token), longToken.substr(0, 255));
}

// Zero and text without a number select the default when 0 lies below the minimum: "0" with range
// 1 to 1100 gives 90. Where 0 is in range it is an ordinary value, so "0" with range 0 to 10 stays
// 0 and does not become 5. Negative numbers go to the minimum, not to the default.
TEST_F(UciTest, ClampOptionValue) {
    const struct {
        const char* text;
        int32_t minValue;
        int32_t defaultValue;
        int32_t maxValue;
        int32_t result;
    } cases[] = {
        {"1100", 1, 90, 1100, 1100}, {"0", 1, 90, 1100, 90},    {"abc", 1, 90, 1100, 90},
        {"2000", 1, 90, 1100, 1100}, {"-5", 1, 90, 1100, 1},    {"500", 1, 90, 1100, 500},
        {"8", 1, 1, 4, 4},           {"0", 1, 1, 4, 1},         {"3", 1, 1, 4, 3},
        {"0", 0, 5, 10, 0},          {"-5", 0, 5, 10, 0},       {"", 1, 1, 4, 1},
        // Numbers beyond 32 bits saturate rather than wrap into the range.
        {"4294967299", 1, 1, 4, 4},  {"-4294967299", 1, 1, 4, 1},
    };
    // 4294967299 is 2^32 + 3. Cut to 32 bits it would be 3, a valid value for the range 1 to 4, so
    // the expected 4 tells saturation apart from wrapping.
    for (const auto& c : cases) {
        EXPECT_EQ(clampOptionValue(c.text, c.minValue, c.defaultValue, c.maxValue), c.result) << c.text;
    }
}

// The range is the default plus and minus 10 percent, each end truncated: 975 allows 877 to 1072,
// and 75 allows 67 to 82. Zero and text without a number give the default itself.
TEST_F(UciTest, ClampValueOption) {
    EXPECT_EQ(clampValueOption("2000", 975), 1072);
    EXPECT_EQ(clampValueOption("0", 975), 975);
    EXPECT_EQ(clampValueOption("xyz", 975), 975);
    EXPECT_EQ(clampValueOption("900", 975), 900);
    EXPECT_EQ(clampValueOption("800", 975), 877);
    EXPECT_EQ(clampValueOption("66", 75), 67);
    EXPECT_EQ(clampValueOption("83", 75), 82);
}

// The name is everything between the words "name" and "value", so it may contain blanks, while the
// value is a single word and "52 trailing" gives "52". Both keywords are matched as whole words in
// lower case, which is why the "Value" that begins an option name does not end it. Without a
// "value" after "name" both results are empty.
TEST_F(UciTest, SplitSetOption) {
    const struct {
        const char* line;
        const char* name;
        const char* value;
    } cases[] = {
        {"setoption name Hash value 64", "Hash", "64"},
        {"setoption name Number Of Threads value 3", "Number Of Threads", "3"},
        {"setoption name Value Bishop pair Opening value 52 trailing", "Value Bishop pair Opening", "52"},
        {"setoption name NalimovPath value", "NalimovPath", ""},
        {"setoption name Hash", "", ""},
        {"setoption value 5 name Hash", "", ""},
        {"setoption Hash 64", "", ""},
        {"setoption name value 3", "", "3"},
        {"setoption name Hashvalue 3", "", ""},
    };
    // The buffers start uninitialised in each round, so the empty results also show that
    // splitSetOption terminates both strings when it finds nothing.
    for (const auto& c : cases) {
        char name[UCI_TOKEN_SIZE];
        char value[UCI_TOKEN_SIZE];
        splitSetOption(c.line, name, value);
        EXPECT_STREQ(name, c.name) << c.line;
        EXPECT_STREQ(value, c.value) << c.line;
    }
    // Names and values longer than the fields are cut.
    const std::string longName(400, 'n');
    // Name and value are both too long, so this also shows that the "value" keyword is still found
    // after a name that has been cut to 255 characters.
    const std::string longValue(400, 'v');
    const std::string line = "setoption name " + longName + " value " + longValue;
    char name[UCI_TOKEN_SIZE];
    char value[UCI_TOKEN_SIZE];
    splitSetOption(line.c_str(), name, value);
    EXPECT_EQ(std::string(name), longName.substr(0, 255));
    EXPECT_EQ(std::string(value), longValue.substr(0, 255));
}

// Only the form of the token is judged, not whether the move is legal: a1h8 parses. Letters may be
// in either case, and an unknown promotion letter or none gives promotion 0. The refused squares
// use the neighbours of the valid ranges, such as '`' and 'i' around 'a' to 'h' and '0' and '9'
// around '1' to '8'.
TEST_F(UciTest, ParseUciMove) {
    const struct {
        const char* token;
        Move move;
    } cases[] = {
        {"e2e4", packMove(E2, E4, 0)},
        {"a1h8", packMove(A1, H8, 0)},
        {"e7e8q", packMove(E7, E8, QUEEN)},
        {"e7e8Q", packMove(E7, E8, QUEEN)},
        {"a2a1n", packMove(A2, A1, KNIGHT)},
        {"a2a1B", packMove(A2, A1, BISHOP)},
        {"a2a1r", packMove(A2, A1, ROOK)},
        {"a2a1x", packMove(A2, A1, 0)},
        {"E2E4", packMove(E2, E4, 0)},
        {"h7h8", packMove(H7, H8, 0)},
        // Squares off the board name no move.
        {"i2i4", NO_MOVE},
        {"a0a1", NO_MOVE},
        {"a9a1", NO_MOVE},
        {"e2e9", NO_MOVE},
        {"`1a1", NO_MOVE},
        {"e2", NO_MOVE},
        {"e2e", NO_MOVE},
        {"", NO_MOVE},
        {"0000", NO_MOVE},
        {"\x80\x80\x80\x80", NO_MOVE},
    };
    // The bytes of 0x80 are negative where char is signed, so the range checks have to turn them
    // away at the lower end as well as at the upper one.
    for (const auto& c : cases) EXPECT_EQ(parseUciMove(c.token), c.move) << c.token;
}

TEST_F(UciTest, FormatUciMoveIsLowerCase) {
    // formatUciMove returns the buffer it was given, so one buffer serves all the calls as long as
    // each result is compared before the next call overwrites it.
    char text[UCI_MOVE_TEXT_SIZE];
    EXPECT_STREQ(formatUciMove(packMove(E7, E8, QUEEN), text), "e7e8q");
    EXPECT_STREQ(formatUciMove(packMove(B2, B1, KNIGHT), text), "b2b1n");
    EXPECT_STREQ(formatUciMove(packMove(B2, B1, ROOK), text), "b2b1r");
    EXPECT_STREQ(formatUciMove(packMove(B2, B1, BISHOP), text), "b2b1b");
    EXPECT_STREQ(formatUciMove(packMove(A1, H8, 0), text), "a1h8");
    // The ordering value in the high bits is no part of the text.
    EXPECT_STREQ(formatUciMove(packMoveWithValue(G1, F3, 0, -123), text), "g1f3");
}

// Beyond 29500 either way a score is a mate, with 30000 minus its size as the distance in plies.
// The winning side rounds up to full moves: 29997 is 3 plies and (3 + 1) / 2 gives 2. The losing
// side rounds down: -29501 is 499 plies and 499 / 2 gives 249.
TEST_F(UciTest, ScoreTexts) {
    const struct {
        int32_t value;
        const char* text;
    } cases[] = {
        {0, "cp 0"},          {35, "cp 35"},          {-120, "cp -120"},       {29500, "cp 29500"},
        {-29500, "cp -29500"}, {29501, "mate 250"},    {-29501, "mate -249"},   {29999, "mate 1"},
        {29997, "mate 2"},     {-29998, "mate -1"},    {-29996, "mate -2"},
        // Deliberate: mated on the board reads "mate 0", not "mate -0".
        {-30000, "mate 0"},
    };
    char text[SCORE_TEXT_SIZE];
    for (const auto& c : cases) EXPECT_STREQ(formatUciScore(c.value, text), c.text) << c.value;
}

// The move limit, a NO_MOVE inside the line and a length of zero each end the text. The last move
// is not followed by a blank.
TEST_F(UciTest, PvTextHoldsAtMostEightMovesAndStopsAtNoMove) {
    Variation variation;
    ASSERT_EQ(setupFromFen(&variation, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 0);
    const Move moves[12] = {packMove(G1, F3, 0), packMove(G8, F6, 0), packMove(F3, G1, 0), packMove(F6, G8, 0),
                            packMove(G1, F3, 0), packMove(G8, F6, 0), packMove(F3, G1, 0), packMove(F6, G8, 0),
                            packMove(B1, C3, 0), packMove(B8, C6, 0), packMove(C3, B1, 0), packMove(C6, B8, 0)};
    // The line stores moves in 16 bits, so the cast drops the ordering value held in the higher
    // bits and keeps squares and promotion.
    for (int32_t i = 0; i < 12; i++) variation.pv.moves[i] = (uint16_t)moves[i];
    variation.pv.length = 12;
    char text[PV_TEXT_SIZE];
    EXPECT_STREQ(formatPvText(&variation, text, PV_TEXT_SIZE),
                 "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8");
    // The length is still 12, so it is the NO_MOVE at index 3 that ends the text after three
    // moves.
    variation.pv.moves[3] = (uint16_t)NO_MOVE;
    EXPECT_STREQ(formatPvText(&variation, text, PV_TEXT_SIZE), "g1f3 g8f6 f3g1");
    variation.pv.length = 0;
    EXPECT_STREQ(formatPvText(&variation, text, PV_TEXT_SIZE), "");
}

// A new game shows as the last score cleared (and, with no search running,
// as its tables cleared at once, see NewGameClearsTheTablesBeforeReadyok).
TEST_F(UciTest, PositionNewGameRule) {
    ProtocolState& state = protocolState;
    // The steps depend on their order, since each one compares its move count with the count left
    // by the step before. A new game needs fewer moves than the previous count minus one, so
    // taking back a single move keeps the game.
    struct Step {
        const char* line;
        bool newGame;
        int32_t count;
    };
    const Step steps[] = {
        // The first "position" with moves after start-up is a new game.
        {"position startpos moves e2e4 e7e5", true, 2},
        {"position startpos moves e2e4 e7e5 g1f3", false, 3},
        // Without "moves" neither the score nor the count change.
        {"position startpos", false, 3},
        // 1 < 3 - 1: a new game.
        {"position startpos moves d2d4", true, 1},
        // 0 < 1 - 1 does not hold.
        {"position startpos moves", false, 0},
    };
    for (const Step& step : steps) {
        // 55 is only a marker. It is set again before every step, so that a score cleared by an
        // earlier new game cannot pass for the result of this one.
        state.rootVariation.lastScore = 55;
        position(step.line);
        EXPECT_EQ(state.rootVariation.lastScore, step.newGame ? 0 : 55) << step.line;
        EXPECT_EQ(state.previousMoveCount, step.count) << step.line;
        // No search runs: nothing of the new game is left pending.
        EXPECT_EQ(readNewGameFlag(), 0) << step.line;
    }
}

namespace {

// Planted by storeStrangers and looked up by strangersGone. Its low bits, taken through each
// table's mask, choose the same slot for both.
constexpr uint64_t STRANGER_KEY = 0x0123456789ABCDEFULL;

// A search through the command loop, to its end; the lines it sent.
std::string searchToEnd(const char* positionLine, const char* goLine) {
    char line[UCI_LINE_SIZE];
    ::testing::internal::CaptureStdout();
    std::snprintf(line, sizeof(line), "%s", positionLine);
    handleUciLine(line);
    std::snprintf(line, sizeof(line), "%s", goLine);
    handleUciLine(line);
    // The lines of the search are printed while its threads run, so the capture may end only after
    // they have finished. Callers that inspect the tables afterwards rely on this wait too.
    waitForSearchThreads();
    return ::testing::internal::GetCapturedStdout();
}

// Plants a known entry in the shared table and in the pawn and king safety tables of every thread
// slot, including slots that no running thread uses, so that a clearing limited to the active
// threads would be noticed. Call it with no search running, since a search writes to these tables
// as well.
void storeStrangers() {
    // strangersGone asks only whether the key is found, so the 77 and the 9 stored with it have no
    // influence on the tests.
    storeHashtableEntry(&sharedHashtable, STRANGER_KEY, 77, 9, NO_MOVE, HASHVALUE_EXACT);
    for (int32_t slot = 0; slot < MAX_SEARCH_THREADS; slot++) {
        pawnHashtables[slot][STRANGER_KEY & PAWN_HASHTABLE_MASK].hashKey = STRANGER_KEY;
        kingSafetyHashtables[slot][STRANGER_KEY & KING_SAFETY_HASHTABLE_MASK].word = STRANGER_KEY;
    }
}

// The counterpart of storeStrangers: the shared table must no longer find the key, and the planted
// slot of each thread's two tables must be back to zero. It looks at those slots only, so it does
// not prove that a whole table is empty.
bool strangersGone() {
    uint64_t data = 0;
    if (probeHashtable(&sharedHashtable, STRANGER_KEY, &data)) return false;
    for (int32_t slot = 0; slot < MAX_SEARCH_THREADS; slot++) {
        if (pawnHashtables[slot][STRANGER_KEY & PAWN_HASHTABLE_MASK].hashKey != 0) return false;
        if (kingSafetyHashtables[slot][STRANGER_KEY & KING_SAFETY_HASHTABLE_MASK].word != 0) return false;
    }
    return true;
}

// Every entry of the shared table as a reset leaves it.
bool sharedTableEmpty() {
    // tableSize counts the entries beyond the power of two as well, so the loop covers them. An
    // empty entry has a zero key but EMPTY_HASH_DATA as its data, so both words are compared.
    for (uint64_t i = 0; i < sharedHashtable.tableSize; i++) {
        if (sharedHashtable.table[i].keyWord.load() != 0 ||
            sharedHashtable.table[i].dataWord.load() != EMPTY_HASH_DATA) {
            return false;
        }
    }
    // The fill counter has to go back together with the entries, or the "hashfull" figure would
    // start the new game too high.
    return sharedHashtable.entriesUsed.load() == 0;
}

}  // namespace

// Deliberate: the clearing a new game needs is done by "ucinewgame" (or the
// new-game rule of "position") before the next "readyok", not by the search
// inside its clock; during a search it waits for "isready" or "go" after the
// search's end. Do not move it back into the search.
TEST_F(UciTest, NewGameClearsTheTablesBeforeReadyok) {
    // With two threads, more than one of the per-thread tables has been in use before the
    // clearing.
    setNumberOfThreads(2);
    searchToEnd("position startpos", "go depth 4");
    // The search must have written something, or finding the table empty further down would prove
    // nothing.
    ASSERT_FALSE(sharedTableEmpty());
    storeStrangers();
    // No search is running, so the clearing is finished when the command returns. The tables are
    // checked before "isready" is sent to show that they do not wait for it.
    EXPECT_EQ(reply("ucinewgame"), "");
    EXPECT_TRUE(strangersGone());
    EXPECT_TRUE(sharedTableEmpty()) << "the first search of the new game finds an empty table";
    EXPECT_EQ(reply("isready"), "readyok\n");

    // The rule of "position": fewer moves than before is a new game.
    searchToEnd("position startpos moves e2e4 e7e5 g1f3", "go depth 3");
    // The strangers go in after the search has ended, so only the next "position" can remove them.
    // It has one move after three, and 1 < 3 - 1 makes it a new game.
    storeStrangers();
    reply("position startpos moves d2d4");
    EXPECT_TRUE(strangersGone());

    // During a search the clearing waits for its end and the next "isready".
    ::testing::internal::CaptureStdout();
    // reply() cannot be used in this part, because GoogleTest allows one stdout capture at a time
    // and this one has to span the whole search.
    char line[UCI_LINE_SIZE];
    std::snprintf(line, sizeof(line), "go infinite");
    // An infinite search does not end by itself, so "ucinewgame" is sure to arrive while it is
    // running.
    handleUciLine(line);
    std::snprintf(line, sizeof(line), "ucinewgame");
    handleUciLine(line);
    // The request is only noted as a flag, because the threads are still using the tables.
    EXPECT_EQ(readNewGameFlag(), 1);
    std::snprintf(line, sizeof(line), "stop");
    handleUciLine(line);
    waitForSearchThreads();
    // Planted after the threads have ended and while the flag is still set, so that their
    // disappearance can only be the work of "isready".
    storeStrangers();
    std::snprintf(line, sizeof(line), "isready");
    handleUciLine(line);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("bestmove"), std::string::npos);
    EXPECT_EQ(readNewGameFlag(), 0);
    EXPECT_TRUE(strangersGone());
    EXPECT_TRUE(sharedTableEmpty());
}

// Deliberate: the mate search's entries are cleared by its own thread once its
// answer is out, not in the next search's clock; do not move it back.
TEST_F(UciTest, MateSearchLeavesAnEmptyTable) {
    // White mates at once with the rook on a8, as the black king is shut in by its own pawns. The
    // thread clears the table after printing its answer, so the check below depends on searchToEnd
    // waiting for the thread itself and not just for "bestmove".
    const std::string out = searchToEnd("position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "go mate 2");
    EXPECT_NE(out.find("bestmove a1a8"), std::string::npos) << out;
    EXPECT_TRUE(sharedTableEmpty());
}

// Deliberate: an option set while a search runs is applied by the next
// "isready" once the search was asked to stop, before its "readyok" (a
// manager starts the clock at "readyok"); it used to wait for the next "go",
// inside that search's clock.
TEST_F(UciTest, AnOptionSetDuringAStoppedSearchIsAppliedBeforeReadyok) {
    ProtocolState& state = protocolState;
    char line[UCI_LINE_SIZE];
    ::testing::internal::CaptureStdout();
    for (const char* command : {"position startpos", "go infinite"}) {
        std::snprintf(line, sizeof(line), "%s", command);
        handleUciLine(line);
    }
    usleep(50000);
    for (const char* command : {"setoption name Hash value 32", "stop", "isready"}) {
        std::snprintf(line, sizeof(line), "%s", command);
        handleUciLine(line);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(state.pendingOptions.hashPending, 0);
    EXPECT_EQ(sharedHashtable.tableSize, (uint64_t(1) << 21) + 3);
    EXPECT_TRUE(sharedTableEmpty());
    const size_t best = out.find("bestmove");
    ASSERT_NE(best, std::string::npos) << out;
    EXPECT_NE(out.find("readyok\n", best), std::string::npos) << out;

    // A search still running without a stop answers at once; the option waits.
    ::testing::internal::CaptureStdout();
    for (const char* command : {"go infinite", "setoption name Hash value 8", "isready"}) {
        std::snprintf(line, sizeof(line), "%s", command);
        handleUciLine(line);
    }
    EXPECT_EQ(state.pendingOptions.hashPending, 1);
    for (const char* command : {"stop", "isready"}) {
        std::snprintf(line, sizeof(line), "%s", command);
        handleUciLine(line);
    }
    waitForSearchThreads();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(state.pendingOptions.hashPending, 0);
    EXPECT_EQ(sharedHashtable.tableSize, (uint64_t(1) << 19) + 3);
    allocateHashtable(&sharedHashtable, SHARED_HASHTABLE_EXPONENT);
}

// Deliberate: a resized table is written once, empty, and the first new game
// after the resize does not empty it again (on a large table each pass cost
// a fifth of a second or more before "readyok"). An entry stored outside any
// search shows whether a pass ran.
TEST_F(UciTest, AResizedTableIsNotEmptiedAgainByTheNextNewGame) {
    searchToEnd("position startpos", "go depth 3");
    EXPECT_EQ(reply("setoption name Hash value 16"), "");
    EXPECT_TRUE(sharedTableEmpty());
    storeHashtableEntry(&sharedHashtable, STRANGER_KEY, 77, 9, NO_MOVE, HASHVALUE_EXACT);
    EXPECT_EQ(reply("ucinewgame"), "");
    EXPECT_EQ(reply("isready"), "readyok\n");
    uint64_t data = 0;
    EXPECT_EQ(probeHashtable(&sharedHashtable, STRANGER_KEY, &data), 1);
    // Once a search has used the table, a new game empties it.
    searchToEnd("position startpos", "go depth 3");
    storeHashtableEntry(&sharedHashtable, STRANGER_KEY, 77, 9, NO_MOVE, HASHVALUE_EXACT);
    EXPECT_EQ(reply("ucinewgame"), "");
    EXPECT_TRUE(sharedTableEmpty());
    allocateHashtable(&sharedHashtable, SHARED_HASHTABLE_EXPONENT);
}

// Deliberate: a negative half-move clock in a FEN reads as 0; the search's
// repetition window overflowed on -2147483648 (the sanitizer build traps it).
TEST_F(UciTest, ANegativeHalfMoveClockIsSearchedAsZero) {
    for (const char* counts : {"-2147483648", "-1", "2147483647 2147483647", "99999999999 -99999999999"}) {
        SCOPED_TRACE(counts);
        const std::string positionLine = std::string("position fen 4k3/8/8/8/8/8/8/R3K3 w - - ") + counts;
        const std::string out = searchToEnd(positionLine.c_str(), "go depth 3");
        EXPECT_NE(out.find("bestmove "), std::string::npos) << out;
        EXPECT_EQ(out.find("bestmove 0000"), std::string::npos) << out;
        EXPECT_GE(protocolState.rootVariation.currentPosition.halfMoveClock, 0);
        EXPECT_GE(protocolState.rootVariation.currentPosition.moveNumber, 0);
    }
}

// Reading stops at the first move that cannot be parsed or played, and what follows is dropped
// even if it would fit: after e2e4, the e7e5 behind the repeated e2e4 is legal but is not tried.
// previousMoveCount takes the accepted moves, not the words on the line.
TEST_F(UciTest, PositionMovesEndAtTheFirstIllegalOne) {
    position("position startpos moves e2e4 e2e4 e7e5");
    EXPECT_EQ(gameMoves(), (std::vector<Move>{packMove(E2, E4, 0)}));
    EXPECT_EQ(protocolState.previousMoveCount, 1);
    position("position startpos moves e2e4 z9z9 e7e5");
    EXPECT_EQ(gameMoves().size(), 1u);
    position("position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1");
    EXPECT_EQ(gameMoves().size(), 9u);
    // Castling is written and stored as the king's move of two squares.
    EXPECT_EQ(gameMoves().back(), packMove(E1, G1, 0));
    // Upper case and several blanks between the moves are read too.
    position("position startpos moves E2E4  e7e5\tG1F3");
    EXPECT_EQ(gameMoves(), (std::vector<Move>{packMove(E2, E4, 0), packMove(E7, E5, 0), packMove(G1, F3, 0)}));
    position("position startpos moves e2e4 e7e5 garbage g1f3");
    EXPECT_EQ(gameMoves().size(), 2u);
}

// A FEN is kept as text in the game record with setup "1", and the start position is stored as two
// empty strings. setupFromGame later turns either form into a board.
TEST_F(UciTest, PositionFen) {
    GameRecord& game = protocolState.currentGame;
    const char* fen = "rn3rk1/pbppq1pp/1p2pb2/4N2Q/3PN3/3B4/PPP2PPP/R3K2R w KQ - 4 11";
    position((std::string("position fen ") + fen).c_str());
    EXPECT_STREQ(game.fen, fen);
    EXPECT_STREQ(game.setup, "1");
    EXPECT_EQ(game.firstMove, nullptr);
    EXPECT_EQ(protocolState.positionValid, 1);

    // The stored FEN ends before the word "moves", without the blank in between, so it equals the
    // text of the call without moves.
    position((std::string("position fen ") + fen + " moves e1g1 d7d6").c_str());
    EXPECT_STREQ(game.fen, fen);
    EXPECT_EQ(gameMoves(), (std::vector<Move>{packMove(E1, G1, 0), packMove(D7, D6, 0)}));

    // Without "fen" the start position, whatever else the line holds.
    position("position startpos 8/8/8/8/8/8/8/8 w - - 0 1");
    EXPECT_STREQ(game.fen, "");
    EXPECT_STREQ(game.setup, "");
    position("position");
    EXPECT_STREQ(game.setup, "");
    // With both fields empty the root becomes the normal start position, which the white king on
    // e1 confirms.
    ASSERT_EQ(setupFromGame(&protocolState.rootVariation, &game), 0);
    EXPECT_EQ(protocolState.rootVariation.currentPosition.board[E1], WHITE_KING);
}

// Follows positionValid through good and bad FENs in turn. Each valid position in between sets the
// flag back to 1, so the next refusal has something to change.
TEST_F(UciTest, RefusedAndOverlongFens) {
    ProtocolState& state = protocolState;
    const char* refused[] = {
        "position fen 8/8/8/8/8/8/8/8 w - - 0 1",                 // no kings
        "position fen garbage",
        "position fen",
        "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves",
    };
    position(refused[0]);
    EXPECT_EQ(state.positionValid, 0);
    // It is Black's turn, so White's a1a2 is illegal and is dropped, but that does not make the
    // position invalid.
    position("position fen 7k/8/8/8/8/8/8/K7 b - - 0 1 moves a1a2");
    EXPECT_EQ(state.positionValid, 1);
    position(refused[1]);
    EXPECT_EQ(state.positionValid, 0);
    position("position fen 8/8/8/8/8/8/8/8 w - - 0 1 moves e2e4 e7e5");
    EXPECT_EQ(state.positionValid, 0);
    // After a refused FEN there is no board to play on, so none of the listed moves enters the
    // game.
    EXPECT_EQ(gameMoves().size(), 0u);
    position(refused[2]);
    EXPECT_EQ(state.positionValid, 0);
    // The last entry of the array is accepted: a valid FEN followed by a bare "moves" is a
    // position without moves.
    position(refused[3]);
    EXPECT_EQ(state.positionValid, 1);
    // A FEN text of 300 characters is cut to its field.
    const std::string longFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1" + std::string(250, ' ') + "x";
    position(("position fen " + longFen).c_str());
    EXPECT_LE(std::strlen(state.currentGame.fen), 255u);
    const std::string hugeFen(5000, 'p');
    position(("position fen " + hugeFen + " moves e2e4").c_str());
    // 255 characters from the blank after "fen" on, the blank then trimmed.
    EXPECT_EQ(std::strlen(state.currentGame.fen), 254u);
    EXPECT_EQ(state.positionValid, 0);
}

// The calls share one state and run in sequence, so they also show which fields a later "go"
// resets and which ones it leaves alone.
TEST_F(UciTest, GoClockForms) {
    ProtocolState& state = protocolState;
    position("position startpos moves e2e4 e7e5 g1f3");  // Black to move at move 2
    go("go wtime 60000 btime 50000 winc 1000 binc 500 movestogo 20");
    EXPECT_EQ(state.timeMode, TIME_MODE_CLOCK);
    EXPECT_EQ(state.searchTask.type, TASK_SEARCH);
    EXPECT_EQ(state.timeControl[WHITE].timeLeft, 60000);
    EXPECT_EQ(state.timeControl[BLACK].timeLeft, 50000);
    EXPECT_EQ(state.timeControl[WHITE].increment, 1000);
    EXPECT_EQ(state.timeControl[BLACK].increment, 500);
    for (int32_t color = WHITE; color <= BLACK; color++) {
        // Both colours get the same counts. The game stands at move 2, so one move has been
        // played, and the period is that 1 plus the 20 of "movestogo", which makes 21.
        EXPECT_EQ(state.timeControl[color].movesPlayed, 1);
        EXPECT_EQ(state.timeControl[color].movesPerPeriod, 21);
    }
    // Zero stands for no limit, for depth and for nodes.
    EXPECT_EQ(state.limits.depth, 0);
    EXPECT_EQ(state.limits.nodes, 0u);

    go("go");
    EXPECT_EQ(state.timeMode, TIME_MODE_CLOCK);
    // Without any clock words each side gets 1000 ms and no increment, and a period of 0 means
    // that no "movestogo" was given.
    EXPECT_EQ(state.timeControl[WHITE].timeLeft, 1000);
    EXPECT_EQ(state.timeControl[BLACK].timeLeft, 1000);
    EXPECT_EQ(state.timeControl[WHITE].increment, 0);
    EXPECT_EQ(state.timeControl[BLACK].increment, 0);
    EXPECT_EQ(state.timeControl[WHITE].movesPerPeriod, 0);

    go("go movetime 2000");
    EXPECT_EQ(state.timeMode, TIME_MODE_CLOCK);
    for (int32_t color = WHITE; color <= BLACK; color++) {
        // A fixed time per move is stored as a clock of -1 with the whole time as the increment.
        EXPECT_EQ(state.timeControl[color].timeLeft, -1);
        EXPECT_EQ(state.timeControl[color].increment, 2000);
    }

    go("go infinite");
    EXPECT_EQ(state.timeMode, TIME_MODE_UNLIMITED);
    // The 2000 is left from the "movetime" call just before, so this line depends on the order of
    // the calls.
    EXPECT_EQ(state.timeControl[WHITE].increment, 2000);  // untouched

    go("go mate 3");
    EXPECT_EQ(state.timeMode, TIME_MODE_UNLIMITED);
    EXPECT_EQ(state.searchTask.type, TASK_MATE_SEARCH);
    EXPECT_EQ(state.searchTask.mateDepth, 3);
    go("go mate");
    // "mate" without a number still selects the mate search, with a depth of 0.
    EXPECT_EQ(state.searchTask.mateDepth, 0);

    go("go ponder wtime 30000 btime 20000");
    // The task has to return to a normal search after the mate searches above. The word "ponder"
    // does not keep the clock words behind it from being read.
    EXPECT_EQ(state.searchTask.type, TASK_SEARCH);
    EXPECT_EQ(state.timeMode, TIME_MODE_CLOCK);
    EXPECT_EQ(state.timeControl[BLACK].timeLeft, 20000);
}

// A depth or node limit alone turns the clock off, while any clock word beside it turns it on
// again and both limits then apply. Each "go" sets both limits anew, so the depth of 6 is gone in
// the node search that follows.
TEST_F(UciTest, GoDepthAndNodesLimitTheSearch) {
    ProtocolState& state = protocolState;
    position("position startpos");
    go("go depth 6");
    EXPECT_EQ(state.timeMode, TIME_MODE_UNLIMITED);
    EXPECT_EQ(state.limits.depth, 6);
    EXPECT_EQ(state.limits.nodes, 0u);
    go("go nodes 20000");
    EXPECT_EQ(state.timeMode, TIME_MODE_UNLIMITED);
    EXPECT_EQ(state.limits.depth, 0);
    EXPECT_EQ(state.limits.nodes, 20000u);
    // Clock words beside a depth limit the search by the clock too.
    go("go wtime 5000 btime 4000 depth 9");
    EXPECT_EQ(state.timeMode, TIME_MODE_CLOCK);
    EXPECT_EQ(state.limits.depth, 9);
    EXPECT_EQ(state.timeControl[WHITE].timeLeft, 5000);
    EXPECT_EQ(state.timeControl[BLACK].timeLeft, 4000);
    go("go nodes 500 movetime 100");
    EXPECT_EQ(state.timeMode, TIME_MODE_CLOCK);
    EXPECT_EQ(state.timeControl[WHITE].timeLeft, -1);
    EXPECT_EQ(state.timeControl[WHITE].increment, 100);
    EXPECT_EQ(state.limits.nodes, 500u);
    // A limit word without a usable number still ends the search by itself.
    go("go depth");
    // The missing number reads as 0, which would mean no limit at all in a search without a clock,
    // so it is raised to 1. Negative depths and "nodes 0" are raised in the same way.
    EXPECT_EQ(state.limits.depth, 1);
    go("go depth -3");
    EXPECT_EQ(state.limits.depth, 1);
    go("go depth 1000");
    EXPECT_EQ(state.limits.depth, MAX_DEPTH);
    go("go nodes 0");
    EXPECT_EQ(state.limits.nodes, 1u);
    // The next plain "go" has no limits left over.
    go("go wtime 100 btime 100");
    EXPECT_EQ(state.limits.depth, 0);
    EXPECT_EQ(state.limits.nodes, 0u);
}

TEST_F(UciTest, GoClockValuesOutsideTheFieldsAreBounded) {
    ProtocolState& state = protocolState;
    position("position startpos");
    go("go wtime -500 btime 99999999999 winc -3 binc 5");
    EXPECT_EQ(state.timeControl[WHITE].timeLeft, 0);
    EXPECT_EQ(state.timeControl[BLACK].timeLeft, INT32_MAX);
    EXPECT_EQ(state.timeControl[WHITE].increment, 0);
    EXPECT_EQ(state.timeControl[BLACK].increment, 5);
    // Move numbers at the ends of 32 bits, with any "movestogo": the period
    // sums do not overflow (the sanitizer build traps signed overflow).
    const struct {
        const char* position;
        const char* go;
        int32_t movesPlayed;
        int32_t movesPerPeriod;
    } cases[] = {
        {"position fen 4k3/8/8/8/8/8/8/4K3 w - - 0 2147483647", "go wtime 1000 btime 1000 movestogo 99999999999",
         2147483646, INT32_MAX},
        {"position fen 4k3/8/8/8/8/8/8/4K3 w - - 0 2147483647", "go wtime 1000 btime 1000 movestogo 5",
         2147483646, INT32_MAX},
        // A deliberate change: a negative move number reads as 0.
        {"position fen 4k3/8/8/8/8/8/8/4K3 w - - 0 -2147483648", "go wtime 1000 btime 1000 movestogo 40", -1, 39},
        {"position startpos moves e2e4 e7e5", "go wtime 1000 btime 1000 movestogo 2147483647", 1, INT32_MAX},
    };
    for (const auto& c : cases) {
        position(c.position);
        go(c.go);
        for (int32_t color = WHITE; color <= BLACK; color++) {
            EXPECT_EQ(state.timeControl[color].movesPlayed, c.movesPlayed) << c.position << " / " << c.go;
            EXPECT_EQ(state.timeControl[color].movesPerPeriod, c.movesPerPeriod) << c.position << " / " << c.go;
        }
    }
}

// Runs whole "setoption" lines through splitting, name lookup and clamping. Threat Limit has a
// fixed range, while the piece values are held within 10 percent of their defaults.
TEST_F(UciTest, SetOptionValues) {
    const struct {
        const char* line;
        std::atomic<int32_t>* value;
        int32_t expected;
    } cases[] = {
        {"setoption name Threat Limit value 1100", &threatLimit, 1100},
        {"setoption name Threat Limit value 0", &threatLimit, 90},
        {"setoption name Threat Limit value abc", &threatLimit, 90},
        {"setoption name Threat Limit value 2000", &threatLimit, 1100},
        {"setoption name Value Queen Opening value 2000", &valueQueenOpening, 1072},
        {"setoption name Value Pawn Endgame value 85", &valuePawnEndgame, 85},
        {"setoption name Value Bishop pair Opening value 1", &valueBishopPairOpening, 45},
        {"setoption name Value Bishop pair Endgame value 0", &valueBishopPairEndgame, 70},
        {"setoption name Value Rook Endgame value 999", &valueRookEndgame, 572},
    };
    for (const auto& c : cases) {
        // Each case starts from the defaults, so an expected value of 90 cannot be hidden by the
        // 1100 set in the case before.
        resetOptionValues();
        handleSetOption(c.line);
        EXPECT_EQ(readOption(*c.value), c.expected) << c.line;
    }
    // Piece values were read at start-up: a new value changes nothing else.
    const int32_t queen = pieceValue[WHITE_QUEEN];
    handleSetOption("setoption name Value Queen Opening value 900");
    EXPECT_EQ(pieceValue[WHITE_QUEEN], queen);
    // Unknown names, other cases and "Ponder" are ignored.
    resetOptionValues();
    handleSetOption("setoption name threat limit value 500");
    handleSetOption("setoption name Ponder value false");
    handleSetOption("setoption name Threat  Limit value 500");
    // Names must match exactly, in case and in the number of blanks, so the doubled blank in
    // "Threat  Limit" names no option.
    EXPECT_EQ(readOption(threatLimit), DEFAULT_THREAT_LIMIT);
}

// Threads are held to 1 to 4, and text without a number gives 1. With no search running, both
// options act before handleSetOption returns.
TEST_F(UciTest, SetOptionThreadsAndHash) {
    handleSetOption("setoption name Number Of Threads value 8");
    EXPECT_EQ(numberOfThreads.load(), 4);
    handleSetOption("setoption name Number Of Threads value 0");
    EXPECT_EQ(numberOfThreads.load(), 1);
    handleSetOption("setoption name Number Of Threads value 3");
    EXPECT_EQ(numberOfThreads.load(), 3);
    handleSetOption("setoption name Number Of Threads value many");
    EXPECT_EQ(numberOfThreads.load(), 1);

    handleSetOption("setoption name Hash value 1");
    // The request for 1 MB is raised to the minimum of 8 MB: 8 * 2^20 / 16 is 2^19 entries, and
    // three more are added at the end.
    EXPECT_EQ(sharedHashtable.tableSize, (uint64_t(1) << 19) + 3);  // 8 MB of 16-byte entries
    handleSetOption("setoption name Hash value 24");
    // The entry count is a power of two plus three, rounded down: 24 MB would hold 1.5 * 2^20
    // entries, so 2^20 are allocated.
    EXPECT_EQ(sharedHashtable.tableSize, (uint64_t(1) << 20) + 3);
    // TearDown does not restore the size of the table, so the test puts it back for those that
    // follow.
    allocateHashtable(&sharedHashtable, SHARED_HASHTABLE_EXPONENT);
    resetHashtable(&sharedHashtable);
}

// A running search reads and writes the shared table, so replacing it must wait. Such options are
// kept in pendingOptions while searchRunning is set, and applyPendingOptions carries them out
// later.
TEST_F(UciTest, OptionsThatRebuildWaitForTheSearchToEnd) {
    ProtocolState& state = protocolState;
    const uint64_t sizeBefore = sharedHashtable.tableSize;
    // The address is remembered along with the size, because a new table of the same size would
    // otherwise go unnoticed.
    HashtableEntry* const tableBefore = sharedHashtable.table;
    state.searchRunning = 1;  // as while a search runs
    handleSetOption("setoption name Hash value 8");
    handleSetOption("setoption name Number Of Threads value 2");
    handleSetOption("setoption name NalimovPath value /nowhere");
    handleSetOption("setoption name NalimovCache value 0");
    EXPECT_EQ(sharedHashtable.table, tableBefore);
    EXPECT_EQ(sharedHashtable.tableSize, sizeBefore);
    EXPECT_EQ(numberOfThreads.load(), 1);
    EXPECT_EQ(state.pendingOptions.hashPending, 1);
    EXPECT_STREQ(state.pendingOptions.tablebasePath, "/nowhere");
    // The value options take effect at once.
    handleSetOption("setoption name Threat Limit value 300");
    EXPECT_EQ(readOption(threatLimit), 300);
    // The flag is cleared first, as at the end of a search, and only then are the stored options
    // applied. Both pending marks must drop to 0, or the same change would be made again later.
    state.searchRunning = 0;
    applyPendingOptions();
    EXPECT_EQ(sharedHashtable.tableSize, (uint64_t(1) << 19) + 3);
    EXPECT_EQ(numberOfThreads.load(), 2);
    EXPECT_EQ(state.pendingOptions.hashPending, 0);
    EXPECT_EQ(state.pendingOptions.threadsPending, 0);
    allocateHashtable(&sharedHashtable, SHARED_HASHTABLE_EXPONENT);
    resetHashtable(&sharedHashtable);
}

// The first word alone selects the command, and it must match exactly. Words after it are ignored,
// but a brace attached to "isready" makes it a different word. Unknown commands get no answer.
TEST_F(UciTest, CommandWordsAreExact) {
    EXPECT_EQ(reply("isready"), "readyok\n");
    EXPECT_EQ(reply("ISREADY"), "");
    EXPECT_EQ(reply("isready{ now }"), "");
    EXPECT_EQ(reply("isready extra words"), "readyok\n");
    EXPECT_EQ(reply(""), "");
    EXPECT_EQ(reply("{ isready }"), "");
    EXPECT_EQ(reply("xyzzy"), "");
    EXPECT_EQ(reply("UCI"), "");
    // "stop" with nothing to stop and nothing pending.
    EXPECT_EQ(reply("stop"), "readyok\n");
    // "ponderhit" with nothing pending sends nothing.
    EXPECT_EQ(reply("ponderhit"), "");
    protocolState.rootVariation.lastScore = 55;
    EXPECT_EQ(reply("ucinewgame"), "");
    EXPECT_EQ(protocolState.rootVariation.lastScore, 0);
    // "quit" has to return to the caller and not end the process, or the test program would stop
    // here.
    EXPECT_EQ(reply("quit now"), "");
}

TEST_F(UciTest, UciListsEveryOptionOnce) {
    const std::string text = reply("uci");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Fatal on purpose, since the fixed indexes up to 20 below need all the lines: two "id" lines,
    // 18 options and "uciok".
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], "id name Tarvosk 1.3.4 XW Linux");
    EXPECT_EQ(lines[1], "id author Velkmar");
    EXPECT_EQ(lines[2], "option name Hash type spin default 16 min 8 max 4096");
    EXPECT_EQ(lines[19], "option name Threat Limit type spin default 90 min 1 max 1072");
    EXPECT_EQ(lines[20], "uciok");
    // Every announced option is one that "setoption" knows: a spin option set
    // to its announced minimum keeps that value where it is a value option.
    EXPECT_EQ(lines[13], "option name Value Rook Opening type spin default 500 min 450 max 550");
    handleSetOption("setoption name Value Rook Opening value 450");
    EXPECT_EQ(readOption(valueRookOpening), 450);
}

// No legal position means no search, so the null move is printed before the command returns and
// reply() can catch it. Since bestMoveSent is then set, the following "stop" finds nothing owed
// and does not print a second "bestmove".
TEST_F(UciTest, GoWithoutAPositionAnswersAtOnce) {
    position("position fen 8/8/8/8/8/8/8/8 w - - 0 1");
    EXPECT_EQ(reply("go depth 3"), "bestmove 0000\n");
    EXPECT_EQ(protocolState.searchRunning, 0);
    EXPECT_EQ(protocolState.bestMoveSent, 1);
    EXPECT_EQ(reply("stop"), "readyok\n");
}


// Takes the place of the search: the tests fill a Variation as a search would leave it, raise an
// event and compare the printed lines. The output is shaped by protocolState and by the global
// thread variations as well, so tests that set those restore them or leave it to TearDown.
class SearchReplyTest : public UciTest {
protected:
    void SetUp() override {
        UciTest::SetUp();
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs on a
        // half-filled variation.
        ASSERT_EQ(setupFromFen(&variation, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 0);
        variation.hashtable = &sharedHashtable;
        variation.iteration = 7;
        variation.selDepth = 11;
        // Elapsed time is timestamp minus startTime. event() replaces both values, so this fixed
        // clock matters only to tests that call sendPvInfo directly.
        variation.startTime = 100000;
        variation.timestamp = 100000;
        variation.nodeCount = 12345;
        variation.tbHits = 0;
        variation.currentMove = packMove(G1, F3, 0);
        variation.currentMoveNumber = 3;
        // Zero means that no principal variation has been printed yet, which makes a later
        // statistics event add one.
        variation.pvPrintCount = 0;
        setPv({packMove(E2, E4, 0), packMove(E7, E5, 0), packMove(G1, F3, 0)}, 31);
        // The move to play is stored apart from the principal variation and carries its score in
        // the high bits. Tests that need a different outcome may have to change both.
        variation.bestMove = withMoveValue(packMove(E2, E4, 0), 31);
    }

    // Entries beyond the new length keep their old moves, so a shorter line depends on the length
    // alone to hide them.
    void setPv(const std::vector<Move>& moves, int32_t value) {
        variation.pv.length = (int32_t)moves.size();
        for (size_t i = 0; i < moves.size(); i++) variation.pv.moves[i] = (uint16_t)moves[i];
        variation.pv.value = value;
    }

    // The event comes elapsedMs after the start of the search, with the
    // timestamp as the search leaves it before its first time check. Every
    // "time N" of the reply must lie between elapsedMs and a little more,
    // and is written back as elapsedMs so that replies compare exactly.
    std::string event(int32_t number, int64_t elapsedMs) {
        // Moving the start into the past makes the search look elapsedMs old without sleeping.
        variation.startTime = wallClockMs() - elapsedMs;
        // A reply that used this stale timestamp would show "time 1" and fail the lower bound in
        // withElapsed.
        variation.timestamp = variation.startTime + 1;
        ::testing::internal::CaptureStdout();
        onSearchEvent(number, &variation);
        return withElapsed(::testing::internal::GetCapturedStdout(), elapsedMs);
    }

    // A statistics line's nps must agree with the time it shows; it is
    // rewritten for elapsedMs as well.
    static std::string withElapsed(const std::string& text, int64_t elapsedMs) {
        std::string out;
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            std::vector<std::string> words;
            std::string word;
            // The blank added at the end pushes the last word out of the loop. Doubled blanks
            // become empty words, so joining the words again keeps the original spacing and exact
            // comparisons still notice it.
            for (char c : text.substr(start, end - start) + " ") {
                if (c == ' ') {
                    words.push_back(word);
                    word.clear();
                } else {
                    word += c;
                }
            }
            // -1 means that the line has shown no time so far, and the nps check is then skipped.
            int64_t shown = -1;
            for (size_t i = 0; i + 1 < words.size(); i++) {
                if (words[i] == "time") {
                    shown = std::atoll(words[i + 1].c_str());
                    EXPECT_GE(shown, elapsedMs) << text;
                    EXPECT_LE(shown, elapsedMs + REPLY_TIME_SLACK_MS) << text;
                    words[i + 1] = std::to_string(elapsedMs);
                }
            }
            for (size_t i = 0; i + 3 < words.size(); i++) {
                if (words[i] == "nodes" && words[i + 2] == "nps" && shown >= 0) {
                    const double nodes = std::atof(words[i + 1].c_str());
                    // Nodes per second, with times of up to 1 ms counted as 1 ms to avoid dividing
                    // by zero. For example, 5000 nodes in 300 ms give 16667. The printed rate is
                    // first checked against the printed time, then replaced by the rate for
                    // elapsedMs.
                    const auto rate = [nodes](int64_t ms) {
                        char number[32];
                        std::snprintf(number, sizeof(number), "%.0f", nodes / (ms > 1 ? ms / 1000.0 : 0.001));
                        return std::string(number);
                    };
                    EXPECT_EQ(words[i + 3], rate(shown)) << text;
                    words[i + 3] = rate(elapsedMs);
                }
            }
            for (size_t i = 0; i < words.size(); i++) out += (i > 0 ? " " : "") + words[i];
            out += "\n";
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return out;
    }

    // Room for a slow machine between moving the start back and printing the reply.
    static constexpr int64_t REPLY_TIME_SLACK_MS = 1000;

    Variation variation;
};

TEST_F(SearchReplyTest, PrincipalVariationLine) {
    EXPECT_EQ(event(EVENT_NEW_PV, 0),
              "info depth 7 seldepth 11 time 0 nodes 12345 score cp 31 tbhits 0 pv e2e4 e7e5 g1f3\n");
    // A new principal variation is printed even at 0 ms, and each printed line is counted.
    EXPECT_EQ(variation.pvPrintCount, 1);
    // 29990 is 10 plies from mate, and (10 + 1) / 2 gives the "mate 5" below.
    setPv({packMove(E2, E4, 0)}, 29990);
    EXPECT_EQ(event(EVENT_NEW_PV, 1234), "info depth 7 seldepth 11 time 1234 nodes 12345 score mate 5 tbhits 0 pv e2e4\n");
    // The refresh waits for 250 ms of search.
    EXPECT_EQ(event(EVENT_INFO_REFRESH, 150), "");
    // Real time can only add to the 250 ms, so this side of the limit is stable. The closed side
    // is tested at 150 ms, not 249, to leave room for delays.
    EXPECT_NE(event(EVENT_INFO_REFRESH, 250), "");
}

TEST_F(SearchReplyTest, PvLineGateCountsFromTheTimestamp) {
    // sendPvInfo reads the timestamp as it stands, while onSearchEvent brings it up to date first.
    // Calling it directly therefore allows the limit to be tested exactly, at 249 and at 250 ms.
    variation.timestamp = variation.startTime + 249;
    ::testing::internal::CaptureStdout();
    sendPvInfo(&variation, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    variation.timestamp = variation.startTime + 250;
    ::testing::internal::CaptureStdout();
    sendPvInfo(&variation, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "info depth 7 seldepth 11 time 250 nodes 12345 score cp 31 tbhits 0 pv e2e4 e7e5 g1f3\n");
}

// The search's timestamp moves only at its time checks; a report made before
// the first one still gives the time searched so far, not "time 1".
TEST_F(SearchReplyTest, LinesReportTheTimeSearchedSoFar) {
    // withElapsed checks that each "time" shows at least the 700 ms searched.
    EXPECT_EQ(event(EVENT_NEW_PV, 700),
              "info depth 7 seldepth 11 time 700 nodes 12345 score cp 31 tbhits 0 pv e2e4 e7e5 g1f3\n");
    // The half-second gate of the current move counts the same time.
    EXPECT_EQ(event(EVENT_CURRENT_MOVE, 700), "info depth 7 seldepth 11 currmove g1f3 currmovenumber 3\n");
    sharedHashtable.entriesUsed = 0;
    // The statistics line takes its nodes from the thread variations, while the principal
    // variation line reports the 12345 of the variation passed in. 7000 nodes in 700 ms give the
    // nps of 10000.
    threadVariations[0].nodeCount = 7000;
    // The event at the start of this test has already printed a principal variation, so the count
    // is set back to make the statistics event add one again.
    variation.pvPrintCount = 0;
    const std::string statistics = event(EVENT_STATISTICS, 700);
    EXPECT_EQ(statistics.substr(0, statistics.find('\n') + 1),
              "info time 700 nodes 7000 nps 10000 hashfull 0 tbhits 0\n");
    EXPECT_NE(statistics.find("\ninfo depth 7 seldepth 11 time 700 nodes 12345"), std::string::npos) << statistics;
    threadVariations[0].nodeCount = 0;
    // A move held back after the finish keeps the time at which the search ended.
    Variation& first = threadVariations[0];
    // "stop" reports from the global variation of thread 0, so the test fills that one and puts
    // the saved copy back at the end.
    const Variation saved = first;
    first = variation;
    protocolState.searchRunning = 1;
    // Pondering makes the finish hold its move back, so nothing is printed until "stop".
    protocolState.pondering = 1;
    protocolState.bestMoveSent = 0;
    first.startTime = wallClockMs() - 300;
    first.timestamp = first.startTime + 1;
    ::testing::internal::CaptureStdout();
    onSearchEvent(EVENT_SEARCH_FINISHED, &first);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The finish has stored its own time in the timestamp, and the held report must repeat exactly
    // this difference.
    const int64_t searched = first.timestamp - first.startTime;
    EXPECT_GE(searched, 300);
    EXPECT_LT(searched, 300 + REPLY_TIME_SLACK_MS);
    // Moving both times back by the same amount leaves their difference unchanged. A report that
    // read the clock again at "stop" would show more than five seconds and fail.
    first.startTime -= 5000;  // as if "stop" came five seconds later
    first.timestamp -= 5000;
    const std::string held = reply("stop");
    EXPECT_EQ(held, "info depth 7 seldepth 11 time " + std::to_string(searched) +
                        " nodes 12345 score cp 31 tbhits 0 pv e2e4 e7e5 g1f3\nbestmove e2e4 ponder e7e5\n");
    first = saved;
}

TEST_F(SearchReplyTest, CurrentMoveLineWaitsHalfASecond) {
    EXPECT_EQ(event(EVENT_CURRENT_MOVE, 0), "");
    // Tested at 400 ms so that a delay of up to 100 ms cannot open the gate by accident.
    EXPECT_EQ(event(EVENT_CURRENT_MOVE, 400), "");
    EXPECT_EQ(event(EVENT_CURRENT_MOVE, 500), "info depth 7 seldepth 11 currmove g1f3 currmovenumber 3\n");
}

TEST_F(SearchReplyTest, StatisticsLine) {
    sharedHashtable.entriesUsed = 0;
    threadVariations[0].nodeCount = 5000;
    // Before any principal-variation line, and past 250 ms, one follows.
    std::string text = event(EVENT_STATISTICS, 300);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "info time 300 nodes 5000 nps 16667 hashfull 0 tbhits 0\n");
    EXPECT_NE(text.find("\ninfo depth 7 seldepth 11 time 300"), std::string::npos) << text;
    // At 300 ms the limit of 250 for the principal variation has passed, but not the 500 for the
    // current move.
    EXPECT_EQ(text.find("currmove"), std::string::npos);
    // Later ones carry the current move after 500 ms, and no further PV line.
    text = event(EVENT_STATISTICS, 600);
    EXPECT_NE(text.find("currmove g1f3"), std::string::npos);
    EXPECT_EQ(text.find(" pv "), std::string::npos);
    // Several threads can count one entry: the figure still ends at 1000.
    sharedHashtable.entriesUsed = sharedHashtable.tableSize + sharedHashtable.tableSize / 10;
    text = event(EVENT_STATISTICS, 700);
    EXPECT_NE(text.find(" hashfull 1000 "), std::string::npos) << text;
    // The fixture does not reset these two globals, so the test clears them itself.
    sharedHashtable.entriesUsed = 0;
    threadVariations[0].nodeCount = 0;
}

TEST_F(SearchReplyTest, FinishSendsBestMoveWithALegalPonderMove) {
    // The flags as they stand during a search, since raising the event by hand skips the "go" that
    // would have set them.
    protocolState.searchRunning = 1;
    protocolState.bestMoveSent = 0;
    const std::string text = event(EVENT_SEARCH_FINISHED, 800);
    EXPECT_EQ(text,
              "info depth 7 seldepth 11 time 800 nodes 12345 score cp 31 tbhits 0 pv e2e4 e7e5 g1f3\n"
              "bestmove e2e4 ponder e7e5\n");
    EXPECT_EQ(protocolState.searchRunning, 0);
    EXPECT_EQ(protocolState.bestMoveSent, 1);
    // The score is passed on to the root variation, where it stays until a new game clears it.
    EXPECT_EQ(protocolState.rootVariation.lastScore, 31);
    // A ponder move that is not legal after the best move is left out.
    setPv({packMove(E2, E4, 0), packMove(E2, E4, 0)}, -12);
    variation.bestMove = withMoveValue(packMove(E2, E4, 0), -12);
    // The second e2e4 is still printed in the principal variation. Only the ponder move is checked
    // for legality, on the board after the best move.
    EXPECT_EQ(event(EVENT_SEARCH_FINISHED, 800),
              "info depth 7 seldepth 11 time 800 nodes 12345 score cp -12 tbhits 0 pv e2e4 e2e4\nbestmove e2e4\n");
    EXPECT_EQ(protocolState.rootVariation.lastScore, -12);
    setPv({packMove(E2, E4, 0)}, 5);
    EXPECT_NE(event(EVENT_SEARCH_FINISHED, 800).find("\nbestmove e2e4\n"), std::string::npos);
}

TEST_F(SearchReplyTest, HeldMovesAndMissingMoves) {
    // A pondering or infinite search sends nothing when it ends.
    for (const int held : {0, 1}) {
        protocolState.searchRunning = 1;
        // The first round holds the move because of pondering, the second because of an infinite
        // search.
        protocolState.pondering = held == 0;
        protocolState.infinite = held == 1;
        protocolState.bestMoveSent = 0;
        EXPECT_EQ(event(EVENT_SEARCH_FINISHED, 800), "");
        EXPECT_EQ(protocolState.searchRunning, 0);
        EXPECT_EQ(protocolState.pondering, 0);
        // It stays 0 to record that a move is still owed, and a later "stop" then sends it.
        EXPECT_EQ(protocolState.bestMoveSent, 0);
    }
    // The finish clears pondering but this flag was set by hand, and leaving it would hold back
    // the next answer too.
    protocolState.infinite = 0;
    // No legal best move: the last line, then the null move.
    variation.bestMove = NO_MOVE;
    // With an empty line the report leaves out the "pv" part altogether and takes its score from
    // pv.value.
    setPv({}, 0);
    protocolState.searchRunning = 1;
    EXPECT_EQ(event(EVENT_SEARCH_FINISHED, 10),
              "info depth 7 seldepth 11 time 10 nodes 12345 score cp 0 tbhits 0\nbestmove 0000\n");
    EXPECT_EQ(protocolState.bestMoveSent, 1);
    // An event number that onSearchEvent does not know prints nothing.
    EXPECT_EQ(event(99, 10), "");
}

}  // namespace
