// PGN files: the game-start index over blocks, game texts, loading, and the
// real game files read whole.
#include "protocol/pgn_file.h"
#include "protocol/san.h"
#include "search/coordination.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "board/attacks.h"
#include "board/make_move.h"
#include "protocol/game_record.h"
#include "scratch_directory.h"
#include "search/variation.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// A PGN file with the given bytes in a directory of its own, indexed.
class PgnFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureEngineReady();
        char pattern[] = "/tmp/tarvosk-pgn-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        pgn.gameOffsets = nullptr;
        pgn.file = nullptr;
    }
    void TearDown() override {
        closePgnFile(&pgn);
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    int open(const std::string& bytes) {
        const fs::path path = directory / "games.pgn";
        std::ofstream(path, std::ios::binary) << bytes;
        return openPgnFile(&pgn, path.c_str());
    }
    std::vector<uint64_t> offsets() const {
        return std::vector<uint64_t>(pgn.gameOffsets, pgn.gameOffsets + pgn.gameCount);
    }
    // Opens bytes through a pipe, as a shell's process substitution gives
    // them; the writer runs beside the reader, since the text may be larger
    // than the pipe holds.
    int openPipe(const std::string& bytes, uint64_t maxGameBytes = PGN_MAX_GAME_BYTES) {
        int ends[2];
        if (pipe(ends) != 0) return -2;
        std::thread writer([&] {
            size_t written = 0;
            while (written < bytes.size()) {
                const ssize_t n = write(ends[1], bytes.data() + written, bytes.size() - written);
                if (n <= 0) break;
                written += (size_t)n;
            }
            close(ends[1]);
        });
        const std::string path = "/dev/fd/" + std::to_string(ends[0]);
        const int opened = openPgnFileWithLimit(&pgn, path.c_str(), maxGameBytes);
        writer.join();
        close(ends[0]);
        return opened;
    }
    std::string gameText(uint64_t number) {
        char* text = readGameText(&pgn, number);
        if (text == nullptr) return "<none>";
        std::string copy = text;
        std::free(text);
        return copy;
    }
    fs::path directory;
    PgnFile pgn;
};

std::string tagGame(const std::string& name) { return "[Event \"" + name + "\"]\n[White \"W\"]\n\n1. e4 e5 *\n"; }

TEST_F(PgnFileTest, GameStartsAreFoundOnlyAfterAnEmptyLineOutsideComments) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<uint64_t> starts;
    };
    const std::vector<Case> cases = {
        {"first byte", "[A \"1\"]\n\n1. e4 *\n\n[B \"2\"]\n", {0, 18}},
        {"two and three empty lines", "[A]\n\n\n[B]\n\n\n\n[C]", {0, 6, 13}},
        // Deliberate: tabs count like blanks, so that a blank-looking line still
        // parts two games; do not restore the blanks-only rule.
        {"blanks, tabs and carriage returns on the empty line", "[A]\r\n \r\n  [B]\r\n\t \r\n\t[C]", {0, 10, 20}},
        {"a line with a tab and text is not empty", "[A]\n\t]\n[B]", {0}},
        {"tag line after the first", "[A \"1\"]\n[B \"2\"]\n", {0}},
        {"bracket in a comment", "[A]\n\n{ see\n\n[B] }\n\n[C]", {0, 19}},
        // Deliberate: brace comments do not nest, a '{' inside one is text, as
        // the reader has it; the scanner used to count the braces.
        {"a brace inside a comment", "[A]\n\n{a {b} c\n\n[B] }\n\n[C]", {0, 15, 22}},
        {"a comment that opens twice", "[A]\n\n{x {y {z} y}\n\n[B] x}\n\n[C]", {0, 19, 27}},
        // Deliberate, likewise: the marks of a tag value, a rest-of-line
        // comment and an escape line open nothing.
        {"a brace in a tag value", "[A \"{\"]\n\n*\n\n[B]\n\n[C]", {0, 12, 17}},
        {"an escaped quote in a tag value", "[A \"x \\\"]\\\" {\"]\n\n*\n\n[B]", {0, 20}},
        {"a value left open ends at its line", "[A \"x {\n\n[B]", {0, 9}},
        {"a brace in a comment line between the pairs", "[A]\n; {\n[B]\n\n*\n\n[C]", {0, 16}},
        {"a brace in an escape line between the pairs", "[A]\n% {\n[B]\n\n*\n\n[C]", {0, 16}},
        {"a brace in a comment in the movetext", "[A]\n\n1. e4 ; {\n*\n\n[B]", {0, 18}},
        {"an escape line before the first game", "%x {\n[A]\n\n[B]", {5, 10}},
        {"an escape line before the second game", "[A]\n\n*\n\n%x\n[B]", {0, 11}},
        {"a comment line before the second game", "[A]\n\n*\n\n; x\n[B]", {0, 12}},
        {"a comment line does not end an empty line", "[A]\n; x\n[B]", {0}},
        {"a '%' after the first column is text", "[A]\n\n* %x {\n\n[B] }\n\n[C]", {0, 20}},
        {"a '[' in the movetext opens no pair", "[A]\n\n1. e4 [\"{\"]\n\n[B] }\n\n[C]", {0, 25}},
        // Deliberate: a UTF-8 byte-order mark is skipped, so that the first game
        // is not lost; do not let it count as text again.
        {"byte-order mark before the first game", "\xEF\xBB\xBF[A]\n\n[B]", {3, 8}},
        {"byte-order mark alone", "\xEF\xBB\xBF", {}},
        {"byte-order mark bytes after the start are text", "\n\xEF\xBB\xBF[A]\n\n[B]", {9}},
        {"text and an empty line before the first game", "junk\n\n[A]", {6}},
        {"no game start", "1. e4 e5\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closePgnFile(&pgn);
        ASSERT_EQ(open(c.bytes), 0);
        EXPECT_EQ(offsets(), c.starts);
        EXPECT_EQ(pgn.gameOffsets[pgn.gameCount], c.bytes.size() + 1);
    }
}

TEST_F(PgnFileTest, GameTextsEndBeforeTheByteThatPrecedesTheNextGame) {
    const std::string bytes = tagGame("one") + "\n" + tagGame("two") + "\n\n" + tagGame("three");
    ASSERT_EQ(open(bytes), 0);
    ASSERT_EQ(pgn.gameCount, 3u);
    // Trimmed: the game's own final line feed and the separating empty lines go.
    EXPECT_EQ(gameText(1), "[Event \"one\"]\n[White \"W\"]\n\n1. e4 e5 *");
    EXPECT_EQ(gameText(2), "[Event \"two\"]\n[White \"W\"]\n\n1. e4 e5 *");
    // The last game runs to the end of the file.
    EXPECT_EQ(gameText(3), "[Event \"three\"]\n[White \"W\"]\n\n1. e4 e5 *");
    EXPECT_EQ(gameText(0), "<none>");
    EXPECT_EQ(gameText(4), "<none>");

    GameRecord* game = loadGame(&pgn, 2);
    ASSERT_NE(game, nullptr);
    EXPECT_STREQ(game->event, "two");
    ASSERT_NE(game->firstMove, nullptr);
    EXPECT_EQ(moveText(moveOfNode(game->firstMove)), "e2e4");
    freeGame(game);
}

TEST_F(PgnFileTest, TheLastGameKeepsItsLastByte) {
    // No line feed at the end: nothing of the movetext may be lost.
    ASSERT_EQ(open("[A \"1\"]\n\n1. e4 e5 1-0"), 0);
    EXPECT_EQ(gameText(1), "[A \"1\"]\n\n1. e4 e5 1-0");
}

TEST_F(PgnFileTest, ManyGamesGrowTheIndexOnceAcrossBlocks) {
    std::string bytes;
    std::vector<uint64_t> starts;
    for (int i = 0; i < 1500; i++) {
        starts.push_back(bytes.size());
        bytes += tagGame(std::to_string(i)) + "\n";
    }
    // Far more than one block, so starts fall on and near block edges.
    ASSERT_GT(bytes.size(), 7u * PGN_SCAN_BLOCK_SIZE);
    ASSERT_EQ(open(bytes), 0);
    EXPECT_EQ(pgn.gameCount, 1500u);
    EXPECT_EQ(pgn.capacity, 2048u);
    EXPECT_EQ(offsets(), starts);
    EXPECT_EQ(gameText(1024), "[Event \"1023\"]\n[White \"W\"]\n\n1. e4 e5 *");
    EXPECT_EQ(gameText(1500), "[Event \"1499\"]\n[White \"W\"]\n\n1. e4 e5 *");
}

TEST_F(PgnFileTest, AGameStartOnABlockEdgeIsFound) {
    for (int32_t shift = -2; shift <= 2; shift++) {
        SCOPED_TRACE(shift);
        closePgnFile(&pgn);
        // The second game's '[' at byte 8192 + shift, its empty line just before.
        std::string bytes = "[A]\n";
        bytes += '{';
        bytes.append((size_t)(PGN_SCAN_BLOCK_SIZE + shift - 8), 'x');
        bytes += "}\n\n";
        ASSERT_EQ(bytes.size(), (size_t)(PGN_SCAN_BLOCK_SIZE + shift));
        bytes += "[B]\n";
        ASSERT_EQ(open(bytes), 0);
        EXPECT_EQ(offsets(), (std::vector<uint64_t>{0, (uint64_t)(PGN_SCAN_BLOCK_SIZE + shift)}));
    }
}

TEST_F(PgnFileTest, AnEmptyFileHasNoGames) {
    ASSERT_EQ(open(""), 0);
    EXPECT_EQ(pgn.gameCount, 0u);
    EXPECT_EQ(pgn.gameOffsets[0], 1u);
    EXPECT_EQ(loadGame(&pgn, 1), nullptr);
}

TEST_F(PgnFileTest, AFileThatCannotBeOpenedFails) {
    // Deliberate: a folder opens like a file but cannot be read, and fails
    // like a missing file rather than passing for one without games.
    fs::create_directory(directory / "folder.pgn");
    for (const char* name : {"missing.pgn", "folder.pgn"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(openPgnFile(&pgn, (directory / name).c_str()), -1);
        EXPECT_EQ(pgn.gameOffsets, nullptr);
        EXPECT_EQ(pgn.file, nullptr);
        closePgnFile(&pgn);  // harmless after a failed open
    }
}

// Deliberate: a file that cannot seek (a pipe here, as a shell's process
// substitution gives) is read whole first and indexed like a regular file; it
// used to be indexed and then read back at offsets the pipe could not seek to,
// which gave empty games and the start position.
TEST_F(PgnFileTest, APipeIsReadLikeARegularFile) {
    std::string bytes;
    for (int32_t i = 0; i < 3000; i++) bytes += tagGame("pipe " + std::to_string(i + 1)) + "\n";
    ASSERT_EQ(openPipe(bytes), 0);
    EXPECT_EQ(pgn.gameCount, 3000u);
    EXPECT_EQ(gameText(1), "[Event \"pipe 1\"]\n[White \"W\"]\n\n1. e4 e5 *");
    EXPECT_EQ(gameText(3000), "[Event \"pipe 3000\"]\n[White \"W\"]\n\n1. e4 e5 *");
    GameRecord* game = loadGame(&pgn, 2);
    ASSERT_NE(game, nullptr);
    EXPECT_STREQ(game->event, "pipe 2");
    EXPECT_NE(game->firstMove, nullptr);
    freeGame(game);
}

// Deliberate: the scanner and the reader share the PGN lexical rules, so
// that what one takes for a comment, a tag value or an escape line the other
// does too. Each of these files used to merge or lose games, or halt the
// reader on an "illegal move" that was a comment.
TEST_F(PgnFileTest, ScannerAndReaderAgreeOnCommentsValuesAndEscapeLines) {
    struct Game {
        const char* event;
        const char* white;
        std::vector<const char*> moves;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Game> games;
    };
    const std::vector<Case> cases = {
        {"a brace in a tag value",
         "[Event \"{\"]\n[White \"One\"]\n\n1. e4 *\n\n" + tagGame("Two") + "\n" + tagGame("Three"),
         {{"{", "One", {"e2e4"}}, {"Two", "W", {"e2e4", "e7e5"}}, {"Three", "W", {"e2e4", "e7e5"}}}},
        {"a brace in a comment line and an escape line between the pairs",
         "[Event \"a\"]\n; {\n% {\n[White \"b\"]\n\n1. d4 *\n\n" + tagGame("Two"),
         {{"a", "b", {"d2d4"}}, {"Two", "W", {"e2e4", "e7e5"}}}},
        {"brace comments do not nest",
         "[Event \"a\"]\n\n1. e4 { a { b } e5 *\n\n" + tagGame("Two"),
         {{"a", "", {"e2e4", "e7e5"}}, {"Two", "W", {"e2e4", "e7e5"}}}},
        {"a rest-of-line comment in the movetext",
         "[Event \"a\"]\n\n1. e4 ; good move (with { marks [\n1... e5 *\n\n" + tagGame("Two"),
         {{"a", "", {"e2e4", "e7e5"}}, {"Two", "W", {"e2e4", "e7e5"}}}},
        {"an escape line inside the movetext and before each game",
         "%before the first\n[Event \"a\"]\n\n1. e4\n%escaped line { inside the movetext\n1... e5 *\n\n%before the "
         "second\n" +
             tagGame("Two"),
         {{"a", "", {"e2e4", "e7e5"}}, {"Two", "W", {"e2e4", "e7e5"}}}},
        {"an escaped quote and bracket in a value",
         "[Event \"x \\\"]\\\" y\"]\n[White \"W\"]\n\n1. e4 *\n\n" + tagGame("Two"),
         {{"x \"]\" y", "W", {"e2e4"}}, {"Two", "W", {"e2e4", "e7e5"}}}},
        {"a value left open names nothing",
         "[Event \"x]\n[White \"W\"]\n\n1. e4 *\n\n" + tagGame("Two"),
         {{"", "W", {"e2e4"}}, {"Two", "W", {"e2e4", "e7e5"}}}},
        {"movetext without an empty line",
         "[Event \"x\"]\n1. e4 e5 2. Nf3 *\n\n" + tagGame("Two"),
         {{"x", "", {"e2e4", "e7e5", "g1f3"}}, {"Two", "W", {"e2e4", "e7e5"}}}},
        {"a blank line inside a comment, as before",
         "[Event \"a\"]\n\n1. e4 {one\n\n[Event \"no game\"]} e5 *\n\n" + tagGame("Two"),
         {{"a", "", {"e2e4", "e7e5"}}, {"Two", "W", {"e2e4", "e7e5"}}}},
    };
    for (const Case& c : cases) {
        for (const bool throughPipe : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (throughPipe ? ", through a pipe" : ""));
            closePgnFile(&pgn);
            ASSERT_EQ(throughPipe ? openPipe(c.bytes) : open(c.bytes), 0);
            ASSERT_EQ(pgn.gameCount, c.games.size());
            for (size_t i = 0; i < c.games.size(); i++) {
                GameRecord* game = loadGame(&pgn, i + 1);
                ASSERT_NE(game, nullptr);
                EXPECT_STREQ(game->event, c.games[i].event);
                EXPECT_STREQ(game->white, c.games[i].white);
                std::vector<std::string> moves;
                for (const MoveNode* node = game->firstMove; node != nullptr; node = node->next) {
                    moves.push_back(moveText(moveOfNode(node)));
                }
                EXPECT_EQ(moves, std::vector<std::string>(c.games[i].moves.begin(), c.games[i].moves.end()));
                freeGame(game);
            }
        }
    }
}

// Deliberate: a game longer than the reader reads is skipped with a message
// and the games after it are read; it used to be read with 32-bit offsets,
// outside its text. Of a pipe no more of such a game is kept than shows it
// too long, so that an endless input cannot fill the disk. The limit is
// 2^31 - 1 bytes; these files show it at 100.
TEST_F(PgnFileTest, AGameLongerThanTheReaderReadsIsSkippedWithAMessage) {
    constexpr uint64_t LIMIT = 100;
    const std::string longGame = "[Event \"long\"]\n\n1. e4 {" + std::string(200, 'x') + "} e5 *\n\n";
    const std::string bytes = tagGame("one") + "\n" + longGame + tagGame("three");
    const fs::path path = directory / "long.pgn";
    std::ofstream(path, std::ios::binary) << bytes;
    for (const bool throughPipe : {false, true}) {
        SCOPED_TRACE(throughPipe ? "through a pipe" : "a regular file");
        closePgnFile(&pgn);
        ASSERT_EQ(throughPipe ? openPipe(bytes, LIMIT) : openPgnFileWithLimit(&pgn, path.c_str(), LIMIT), 0);
        ASSERT_EQ(pgn.gameCount, 3u);
        EXPECT_EQ(gameText(1), "[Event \"one\"]\n[White \"W\"]\n\n1. e4 e5 *");
        EXPECT_EQ(gameText(3), "[Event \"three\"]\n[White \"W\"]\n\n1. e4 e5 *");
        ScratchDirectory console(true);
        std::string skipped;
        const std::string output = capturedOutput([&] { skipped = gameText(2); });
        EXPECT_EQ(skipped, "<none>");
        EXPECT_EQ(output, "### Game 2 is longer than 100 bytes and is skipped. ###\n");
        // The pipe's copy keeps just enough of the long game to show it too long.
        const uint64_t held = pgn.gameOffsets[2] - pgn.gameOffsets[1];
        EXPECT_EQ(held, throughPipe ? LIMIT + 2 : longGame.size());
    }
    // An endless text without a game start is not kept beyond the limit.
    closePgnFile(&pgn);
    ASSERT_EQ(openPipe(std::string(size_t(1) << 22, 'x'), LIMIT), 0);
    EXPECT_EQ(pgn.gameCount, 0u);
    EXPECT_EQ(pgn.gameOffsets[0], LIMIT + 2 + 1);
}

// A NUL byte is no PGN text: the file is refused at the first one.
TEST_F(PgnFileTest, ANulByteRefusesTheFile) {
    const std::string bytes = tagGame("one") + "\n" + std::string("[Event \"two\"]\n\n1. e4 \0 *", 24);
    char reason[PGN_FAILURE_TEXT_SIZE];
    for (const bool throughPipe : {false, true}) {
        SCOPED_TRACE(throughPipe ? "through a pipe" : "a regular file");
        closePgnFile(&pgn);
        ASSERT_EQ(throughPipe ? openPipe(bytes) : open(bytes), -1);
        EXPECT_EQ(pgn.failure, PGN_FAILURE_NUL_BYTE);
        EXPECT_STREQ(describePgnFailure(&pgn, reason, sizeof(reason)), "a NUL byte at offset 60, which is no PGN text");
        EXPECT_EQ(pgn.gameOffsets, nullptr);
        EXPECT_EQ(pgn.file, nullptr);
    }
}

// Every game of the real files loads, and its main line and variations are
// legal: each node's move is legal in its position, and the next node's
// position is the one the move leads to.
int32_t checkLine(const MoveNode* node, Variation* scratch) {
    int32_t moves = 0;
    for (; node != nullptr; node = node->next) {
        const Move move = moveOfNode(node);
        EXPECT_TRUE(moveIsLegal(&node->positionBefore, move)) << moveText(move);
        if (node->next != nullptr) {
            setupFromPosition(scratch, &node->positionBefore);
            prepareVariation(scratch);
            makeMove(scratch, move);
            EXPECT_EQ(scratch->currentPosition.hashValue, node->next->positionBefore.hashValue) << moveText(move);
        }
        for (const MoveNode* variation = node->alternative; variation != nullptr; variation = variation->alternative) {
            EXPECT_EQ(variation->positionBefore.hashValue, node->positionBefore.hashValue);
        }
        if (node->alternative != nullptr) moves += checkLine(node->alternative, scratch);
        moves++;
    }
    return moves;
}

// The game files of standard chess. The Fischer Random file is not standard
// chess (its castling cannot be read); the entry tests show that it halts.
constexpr const char* CHESS960_FILE = "fischerr19.pgn";

TEST(PgnRealGames, EveryGameOfTheGameFilesLoadsWithLegalMoves) {
    ensureEngineReady();
    static Variation scratch;
    const fs::path folder = fs::path(TARVOSK_TEST_DATA) / "pgn";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != CHESS960_FILE) files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 5u);
    uint64_t games = 0;
    uint64_t moves = 0;
    std::vector<std::string> forfeits;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        // Every game begins with its Event tag at the start of a line.
        std::ifstream in(file);
        uint64_t eventTags = 0;
        for (std::string line; std::getline(in, line);) {
            eventTags += line.rfind("[Event ", 0) == 0 ? 1 : 0;
            EXPECT_NE(line.rfind("[Variant ", 0), 0u) << "not standard chess";
        }
        PgnFile pgn;
        ASSERT_EQ(openPgnFile(&pgn, file.c_str()), 0);
        EXPECT_EQ(pgn.gameCount, eventTags);
        for (uint64_t i = 1; i <= pgn.gameCount; i++) {
            GameRecord* game = loadGame(&pgn, i);
            ASSERT_NE(game, nullptr) << i;
            EXPECT_NE(game->white[0], '\0') << i;
            EXPECT_NE(game->result[0], '\0') << i;
            // A forfeit has a result and no moves.
            if (game->firstMove == nullptr) {
                forfeits.push_back(file.filename().string() + " #" + std::to_string(i));
            } else {
                moves += (uint64_t)checkLine(game->firstMove, &scratch);
            }
            freeGame(game);
        }
        games += pgn.gameCount;
        closePgnFile(&pgn);
    }
    EXPECT_EQ(games, 983u);
    EXPECT_EQ(forfeits, (std::vector<std::string>{"iommast19.pgn #215"}));
    EXPECT_GT(moves, 983u * 40);
}

// The converted test suites read back with every listed best move as a
// solution: the first move and its variations, in the order of the EPD.
TEST(PgnSuites, EveryPositionOfTheConvertedSuitesHasItsSolutions) {
    ensureEngineReady();
    for (const auto& [name, count] : {std::pair<const char*, uint64_t>{"wac300.pgn", 300}, {"bk24.pgn", 24}}) {
        SCOPED_TRACE(name);
        PgnFile pgn;
        ASSERT_EQ(openPgnFile(&pgn, (fs::path(TARVOSK_TEST_DATA) / "suites" / name).c_str()), 0);
        EXPECT_EQ(pgn.gameCount, count);
        for (uint64_t i = 1; i <= pgn.gameCount; i++) {
            GameRecord* game = loadGame(&pgn, i);
            ASSERT_NE(game, nullptr);
            ASSERT_NE(game->firstMove, nullptr) << game->white;
            EXPECT_STREQ(game->setup, "1");
            EXPECT_EQ(fenOf(game->firstMove->positionBefore), game->fen);
            // The Black tag lists the best moves; each stands once in the chain.
            std::string listed;
            for (const MoveNode* node = game->firstMove; node != nullptr; node = node->alternative) {
                EXPECT_EQ(node->next, nullptr);
                char san[SAN_TEXT_SIZE];
                static Variation scratch;
                setupFromPosition(&scratch, &node->positionBefore);
                prepareVariation(&scratch);
                scratch.historyValue = historyTables[0].value;
                if (!listed.empty()) listed += ' ';
                listed += moveToSan(&scratch, moveOfNode(node), san);
            }
            EXPECT_EQ(listed, game->black) << game->white;
            freeGame(game);
        }
        closePgnFile(&pgn);
    }
}

}  // namespace
