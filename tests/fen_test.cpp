/*
 * Checks the FEN reader, the FEN writer and the text printers beside them with literal texts,
 * suite files and random edits. The usual path is clearPosition, then readFen into a Position,
 * then fenOf to compare the text written back, or completePosition followed by
 * positionIsSupported. readFen answers 0 or -1, and a refused text may still have filled some
 * fields, so several tests go on to examine the Position after a -1. The printer tests at the end
 * work on process-wide state (current directory, standard streams, command-line options) and have
 * to put it back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/position.h"
#include "protocol/command_line.h"
#include "test_support.h"
#include "util/io.h"

namespace {

// Spelled exactly as fenOf writes it, so it serves both as input and as the expected text for
// looser spellings of the same position.
constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The engine set-up runs once per suite, not once per test. FenLogTest inherits the static
// function, so a run of both suites calls ensureEngineReady twice.
class FenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureEngineReady(); }
};

// The Position with guard words on both sides: the reader may write nothing outside it.
struct GuardedPosition {
    // 64 words make 256 bytes on this side. A stray write that lands farther away than that goes
    // unnoticed.
    uint32_t before[64];
    Position position;
    uint32_t after[64];
};
// Nonzero, so that a stray zero shows up as well as a stray piece code.
constexpr uint32_t GUARD_WORD = 0xDEADBEEF;

// Has to run before the read under test, since a local GuardedPosition starts with indeterminate
// words. It leaves the position itself alone, which is why callers follow it with clearPosition.
void fillGuards(GuardedPosition* guarded) {
    for (uint32_t& word : guarded->before) word = GUARD_WORD;
    for (uint32_t& word : guarded->after) word = GUARD_WORD;
}
// Compares every guard word and changes nothing, so it can be asked after a refused text as well
// as after an accepted one.
bool guardsIntact(const GuardedPosition& guarded) {
    for (uint32_t word : guarded.before) if (word != GUARD_WORD) return false;
    for (uint32_t word : guarded.after) if (word != GUARD_WORD) return false;
    return true;
}

// Returns the text in front of the first ';' of each data line. A file that cannot be opened gives
// an empty vector and no error, so callers have to assert on the size or their loops would pass
// without testing anything.
std::vector<std::string> readEpdFens(const std::string& fileName) {
    std::vector<std::string> fens;
    std::ifstream in(std::string(TARVOSK_TEST_DATA) + "/" + fileName);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // Without a ';' find gives npos and substr takes the whole line. The blanks before the ';'
        // are then stripped because the tests compare the text with fenOf character by character:
        // "4k3/8/8/8/8/8/8/4K3 w - - 0 1 ;D1 5" becomes a text that ends in "0 1".
        std::string fen = line.substr(0, line.find(';'));
        while (!fen.empty() && fen.back() == ' ') fen.pop_back();
        fens.push_back(fen);
    }
    return fens;
}

TEST_F(FenTest, TablesHoldTheTwelveLetters) {
    initFenModule();
    // The order must follow the piece codes from WHITE_KING to BLACK_QUEEN, because the loop
    // indexes this text with code - WHITE_KING: 'K' is index 0 and 'q' is index 11. A new or moved
    // piece code has to be matched here.
    const char* letters = "KkRrNnBbPpQq";
    for (int32_t code = WHITE_KING; code <= BLACK_QUEEN; code++) {
        EXPECT_EQ(fenLetter[code], letters[code - WHITE_KING]);
        EXPECT_EQ(fenPieceCode[(unsigned char)letters[code - WHITE_KING]], code);
    }
    // Codes below the first piece must have no letter, so a stray code cannot be written as a
    // piece.
    for (int32_t code = 0; code < WHITE_KING; code++) EXPECT_EQ(fenLetter[code], '\0');
    int32_t lettersKnown = 0;
    // Counts over all 256 byte values. The loop above has found twelve letters, so a total of 12
    // proves that no other byte, digits and bytes above 127 included, is taken for a piece.
    for (int32_t c = 0; c < 256; c++) lettersKnown += fenPieceCode[c] != NO_PIECE;
    EXPECT_EQ(lettersKnown, 12);
    EXPECT_EQ(fenPieceCode[(unsigned char)'0'], 0);
    EXPECT_EQ(fenPieceCode[(unsigned char)'9'], 0);
}

TEST_F(FenTest, CharInSet) {
    EXPECT_EQ(charInSet("bw", 'b'), 1);
    EXPECT_EQ(charInSet("bw", 'w'), 1);
    EXPECT_EQ(charInSet("bw", 'x'), 0);
    EXPECT_EQ(charInSet("bw", 'W'), 0);
    // The terminator must not count as a member. A search in the manner of strchr would find it at
    // the end of the set and so accept a text that stops where a letter is due.
    EXPECT_EQ(charInSet("bw", '\0'), 0);
    EXPECT_EQ(charInSet("", 'b'), 0);
}

// Every text here is already in the writer's own spelling, so the comparison can be exact.
// completePosition is left out on purpose of the comparison: the last text names the right q
// without a rook on a8, and it must come back unchanged.
TEST_F(FenTest, KnownTextsRoundTrip) {
    const char* fens[] = {
        START_FEN,
        "rn3rk1/pbppq1pp/1p2pb2/4N2Q/3PN3/3B4/PPP2PPP/R3K2R w KQ - 4 11",
        "8/8/1R5p/q5pk/PR3pP1/7P/8/7K b - g3 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
        "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq c6 0 2",
        "4k3/8/8/8/8/8/8/4K2R w Kq - 99 200",
    };
    for (const char* fen : fens) {
        Position position;
        clearPosition(&position);
        // An assertion, because the text written from a half-read position would say nothing. It
        // also ends the test, so texts after a failing one are not tried.
        ASSERT_EQ(readFen(fen, &position), 0) << fen;
        EXPECT_EQ(fenOf(position), fen);
    }
}

TEST_F(FenTest, StartPositionFields) {
    Position position;
    clearPosition(&position);
    ASSERT_EQ(readFen(START_FEN, &position), 0);
    EXPECT_EQ(position.board[E1], WHITE_KING);
    EXPECT_EQ(position.board[D8], BLACK_QUEEN);
    EXPECT_EQ(position.board[A1], WHITE_ROOK);
    EXPECT_EQ(position.board[H7], BLACK_PAWN);
    EXPECT_EQ(position.board[E4], NO_PIECE);
    EXPECT_EQ(position.activeColor, WHITE);
    // Four rights, one bit each: 1 + 2 + 4 + 8 = 15.
    EXPECT_EQ(position.castlingRights, 15);
    EXPECT_EQ(position.enPassantSquare, NO_SQUARE);
    EXPECT_EQ(position.halfMoveClock, 0);
    EXPECT_EQ(position.moveNumber, 1);

    const char* third = "8/8/1R5p/q5pk/PR3pP1/7P/8/7K b - g3 0 1";
    // Reads into the same Position without clearing it first. The rights must therefore be
    // replaced, not added to: they go from 15 to 0 for the '-' in this text.
    ASSERT_EQ(readFen(third, &position), 0);
    EXPECT_EQ(position.activeColor, BLACK);
    EXPECT_EQ(position.castlingRights, 0);
    EXPECT_EQ(position.enPassantSquare, G3);
}

// Every position of the public perft suites: read, complete, supported, written back unchanged.
TEST_F(FenTest, PerftSuitePositionsRoundTripAndAreSupported) {
    std::vector<std::string> fens = readEpdFens("perft-suite-128.epd");
    const std::vector<std::string> special = readEpdFens("perft-special.epd");
    const std::vector<std::string> standard = readEpdFens("perft-standard.epd");
    // The exact counts catch a missing or shortened data file, which would otherwise just make the
    // loop below shorter.
    ASSERT_EQ(fens.size(), 128u);
    ASSERT_EQ(standard.size(), 6u);
    ASSERT_GE(special.size(), 20u);
    fens.insert(fens.end(), special.begin(), special.end());
    fens.insert(fens.end(), standard.begin(), standard.end());
    for (const std::string& fen : fens) {
        Position position;
        clearPosition(&position);
        ASSERT_EQ(readFen(fen.c_str(), &position), 0) << fen;
        // Compared before completePosition, since completing may drop castling rights or an
        // en-passant square and so change the text.
        EXPECT_EQ(fenOf(position), fen);
        completePosition(&position);
        EXPECT_EQ(positionIsSupported(&position), 1) << fen;
        // Looks the stored king squares up on the board, so a square that was not brought up to
        // date by completing is noticed.
        EXPECT_EQ(position.board[position.kingSquare[WHITE]], WHITE_KING) << fen;
        EXPECT_EQ(position.board[position.kingSquare[BLACK]], BLACK_KING) << fen;
    }
}

// Pairs each loose text with the spelling the writer gives it. In "4k/8/..." the first rank
// describes 4 + 1 = 5 squares, so the last three stay empty and the rank is written as "4k3".
TEST_F(FenTest, LooseButValidSpellingsAreAccepted) {
    const struct {
        const char* text;
        const char* written;
        int result;
    } cases[] = {
        // Several blanks between fields.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR   w   KQkq   -   0   1", START_FEN, 0},
        // The castling field right after the side letter.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR wKQkq - 0 1", START_FEN, 0},
        // Castling rights in another order, and named twice: they are bits.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w qkQK - 0 1", START_FEN, 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KKKKQQQQkkkkqqqq - 0 1", START_FEN, 0},
        // A move number with a sign or trailing words is read as far as it is a number.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 +7", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 7", 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 bm e4;", START_FEN, 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 x", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 0", 0},
        // Ranks that describe fewer than eight squares leave the rest empty.
        {"4k/8/8/8/8/8/8/4K w - - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0},
        // Empty ranks may be left out entirely.
        {"4k3///////4K3 w - - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0},
        {"4k3/////// w - - 0 1", "4k3/8/8/8/8/8/8/8 w - - 0 1", -1},  // but a king is still needed
        // Unsupported rights and en-passant squares are read; completing drops them.
        {"4k3/8/8/8/8/8/8/4K3 w KQkq e3 0 1", "4k3/8/8/8/8/8/8/4K3 w KQkq e3 0 1", 0},
        // A dash in the castling field clears what came before it.
        {"4k3/8/8/8/8/8/8/4K3 w K- - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0},
    };
    for (const auto& c : cases) {
        Position position;
        clearPosition(&position);
        EXPECT_EQ(readFen(c.text, &position), c.result) << c.text;
        // Checked for the refused text too: the board without a white king gives -1, yet its
        // placement and fields have been read and can be written back.
        EXPECT_EQ(fenOf(position), c.written) << c.text;
    }
}

TEST_F(FenTest, CompletingDropsRightsTheBoardDoesNotSupport) {
    Position position;
    clearPosition(&position);
    // There are no rooks for KQkq and no pawns for e3, but the reader still answers 0. Dropping
    // such claims is the work of completePosition, so code that relies on the rights has to
    // complete the position first.
    ASSERT_EQ(readFen("4k3/8/8/8/8/8/8/4K3 w KQkq e3 0 1", &position), 0);
    completePosition(&position);
    EXPECT_EQ(position.castlingRights, 0);
    EXPECT_EQ(position.enPassantSquare, NO_SQUARE);
    EXPECT_EQ(positionIsSupported(&position), 1);
}

// Texts that are not FEN, the engine's own refusals, and hostile input.
TEST_F(FenTest, RejectedTexts) {
    // Far longer than the board. A reader that advanced its square for each character without a
    // bound would leave the 64 squares and run over the guard words.
    const std::string longRank(10000, 'p');
    const std::string longDigits(10000, '1');
    const std::string manySlashes = "8/8/8/8/8/8/8/8/8/8/8/8/8/8/8/8/8/8/8/8/8 w - - 0 1";
    // Seven slashes between the kings are accepted as empty ranks, as the loose spellings show.
    // Here there are twenty, so a reader that stepped down a rank per slash without counting would
    // place the second king below the board.
    const std::string manyEmptySlashes = "4k3" + std::string(20, '/') + "4K3 w - - 0 1";
    // The bytes 0x80 and 0xff are negative where char is signed. Used as a table index without a
    // cast to unsigned char, they would read in front of the table.
    const std::string binary = std::string("rnbqkbnr/ppp\x01\x80\xff""pp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // Starts at 1 because the text is passed as a C string, and a zero byte would end it there.
    const std::string allBytes = [] {
        std::string text;
        for (int c = 1; c < 256; c++) text += (char)c;
        return text;
    }();
    // The first group breaks the grammar. The second group is well formed but gives a board that
    // the support test refuses, for example 8 + 8 pawns and a king, which makes seventeen men. The
    // label stands in for the text in failure messages, since some texts are 10000 characters long
    // or binary.
    const std::vector<std::pair<std::string, const char*>> cases = {
        // Malformed texts.
        {"", "empty text"},
        {"rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "six slashes"},
        {"rnbqkbnr/pppppppp/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "eight slashes"},
        {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "digit 9"},
        {"rnbqkbnr/pppppppp/0/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "digit 0"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR\tw KQkq - 0 1", "tab in placement"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1", "side x"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR W KQkq - 0 1", "side W"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQxq - 0 1", "castling x"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e4 0 1", "en passant on rank 4"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq i3 0 1", "en passant file i"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - -1 1", "half-move clock -1"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - +1 1", "half-move clock +1"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0", "no move number"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "four fields"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "placement only"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "no castling field"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w  ", "blank castling field"},
        // Boards the engine's tables cannot hold.
        {"8/8/8/8/8/8/8/4K3 w - - 0 1", "no black king"},
        {"4k3/8/8/8/8/8/8/8 b - - 0 1", "no white king"},
        {"8/8/8/8/8/8/8/8 w - - 0 1", "no kings"},
        {"4k3/8/8/8/8/8/8/K3K3 w - - 0 1", "two white kings"},
        {"k1k5/8/8/8/8/8/8/4K3 w - - 0 1", "two black kings"},
        {"k7/8/8/8/8/PPPPPPPP/PPPPPPPP/7K w - - 0 1", "seventeen white men"},
        {"k7/pppppppp/pppppppp/8/8/8/8/7K w - - 0 1", "seventeen black men"},
        {"4k3/8/8/8/8/8/8/P3K3 w - - 0 1", "pawn on rank 1"},
        {"p3k3/8/8/8/8/8/8/4K3 b - - 0 1", "pawn on rank 8"},
        {"4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", "rook checks side not to move"},
        {"4k3/8/8/8/4Q3/8/8/4K3 w - - 0 1", "queen on file"},
        {"4k3/8/8/1B6/8/8/8/4K3 w - - 0 1", "bishop checks side not to move"},
        {"4k3/8/3N4/8/8/8/8/4K3 w - - 0 1", "knight checks side not to move"},
        {"4k3/3P4/8/8/8/8/8/4K3 w - - 0 1", "white pawn checks"},
        {"4k3/8/8/8/8/8/3p4/4K3 b - - 0 1", "black pawn checks"},
        {"8/8/8/4k3/4K3/8/8/8 w - - 0 1", "kings side by side"},
        {"4k3/8/8/8/8/8/8/r3K3 b - - 0 1", "black rook checks white to move"},
        // Hostile texts.
        {longRank + "/8/8/8/8/8/8/8 w - - 0 1", "10000 pawns on one rank"},
        {"4k3/8/8/8/8/8/8/" + longRank + " w - - 0 1", "10000 pawns on rank 1"},
        {longDigits + "/8/8/8/8/8/8/4K3 w - - 0 1", "10000 digits on one rank"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/" + longRank, "overlong last rank without fields"},
        {manySlashes, "twenty slashes"},
        {manyEmptySlashes, "twenty empty ranks"},
        {std::string(20, '/'), "slashes only"},
        {binary, "binary bytes in a rank"},
        {allBytes, "every byte value"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR \xff KQkq - 0 1", "binary side"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w \x80 - 0 1", "binary castling"},
        {"rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "nine pieces on rank 8"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRK w KQkq - 0 1", "nine pieces on rank 1"},
        {"4k3/81/8/8/8/8/8/4K3 w - - 0 1", "nine empty squares"},
        {"4k3/44p/8/8/8/8/8/4K3 w - - 0 1", "piece past a full rank"},
        {"K7k/8/8/8/8/8/8/8 w - - 0 1", "nine squares through a king"},
    };
    for (const auto& [text, label] : cases) {
        // A fresh one for every text, so damage done by one cannot be blamed on the next.
        GuardedPosition guarded;
        fillGuards(&guarded);
        clearPosition(&guarded.position);
        EXPECT_EQ(readFen(text.c_str(), &guarded.position), -1) << label;
        // Checked although the text was refused: the reader fills the position as it goes, so a
        // bad write could happen before it reaches the fault and returns -1.
        EXPECT_TRUE(guardsIntact(guarded)) << label;
    }
}

TEST_F(FenTest, FailedTextLeavesFieldsReadSoFar) {
    Position position;
    clearPosition(&position);
    // 77 and 55 occur in none of the texts below. A field that still holds its number was not
    // touched, while one that reads 0 was written.
    position.moveNumber = 77;
    position.halfMoveClock = 55;

    // Without the move number every field but the move number is set.
    EXPECT_EQ(readFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b Qk e6 5", &position), -1);
    EXPECT_EQ(position.board[E1], WHITE_KING);
    EXPECT_EQ(position.board[E8], BLACK_KING);
    EXPECT_EQ(position.activeColor, BLACK);
    // "Qk" sets one right for each side, which shows that the letters are not read as pairs.
    EXPECT_EQ(position.castlingRights, CASTLING_WHITE_LONG | CASTLING_BLACK_SHORT);
    EXPECT_EQ(position.enPassantSquare, E6);
    EXPECT_EQ(position.halfMoveClock, 5);
    EXPECT_EQ(position.moveNumber, 77);

    // Four fields: the half-move clock reads as 0.
    EXPECT_EQ(readFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", &position), -1);
    // The Position is carried over from the text before, where the clock became 5, so a 0 here
    // must have been written by this read.
    EXPECT_EQ(position.halfMoveClock, 0);
    EXPECT_EQ(position.castlingRights, 15);
    EXPECT_EQ(position.moveNumber, 77);

    // A bad castling letter keeps the rights read before it.
    EXPECT_EQ(readFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQx - 0 1", &position), -1);
    // K and Q fill the two lowest bits, 1 + 2 = 3. The 'x' then stops the reading, and the rights
    // of the previous text, 15, are gone.
    EXPECT_EQ(position.castlingRights, 3);

    // A deliberate change: a negative half-move clock is refused and reads as
    // 0, never as the negative number (the search's repetition window would
    // overflow on it).
    EXPECT_EQ(readFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - -1 9", &position), -1);
    EXPECT_EQ(position.halfMoveClock, 0);
    EXPECT_EQ(position.moveNumber, 77);

    // A malformed placement clears the board all the same.
    EXPECT_EQ(readFen("rnbqkbnr/9/8/8/8/8/8/8 w - - 0 1", &position), -1);
    // Squares count from a1 = 0, so 0 to 47 are ranks 1 to 6. The text fails at the '9' on rank 7,
    // after the pieces of rank 8 have been read, which is why the top two ranks are left out. The
    // pieces that the previous text put on ranks 1 and 2 must be gone.
    for (int32_t square = 0; square < 48; square++) EXPECT_EQ(position.board[square], NO_PIECE);
}

// A refused board keeps the fields the text gave, so a caller that checks
// support itself can still see what was read.
// Deliberate: the half-move clock and the move number are never negative and
// never beyond the int32 range, whatever the text says; a clock that does not
// start with a digit (a sign included) reads as 0 and is refused, a move
// number that is no non-negative number reads as 0, large values are held at
// the int32 maximum. The search's repetition window used to overflow on a
// clock of -2147483648.
TEST_F(FenTest, CountsAreNeverNegativeNorBeyondTheInt32Range) {
    // Each row gives the last two fields of a text and what they must become. 2147483648 is one
    // above the int32 maximum and is held at 2147483647. "12x" yields a clock of 12, but the 'x'
    // stands where a blank is due, so the text is refused and the move number is never reached.
    const struct {
        const char* counts;
        int result;
        int32_t halfMoveClock;
        int32_t moveNumber;  // 77: left as it was
    } cases[] = {
        {"0 1", 0, 0, 1},
        {"-2147483648 1", -1, 0, 77},
        {"-1 9", -1, 0, 77},
        {"+5 9", -1, 0, 77},
        {"2147483647 5", 0, INT32_MAX, 5},
        {"2147483648 5", 0, INT32_MAX, 5},
        {"99999999999999999999999 5", 0, INT32_MAX, 5},
        {"12x 5", -1, 12, 77},
        {"3 -2147483648", 0, 3, 0},
        {"3 -7", 0, 3, 0},
        {"3 +12", 0, 3, 12},
        {"3 2147483647", 0, 3, INT32_MAX},
        {"3 99999999999999999999999", 0, 3, INT32_MAX},
        {"3 x", 0, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counts);
        Position position;
        clearPosition(&position);
        // Starting values that differ from the expected results wherever a field must be written,
        // so that a clock of 0 is known to come from the reader.
        position.moveNumber = 77;
        position.halfMoveClock = 55;
        // The part in front of the counts is valid and its board is supported, so the result
        // depends on the counts alone.
        const std::string text = std::string("4k3/8/8/8/8/8/8/R3K3 w - - ") + c.counts;
        EXPECT_EQ(readFen(text.c_str(), &position), c.result);
        EXPECT_EQ(position.halfMoveClock, c.halfMoveClock);
        EXPECT_EQ(position.moveNumber, c.moveNumber);
    }
}

// The rook on e7 attacks the king on e8 while White is to move. That refusal comes from the board
// as a whole and not from the text, so all six fields have been stored by then, including the 3
// and the 40.
TEST_F(FenTest, UnsupportedBoardIsReadButRefused) {
    Position position;
    clearPosition(&position);
    EXPECT_EQ(readFen("4k3/4R3/8/8/8/8/8/4K3 w - - 3 40", &position), -1);
    EXPECT_EQ(position.board[E7], WHITE_ROOK);
    EXPECT_EQ(position.halfMoveClock, 3);
    EXPECT_EQ(position.moveNumber, 40);
    // The same board with the checked side to move is an ordinary position.
    EXPECT_EQ(readFen("4k3/4R3/8/8/8/8/8/4K3 b - - 3 40", &position), 0);
}

TEST_F(FenTest, SupportedBoundaries) {
    // Each stays just inside a limit that a rejected text oversteps. Sixteen men pass and
    // seventeen do not. The bishop on b5 would reach e8 through c6 and d7, but the pawn on d7
    // stops it. A pawn on e7 attacks d8 and f8, not the king straight ahead.
    const char* accepted[] = {
        "k7/8/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1",          // sixteen men
        "k7/8/8/8/8/8/QQQQQQQQ/QQQQKQQQ b - - 0 1",          // sixteen men, side to move in check
        "4k3/3p4/8/1B6/8/8/8/4K3 w - - 0 1",                 // bishop ray blocked
        "4k3/4P3/8/8/8/8/8/4K3 w - - 0 1",                   // pawn straight in front
        "4k3/8/8/8/8/8/8/4K2R b K - 0 1",
        "8/8/8/8/8/8/8/k1K5 w - - 0 1",                      // kings two files apart
        "7k/8/8/8/8/8/8/N6K w - - 0 1",
    };
    for (const char* fen : accepted) {
        Position position;
        clearPosition(&position);
        EXPECT_EQ(readFen(fen, &position), 0) << fen;
    }
}

TEST_F(FenTest, SupportTestOnBuiltPositions) {
    Position position;
    clearPosition(&position);
    // White's pawn on e4 has a black pawn beside it on d4, so e3 is a square that completing
    // keeps. The checks below need a position that is valid in every other respect.
    ASSERT_EQ(readFen("4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", &position), 0);
    completePosition(&position);
    ASSERT_EQ(position.enPassantSquare, E3);
    EXPECT_EQ(positionIsSupported(&position), 1);
    // An en-passant square off ranks 3 and 6 is refused however it got there.
    Position offRank = position;
    // E4 is a real square on the wrong rank, while 99 lies beyond the 64 squares. The test must
    // refuse both.
    offRank.enPassantSquare = E4;
    EXPECT_EQ(positionIsSupported(&offRank), 0);
    offRank.enPassantSquare = 99;
    EXPECT_EQ(positionIsSupported(&offRank), 0);
    // Copied from the untouched position, not from offRank, so the rights are the single thing
    // wrong with it.
    Position badRights = position;
    // One above 15, the highest value the four rights can form: it sets a fifth bit.
    badRights.castlingRights = 16;
    EXPECT_EQ(positionIsSupported(&badRights), 0);
}

// Random edits of valid texts, including bytes above 127: the reader never
// writes outside the position, and whatever it accepts is supported and
// survives a write-read cycle unchanged.
TEST_F(FenTest, MutatedTextsNeverEscapeTheBoard) {
    std::vector<std::string> seeds = readEpdFens("perft-suite-128.epd");
    ASSERT_FALSE(seeds.empty());
    // The seed is fixed and the numbers are taken straight from the generator, whose sequence the
    // C++ standard defines. A failing text therefore turns up again in the next run.
    std::mt19937 random(2024);
    const std::string alphabet = "KQRBNPkqrbnp12345678900/- wbx\t";
    int accepted = 0;
    for (int round = 0; round < 20000; round++) {
        std::string text = seeds[random() % seeds.size()];
        const int edits = 1 + random() % 4;
        for (int e = 0; e < edits; e++) {
            // The edits before may have removed every character, and a remainder by a size of zero
            // is undefined. Position 0 is still valid for the two inserting cases.
            const size_t where = text.empty() ? 0 : random() % text.size();
            // One time in five this is an arbitrary byte from 1 to 255, otherwise a character that
            // belongs in or near a FEN. Zero is left out because it would cut the text short.
            char c = (random() % 5 == 0) ? (char)(1 + random() % 255) : alphabet[random() % alphabet.size()];
            // Replace, insert, erase, or insert a run of 1 to 12 equal characters. A run of nine
            // or more pieces is enough to overfill a rank.
            switch (random() % 4) {
                case 0: if (!text.empty()) text[where] = c; break;
                case 1: text.insert(where, 1, c); break;
                case 2: if (!text.empty()) text.erase(where, 1); break;
                default: text.insert(where, std::string(1 + random() % 12, c)); break;
            }
        }
        GuardedPosition guarded;
        fillGuards(&guarded);
        clearPosition(&guarded.position);
        const int result = readFen(text.c_str(), &guarded.position);
        // Asked before the result is looked at, so refused texts are covered too.
        ASSERT_TRUE(guardsIntact(guarded)) << text;
        ASSERT_TRUE(result == 0 || result == -1);
        if (result != 0) continue;
        accepted++;
        // Completes a copy. The original has to stay as it was read, because its text and board
        // are compared below.
        Position completed = guarded.position;
        completePosition(&completed);
        ASSERT_EQ(positionIsSupported(&completed), 1) << text;
        // The mutated text may be a loose spelling, so it is not compared itself. What the writer
        // makes of it must be accepted and must then come back unchanged.
        const std::string written = fenOf(guarded.position);
        Position again;
        clearPosition(&again);
        ASSERT_EQ(readFen(written.c_str(), &again), 0) << text << " -> " << written;
        EXPECT_EQ(fenOf(again), written);
        // Compares the squares directly, so a fault that the writer and the reader share in the
        // text form cannot hide a changed board.
        EXPECT_EQ(std::memcmp(again.board, guarded.position.board, sizeof(again.board)), 0) << text;
    }
    // The edits are small, so many texts stay valid.
    EXPECT_GT(accepted, 1000);
}

TEST_F(FenTest, SquareNames) {
    // File letter, rank digit and terminator: exactly the three characters a square name takes.
    char buffer[3];
    EXPECT_STREQ(squareName(A1, buffer), "a1");
    EXPECT_STREQ(squareName(H1, buffer), "h1");
    EXPECT_STREQ(squareName(E3, buffer), "e3");
    EXPECT_STREQ(squareName(A8, buffer), "a8");
    EXPECT_STREQ(squareName(H8, buffer), "h8");
}

TEST_F(FenTest, CoordinateMoves) {
    char buffer[16];
    EXPECT_STREQ(formatCoordinateMove(packMove(E2, E4, 0), buffer), "e2-e4");
    EXPECT_STREQ(formatCoordinateMove(packMove(E7, E8, QUEEN), buffer), "e7-e8=Q");
    EXPECT_STREQ(formatCoordinateMove(packMove(B2, A1, KNIGHT), buffer), "b2-a1=N");
    // The value packed in with the move must not show in the text or disturb its squares. A
    // negative one is used because its sign could spill into neighbouring bits.
    EXPECT_STREQ(formatCoordinateMove(packMoveWithValue(G1, F3, 0, -5), buffer), "g1-f3");
}

TEST_F(FenTest, BoardDiagramOfStartPosition) {
    Position position;
    clearPosition(&position);
    ASSERT_EQ(readFen(START_FEN, &position), 0);
    char buffer[BOARD_TEXT_SIZE];
    formatBoard(&position, buffer);
    EXPECT_STREQ(buffer,
                 "rnbqkbnr\npppppppp\n********\n********\n********\n********\n"
                 "PPPPPPPP\nRNBQKBNR\nWhite to move");
    // Eight ranks of eight characters and a line break make 72, and "White to move" adds 13. There
    // is no line break at the end.
    EXPECT_EQ(std::strlen(buffer), 85u);
    position.activeColor = BLACK;
    formatBoard(&position, buffer);
    // Skips the 72 characters of the ranks, so only the line for the side to move is compared.
    EXPECT_STREQ(buffer + 72, "Black to move");
}

// The diagnostic printers of this module, seen from the console.
class FenLogTest : public FenTest {
protected:
    // Moves into a new directory, so files opened by a relative name do not mix with those of
    // other tests. The old directory is saved first because gtest calls TearDown even when the
    // assertion on mkdtemp fails.
    void SetUp() override {
        savedDirectory = std::filesystem::current_path();
        // A writable array and not a pointer to a literal, because mkdtemp puts the chosen name in
        // place of the X characters.
        char pattern[] = "/tmp/tarvosk-fen-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        std::filesystem::current_path(directory);
        savedUciMode = commandLineOptions.uciMode;
        // commandLineOptions is shared by the whole process, so the value changed here has to be
        // restored by TearDown.
        commandLineOptions.uciMode = 0;
    }
    void TearDown() override {
        commandLineOptions.uciMode = savedUciMode;
        // Leaves the directory before it is deleted. The error_code form of remove_all reports a
        // failure without throwing, so a failed clean-up does not fail the test.
        std::filesystem::current_path(savedDirectory);
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    std::filesystem::path savedDirectory;
    std::filesystem::path directory;
    uint8_t savedUciMode = 1;
};

TEST_F(FenLogTest, MoveValueAndBoard) {
    testing::internal::CaptureStdout();
    logMoveValue(packMoveWithValue(E2, E4, 0, -24000));
    logMoveValue(packMoveWithValue(A7, A8, QUEEN, 4000));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "e2-e4 (-24000)\na7-a8=Q (4000)\n");

    Position position;
    clearPosition(&position);
    ASSERT_EQ(readFen("4k3/8/8/8/8/8/8/4K3 b - - 0 1", &position), 0);
    // Reading the captured text ended the first capture, so a second has to be started. Its result
    // then holds the board alone.
    testing::internal::CaptureStdout();
    logBoard(&position);
    // The same text that formatBoard produces, with a line break added by the printer.
    const std::string diagram =
        "****k***\n********\n********\n********\n********\n********\n********\n****K***\n"
        "Black to move\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), diagram);
    // A report also lands in the log.
    std::ifstream log(LOG_FILE_NAME);
    // The extra parentheses keep this from being parsed as a function declaration. The log must
    // equal the diagram exactly, so the two move values printed earlier must not have reached it.
    std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged, diagram);
}

TEST_F(FenLogTest, HaltPromptsAndReadsOneCharacter) {
    // Created in the temporary directory of the fixture, so TearDown removes it. Its single line
    // break is the key press that the prompt waits for.
    std::FILE* input = std::fopen("input.txt", "w");
    ASSERT_NE(input, nullptr);
    std::fputs("\n", input);
    std::fclose(input);
    // Keeps a second descriptor for the real standard input, since dup2 below closes descriptor 0
    // before putting the file there.
    const int savedInput = dup(STDIN_FILENO);
    std::FILE* replacement = std::fopen("input.txt", "r");
    ASSERT_NE(replacement, nullptr);
    dup2(fileno(replacement), STDIN_FILENO);
    testing::internal::CaptureStdout();
    haltAndWait();
    // Collected before the input is restored and compared at the very end, so a mismatch cannot
    // leave the process reading from the file.
    const std::string output = testing::internal::GetCapturedStdout();
    dup2(savedInput, STDIN_FILENO);
    close(savedInput);
    std::fclose(replacement);
    // stdin is the same stream throughout, and an end-of-file mark set while it read the short
    // file would stay on it and stop later reads.
    clearerr(stdin);
    EXPECT_EQ(output, "\nProgram halted. Hit RETURN to continue.");
}

}  // namespace
