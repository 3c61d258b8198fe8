// Games on a short clock through the pipe: no move may take longer than the
// time left on the mover's clock, measured as a tournament manager does,
// from sending "go" to reading "bestmove".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/attacks.h"
#include "engine_process.h"
#include "protocol/game_record.h"
#include "protocol/uci.h"
#include "protocol/uci_replies.h"
#include "search/history.h"
#include "search/root_search.h"
#include "test_support.h"

namespace {

using namespace enginetest;

// The tests at the end fill this by position, so the order of the fields matters: {1, 100, 3,
// 1000, 10, 200} is one thread, 100 games, three at a time, 1000 ms plus 10 ms, at most 200 plies.
struct ClockSettings {
    int32_t threads;
    int32_t games;
    int32_t parallelGames;
    int32_t initialMs;
    int32_t incrementMs;
    int32_t maxPlies;  // longer games are adjudicated
};

// Each worker fills its own tally, and runClockGames merges them. The starting values lose to any
// real move: -1 is below a move of 0 ms, and 1 << 30 ms is about twelve days of margin.
struct ClockTally {
    int32_t games = 0;
    int64_t moves = 0;
    int32_t forfeits = 0;
    int64_t longestMoveMs = -1;
    int64_t longestMoveClockMs = 0;  // the clock that move was given
    int64_t smallestMarginMs = 1 << 30;  // clock left minus time used, over all moves
    int64_t smallestMarginClockMs = 0;
    std::vector<std::string> faults;
};

// Holds what one game needs on this side of the pipe. The record comes from calloc and so goes
// back through free, after resetGame; the other two are paired with delete.
struct GameState {
    GameRecord* game = static_cast<GameRecord*>(std::calloc(1, sizeof(GameRecord)));
    Variation* current = new Variation();
    HistoryTables* history = new HistoryTables();
    GameState() { initGame(game); }
    ~GameState() {
        resetGame(game);
        std::free(game);
        delete current;
        delete history;
    }
};

// One engine plays both sides of a game; the opening is four random plies.
void playClockGame(EngineProcess* engine, int32_t game, const ClockSettings& settings, ClockTally* tally) {
    // The seed depends only on the game number, so a game has the same opening whichever worker
    // plays it.
    std::mt19937 random(7000u + (uint32_t)game);
    GameState state;
    std::vector<std::string> moves;
    std::vector<uint64_t> keys;
    int64_t clockMs[2] = {settings.initialMs, settings.initialMs};
    engine->send("ucinewgame");
    // Waiting for readyok keeps the work for a new game, and an option sent just before, out of
    // the first measured move.
    engine->send("isready");
    if (!engine->waitFor("readyok", 2000)) {
        tally->faults.push_back("no readyok");
        return;
    }
    for (int32_t ply = 0; ply < settings.maxPlies; ply++) {
        if (setupFromGame(state.current, state.game) != 0) {
            tally->faults.push_back("game record refused");
            return;
        }
        // The variation only points to the history tables. The pointers are set again after each
        // setup, before getLegalMoves is given the variation.
        state.current->historyValue = state.history->value;
        state.current->historyTotalCount = state.history->totalCount;
        state.current->historyHitCount = state.history->hitCount;
        const Position* position = &state.current->currentPosition;
        keys.push_back(position->hashValue);
        MoveList legal;
        getLegalMoves(state.current, &legal);
        // Covers mate, stalemate and the fifty-move rule, which is 100 half moves. The next line
        // ends the game on a threefold repetition; the current key is already in the list and
        // counts as one of the three.
        if (legal.moveCount == 0 || position->halfMoveClock >= 100) break;
        if (std::count(keys.begin(), keys.end(), position->hashValue) >= 3) break;
        const int32_t side = position->activeColor;
        std::string move;
        // Plies 0 to 3 are chosen here and cost no clock time. The engine learns of them only
        // through the move list of its first position command.
        if (ply < 4) {
            char text[UCI_MOVE_TEXT_SIZE];
            move = formatUciMove(legal.moves[random() % (uint32_t)legal.moveCount], text);
        } else {
            std::string command = "position startpos moves";
            for (const std::string& m : moves) command += " " + m;
            engine->send(command);
            const int64_t given = clockMs[side];
            // Started before the command is sent, so the time spent in the pipe in both directions
            // counts against the mover.
            const Clock::time_point start = Clock::now();
            engine->send("go wtime " + std::to_string(clockMs[WHITE]) + " btime " + std::to_string(clockMs[BLACK]) +
                         " winc " + std::to_string(settings.incrementMs) + " binc " +
                         std::to_string(settings.incrementMs));
            std::string line;
            // Waits five seconds beyond the clock, so that a late answer is still measured and
            // reported as a forfeit and not as a missing answer.
            if (!engine->waitFor("bestmove", given + 5000, &line)) {
                tally->faults.push_back("game " + std::to_string(game) + ": no answer");
                return;
            }
            const int64_t used = msSince(start);
            tally->moves++;
            if (used > tally->longestMoveMs) {
                tally->longestMoveMs = used;
                tally->longestMoveClockMs = given;
            }
            // The margin goes negative on a loss: 1000 ms given and 1004 used makes -4.
            if (given - used < tally->smallestMarginMs) {
                tally->smallestMarginMs = given - used;
                tally->smallestMarginClockMs = given;
            }
            // The increment is added only after the check. With 8 ms left and 12 used the clock
            // stands at -4 and the game is lost, although 10 ms more would have covered it.
            // Exactly zero is not a loss.
            clockMs[side] -= used;
            if (clockMs[side] < 0) {
                tally->forfeits++;
                tally->faults.push_back("game " + std::to_string(game) + " ply " + std::to_string(ply) + ": " +
                                        std::to_string(used) + " ms used of " + std::to_string(given));
                break;
            }
            clockMs[side] += settings.incrementMs;
            const std::vector<std::string> words = splitWords(line);
            // The word after "bestmove"; a ponder move behind it is ignored. A line without a move
            // gives an empty text, which is left to the move check below.
            move = words.size() >= 2 ? words[1] : "";
        }
        if (appendMove(state.game, parseUciMove(move.c_str())) != 0) {
            tally->faults.push_back("game " + std::to_string(game) + ": illegal move " + move);
            return;
        }
        moves.push_back(move);
    }
    // Reached by finished, adjudicated and forfeited games alike. The early returns above skip it,
    // so a broken-off game is missing from the count.
    tally->games++;
}

void runClockGames(const ClockSettings& settings) {
    ensureEngineReady();
    std::mutex merge;
    ClockTally total;
    std::vector<std::thread> workers;
    const Clock::time_point start = Clock::now();
    for (int32_t worker = 0; worker < settings.parallelGames; worker++) {
        // The worker number is captured by value because the loop changes it while threads start.
        // Everything else is shared by reference and outlives the threads, which are joined below.
        workers.emplace_back([&, worker]() {
            EngineProcess engine;
            ClockTally tally;
            bool ready = engine.started();
            if (ready) {
                engine.send("uci");
                ready = engine.waitFor("uciok", 2000);
                engine.send("setoption name Number Of Threads value " + std::to_string(settings.threads));
            }
            // Deals the games out in strides: with three workers, worker 1 plays 1, 4, 7 and so on
            // up to 97, and no game is played twice.
            for (int32_t game = worker; ready && game < settings.games; game += settings.parallelGames) {
                playClockGame(&engine, game, settings, &tally);
            }
            if (!ready) tally.faults.push_back("engine did not start");
            engine.send("quit");
            engine.waitExit(3000);
            // Taken only after the engine has gone, so a slow shutdown does not hold up the other
            // workers.
            std::lock_guard<std::mutex> guard(merge);
            total.games += tally.games;
            total.moves += tally.moves;
            total.forfeits += tally.forfeits;
            if (tally.longestMoveMs > total.longestMoveMs) {
                total.longestMoveMs = tally.longestMoveMs;
                total.longestMoveClockMs = tally.longestMoveClockMs;
            }
            if (tally.smallestMarginMs < total.smallestMarginMs) {
                total.smallestMarginMs = tally.smallestMarginMs;
                total.smallestMarginClockMs = tally.smallestMarginClockMs;
            }
            total.faults.insert(total.faults.end(), tally.faults.begin(), tally.faults.end());
        });
    }
    // After the joins the totals can be read without the lock, and the failures are raised from
    // the test's own thread.
    for (std::thread& worker : workers) worker.join();
    std::printf("Clock games, %d thread(s), %d+%d ms: %d games, %lld moves in %lld s; longest move %lld ms "
                "(clock %lld ms); smallest margin %lld ms (clock %lld ms); %d time forfeits\n",
                settings.threads, settings.initialMs, settings.incrementMs, total.games, (long long)total.moves,
                (long long)(msSince(start) / 1000), (long long)total.longestMoveMs,
                (long long)total.longestMoveClockMs, (long long)total.smallestMarginMs,
                (long long)total.smallestMarginClockMs, total.forfeits);
    for (const std::string& fault : total.faults) ADD_FAILURE() << fault;
    EXPECT_EQ(total.games, settings.games);
    EXPECT_EQ(total.forfeits, 0);
}

// Deliberate: the time limit is looked at every 4096 nodes; at 1 s + 10 ms
// the engine used to lose games on time by a few milliseconds.
TEST(ClockGames, SLOW_OneSecondPlusTenMillisecondsOneThread) { runClockGames({1, 100, 3, 1000, 10, 200}); }
// Fewer games run side by side as the engine gets more threads: 3 x 1, 2 x 2 and 1 x 4, so at most
// four search threads compete for the processor.
TEST(ClockGames, SLOW_OneSecondPlusTenMillisecondsTwoThreads) { runClockGames({2, 100, 2, 1000, 10, 200}); }
TEST(ClockGames, SLOW_OneSecondPlusTenMillisecondsFourThreads) { runClockGames({4, 100, 1, 1000, 10, 200}); }

}  // namespace
