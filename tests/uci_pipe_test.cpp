// End-to-end tests of the UCI front end: the real engine binary runs as a
// child process on pipes, and every reply is awaited with a deadline.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/attacks.h"
#include "board/types.h"
#include "engine_process.h"
#include "protocol/game_record.h"
#include "protocol/uci.h"
#include "protocol/uci_replies.h"
#include "search/history.h"
#include "search/root_search.h"
#include "search/variation.h"
#include "test_support.h"

namespace {

using namespace enginetest;

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// A position given as the engine gets it, checked with the engine's own code.
struct GamePosition {
    std::string fen;  // empty: the start position
    std::vector<std::string> moves;

    // Builds the line that sends this position: an empty fen and the moves e2e4 e7e5 give
    // "position startpos moves e2e4 e7e5". Without moves the word "moves" is left out too. The FEN
    // goes in exactly as given, so a shortened or faulty text reaches the engine unchanged.
    std::string command() const {
        std::string text = fen.empty() ? "position startpos" : "position fen " + fen;
        if (!moves.empty()) {
            text += " moves";
            for (const std::string& move : moves) text += " " + move;
        }
        return text;
    }
};

// 1 when the coordinate move is legal after the position's moves.
bool moveIsLegalIn(const GamePosition& position, const std::string& move) {
    // The record starts zeroed on the heap. The function has a single way out, so resetGame and
    // free run whether or not a move was refused.
    GameRecord* game = static_cast<GameRecord*>(std::calloc(1, sizeof(GameRecord)));
    initGame(game);
    if (!position.fen.empty()) {
        std::snprintf(game->fen, sizeof(game->fen), "%s", position.fen.c_str());
        // The setup field is marked only together with a FEN. Without one the record stays as
        // initGame left it, which the tests use for the start position.
        std::snprintf(game->setup, sizeof(game->setup), "1");
    }
    bool ok = true;
    for (const std::string& m : position.moves) {
        // A refused move does not end the loop but makes the answer final: the move in question is
        // then not tried. A false result can therefore also mean that the listed moves themselves
        // do not fit the position.
        if (appendMove(game, parseUciMove(m.c_str())) != 0) ok = false;
    }
    if (ok) ok = appendMove(game, parseUciMove(move.c_str())) == 0;
    resetGame(game);
    std::free(game);
    return ok;
}

// Takes the second word: "bestmove e2e4 ponder e7e5" gives "e2e4". A line of fewer than two words,
// such as the empty one left by a missed deadline, gives an empty text instead of an access past
// the end.
std::string bestMoveOf(const std::string& line) {
    const std::vector<std::string> words = splitWords(line);
    return words.size() >= 2 ? words[1] : "";
}

// Each test gets its own fixture object and with it a fresh engine process, so options, positions
// and searches of one test cannot reach the next. The tests send commands as text, read the
// replies with deadlines, and check the moves in their own process through moveIsLegalIn. What a
// test leaves unread is not looked at in TearDown, so a test that cares about surplus lines ends
// with expectSilence.
class UciPipeTest : public ::testing::Test {
protected:
    // The child process builds its own modules. This call is for the test process, whose
    // moveIsLegalIn runs the engine's position code directly.
    static void SetUpTestSuite() { ensureEngineReady(); }

    // A failed assertion here keeps the test body from running, so no test writes to an engine
    // that did not start.
    void SetUp() override { ASSERT_TRUE(engine.started()); }

    // Runs after every test. Tests that have already ended the engine by "quit" or by closing its
    // input skip the first part. For all of them anything written to standard error counts as a
    // failure, even when every reply was right.
    void TearDown() override {
        if (engine.alive()) {
            engine.send("quit");
            EXPECT_EQ(engine.waitExit(3000), 0);
        }
        EXPECT_EQ(engine.errorOutput(), "");
    }

    // Also proves that nothing but "info" lines came before "readyok": a "bestmove" sent too early
    // lands in the skipped lines and fails. A failed assertion leaves only this helper, and the
    // calling test goes on.
    void expectReady(int64_t timeoutMs = 1000) {
        engine.send("isready");
        std::vector<std::string> skipped;
        ASSERT_TRUE(engine.waitFor("readyok", timeoutMs, nullptr, &skipped));
        for (const std::string& line : skipped) EXPECT_TRUE(startsWith(line, "info")) << line;
    }

    // The bestmove line of the running search within timeoutMs.
    std::string awaitBestMove(int64_t timeoutMs, std::vector<std::string>* infos = nullptr) {
        // The function returns a value, so it cannot use a fatal assertion. After a missed
        // deadline the test continues with whatever is in the line, and the legality check that
        // usually follows reports a second failure.
        std::string line;
        EXPECT_TRUE(engine.waitFor("bestmove", timeoutMs, &line, infos)) << "no bestmove within " << timeoutMs;
        return line;
    }

    // No line other than "info" within timeoutMs.
    void expectSilence(int64_t timeoutMs) {
        // "info" lines are let through so that this can also watch a running search. A "bestmove"
        // or "readyok" that nobody has read yet fails here, so a test must first take every reply
        // it has caused.
        for (const std::string& line : engine.linesWithin(timeoutMs)) {
            EXPECT_TRUE(startsWith(line, "info")) << "unexpected: " << line;
        }
    }

    EngineProcess engine;
};

TEST_F(UciPipeTest, UciListsExactlyItsTwentyOneLines) {
    // The texts and their order are compared literally, so a changed default or limit in the
    // engine must be changed here as well. The piece value ranges are the default minus and plus a
    // tenth, cut to whole numbers: 975 gives 877 and 1072, 75 gives 67 and 82.
    const std::vector<std::string> expected = {
        "id name Tarvosk 1.3.4 XW Linux",
        "id author Velkmar",
        "option name Hash type spin default 16 min 8 max 4096",
        "option name NalimovPath type string default <empty>",
        "option name NalimovCache type spin default 4 min 1 max 64",
        "option name Ponder type check default true",
        "option name Number Of Threads type spin default 1 min 1 max 4",
        "option name Value Pawn Opening type spin default 75 min 67 max 82",
        "option name Value Pawn Endgame type spin default 90 min 81 max 99",
        "option name Value Knight Opening type spin default 350 min 315 max 385",
        "option name Value Knight Endgame type spin default 330 min 297 max 363",
        "option name Value Bishop Opening type spin default 350 min 315 max 385",
        "option name Value Bishop Endgame type spin default 330 min 297 max 363",
        "option name Value Rook Opening type spin default 500 min 450 max 550",
        "option name Value Rook Endgame type spin default 520 min 468 max 572",
        "option name Value Queen Opening type spin default 975 min 877 max 1072",
        "option name Value Queen Endgame type spin default 975 min 877 max 1072",
        "option name Value Bishop pair Opening type spin default 50 min 45 max 55",
        "option name Value Bishop pair Endgame type spin default 70 min 63 max 77",
        "option name Threat Limit type spin default 90 min 1 max 1072",
        "uciok",
    };
    engine.send("uci");
    // Reading ends at the expected number of lines or when none comes for two seconds. A missing
    // line thus appears as a difference between the two lists, and a surplus one is caught by the
    // silence check after it.
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < expected.size() && engine.readLine(&line, 2000)) lines.push_back(line);
    EXPECT_EQ(lines, expected);
    expectSilence(100);
}

TEST_F(UciPipeTest, IsReadyIsAnsweredAtOnceAlsoDuringASearch) {
    Clock::time_point start = Clock::now();
    expectReady(300);
    EXPECT_LT(msSince(start), 300 * SANITIZED_WAIT_SCALE);
    engine.send("position startpos");
    engine.send("go infinite");
    // Gives the search time to get going, so that the following "isready" commands meet a busy
    // engine and not one that is still starting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 5; i++) {
        start = Clock::now();
        // Besides the reply time this checks that "isready" does not end the search, because a
        // "bestmove" before "readyok" would fail in expectReady.
        expectReady(300);
        EXPECT_LT(msSince(start), 300 * SANITIZED_WAIT_SCALE);
    }
    engine.send("stop");
    const std::string best = awaitBestMove(1000);
    EXPECT_TRUE(moveIsLegalIn(GamePosition{}, bestMoveOf(best))) << best;
}

TEST_F(UciPipeTest, MovetimeSearchGivesInfoLinesAndOneLegalBestMove) {
    const GamePosition position{"", {"e2e4", "e7e5", "g1f3"}};
    engine.send(position.command());
    const Clock::time_point start = Clock::now();
    engine.send("go movetime 300");
    std::vector<std::string> infos;
    const std::string best = awaitBestMove(1000, &infos);
    const int64_t elapsed = msSince(start);
    if (!SANITIZED_BUILD) {
        EXPECT_LT(elapsed, 700);
    }
    // The lower bound shows that the given time is really used: an engine that answered after its
    // first iteration would stay far below 150 ms.
    EXPECT_GT(elapsed, 150);
    ASSERT_FALSE(infos.empty());
    for (const std::string& info : infos) EXPECT_TRUE(startsWith(info, "info ")) << info;
    // Every "time" is the time searched when the line was sent: it never
    // goes back, never passes what the test measured, and the last line,
    // sent as the search ends, shows most of the 300 ms.
    int64_t lastTime = 0;
    for (const std::string& info : infos) {
        const std::vector<std::string> words = splitWords(info);
        // Stops one word before the end, so that the word after "time" exists when it is read.
        for (size_t i = 0; i + 1 < words.size(); i++) {
            if (words[i] != "time") continue;
            const int64_t time = std::atoll(words[i + 1].c_str());
            EXPECT_GE(time, lastTime) << info;
            // Each side truncates its own clock to whole milliseconds.
            EXPECT_LE(time, elapsed + 1) << info;
            lastTime = time;
        }
    }
    EXPECT_GE(lastTime, 200);
    // The last line before bestmove is a principal variation with "pv" last.
    const std::vector<std::string> words = splitWords(infos.back());
    ASSERT_GE(words.size(), 15u) << infos.back();
    // After "info" each name is followed by its value, so names stand at the odd places 1, 3, 5, 7
    // and 9. The score has two words after its name, the kind and the number, which moves "tbhits"
    // to 12 and "pv" to 14.
    EXPECT_EQ(words[1], "depth");
    EXPECT_EQ(words[3], "seldepth");
    EXPECT_EQ(words[5], "time");
    EXPECT_EQ(words[7], "nodes");
    EXPECT_EQ(words[9], "score");
    EXPECT_EQ(words[10], "cp");
    EXPECT_EQ(words[12], "tbhits");
    EXPECT_EQ(words[14], "pv");
    // The move sent must be the first move of the last variation shown, so an interface never
    // displays one move and receives another.
    EXPECT_EQ(words[15], bestMoveOf(best));
    const std::vector<std::string> bestWords = splitWords(best);
    // Two words are a move alone, four are a move with "ponder" and the expected reply. Any other
    // count is a malformed line.
    ASSERT_TRUE(bestWords.size() == 2 || bestWords.size() == 4) << best;
    EXPECT_TRUE(moveIsLegalIn(position, bestWords[1])) << best;
    if (bestWords.size() == 4) {
        EXPECT_EQ(bestWords[2], "ponder");
        // The ponder move belongs to the opponent, so it is checked in the position after the best
        // move and not in the searched one.
        GamePosition after = position;
        after.moves.push_back(bestWords[1]);
        EXPECT_TRUE(moveIsLegalIn(after, bestWords[3])) << best;
    }
    // Exactly one bestmove: nothing follows.
    expectSilence(300);
}

TEST_F(UciPipeTest, ClockSearchesUseTheClockOfTheSideToMove) {
    // Small clocks answer quickly, for either side.
    const struct {
        const char* position;
        const char* go;
    } quick[] = {
        {"position startpos", "go wtime 500 btime 300000"},
        {"position startpos moves e2e4", "go wtime 300000 btime 500"},
        {"position startpos moves e2e4 c7c5", "go wtime 1000 btime 1000 winc 10 binc 10"},
        {"position startpos moves d2d4", "go wtime 3000 btime 3000 movestogo 30"},
        {"position startpos", "go wtime 0 btime 0"},
        {"position startpos", "go"},
    };
    // In the first two cases the side to move has 500 ms and the other side 300 seconds. An engine
    // that read the wrong clock would think far beyond the 1500 ms allowed. The last two cases,
    // clocks at zero and a bare "go", must be answered as well.
    for (const auto& q : quick) {
        engine.send(q.position);
        const Clock::time_point start = Clock::now();
        engine.send(q.go);
        awaitBestMove(1500);
        EXPECT_LT(msSince(start), 1500 * SANITIZED_WAIT_SCALE) << q.go;
    }
    // Large clocks keep searching; "stop" then answers.
    const struct {
        const char* position;
        const char* go;
    } slow[] = {
        {"position startpos", "go wtime 300000 btime 500"},
        {"position startpos moves e2e4", "go wtime 500 btime 300000 winc 2000 binc 2000"},
        {"position startpos", "go wtime 600000 btime 600000 movestogo 10"},
    };
    // The reverse check: in the first two cases the side to move has 300 seconds and the other
    // side 500 ms. Reading the wrong clock would bring a "bestmove" during the 400 ms of silence
    // and fail there.
    for (const auto& s : slow) {
        engine.send(s.position);
        engine.send(s.go);
        expectSilence(400);
        engine.send("stop");
        awaitBestMove(1000);
    }
    expectReady();
}

TEST_F(UciPipeTest, DepthAndNodeSearchesEndByThemselves) {
    engine.send("position startpos moves e2e4 e7e5");
    engine.send("go depth 6");
    std::vector<std::string> infos;
    std::string best = awaitBestMove(20000, &infos);
    EXPECT_TRUE(moveIsLegalIn(GamePosition{"", {"e2e4", "e7e5"}}, bestMoveOf(best))) << best;
    bool sawDepth6 = false;
    for (const std::string& info : infos) {
        const std::vector<std::string> words = splitWords(info);
        if (words.size() > 2 && words[1] == "depth") {
            // No line may show a depth above the limit, and at least one must show the limit
            // itself. Together they prove that the search neither went past depth 6 nor gave up
            // before it.
            EXPECT_LE(std::atoi(words[2].c_str()), 6) << info;
            sawDepth6 = sawDepth6 || words[2] == "6";
        }
    }
    EXPECT_TRUE(sawDepth6);
    expectSilence(200);

    engine.send("position startpos");
    engine.send("go nodes 20000");
    // The list still holds the lines of the depth search, and the checks below must see only those
    // of the node search.
    infos.clear();
    best = awaitBestMove(20000, &infos);
    EXPECT_TRUE(moveIsLegalIn(GamePosition{}, bestMoveOf(best))) << best;
    ASSERT_FALSE(infos.empty());
    const std::vector<std::string> last = splitWords(infos.back());
    ASSERT_GE(last.size(), 9u);
    // Word 8 is the value after "nodes". The limit was 20000, and ten times that is accepted, so
    // the check catches an ignored limit and not a small overshoot.
    EXPECT_LT(std::atoll(last[8].c_str()), 200000) << infos.back();

    // With clock words beside it the depth still ends the search.
    engine.send("go depth 3 wtime 300000 btime 300000");
    // The clocks of 300 seconds would allow a far longer search than the ten seconds waited here,
    // so the answer must come from the depth limit.
    awaitBestMove(10000);
    expectSilence(200);
}

// Deliberate: the time limit, the node limit and "stop" end the first
// iteration too, whose quiescence searches grow without bound where many heavy
// pieces face each other; do not restore the rule that let them run on.
TEST_F(UciPipeTest, FirstIterationEndsAtEveryLimit) {
    const char* const fens[] = {
        "1k6/qqqqqqqq/8/8/8/8/QQQQQQQQ/1K6 w - - 0 1",
        "rnbqkbnr/qqqqqqqq/8/8/8/8/QQQQQQQQ/RNBQKBNR w - - 0 1",
        // A short text that the reader accepts as far as it goes.
        "r3k2r/p1ppq1b/pbn/PPPBb/pbn/PPPBBPPP/R3K2R",
    };
    struct Limit {
        const char* go;
        int64_t stopAfterMs;  // -1: no "stop"
        int64_t answerMs;     // from "go", or from "stop" when one is sent
    };
    // The answer times count from "go" for the first two limits and from "stop" for the others:
    // "go movetime 50" may take 50 + 25 = 75 ms, the rest 25 ms. "go depth 1" relies on these
    // positions keeping the first iteration busy for more than 30 ms. Had it ended before, the
    // "stop" would be answered with "readyok", which would stay unread for a later wait.
    const Limit limits[] = {{"go movetime 50", -1, 50}, {"go nodes 100", -1, 0}, {"go depth 1", 30, 0},
                            {"go infinite", 0, 0}};
    constexpr int64_t LATE_MS = 25;  // a busy machine, the thread starts, the pipe
    // The same cases run with one and with four threads, since with several threads all of them
    // have to notice the limit.
    for (int32_t threads : {1, 4}) {
        engine.send("setoption name Number Of Threads value " + std::to_string(threads));
        for (const char* fen : fens) {
            for (const Limit& limit : limits) {
                engine.send(std::string("position fen ") + fen);
                // Waits until the option and the position have been read, so their cost is not
                // counted in the answer time measured next.
                expectReady();
                Clock::time_point start = Clock::now();
                engine.send(limit.go);
                if (limit.stopAfterMs >= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(limit.stopAfterMs));
                    // The clock starts again, because in these cases it is the delay after "stop"
                    // that counts and not the length of the search.
                    start = Clock::now();
                    engine.send("stop");
                }
                // The deadline is much wider than the allowed time, so a slow answer is still read
                // and reported by the check below with its threads, position and limit.
                const std::string best = awaitBestMove(5000);
                EXPECT_LT(msSince(start), (limit.answerMs + LATE_MS) * SANITIZED_WAIT_SCALE)
                    << threads << " threads, " << fen << ", " << limit.go;
                EXPECT_TRUE(moveIsLegalIn(GamePosition{fen, {}}, bestMoveOf(best))) << fen << ": " << best;
            }
        }
    }
    expectSilence(100);
}

// Deliberate: a new game's table is cleared by "ucinewgame" before "readyok",
// and the mate search's entries by its own thread after its answer, so that
// no clock pays for a large table; its own clearing gives way to "stop". Do
// not move the clearing back into the searches.
void expectTableClearingOutsideTheClock(EngineProcess& engine, int32_t hashMegabytes) {
    // wtime 300 without increment: the search may take at most 28 ms.
    constexpr int64_t LIMIT_MS = 28;
    // Allowance for the pipe and the machine: a search passes when its answer is read in less than
    // 28 + 12 = 40 ms.
    constexpr int64_t LATE_MS = 12;
    constexpr int64_t STOP_ANSWER_MS = 25;  // a busy machine; 65 ms when the clearing held "stop" up
    // Used where clearing may go on outside any clock. It only guards against a hang, and the time
    // limits are checked separately with msSince.
    constexpr int64_t CLEARING_WAIT_MS = 60000;
    const std::string position =
        "position fen r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10";
    engine.send("setoption name Hash value " + std::to_string(hashMegabytes));
    // The second round clears a table that the searches of the first have used, while the first
    // round meets one that has just been set to its size.
    for (int32_t round = 0; round < 2; round++) {
        engine.send("ucinewgame");
        engine.send("isready");
        // The clock below must not start before this reply, which comes only when the table is
        // cleared. Without the wait the clearing would be charged to the search.
        ASSERT_TRUE(engine.waitFor("readyok", CLEARING_WAIT_MS));
        engine.send(position);
        Clock::time_point start = Clock::now();
        engine.send("go wtime 300 btime 300");
        ASSERT_TRUE(engine.waitFor("bestmove", CLEARING_WAIT_MS));
        EXPECT_LT(msSince(start), (LIMIT_MS + LATE_MS) * SANITIZED_WAIT_SCALE) << "first search of a new game";

        // "stop" at once after a mate search began, while it clears its table.
        engine.send(position);
        engine.send("go mate 12");
        // Started after "go mate" is sent and just before "stop", so it measures how fast "stop"
        // gets through while the search is still at its beginning.
        start = Clock::now();
        engine.send("stop");
        ASSERT_TRUE(engine.waitFor("bestmove", CLEARING_WAIT_MS));
        EXPECT_LT(msSince(start), STOP_ANSWER_MS * SANITIZED_WAIT_SCALE) << "stop during a mate search";
        engine.send("isready");
        // Waits again before the next clock starts, so that the search below is measured from an
        // engine that is reading its commands.
        ASSERT_TRUE(engine.waitFor("readyok", CLEARING_WAIT_MS));
        engine.send(position);
        start = Clock::now();
        engine.send("go wtime 300 btime 300");
        ASSERT_TRUE(engine.waitFor("bestmove", CLEARING_WAIT_MS));
        EXPECT_LT(msSince(start), (LIMIT_MS + LATE_MS) * SANITIZED_WAIT_SCALE) << "first search after a mate search";
    }
}

TEST_F(UciPipeTest, TableClearingOutsideTheClock) { expectTableClearingOutsideTheClock(engine, 512); }
// Four times the table with the same limits: an answer time that grows with the table size shows
// up here first.
TEST_F(UciPipeTest, SLOW_TableClearingOutsideTheClockLargeTable) { expectTableClearingOutsideTheClock(engine, 2048); }

TEST_F(UciPipeTest, InfiniteSearchWaitsForStop) {
    engine.send("position startpos");
    engine.send("go infinite");
    expectSilence(500);
    const Clock::time_point start = Clock::now();
    engine.send("stop");
    const std::string best = awaitBestMove(500);
    EXPECT_LT(msSince(start), 500 * SANITIZED_WAIT_SCALE);
    EXPECT_TRUE(moveIsLegalIn(GamePosition{}, bestMoveOf(best))) << best;
    expectSilence(200);
    // A second stop has nothing left to send.
    engine.send("stop");
    // With no search running, "stop" is answered with "readyok". It has to be read here, or the
    // next expectSilence would report it as unexpected.
    ASSERT_TRUE(engine.waitFor("readyok", 500));

    // An infinite search that finds a mate ends, but its move waits for "stop".
    engine.send("position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    // Ra8 is mate at once, as Black's own pawns on f7, g7 and h7 shut the king in. The search is
    // soon finished, and the silence check shows that its move is still held back.
    engine.send("go infinite");
    expectSilence(500);
    engine.send("stop");
    EXPECT_EQ(bestMoveOf(awaitBestMove(500)), "a1a8");
}

TEST_F(UciPipeTest, PonderThenPonderhitThenStop) {
    engine.send("position startpos moves e2e4 e7e5");
    // The clocks come with "go ponder" but count only from "ponderhit" on. Until then not even a
    // finished search may send its move.
    engine.send("go ponder wtime 300000 btime 300000");
    expectSilence(400);
    engine.send("ponderhit");
    // Now a timed search with a large clock: it goes on.
    expectSilence(400);
    engine.send("stop");
    const std::string best = awaitBestMove(1000);
    EXPECT_TRUE(moveIsLegalIn(GamePosition{"", {"e2e4", "e7e5"}}, bestMoveOf(best))) << best;
    expectSilence(200);

    // Pondering on a small clock: after "ponderhit" the search stops by itself.
    engine.send("go ponder wtime 100 btime 100");
    // No new position is sent, so this ponders on the same one. Had the 100 ms clock been running
    // from the start, the move would have come during this silence.
    expectSilence(400);
    const Clock::time_point start = Clock::now();
    engine.send("ponderhit");
    awaitBestMove(1000);
    EXPECT_LT(msSince(start), 1000 * SANITIZED_WAIT_SCALE);
    expectSilence(200);

    // A pondering search that ends by itself keeps its move for "ponderhit".
    engine.send("position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    engine.send("go ponder wtime 100 btime 100");
    expectSilence(500);
    engine.send("ponderhit");
    // The mate was found while pondering, so the move is ready and has to come without another
    // search once "ponderhit" releases it.
    EXPECT_EQ(bestMoveOf(awaitBestMove(500)), "a1a8");
    expectSilence(200);

    // Pondering, then "stop".
    engine.send("position startpos");
    engine.send("go ponder");
    expectSilence(300);
    engine.send("stop");
    awaitBestMove(1000);
    expectSilence(200);
}

TEST_F(UciPipeTest, StopWhenIdleAnswersReadyok) {
    engine.send("stop");
    std::string line;
    ASSERT_TRUE(engine.readLine(&line, 500));
    // An idle engine answers "stop" with "readyok", while "ponderhit" gets no answer at all. Other
    // tests rely on the first when they send a "stop" with no search running.
    EXPECT_EQ(line, "readyok");
    engine.send("ponderhit");
    expectSilence(200);
}

TEST_F(UciPipeTest, RootsWithoutALegalMoveAnswerNullMove) {
    const char* checkmated = "position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1";
    const char* stalemated = "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";
    const char* goes[] = {"go movetime 100", "go depth 5", "go wtime 1000 btime 1000", "go nodes 100"};
    // In both positions Black has no move. On g7 the protected queen gives check, on f7 she only
    // takes away the squares around the king. The answer must be the same for mate and stalemate
    // and for every kind of limit.
    for (const char* position : {checkmated, stalemated}) {
        for (const char* go : goes) {
            engine.send(position);
            engine.send(go);
            std::vector<std::string> infos;
            EXPECT_EQ(awaitBestMove(1000, &infos), "bestmove 0000") << position << " " << go;
            EXPECT_FALSE(infos.empty());
            expectSilence(50);
        }
        engine.send(position);
        engine.send("go infinite");
        // Even with nothing to search, the answer to "go infinite" waits for "stop", as it does
        // after a mate has been found.
        expectSilence(300);
        engine.send("stop");
        EXPECT_EQ(awaitBestMove(500), "bestmove 0000");
    }
    // A mate search that finds no mate.
    engine.send("position startpos");
    engine.send("go mate 1");
    EXPECT_EQ(awaitBestMove(2000), "bestmove 0000");
    // A refused FEN leaves no position: "go" answers at once.
    engine.send("position fen 8/8/8/8/8/8/8/8 w - - 0 1");
    const Clock::time_point start = Clock::now();
    engine.send("go infinite");
    // No "stop" is sent here. Without a position there is no search to hold the answer back,
    // unlike the "go infinite" on a mated position above.
    EXPECT_EQ(awaitBestMove(500), "bestmove 0000");
    EXPECT_LT(msSince(start), 500 * SANITIZED_WAIT_SCALE);
    expectReady();
}

// En-passant fields that no double step can have left are dropped: each
// position searches and answers a legal move (these crashed the search).
TEST_F(UciPipeTest, ImpossibleEnPassantFieldsSearch) {
    // A double step needs both its starting square and the square it crosses to be empty. In the
    // first three positions the en-passant square itself is occupied, by a white knight, a black
    // knight and a black pawn. In the last one a knight stands on e2, where the pawn would have
    // come from.
    const char* const fens[] = {
        "4k3/8/8/8/3pP3/4N3/8/4K3 b - e3 0 1",
        "4k3/8/3n4/3pP3/8/8/8/4K3 w - d6 0 1",
        "k7/8/8/8/3pP3/2Nqp3/PPQQ4/bK6 b - e3 0 1",
        "4k3/8/8/8/3pP3/8/4N3/4K3 b - e3 0 1",
    };
    for (const char* fen : fens) {
        const GamePosition position{fen, {}};
        engine.send(position.command());
        engine.send("go depth 6");
        const std::string best = awaitBestMove(10000);
        // A fatal assertion, since with a dead engine each remaining position would only repeat
        // the same failure after its full waiting time.
        ASSERT_TRUE(engine.alive()) << fen;
        EXPECT_TRUE(moveIsLegalIn(position, bestMoveOf(best))) << fen << ": " << best;
        expectReady();
    }
    // e2 is occupied, so e4 did not just come from there: no en passant.
    EXPECT_FALSE(moveIsLegalIn(GamePosition{fens[3], {}}, "d4e3"));
}

TEST_F(UciPipeTest, QuitDuringASearchExitsAtOnce) {
    engine.send("setoption name Number Of Threads value 4");
    engine.send("position startpos");
    engine.send("go infinite");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock::time_point start = Clock::now();
    engine.send("quit");
    // The exit code must be 0, so all four threads have to end in an orderly way within the time.
    // TearDown then finds the engine gone and checks only its error output.
    EXPECT_EQ(engine.waitExit(1500), 0);
    EXPECT_LT(msSince(start), 1500 * SANITIZED_WAIT_SCALE);
}

TEST_F(UciPipeTest, EndOfInputDuringASearchExitsAtOnce) {
    engine.send("position startpos");
    engine.send("go infinite");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock::time_point start = Clock::now();
    // The end of input has to act like "quit". Otherwise an engine whose interface has died would
    // search on without anyone to stop it.
    engine.closeInput();
    EXPECT_EQ(engine.waitExit(1500), 0);
    EXPECT_LT(msSince(start), 1500 * SANITIZED_WAIT_SCALE);
}

TEST_F(UciPipeTest, QuitWhilePonderingExitsAtOnce) {
    engine.send("position startpos moves e2e4");
    engine.send("go ponder wtime 300000 btime 300000");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock::time_point start = Clock::now();
    // While pondering, a move is normally held until "ponderhit" or "stop". "quit" has to end the
    // process without waiting for either.
    engine.send("quit");
    EXPECT_EQ(engine.waitExit(1500), 0);
    EXPECT_LT(msSince(start), 1500 * SANITIZED_WAIT_SCALE);
}

// A last line without its line feed is still a command; then the end of input.
TEST_F(UciPipeTest, LastLineWithoutLineFeedIsRead) {
    // sendRaw adds no line feed, and closing the input right after it makes the end of input the
    // only end of this line.
    engine.sendRaw("isready");
    engine.closeInput();
    std::string line;
    ASSERT_TRUE(engine.readLine(&line, 1000));
    EXPECT_EQ(line, "readyok");
    EXPECT_EQ(engine.waitExit(1000), 0);
}

// Interfaces on Windows end their lines with CR LF.
TEST_F(UciPipeTest, CarriageReturnsAtLineEndsAreIgnored) {
    // send adds the line feed, so the engine sees CR LF. A CR left on the word would make it an
    // unknown command, and the wait for "uciok" would fail.
    engine.send("uci\r");
    ASSERT_TRUE(engine.waitFor("uciok", 1000));
    engine.send("isready\r");
    std::string line;
    ASSERT_TRUE(engine.readLine(&line, 1000));
    EXPECT_EQ(line, "readyok");
    // The last move keeps no CR: it is played, so White is to move.
    const GamePosition position{"", {"e2e4", "e7e5"}};
    engine.send(position.command() + "\r");
    engine.send("go depth 3\r");
    const std::string best = awaitBestMove(5000);
    EXPECT_TRUE(moveIsLegalIn(position, bestMoveOf(best))) << best;
    engine.send("position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\r");
    engine.send("go depth 2\r");
    // The FEN ends with its move number directly before the CR, and the depth does too. Finding
    // the mate shows that both lines were read to the end.
    EXPECT_EQ(bestMoveOf(awaitBestMove(5000)), "a1a8");
    engine.send("stop\r");
    ASSERT_TRUE(engine.readLine(&line, 1000));
    EXPECT_EQ(line, "readyok");
}

// A line is read into 8192 bytes: 8191 characters, and the rest of a longer
// line comes as a line of its own.
TEST_F(UciPipeTest, LongLinesAreSplitAfter8191Characters) {
    // The first piece is 8191 letters, an unknown command without a reply. The rest is exactly
    // "isready", and its answer shows where the line was cut.
    engine.send(std::string(8191, 'x') + "isready");
    std::string line;
    ASSERT_TRUE(engine.readLine(&line, 1000));
    EXPECT_EQ(line, "readyok");
    // One letter fewer moves the cut by one: the first piece now ends in "i" and the rest is
    // "sready", so nothing is answered.
    engine.send(std::string(8190, 'x') + "isready");
    expectSilence(200);
    // Here the first piece holds nothing but spaces, which must be passed over like an empty line.
    engine.send(std::string(8191, ' ') + "isready");
    ASSERT_TRUE(engine.readLine(&line, 1000));
    EXPECT_EQ(line, "readyok");
    expectReady();
}

// "ucinewgame" and "position" during a search change the next search only;
// "isready" is answered meanwhile.
TEST_F(UciPipeTest, NewGameAndPositionDuringASearch) {
    const GamePosition first{"", {"e2e4"}};
    const GamePosition second{"", {"d2d4", "d7d5", "c2c4"}};
    engine.send(first.command());
    engine.send("go infinite");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Neither this nor the new position may touch the running search. Its answer is checked
    // against the first position below, and the following "go" against the second.
    engine.send("ucinewgame");
    engine.send(second.command());
    const Clock::time_point start = Clock::now();
    expectReady(300);
    EXPECT_LT(msSince(start), 300 * SANITIZED_WAIT_SCALE);
    engine.send("stop");
    std::string best = awaitBestMove(1000);
    EXPECT_TRUE(moveIsLegalIn(first, bestMoveOf(best))) << best;
    engine.send("go depth 4");
    best = awaitBestMove(5000);
    EXPECT_TRUE(moveIsLegalIn(second, bestMoveOf(best))) << best;
    expectSilence(200);
}

// "ponderhit" outside pondering answers nothing: neither during a search
// (which keeps its one "bestmove" for its end) nor after a move was sent.
TEST_F(UciPipeTest, PonderhitOutsidePonderingSendsNothing) {
    engine.send("position startpos");
    engine.send("go infinite");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // An infinite search is no pondering, so "ponderhit" must not release its move. If it did, the
    // silence check would see the "bestmove" and the wait after "stop" would find none.
    engine.send("ponderhit");
    expectSilence(300);
    engine.send("stop");
    awaitBestMove(1000);
    engine.send("ponderhit");
    expectSilence(200);
    engine.send("go depth 2");
    awaitBestMove(5000);
    engine.send("ponderhit");
    expectSilence(200);
    expectReady();
}

// A "go" that follows "stop" at once still gets its own answer, in order.
TEST_F(UciPipeTest, GoRightAfterStop) {
    // Black is to move in the first position and White in the second. No legal move of one is
    // legal in the other, so answers in the wrong order cannot pass.
    const GamePosition first{"", {"g1f3"}};
    const GamePosition second{"", {"g1f3", "g8f6"}};
    for (int32_t i = 0; i < 5; i++) {
        engine.send(first.command());
        engine.send("go infinite");
        // Sent directly after "go", when the search may hardly have begun. It must still produce a
        // legal move, and the loop repeats this because the exact moment differs from run to run.
        engine.send("stop");
        engine.send(second.command());
        engine.send("go depth 3");
        std::string best = awaitBestMove(2000);
        EXPECT_TRUE(moveIsLegalIn(first, bestMoveOf(best))) << best;
        best = awaitBestMove(5000);
        EXPECT_TRUE(moveIsLegalIn(second, bestMoveOf(best))) << best;
    }
    expectSilence(200);
}

TEST_F(UciPipeTest, EndOfInputWhenIdleExits) {
    engine.closeInput();
    EXPECT_EQ(engine.waitExit(1000), 0);
}

TEST_F(UciPipeTest, BadInputNeverBreaksTheEngine) {
    const std::string longToken(300, 'q');
    // Mixes lines longer than the input buffer, overlong words, options without or outside their
    // values, impossible moves and positions, and commands in the wrong case or with extra words.
    // The engine is not reset between them, so each input meets whatever position and options the
    // earlier ones left.
    const std::vector<std::string> inputs = {
        std::string(10000, 'x'),
        "position startpos moves " + std::string(10000, 'e'),
        "position fen " + std::string(10000, 'p'),
        "position fen " + std::string(10000, ' ') + "moves e2e4",
        "position startpos moves " + longToken + " " + longToken,
        "position startpos moves e2e4 " + longToken,
        "setoption name " + longToken + " value " + longToken,
        "setoption name NalimovPath value " + longToken,
        "setoption name Hash value " + longToken,
        "setoption name Hash value -99",
        "setoption name Number Of Threads value -1",
        "setoption",
        "setoption name",
        "setoption value",
        "position startpos moves e2e4 e7e5 a9b9 e1e8",
        "position startpos moves zz99 ~~~~ 12345",
        "position startpos moves e7e5",
        "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
        "position fen kkkkkkkk/8/8/8/8/8/8/KKKKKKKK w - - 0 1",
        "position fen 4k3/8/8/8/8/8/8/4K2R w KQkq e3 0 1",
        "position fen 4k3/PPPPPPPP/8/8/8/8/pppppppp/4K3 w - - 0 1",
        "position fen 4k3/8/8/8/8/8/8/4K3 w - - 0 1 moves e1e2 " + longToken,
        "position moves e2e4 fen 8/8/8/8/8/8/8/8 w - - 0 1",
        "position fen moves",
        "go searchmoves " + longToken + " wtime " + longToken,
        "go wtime abc btime -5 movestogo -3",
        "go depth " + longToken,
        "UCI",
        "ISREADY",
        "Go infinite",
        "STOP",
        "position",
        "go {",
        "go }",
        "{ go }",
        "\x01\x02\x03\x7f\xff",
        "\t \r",
        "ucinewgame extra words",
        "quitx",
    };
    for (const std::string& input : inputs) {
        engine.send(input);
        // A "go" without a position answers at once; any other reply is "readyok".
        engine.send("isready");
        // Counts the "bestmove" lines caused by this input, both before "readyok" and after "stop"
        // below. One input may cause one at most.
        int32_t answers = 0;
        std::string line;
        for (;;) {
            ASSERT_TRUE(engine.readLine(&line, 2000)) << input.substr(0, 60);
            if (line == "readyok") break;
            if (startsWith(line, "bestmove")) {
                answers++;
            } else {
                EXPECT_TRUE(startsWith(line, "info")) << line;
            }
        }
        ASSERT_TRUE(engine.alive()) << input.substr(0, 60);
        // Whatever a "go" started is stopped and answered once.
        engine.send("stop");
        // The reply to "stop" tells which state the input left: "bestmove" when a search was still
        // running, "readyok" when the engine was idle. Both are accepted.
        ASSERT_TRUE(engine.readLine(&line, 2000)) << input.substr(0, 60);
        while (startsWith(line, "info")) ASSERT_TRUE(engine.readLine(&line, 2000));
        // A search that has answered before must not answer again at "stop", so this adds to the
        // same count.
        if (startsWith(line, "bestmove")) answers++;
        EXPECT_TRUE(line == "readyok" || startsWith(line, "bestmove")) << line;
        EXPECT_LE(answers, 1) << input.substr(0, 60);
        expectReady();
    }
    // Moves in upper case are read, and the next valid command is answered.
    const GamePosition position{"", {"e2e4", "e7e5"}};
    engine.send("position startpos moves E2E4 E7E5");
    engine.send("go depth 3");
    const std::string best = awaitBestMove(5000);
    EXPECT_TRUE(moveIsLegalIn(position, bestMoveOf(best))) << best;
    expectReady();
}

TEST_F(UciPipeTest, SetOptionDuringASearchWaitsForItsEnd) {
    engine.send("position startpos");
    engine.send("go infinite");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    engine.send("setoption name Hash value 64");
    engine.send("setoption name Number Of Threads value 4");
    // A path without any tables is accepted quietly: TearDown fails on anything written to
    // standard error.
    engine.send("setoption name NalimovPath value /nonexistent");
    engine.send("setoption name NalimovCache value 8");
    // The options sent above must not block the reading of commands, although they cannot take
    // effect before the search ends.
    expectReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    engine.send("stop");
    awaitBestMove(1000);
    // The first search that can use the new values, with the larger table and four threads. The
    // commands after it go back to a small table and one thread and search once more.
    engine.send("go movetime 200");
    awaitBestMove(1500);
    engine.send("setoption name Hash value 8");
    engine.send("setoption name Number Of Threads value 1");
    engine.send("go movetime 100");
    awaitBestMove(1500);
    expectReady();
}

// go/stop cycles with random short delays: every "go" gets exactly one
// legal "bestmove", and nothing goes to standard error.
void runGoStopCycles(EngineProcess& engine, int32_t threads, int32_t cycles, uint32_t seed) {
    // With a fixed seed every run sends the same commands with the same planned delays. How they
    // fall against the engine's threads still differs, so a failure may not show again at once.
    std::mt19937 random(seed);
    engine.send("setoption name Number Of Threads value " + std::to_string(threads));
    // Two of the positions have special cases near the root. The fourth lets both sides castle. In
    // the fifth the move e2e4 offers Black f4xe3 en passant, which is illegal because both pawns
    // leave the fourth rank and the rook on b4 then attacks the king on h4.
    const std::vector<GamePosition> positions = {
        {"", {}},
        {"", {"e2e4", "e7e5", "g1f3", "b8c6"}},
        {"", {"d2d4", "g8f6", "c2c4", "e7e6", "b1c3", "f8b4"}},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", {}},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {"e2e4"}},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", {}},
    };
    // "go infinite" and "go ponder" do not send their move by themselves, the others can end
    // before the "stop" comes. So "stop" meets running, finished and waiting searches.
    const std::vector<std::string> goes = {"go infinite", "go movetime 5", "go wtime 200 btime 200", "go depth 2",
                                           "go ponder", "go nodes 3000", "go"};
    // The position of each "go" in the order sent. The answers carry no name, so their order is
    // the only link back to the position.
    std::vector<size_t> asked;
    for (int32_t i = 0; i < cycles; i++) {
        const size_t p = random() % positions.size();
        engine.send(positions[p].command());
        engine.send(goes[random() % goes.size()]);
        asked.push_back(p);
        // Up to 2999 microseconds, short enough that "stop" often arrives while the search threads
        // are still starting.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        // Mostly "stop", sometimes a second "go" or a "ponderhit" in its place.
        const uint32_t kind = random() % 10;
        // Of the ten values 0 sends "ponderhit" and then "stop", 1 sends nothing, so that the next
        // "go" may arrive during the search, and 2 to 9 send "stop" alone.
        if (kind == 0) {
            engine.send("ponderhit");
            engine.send("stop");
        } else if (kind != 1) {
            engine.send("stop");
        }
    }
    // The last cycle may have sent no "stop", and its search could then run for ever. If the
    // engine is idle already, this only brings a "readyok", which is ignored below.
    engine.send("stop");
    // Collect the answers; they come in the order of the "go" commands.
    std::vector<std::string> bestMoves;
    const Clock::time_point start = Clock::now();
    std::string line;
    // The whole collection is limited to 30 seconds. A single read waits one second at most, so a
    // lost answer ends as a wrong count and not as a hang.
    while (bestMoves.size() < asked.size() && msSince(start) < 30000) {
        if (!engine.readLine(&line, 1000)) continue;
        if (startsWith(line, "bestmove")) bestMoves.push_back(line);
    }
    // Nothing more may follow.
    for (const std::string& rest : engine.linesWithin(300)) {
        EXPECT_FALSE(startsWith(rest, "bestmove")) << "extra " << rest;
    }
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(bestMoves.size(), asked.size());
    for (size_t i = 0; i < asked.size(); i++) {
        EXPECT_TRUE(moveIsLegalIn(positions[asked[i]], bestMoveOf(bestMoves[i])))
            << i << ": " << positions[asked[i]].command() << " -> " << bestMoves[i];
    }
}

TEST_F(UciPipeTest, GoStopCyclesOneThread) { runGoStopCycles(engine, 1, 100, 11); }
TEST_F(UciPipeTest, GoStopCyclesFourThreads) { runGoStopCycles(engine, 4, 100, 12); }
TEST_F(UciPipeTest, SLOW_GoStopCyclesOneThread) { runGoStopCycles(engine, 1, 1000, 21); }
TEST_F(UciPipeTest, SLOW_GoStopCyclesFourThreads) { runGoStopCycles(engine, 4, 1000, 22); }


// Self-play through the protocol: two engine processes play each other on a
// clock; every move is checked with the engine's own position code.
struct SelfPlaySettings {
    int32_t games;
    int32_t initialMs;
    int32_t incrementMs;
    // Counted in half moves, the two random opening moves included.
    int32_t maxPlies;  // longer games are adjudicated drawn
};

// Sums over all games. Each finished game adds one to the result by colour and one to exactly one
// reason. The wins by colour and the wins by engine both add up to the mates, and the other five
// reasons add up to the draws. A game broken off by a failed assertion is not counted.
struct SelfPlayTally {
    int32_t whiteWins = 0;
    int32_t blackWins = 0;
    int32_t draws = 0;
    int32_t firstEngineWins = 0;
    int32_t secondEngineWins = 0;
    int32_t mates = 0;
    int32_t stalemates = 0;
    int32_t fiftyMoves = 0;
    int32_t repetitions = 0;
    int32_t bareMaterial = 0;
    int32_t adjudicated = 0;
    int32_t plies = 0;
};

enum GameEnd { GAME_ON, WHITE_WINS, BLACK_WINS, DRAWN };

// True when no side has a pawn, rook or queen and each has at most one knight or bishop. The sides
// are judged separately: bishop against knight is drawn, while two knights against a bare king
// play on.
bool drawnByMaterial(const Position* position) {
    for (int32_t color = WHITE; color <= BLACK; color++) {
        if (position->piecesByCode[PAWN | color] | position->piecesByCode[ROOK | color] |
            position->piecesByCode[QUEEN | color]) {
            return false;
        }
        if (bitCount(position->piecesByCode[KNIGHT | color] | position->piecesByCode[BISHOP | color]) > 1) {
            return false;
        }
    }
    return true;
}

bool startEngine(EngineProcess& engine, int32_t threads) {
    if (!engine.started()) return false;
    engine.send("uci");
    if (!engine.waitFor("uciok", 2000)) return false;
    engine.send("setoption name Number Of Threads value " + std::to_string(threads));
    // Options have no reply of their own. Waiting for "readyok" makes sure the thread count has
    // been read before the first game begins.
    engine.send("isready");
    return engine.waitFor("readyok", 2000);
}

void playSelfPlayGame(EngineProcess* engines[2], int32_t game, const SelfPlaySettings& settings,
                      SelfPlayTally* tally) {
    // Games come in pairs with the same random opening and colours swapped.
    std::mt19937 random(1000u + (uint32_t)(game / 2));
    // The first engine has White in even games, the second in odd ones. Games 0 and 1 share the
    // seed 1000, so each engine plays both sides of the same opening.
    const int32_t whiteEngine = game % 2;
    // The assertions below return from the middle of the function, so the record is released by a
    // destructor and not by a call at the end.
    struct RecordHolder {
        GameRecord* game = static_cast<GameRecord*>(std::calloc(1, sizeof(GameRecord)));
        ~RecordHolder() {
            resetGame(game);
            std::free(game);
        }
    } holder;
    GameRecord* record = holder.game;
    initGame(record);
    // Static, so that these tables do not lie on the stack. The position is set up again from the
    // record at every ply, and nothing of the previous game remains in it.
    static Variation current;
    static HistoryTables history;
    std::vector<std::string> moves;
    std::vector<uint64_t> keys;
    // Indexed by colour and not by engine, so a new game with swapped sides needs no other
    // handling.
    int64_t clockMs[2] = {settings.initialMs, settings.initialMs};
    for (EngineProcess* engine : {engines[0], engines[1]}) {
        engine->send("ucinewgame");
        engine->send("isready");
        ASSERT_TRUE(engine->waitFor("readyok", 2000));
    }
    GameEnd end = GAME_ON;
    for (int32_t ply = 0; end == GAME_ON; ply++) {
        ASSERT_EQ(setupFromGame(&current, record), 0);
        // Set after setupFromGame and before getLegalMoves, so that the variation points at real
        // tables whatever the setup leaves in these fields.
        current.historyValue = history.value;
        current.historyTotalCount = history.totalCount;
        current.historyHitCount = history.hitCount;
        const Position* position = &current.currentPosition;
        // One key for each position of the game. The current one is added before the repetitions
        // are counted, so a count of three means the third occurrence.
        keys.push_back(position->hashValue);
        MoveList legal;
        getLegalMoves(&current, &legal);
        const int32_t side = position->activeColor;
        // Comes before the draw rules, so a mate given by the hundredth quiet half move counts as
        // a win and not as a fifty-move draw.
        if (legal.moveCount == 0) {
            if (activeColorNotInCheck(position)) {
                end = DRAWN;
                tally->stalemates++;
            } else {
                end = side == WHITE ? BLACK_WINS : WHITE_WINS;
                tally->mates++;
            }
            break;
        }
        int32_t repeats = 0;
        for (const uint64_t key : keys) repeats += key == position->hashValue ? 1 : 0;
        if (repeats >= 3) {
            end = DRAWN;
            tally->repetitions++;
            break;
        }
        if (position->halfMoveClock >= 100) {
            end = DRAWN;
            tally->fiftyMoves++;
            break;
        }
        if (drawnByMaterial(position)) {
            end = DRAWN;
            tally->bareMaterial++;
            break;
        }
        if (ply >= settings.maxPlies) {
            end = DRAWN;
            tally->adjudicated++;
            break;
        }
        std::string move;
        if (ply < 2) {
            // A random first move for each side keeps the games apart.
            char text[UCI_MOVE_TEXT_SIZE];
            // There is at least one legal move here, so the division is valid. Both games of a
            // pair draw the same numbers from the same move lists and get the same opening. These
            // two moves cost no clock time.
            formatUciMove(legal.moves[random() % (uint32_t)legal.moveCount], text);
            move = text;
        } else {
            // In game 1 whiteEngine is 1, so White's moves come from engines[1] and Black's from
            // engines[0].
            EngineProcess* engine = engines[side == WHITE ? whiteEngine : 1 - whiteEngine];
            engine->send(GamePosition{"", moves}.command());
            const Clock::time_point start = Clock::now();
            engine->send("go wtime " + std::to_string(clockMs[WHITE]) + " btime " + std::to_string(clockMs[BLACK]) +
                         " winc " + std::to_string(settings.incrementMs) + " binc " +
                         std::to_string(settings.incrementMs));
            std::string line;
            // Waits two seconds beyond the clock, so that a late move is still read and reported
            // as a time forfeit with the time used, apart from an engine that does not answer at
            // all.
            ASSERT_TRUE(engine->waitFor("bestmove", clockMs[side] + 2000, &line))
                << "game " << game << " ply " << ply << ": no answer";
            const int64_t used = msSince(start);
            clockMs[side] -= used;
            // Checked before the increment is added, so the increment cannot hide an overstepped
            // clock. With 1000 ms and an increment of 50, a move of 400 ms leaves 600 and then
            // 650.
            ASSERT_GE(clockMs[side], 0) << "game " << game << " ply " << ply << ": time forfeit after " << used
                                        << " ms";
            clockMs[side] += settings.incrementMs;
            move = bestMoveOf(line);
        }
        // The referee: the record accepts legal moves only, and the same record gives the position
        // of the next ply.
        ASSERT_EQ(appendMove(record, parseUciMove(move.c_str())), 0)
            << "game " << game << " ply " << ply << ": illegal move " << move;
        moves.push_back(move);
    }
    tally->plies += (int32_t)moves.size();
    if (end == WHITE_WINS) {
        tally->whiteWins++;
        (whiteEngine == 0 ? tally->firstEngineWins : tally->secondEngineWins)++;
    } else if (end == BLACK_WINS) {
        tally->blackWins++;
        (whiteEngine == 0 ? tally->secondEngineWins : tally->firstEngineWins)++;
    } else {
        // The loop ends only when a result is set, so everything that is not a win is a draw here.
        tally->draws++;
    }
}

void runSelfPlay(const SelfPlaySettings& settings) {
    // The self-play tests do not use the fixture, so the modules for checking the moves must be
    // built here.
    ensureEngineReady();
    EngineProcess first;
    EngineProcess second;
    ASSERT_TRUE(startEngine(first, 1));
    // The engines differ only in their threads, one against two. The summary below names them by
    // these numbers, so a change here must be made there too.
    ASSERT_TRUE(startEngine(second, 2));
    EngineProcess* engines[2] = {&first, &second};
    SelfPlayTally tally;
    for (int32_t game = 0; game < settings.games; game++) {
        playSelfPlayGame(engines, game, settings, &tally);
        // A fatal assertion in the game returns only from that function. Without this check the
        // next game would start with an engine that may still be thinking or gone.
        if (::testing::Test::HasFatalFailure()) break;
    }
    std::printf("Self-play: %d games at %d+%d ms, %d plies; white %d, black %d, draws %d; "
                "1 thread %d wins, 2 threads %d wins; %d mates, %d stalemates, %d fifty-move, %d repetitions, "
                "%d bare material, %d adjudicated\n",
                settings.games, settings.initialMs, settings.incrementMs, tally.plies, tally.whiteWins,
                tally.blackWins, tally.draws, tally.firstEngineWins, tally.secondEngineWins, tally.mates,
                tally.stalemates, tally.fiftyMoves, tally.repetitions, tally.bareMaterial, tally.adjudicated);
    // Also fails when the loop was left early, since the broken game adds no result.
    EXPECT_EQ(tally.whiteWins + tally.blackWins + tally.draws, settings.games);
    for (EngineProcess* engine : engines) {
        engine->send("quit");
        EXPECT_EQ(engine->waitExit(3000), 0);
        EXPECT_EQ(engine->errorOutput(), "");
    }
}

TEST(UciSelfPlay, TwoQuickGames) {
    if (SANITIZED_BUILD) GTEST_SKIP() << "clocks of a second are too short at sanitizer speed";
    // The limit of 100 plies also bounds the time: each side has 49 timed moves and can use at
    // most 1000 + 48 * 50 = 3400 ms per game.
    runSelfPlay(SelfPlaySettings{2, 1000, 50, 100});
}
TEST(UciSelfPlay, SLOW_TwentyGames) { runSelfPlay(SelfPlaySettings{20, 2000, 40, 300}); }

}  // namespace
