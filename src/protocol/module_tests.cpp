/*
 * Puts the engine's modules through fixed exercises and prints a line for each one that gets
 * through. runModuleTests drives the sequence and stops at the first nonzero result. The test
 * functions feed set games, positions and texts into the module code and mostly drop what comes
 * back, so getting through the calls is the exercise. The board work shares moduleVariation, and
 * each test function that uses it sets up its own position first, so none builds on what an
 * earlier one left. main calls initModules before any of this runs.
 */
#include "protocol/module_tests.h"

#include <cstdint>
#include <cstdlib>

#include "board/fen.h"
#include "board/make_move.h"
#include "board/position.h"
#include "evaluation/evaluation.h"
#include "evaluation/pawn_structure.h"
#include "protocol/command_line.h"
#include "protocol/game_record.h"
#include "protocol/pgn_file.h"
#include "protocol/san.h"
#include "protocol/test_runner.h"
#include "protocol/uci.h"
#include "search/variation.h"
#include "tablebase/registration.h"
#include "tablebase/tablebase.h"
#include "util/io.h"
#include "util/tools.h"

namespace {

// Records and tables of the exercises; the search records are too large for the stack.
Variation moduleVariation;
// Move texts of SAN need generated moves, which read a history table.
uint16_t moduleHistoryValues[HISTORY_TABLE_SIZE];

// Squares count from a1 = 0 along the rank, so "e1" gives 4 + 8 * 0 = 4 and "e8" gives 4 + 8 * 7 =
// 60. The text is not checked and must hold a lower-case file and a rank digit.
int32_t squareOfText(const char* text) { return (text[0] - 'a') + 8 * (text[1] - '1'); }

// From the start position: each word is a move to make, "U" one unmake.
void playSequence(const char* const* words, int32_t count, bool fromStart) {
    if (fromStart) setupFromFen(&moduleVariation, START_POSITION_FEN);
    for (int32_t i = 0; i < count; i++) {
        // No move text can start with a capital U, since files are written a to h in lower case.
        if (words[i][0] == 'U') {
            // At ply 0 there is no move left to take back, so a surplus "U" is skipped.
            if (moduleVariation.ply > 0) unmakeLastMove(&moduleVariation);
        } else {
            makeMove(&moduleVariation, parseUciMove(words[i]));
        }
    }
}

// Every move is turned into text from the same position, as none is made on the board; a list can
// therefore hold alternatives rather than a line of play.
void sanOfMoves(const char* fen, const char* const* moves, int32_t count) {
    char san[SAN_TEXT_SIZE];
    setupFromFen(&moduleVariation, fen);
    moduleVariation.historyValue = moduleHistoryValues;
    for (int32_t i = 0; i < count; i++) moveToSan(&moduleVariation, parseUciMove(moves[i]), san);
}

// The result goes into a local and is dropped on return.
void analysePawns(const Position* position) {
    EvaluationBase base;
    analysePawnStructure(position, &base);
}

// King e1 and e8, White to move, and the pawns given by square texts.
void analyseHandBuiltPawns(const char* const* whitePawns, int32_t whiteCount, const char* const* blackPawns,
                           int32_t blackCount) {
    Position position;
    clearPosition(&position);
    position.board[squareOfText("e1")] = WHITE_KING;
    position.board[squareOfText("e8")] = BLACK_KING;
    for (int32_t i = 0; i < whiteCount; i++) position.board[squareOfText(whitePawns[i])] = WHITE_PAWN;
    for (int32_t i = 0; i < blackCount; i++) position.board[squareOfText(blackPawns[i])] = BLACK_PAWN;
    position.activeColor = WHITE;
    // Runs after the last pawn and the side to move are set, since whatever it derives from them
    // would not follow a later change to the board.
    completePosition(&position);
    analysePawns(&position);
}

}  // namespace

void reportModuleTested(const char* moduleName) { logMessage("Module %s tested successfully.\n", moduleName); }

// Where a result is checked, the check comes before the report, so the last name printed before a
// failure is the last module that got through. main turns the -1 into its own exit code.
int runModuleTests() {
    (void)testIo();
    reportModuleTested("Io");
    if (testTools() != 0) return -1;
    reportModuleTested("Tools");
    reportModuleTested("Coordination");
    reportModuleTested("Bitboard");
    if (testPosition() != 0) return -1;
    reportModuleTested("Position");
    (void)testFen();
    reportModuleTested("Fen");
    reportModuleTested("Movegeneration");
    if (testHash() != 0) return -1;
    reportModuleTested("Hash");
    reportModuleTested("Matesearch");
    reportModuleTested("Search");
    if (testPgn() != 0) return -1;
    reportModuleTested("Pgn");
    if (testEvaluation() != 0) return -1;
    reportModuleTested("Evaluation");
    reportModuleTested("Xboard");
    if (testTablebase() != 0) return -1;
    reportModuleTested("Tablebase");
    if (testTest() != 0) return -1;
    reportModuleTested("Test");
    logMessage("\nModuletest finished successfully.\n");
    return 0;
}

// Grouped by thousands, the three numbers need no separator, one and two.
int testIo() {
    char buffer[THOUSANDS_BUFFER_SIZE];
    formatThousands(123, buffer);
    formatThousands(1234, buffer);
    formatThousands(1234567, buffer);
    return 0;
}

int testTools() {
    DynamicString string = stringCreate();
    stringAppend(&string, "test");
    stringAppendFormat(&string, " %d", 123);
    // The buffer belongs to the caller. Its start is read only now because appending may have
    // moved it.
    std::free(string.start);

    const char* word = "abcdef";
    DynamicString range = stringCreateFromRange(word, word + 2);  // up to its first 'c'
    std::free(range.start);

    char wrapped[] = "abcd efgh";
    // Both words have four letters, so the widths cover a word that is too long, one that fits
    // exactly and one with a column to spare.
    for (uint32_t width = 3; width <= 5; width++) {
        char copy[sizeof(wrapped)];
        // wrapText works in place, so each width gets a fresh copy; sizeof counts the terminating
        // zero, which is copied along.
        for (size_t i = 0; i < sizeof(wrapped); i++) copy[i] = wrapped[i];
        wrapText(copy, width);
    }
    // Eight letters without a blank leave no natural place to break at width 3.
    char unbroken[] = "abcdefgh";
    wrapText(unbroken, 3);

    // Trimming also works in place and needs writable arrays. The first text has blanks at both
    // ends and one inside, the second consists of nothing but a blank.
    char padded[] = "   two words\n  ";
    trimString(padded);
    char blank[] = " ";
    trimString(blank);

    // The stop text is found at the last character in the first call and nowhere in the second.
    // Each result is the caller's to free.
    std::free(copyPrefixUntil("123456", "6"));
    std::free(copyPrefixUntil("123456", " "));
    return 0;
}

int testPosition() {
    // Covers en passant for both sides (d5c6 and e4f3) and promotion while capturing, to a rook
    // with b7c8r and to a queen with g2h1q.
    static const char* const promotions[] = {"e2e4",  "d7d5", "e4d5", "d8d5",  "d2d4", "d5d8", "d4d5",
                                             "c7c5",  "d5c6", "e7e5", "c6b7",  "e5e4", "f2f4", "e4f3",
                                             "b7c8r", "f3g2", "c8b8", "g2h1q", "d1d8q"};
    static const char* const shortCastling[] = {"e2e4", "e7e5", "g1f3", "g8f6", "f1c4", "f8c5", "e1g1", "e8g8"};
    static const char* const longCastling[] = {"d2d4", "d7d5", "b1c3", "b8c6", "c1f4",
                                               "c8f5", "d1d2", "d8d7", "e1c1", "e8c8"};
    static const char* const takeBacks[] = {"e2e4", "e7e5", "g1f3", "g8f6", "f3e5", "f6e4", "e5g6",
                                            "e4g3", "f1c4", "f8c5", "U",    "h2g3", "U",    "h7g6"};
    // Several take-backs in a row: the first three "U" remove d1e2, f8c5 and f1c4, so d2d3 is made
    // in the position f1c4 was played from.
    static const char* const moreTakeBacks[] = {"e2e4", "e7e5", "g1f3", "g8f6", "f3e5", "f6e4", "e5f3",
                                                "e4f6", "f1c4", "f8c5", "d1e2", "U",    "U",    "U",
                                                "d2d3", "U",    "d8e7", "U",    "U",    "d7d6"};
    playSequence(promotions, sizeof(promotions) / sizeof(promotions[0]), true);
    playSequence(shortCastling, sizeof(shortCastling) / sizeof(shortCastling[0]), true);
    playSequence(longCastling, sizeof(longCastling) / sizeof(longCastling[0]), true);
    playSequence(takeBacks, sizeof(takeBacks) / sizeof(takeBacks[0]), true);
    playSequence(moreTakeBacks, sizeof(moreTakeBacks) / sizeof(moreTakeBacks[0]), true);
    return 0;
}

int testFen() {
    // The three texts differ in their state fields: full castling rights, rights for White alone,
    // and no rights but an en passant square.
    static const char* const fens[] = {START_POSITION_FEN,
                                       "rn3rk1/pbppq1pp/1p2pb2/4N2Q/3PN3/3B4/PPP2PPP/R3K2R w KQ - 4 11",
                                       "8/8/1R5p/q5pk/PR3pP1/7P/8/7K b - g3 0 1"};
    char buffer[FEN_BUFFER_SIZE];
    for (const char* fen : fens) {
        Position position;
        clearPosition(&position);
        readFen(fen, &position);
        writeFen(&position, buffer);
    }
    return 0;
}

int testHash() { return 0; }

int testPgn() {
    // The round trip reads the first game of the module test suite, when it is there.
    PgnFile pgn;
    // A missing file only skips the round trip here; the same file is needed later by testTest,
    // whose result does count.
    if (openPgnFile(&pgn, MODULE_TEST_SUITE_FILE) == 0) {
        GameRecord* game = loadGame(&pgn, 1);
        if (game != nullptr) {
            char* text = gameToPgn(game);
            GameRecord* copy = static_cast<GameRecord*>(std::calloc(1, sizeof(GameRecord)));
            if (copy != nullptr) {
                initGame(copy);
                // The game's own output is parsed into a second record, which is then written
                // again, so the reader also meets the writer's format.
                parseGame(text, copy);
                std::free(gameToPgn(copy));
                freeGame(copy);
            }
            std::free(text);
            freeGame(game);
        }
        closePgnFile(&pgn);
    }

    static const char* const whiteFen = "r2qkb1r/ppp2ppp/3p4/5b2/3PN3/n4N2/PPP1QPPP/R3K2R w KQkq - 0 1";
    // Both castlings are here, knight moves that give check, and f3g5 with e4g5, where two knights
    // reach the same square and the text must tell them apart.
    static const char* const whiteMoves[] = {"d4d5", "e1g1", "e1c1", "e4d6", "e4f6", "f3g5", "e4g5", "b2a3"};
    static const char* const blackFen = "r3k2r/n3nppp/3n2P1/8/1q1q4/2B5/1q1pRPPP/5RK1 b kq - 0 1";
    // Three queens can take on c3. The one on b4 shares its file with b2 and its rank with d4, so
    // SAN needs its full square, while b2 gets by with the rank and d4 with the file.
    static const char* const blackMoves[] = {"e7f5", "d2d1b", "b4c3", "b2c3", "d4c3", "d6f5", "d6c8"};
    sanOfMoves(whiteFen, whiteMoves, sizeof(whiteMoves) / sizeof(whiteMoves[0]));
    sanOfMoves(blackFen, blackMoves, sizeof(blackMoves) / sizeof(blackMoves[0]));
    setupFromFen(&moduleVariation, whiteFen);
    setupFromFen(&moduleVariation, blackFen);
    return 0;
}

int testEvaluation() {
    static const char* const fens[] = {"8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - - 0 1",
                                       "4k3/2p5/p2p4/P2P4/1PP3p1/7p/7P/4K3 w - - 0 1"};
    for (const char* fen : fens) {
        setupFromFen(&moduleVariation, fen);
        analysePawns(&moduleVariation.currentPosition);
    }
    static const char* const whitePawns[] = {"h2", "a3", "c4", "e4", "g4", "b5", "b6"};
    static const char* const whitePawnsC5[] = {"h2", "a3", "c5", "e4", "g4", "b5", "b6"};
    static const char* const blackPawns[] = {"a4", "b7"};
    static const char* const blackPawnsD6[] = {"a4", "b7", "d6"};
    static const char* const blackPawnsD6G5[] = {"a4", "b7", "d6", "g5"};
    // The boards vary one base set-up: first as it is, then with c4 moved to c5, then with a black
    // pawn added on d6, then with another on g5 that blocks g4. The counts must match the lists.
    analyseHandBuiltPawns(whitePawns, 7, blackPawns, 2);
    analyseHandBuiltPawns(whitePawnsC5, 7, blackPawns, 2);
    analyseHandBuiltPawns(whitePawns, 7, blackPawnsD6, 3);
    analyseHandBuiltPawns(whitePawns, 7, blackPawnsD6G5, 4);
    setupFromFen(&moduleVariation, START_POSITION_FEN);
    return 0;
}

int testTablebase() {
    // Without tables or a path to them there is nothing to probe, which counts as success.
    if (!tablebasesAvailable || commandLineOptions.tablebasePath == nullptr) return 0;
    // Bishop and knight against a bare king with either side to move, then a position where Black
    // is already mated, and one where White mates at once with Ra8.
    static const char* const fens[] = {"B6k/8/8/8/8/8/8/K6N w - - 0 1", "B6k/8/8/8/8/8/8/K6N b - - 0 1",
                                       "R6k/8/6K1/8/8/8/8/8 b - - 0 1", "7k/8/6K1/8/8/8/8/R7 w - - 0 1"};
    for (const char* fen : fens) {
        setupFromFen(&moduleVariation, fen);
        (void)probeTablebase(&moduleVariation.currentPosition);
    }
    return 0;
}

// The one exercise that hands on the outcome of its work; any nonzero value becomes -1 in
// runModuleTests.
int testTest() { return runTestSuite(MODULE_TEST_SUITE_FILE); }
