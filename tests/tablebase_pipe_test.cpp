// The tablebases through the engine: tables written by tarvosk-tbgen, read
// through "NalimovPath", scored as the solver says, and mates from the
// longest positions against any defence.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/fen.h"
#include "engine_process.h"
#include "movegen_test_support.h"
#include "protocol/uci.h"
#include "protocol/uci_replies.h"
#include "tbgen/solver.h"
#include "test_support.h"

namespace {

using namespace enginetest;
using namespace movegen_test;

// Outside the principal variation the search probes only with six plies
// left; from this depth every node two plies from the root is probed, so
// the root score is the exact distance.
constexpr int PROBE_EVERYWHERE_DEPTH = 8;
// Moves a mate may take beyond the solver's distance (see below).
constexpr int REPETITION_DETOUR_MOVES = 3;


// mkdtemp writes the final name over the X characters, so the pattern must be a writable array and
// not a string literal. On failure the result is an empty string.
std::string makeDirectory() {
    char pattern[] = "/tmp/tarvosk-tables-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made != nullptr ? made : "";
}

// tarvosk-tbgen DIR TABLE...; the directory is removed at exit.
std::string generateTables(const std::string& tables) {
    const std::string directory = makeDirectory();
    const std::string command = std::string(TARVOSK_TBGEN_BINARY) + " " + directory + " " + tables + " > /dev/null";
    // std::system returns a wait status, not an exit code. Testing WIFEXITED first makes a
    // generator killed by a signal count as a failure too.
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return directory;
}

// Owns a directory and removes it with its contents on destruction. A copy would remove the same
// directory a second time, so objects are built in place and handed around by reference.
struct GeneratedTables {
    std::string directory;
    ~GeneratedTables() {
        // The overload with an error code reports failures through it, so a failed removal does
        // not throw out of the destructor.
        std::error_code ignored;
        if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
    }
};

const std::string& quickTables() {
    // The static is built on the first call and lives until the process exits, so the generator
    // runs once for all tests that need these tables. Tests wanting a different set of files copy
    // from this directory and leave it unchanged.
    static GeneratedTables tables{generateTables("kqk krk")};
    return tables.directory;
}

struct SearchResult {
    std::string score;  // "mate 10", "cp 900"
    // Stays -1 when no info line reports tbhits, so a test that expects 0 also proves that the
    // engine printed the field.
    long tbhits = -1;
    std::string bestMove;
};

// Returns the count words after the first usable occurrence of key, joined by blanks. With key
// "score" and count 2, "info depth 8 score mate 10 tbhits 5" gives "mate 10". A missing key, or
// too few words after it, gives an empty string.
std::string wordAfter(const std::string& line, const std::string& key, int count = 1) {
    const std::vector<std::string> words = splitWords(line);
    for (size_t i = 0; i + count < words.size(); i++) {
        if (words[i] == key) {
            std::string text = words[i + 1];
            for (int k = 2; k <= count; k++) text += " " + words[i + k];
            return text;
        }
    }
    return "";
}

// One engine process with the helpers of these tests.
class TablebaseEngine {
public:
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // start is recorded with EXPECT.
    TablebaseEngine() { EXPECT_TRUE(engine.started()); }
    // Every test that owns an engine ends with these checks: a running engine must obey quit with
    // status 0, and nothing may have been written to standard error during its whole life.
    ~TablebaseEngine() {
        if (engine.alive()) {
            engine.send("quit");
            EXPECT_EQ(engine.waitExit(3000), 0);
        }
        EXPECT_EQ(engine.errorOutput(), "");
    }

    // Waiting for readyok makes sure that the engine has dealt with the new path before the caller
    // starts a search or reads the log.
    void setPath(const std::string& directories) {
        engine.send("setoption name NalimovPath value " + directories);
        expectReady();
    }

    void expectReady() {
        engine.send("isready");
        std::vector<std::string> skipped;
        ASSERT_TRUE(engine.waitFor("readyok", 5000, nullptr, &skipped));
        // Between the command and readyok only info lines are accepted, so a stray reply left over
        // from an earlier command fails here.
        for (const std::string& line : skipped) EXPECT_TRUE(startsWith(line, "info")) << line;
    }

    SearchResult search(const std::string& fen, int depth, const std::string& moves = "") {
        // The moves text starts with a blank before its first move, as playOut builds it, so no
        // separator is needed after "moves".
        engine.send("position fen " + fen + (moves.empty() ? "" : " moves" + moves));
        engine.send("go depth " + std::to_string(depth));
        std::vector<std::string> infos;
        std::string best;
        EXPECT_TRUE(engine.waitFor("bestmove", 30000, &best, &infos)) << fen;
        SearchResult result;
        result.bestMove = wordAfter(best, "bestmove");
        // Later lines overwrite earlier ones, so the result keeps the last reported score and the
        // last tbhits, which belong to the end of the search.
        for (const std::string& line : infos) {
            EXPECT_TRUE(startsWith(line, "info")) << line;
            const std::string score = wordAfter(line, "score", 2);
            if (!score.empty()) result.score = score;
            const std::string hits = wordAfter(line, "tbhits");
            if (!hits.empty()) result.tbhits = std::stol(hits);
        }
        return result;
    }

    // Reads the whole log written so far. Searching it for a message shows that the message
    // appeared at some time, not that the latest command caused it.
    std::string logText() {
        std::ifstream in(engine.directory() + "/tarvosk.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    EngineProcess engine;
};

class TablebasePipeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureEngineReady(); }
    // GoogleTest builds a new fixture for each test, so each one starts with its own engine
    // process and inherits no path, cache or hash contents.
    TablebaseEngine e;
};

// UCI scores are from the side to move, so a lost position gets a negative distance. Only decided
// codes have a meaningful text here.
std::string mateText(uint8_t code) {
    const int32_t moves = solvedMoves(code);
    return solvedResult(code) > 0 ? "mate " + std::to_string(moves) : "mate -" + std::to_string(moves);
}

// Solver squares of a position of the material (one man per slot kind).
bool solverSquares(const SolvedMaterial& material, const Position& position, int32_t* squares) {
    // Squares already given out are masked off, so two like men receive two different squares, the
    // higher one first. A man that cannot be found has been captured.
    Bitboard taken = 0;
    for (int32_t i = 0; i < material.menCount; i++) {
        const Bitboard men = position.piecesByCode[material.pieceType[i] | material.color[i]] & ~taken;
        if (men == 0) return false;
        squares[i] = highestSquare(men);
        taken |= squareBit[squares[i]];
    }
    // Rejects positions with men beyond those of the material, which the loop alone would
    // overlook.
    return bitCount(position.allPieces) == material.menCount;
}

// Positions of the table with a decided result, a spread of distances.
std::vector<std::pair<std::string, uint8_t>> samplePositions(const SolvedMaterial& material, uint32_t seed, int count) {
    std::vector<std::pair<std::string, uint8_t>> samples;
    std::mt19937_64 random(seed);
    while ((int)samples.size() < count) {
        // The values of both sides to move lie in one array of twice sideSize, so a single random
        // index picks the side as well as the squares.
        const uint64_t index = random() % (2 * material.sideSize);
        const uint8_t code = material.values[index];
        // Drops draws and distances under two moves. The loop ends only when count positions pass,
        // so the material needs decided positions of two moves or more; the same position may be
        // drawn twice.
        if (!solvedIsDecided(code) || solvedMoves(code) < 2) continue;
        int32_t side;
        int32_t squares[SOLVER_MAX_MEN];
        solvedSquaresOfIndex(&material, index, &side, squares);
        char fen[96];
        solvedFen(&material, side, squares, fen, sizeof(fen));
        samples.push_back({fen, code});
    }
    return samples;
}

// Plays the engine's moves from fen against a defender; returns the number
// of the engine's moves to mate, or -1 when no mate came within limit.
template <typename Defend>
int playOut(TablebaseEngine* engine, const std::string& fen, int limit, int depth, Defend defend) {
    Position position = positionFromFen(fen.c_str());
    // The start position stays fixed and the played moves pile up here, so each search receives
    // the whole game and the engine can see repetitions.
    std::string moves;
    for (int played = 1; played <= limit; played++) {
        const SearchResult result = engine->search(fen, depth, moves);
        const Move move = moveLow16(parseUciMove(result.bestMove.c_str()));
        const std::vector<Move> legal = legalOnly(position, plainPseudoLegalMoves(position));
        EXPECT_NE(std::find(legal.begin(), legal.end(), move), legal.end()) << result.bestMove;
        position = positionAfter(position, move);
        moves += " " + result.bestMove;
        const std::vector<Move> replies = legalOnly(position, plainPseudoLegalMoves(position));
        // Without a legal reply the game is over: it is mate if the defender is in check,
        // otherwise stalemate, which counts as a failure.
        if (replies.empty()) return inCheck(position) ? played : -1;
        const Move reply = defend(position, replies);
        char text[UCI_MOVE_TEXT_SIZE];
        moves += std::string(" ") + formatUciMove(reply, text);
        position = positionAfter(position, reply);
    }
    return -1;
}

}  // namespace

TEST_F(TablebasePipeTest, ScoresAreTheSolversDistancesToMate) {
    e.setPath(quickTables());
    for (const char* table : {"kqk", "krk"}) {
        SolvedMaterial material;
        ASSERT_EQ(solveMaterial(table, &material), 0);
        for (const auto& [fen, code] : samplePositions(material, 77, 6)) {
            const SearchResult result = e.search(fen, PROBE_EVERYWHERE_DEPTH);
            EXPECT_EQ(result.score, mateText(code)) << table << " " << fen;
            // Hits above zero show that tables were really probed, since a plain search could find
            // a short mate by itself.
            EXPECT_GT(result.tbhits, 0) << fen;
        }
    }
    // The published longest mate of KQK.
    const SearchResult longest = e.search("8/8/8/5k2/8/8/1Q6/K7 w - - 0 1", PROBE_EVERYWHERE_DEPTH);
    EXPECT_EQ(longest.score, "mate 10");
    EXPECT_GT(longest.tbhits, 0);
}

namespace {

// The defence that holds out longest by the solver (captures would draw).
Move longestDefence(const SolvedMaterial& material, const Position& position, const std::vector<Move>& replies) {
    Move best = replies[0];
    int32_t bestPlies = -1;
    for (Move reply : replies) {
        const Position after = positionAfter(position, reply);
        int32_t squares[SOLVER_MAX_MEN];
        if (!solverSquares(material, after, squares)) return reply;  // a capture: the engine failed
        const uint8_t code = solvedCode(&material, after.activeColor, squares);
        if (!solvedIsDecided(code)) return reply;
        // The strict comparison keeps the first of several equally long replies, so the defence is
        // the same in every run. Starting from -1 lets the first decided reply win.
        if (solvedPlies(code) > bestPlies) {
            bestPlies = solvedPlies(code);
            best = reply;
        }
    }
    return best;
}

}  // namespace

TEST(TablebasePipe, MatesFromTheLongestPositionsAgainstAnyDefence) {
    ensureEngineReady();
    for (const char* table : {"kqk", "krk"}) {
        SolvedMaterial material;
        ASSERT_EQ(solveMaterial(table, &material), 0);
        int32_t squares[SOLVER_MAX_MEN];
        const int32_t plies = solvedLongestWin(&material, WHITE, squares);
        char fen[96];
        solvedFen(&material, WHITE, squares, fen, sizeof(fen));
        // The winner makes both the first and the last move, so the plies are odd: 19 plies are 10
        // moves.
        const int moves = (plies + 1) / 2;
        std::mt19937 random(2027);
        for (int defence = 0; defence < 2; defence++) {
            // Each game gets a fresh engine, so nothing remembered from the first defence helps
            // against the second.
            TablebaseEngine access;
            access.setPath(quickTables());
            auto defend = [&](const Position& position, const std::vector<Move>& replies) {
                return defence == 0 ? longestDefence(material, position, replies) : replies[random() % replies.size()];
            };
            // The selective search does not always see the shortest way
            // (1k6/4Q3/8/4K3/8/8/8/8 w: Qd7, mate in 4, where Kd5 mates in
            // 3), so a mate may take a few moves more than the solver's.
            const int mated = playOut(&access, fen, moves + REPETITION_DETOUR_MOVES, PROBE_EVERYWHERE_DEPTH, defend);
            // playOut returns -1 for a stalemate or when the limit runs out, so 1 or more means
            // that mate came in time.
            EXPECT_GE(mated, 1) << table << " from " << fen << (defence == 0 ? " against the best defence" : "");
            // A random defender may walk into a faster mate, so the solver's distance is a lower
            // bound only against the best defence.
            if (defence == 0) {
                EXPECT_GE(mated, moves) << table << ": no mate is shorter than the solver's";
            }
        }
    }
}

TEST_F(TablebasePipeTest, EmptyPathAndChangedPaths) {
    const char* kqk = "8/8/8/5k2/8/8/1Q6/K7 w - - 0 1";
    const char* krk = "8/8/8/5k2/8/8/1R6/K7 w - - 0 1";
    e.setPath(quickTables());
    EXPECT_GT(e.search(kqk, 3).tbhits, 0);
    // "<empty>" is how UCI writes an empty string value.
    e.setPath("<empty>");
    EXPECT_EQ(e.search(kqk, 3).tbhits, 0);
    EXPECT_NE(e.logText().find("### Error while looking for tablebases in <empty> ###\n"), std::string::npos);
    // A directory with krk only: kqk is gone, krk is there.
    const std::string only = makeDirectory();
    // Each table has two files, nbw for White to move and nbb for Black to move.
    std::filesystem::copy_file(quickTables() + "/krk.nbw", only + "/krk.nbw");
    std::filesystem::copy_file(quickTables() + "/krk.nbb", only + "/krk.nbb");
    e.setPath(only);
    EXPECT_EQ(e.search(kqk, 3).tbhits, 0);
    EXPECT_GT(e.search(krk, 3).tbhits, 0);
    // The missing first directory must not stop the search of the second one after the colon.
    e.setPath("/nonexistent:" + quickTables());
    EXPECT_GT(e.search(kqk, 3).tbhits, 0);
    std::filesystem::remove_all(only);
}

// Directory lists of any length reach the registration whole.
TEST_F(TablebasePipeTest, LongDirectoryNames) {
    const std::string base = makeDirectory();
    // The path runs to more than 400 characters, yet each single name stays below the 255 bytes
    // that common Linux file systems allow. The list below uses a comma as its separator.
    const std::string deep = base + "/" + std::string(200, 'd') + "/" + std::string(200, 'e');
    std::filesystem::create_directories(deep);
    std::filesystem::copy_file(quickTables() + "/kqk.nbw", deep + "/kqk.nbw");
    e.setPath("/nonexistent," + deep);
    EXPECT_GT(e.search("8/8/8/5k2/8/8/1Q6/K7 w - - 0 1", 3).tbhits, 0);
    std::filesystem::remove_all(base);
}

// A UCI engine leaves a damaged file unregistered and plays on (where a
// command-line run would end with status 1).
TEST_F(TablebasePipeTest, DamagedFileLeavesTheEnginePlaying) {
    const std::string directory = makeDirectory();
    std::filesystem::copy_file(quickTables() + "/kqk.nbw", directory + "/kqk.nbw");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // engine opens it. Its 27031 bytes reappear as the last number of the expected log line.
    std::ofstream(directory + "/krk.nbw", std::ios::binary) << std::string(27031, '\0');
    e.setPath(directory);
    EXPECT_GT(e.search("8/8/8/5k2/8/8/1Q6/K7 w - - 0 1", 3).tbhits, 0);
    EXPECT_EQ(e.search("8/8/8/5k2/8/8/1R6/K7 w - - 0 1", 3).tbhits, 0);
    EXPECT_NE(e.logText().find("*** " + directory + "/krk.nbw corrupted 27030 27030 27031\n"), std::string::npos);
    std::filesystem::remove_all(directory);
}

TEST_F(TablebasePipeTest, NalimovCacheZeroAndTooLarge) {
    const char* kqk = "8/8/8/5k2/8/8/1Q6/K7 w - - 0 1";
    e.setPath(quickTables());
    e.engine.send("setoption name NalimovCache value 0");
    e.expectReady();
    EXPECT_EQ(e.search(kqk, 3).tbhits, 0);
    EXPECT_NE(e.logText().find("### Could not set tablebase cache size (0 bytes). ###\n"), std::string::npos);
    // A usable size must bring the hits back without the path being set again.
    e.engine.send("setoption name NalimovCache value 2");
    e.expectReady();
    EXPECT_GT(e.search(kqk, 3).tbhits, 0);
    // AddressSanitizer warns on standard error about an allocation it
    // refuses; the in-process cache tests cover that case there.
    if (!SANITIZED_BUILD) {
        e.engine.send("setoption name NalimovCache value -1");
        e.expectReady();
        EXPECT_EQ(e.search(kqk, 3).tbhits, 0);
        // The size is -1 read as an unsigned 32-bit count of megabytes: 4294967295 times 1048576
        // bytes.
        EXPECT_NE(e.logText().find("### Could not allocate tablebase cache (4503599626321920 bytes). ###\n"), std::string::npos);
    }
    e.setPath(quickTables());
    EXPECT_GT(e.search(kqk, 3).tbhits, 0) << "a new path sets a cache again";
}

TEST(SLOW_TablebasePipe, KbnkLongestMate) {
    ensureEngineReady();
    // Declared before the engine and so destroyed after it: the process has been told to quit
    // before its table directory is deleted.
    GeneratedTables tables{generateTables("kbnk")};
    SolvedMaterial material;
    ASSERT_EQ(solveMaterial("kbnk", &material), 0);
    int32_t squares[SOLVER_MAX_MEN];
    const int32_t plies = solvedLongestWin(&material, WHITE, squares);
    // The longest win takes 65 plies, and (65 + 1) / 2 is 33.
    EXPECT_EQ((plies + 1) / 2, 33);
    char fen[96];
    solvedFen(&material, WHITE, squares, fen, sizeof(fen));
    TablebaseEngine access;
    access.setPath(tables.directory);
    const SearchResult result = access.search(fen, PROBE_EVERYWHERE_DEPTH);
    EXPECT_EQ(result.score, "mate 33");
    EXPECT_GT(result.tbhits, 0);
    auto defend = [&](const Position& position, const std::vector<Move>& replies) {
        return longestDefence(material, position, replies);
    };
    const int mated = playOut(&access, fen, 33 + REPETITION_DETOUR_MOVES, PROBE_EVERYWHERE_DEPTH, defend);
    // This bound also catches the -1 of a game without mate. Together with the limit passed to
    // playOut it allows 33 to 36 moves.
    EXPECT_GE(mated, 33);
}
