// "go mate" end to end: the engine on a pipe answers mate problems, gives
// up one move short, stops on request, and leaves no trace in the next search.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_process.h"
#include "test_support.h"

namespace {

using namespace enginetest;

struct PipeMate {
    const char* fen;
    int32_t mateIn;
    const char* key;
};

// Published mates (Morphy's problem, the Opera, Immortal and Evergreen games).
const PipeMate PIPE_MATES[] = {
    {"kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1", 2, "a1a6"},
    {"4kb1r/p2n1ppp/4q3/4p1B1/4P3/1Q6/PPP2PPP/2KR4 w k - 0 16", 2, "b3b8"},
    {"r1b1k1nr/p2p1ppp/n2B4/1p1NPN1P/6P1/3P1Q2/P1P1K3/q5b1 w kq - 1 21", 3, "f5g7"},
    {"1r2k1r1/pbppnp1p/1b3P2/8/Q7/B1PB1q2/P4PPP/3R2K1 w - - 0 21", 4, "a4d7"},
};

// The word after `key` in an info line, or "" when the line has none.
std::string wordAfter(const std::string& line, const std::string& key) {
    const std::vector<std::string> words = splitWords(line);
    for (size_t i = 0; i + 1 < words.size(); i++) {
        if (words[i] == key) return words[i + 1];
    }
    return "";
}

class MatePipeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.started()); }

    void TearDown() override {
        if (engine.alive()) {
            engine.send("quit");
            EXPECT_EQ(engine.waitExit(3000), 0);
        }
        EXPECT_EQ(engine.errorOutput(), "");
    }

    // The bestmove line and the info line just before it.
    std::string awaitBestMove(int64_t timeoutMs, std::string* lastInfo) {
        std::vector<std::string> infos;
        std::string line;
        EXPECT_TRUE(engine.waitFor("bestmove", timeoutMs, &line, &infos)) << "no bestmove within " << timeoutMs;
        if (lastInfo != nullptr) *lastInfo = infos.empty() ? "" : infos.back();
        return line;
    }

    EngineProcess engine;
};

TEST_F(MatePipeTest, GoMateAnswersTheMateOrNothingOneMoveShort) {
    for (const PipeMate& mate : PIPE_MATES) {
        for (int32_t n : {mate.mateIn, mate.mateIn + 1}) {
            engine.send(std::string("position fen ") + mate.fen);
            engine.send("go mate " + std::to_string(n));
            std::string info;
            const std::string best = awaitBestMove(10000, &info);
            EXPECT_EQ(splitWords(best).size() >= 2 ? splitWords(best)[1] : "", mate.key) << mate.fen;
            EXPECT_EQ(wordAfter(info, "score"), "mate") << info;
            // Deliberate: a deeper iteration proves only a longer mate, so the
            // shortest mate found first stays the answer.
            EXPECT_EQ(std::atoi(wordAfter(info, "mate").c_str()), mate.mateIn) << info;
            EXPECT_EQ(wordAfter(info, "pv"), mate.key) << info;
        }
        engine.send(std::string("position fen ") + mate.fen);
        engine.send("go mate " + std::to_string(mate.mateIn - 1));
        EXPECT_EQ(awaitBestMove(10000, nullptr), "bestmove 0000") << mate.fen;
    }
}

// Deliberate: a "go mate" search of a large depth would run for hours; a
// GUI's "stop" (and "quit", and the end of input) ends it at once.
TEST_F(MatePipeTest, StopEndsAGoMateSearchAtOnce) {
    engine.send("position startpos");
    engine.send("go mate 12");
    std::vector<std::string> lines = engine.linesWithin(200);
    for (const std::string& line : lines) EXPECT_FALSE(startsWith(line, "bestmove")) << line;
    const Clock::time_point start = Clock::now();
    engine.send("stop");
    EXPECT_EQ(awaitBestMove(500, nullptr), "bestmove 0000");
    EXPECT_LT(msSince(start), 500 * SANITIZED_WAIT_SCALE);

    engine.send("position startpos");
    engine.send("go mate 12");
    engine.linesWithin(100);
    engine.send("quit");
    EXPECT_EQ(engine.waitExit(500), 0);
}

// Deliberate: a deeper iteration can only prove a longer mate, so "go mate"
// answers with the first iteration that proves one instead of searching on
// to the depth asked for (it waited for a "stop" that a GUI never sends).
TEST_F(MatePipeTest, GoMateAnswersTheFirstMateItProves) {
    for (const PipeMate& mate : {PIPE_MATES[0], PIPE_MATES[1]}) {
        engine.send(std::string("position fen ") + mate.fen);
        const Clock::time_point start = Clock::now();
        engine.send("go mate 30");
        std::string info;
        const std::string best = awaitBestMove(2000 * SANITIZED_WAIT_SCALE, &info);
        EXPECT_LT(msSince(start), 2000 * SANITIZED_WAIT_SCALE);
        EXPECT_EQ(splitWords(best).size() >= 2 ? splitWords(best)[1] : "", mate.key) << mate.fen;
        EXPECT_EQ(wordAfter(info, "depth"), std::to_string(2 * mate.mateIn - 1)) << info;
        EXPECT_EQ(std::atoi(wordAfter(info, "mate").c_str()), mate.mateIn) << info;
    }
    engine.send(std::string("position fen ") + PIPE_MATES[0].fen);
    engine.send("go mate 30");
    EXPECT_EQ(awaitBestMove(2000 * SANITIZED_WAIT_SCALE, nullptr),
              std::string("bestmove ") + PIPE_MATES[0].key + " ponder b7a6");
    // Nothing of the finished search is left to answer a later "stop".
    engine.send("stop");
    engine.send("isready");
    std::string line;
    std::vector<std::string> before;
    EXPECT_TRUE(engine.waitFor("readyok", 2000, &line, &before));
    for (const std::string& l : before) EXPECT_FALSE(startsWith(l, "bestmove")) << l;
}

// Deliberate: at the attacker's last move the mate search tries every
// checking move: under-promotions and promotions that lose material mate too.
TEST_F(MatePipeTest, MatesByPromotionForEitherSide) {
    struct Case {
        const char* fen;
        std::vector<std::string> keys;  // every mating move
    };
    const Case cases[] = {
        {"6nb/5Ppk/7p/8/8/8/8/K7 w - - 0 1", {"f7f8n"}},
        {"k7/8/8/8/8/7P/5pPK/6NB b - - 0 1", {"f2f1n"}},
        {"4kb2/1P2pp2/1Nn5/1B6/8/8/8/7K w - - 0 1", {"b7b8q", "b7b8r"}},
        {"7k/8/8/8/1b6/1nN5/1p2PP2/4KB2 b - - 0 1", {"b2b1q", "b2b1r"}},
    };
    for (const Case& c : cases) {
        for (int32_t n : {1, 2}) {
            engine.send(std::string("position fen ") + c.fen);
            engine.send("go mate " + std::to_string(n));
            std::string info;
            const std::vector<std::string> words = splitWords(awaitBestMove(5000, &info));
            const std::string move = words.size() >= 2 ? words[1] : "";
            EXPECT_NE(std::find(c.keys.begin(), c.keys.end(), move), c.keys.end()) << c.fen << ": " << move;
            EXPECT_EQ(wordAfter(info, "mate"), "1") << c.fen << ": " << info;
        }
    }
}

TEST_F(MatePipeTest, EndOfInputEndsAGoMateSearch) {
    engine.send("position startpos");
    engine.send("go mate 12");
    engine.linesWithin(100);
    engine.closeInput();
    EXPECT_EQ(engine.waitExit(500), 0);
}

// Deliberate: the mate search leaves entries of its own depths in the table.
// The next normal search starts from a cleared table, so it searches exactly
// as it would have without the mate search.
TEST_F(MatePipeTest, NormalSearchAfterAMateSearchIsUnaffected) {
    const std::string position = std::string("position fen ") + PIPE_MATES[2].fen;
    const auto depthSearchNodes = [&]() {
        engine.send(position);
        engine.send("go depth 5");
        std::string info;
        const std::string best = awaitBestMove(10000, &info);
        EXPECT_EQ(splitWords(best).size() >= 2 ? splitWords(best)[1] : "", PIPE_MATES[2].key);
        return wordAfter(info, "nodes");
    };
    engine.send("ucinewgame");
    const std::string fresh = depthSearchNodes();
    EXPECT_NE(fresh, "");
    engine.send(position);
    engine.send("go mate 3");
    awaitBestMove(10000, nullptr);
    EXPECT_EQ(depthSearchNodes(), fresh);
    engine.send(position);
    engine.send("go mate 3");
    awaitBestMove(10000, nullptr);
    engine.send(position);
    engine.send("go movetime 1000");
    std::string info;
    const std::string best = awaitBestMove(3000, &info);
    // At sanitizer speed a second may not reach the mate's depth.
    if (!SANITIZED_BUILD) {
        EXPECT_EQ(splitWords(best).size() >= 2 ? splitWords(best)[1] : "", PIPE_MATES[2].key);
        EXPECT_EQ(wordAfter(info, "score"), "mate") << info;
    }
}

// Deliberate: a checkmated root says so in its last info line ("score cp 0"
// would read as equality); a stalemated one scores 0.
TEST_F(MatePipeTest, RootWithoutMovesReportsMateOrStalemate) {
    struct Case {
        const char* fen;
        const char* score;
    };
    const Case cases[] = {{"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "mate 0"}, {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "cp 0"}};
    for (const Case& c : cases) {
        for (const char* go : {"go depth 4", "go movetime 100", "go mate 2"}) {
            engine.send(std::string("position fen ") + c.fen);
            engine.send(go);
            std::string info;
            EXPECT_EQ(awaitBestMove(2000, &info), "bestmove 0000") << go;
            EXPECT_NE(info.find(std::string(" score ") + c.score + " "), std::string::npos) << go << ": " << info;
        }
    }
}

}  // namespace
