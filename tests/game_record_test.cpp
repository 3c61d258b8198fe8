#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/types.h"
#include "protocol/game_record.h"
#include "protocol/pgn_file.h"
#include "search/variation.h"
#include "test_support.h"

namespace {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Owns a record for one test and frees it afterwards.
struct GameHolder {
    GameRecord* game;
    GameHolder() : game(static_cast<GameRecord*>(std::calloc(1, sizeof(GameRecord)))) { initGame(game); }
    ~GameHolder() {
        resetGame(game);
        std::free(game);
    }
};

std::string takeText(char* text) {
    std::string copy = text;
    std::free(text);
    return copy;
}

Move uci(const char* text) {
    const int32_t from = (text[0] - 'a') + 8 * (text[1] - '1');
    const int32_t to = (text[2] - 'a') + 8 * (text[3] - '1');
    int32_t promotion = 0;
    if (text[4] == 'q') promotion = QUEEN;
    if (text[4] == 'n') promotion = KNIGHT;
    return packMove(from, to, promotion);
}

std::vector<Move> mainLine(const MoveNode* node) {
    std::vector<Move> moves;
    for (; node != nullptr; node = node->next) moves.push_back(moveOfNode(node));
    return moves;
}

std::string movetextOf(const char* pgn) {
    GameHolder holder;
    parseGame(pgn, holder.game);
    return takeText(writeMovetext(holder.game->firstMove, holder.game->result));
}

// A game of the movetext from the FEN's position, or from the start
// position when fen is null.
std::string gameText(const char* fen, const char* movetext) {
    std::string tags = "[Event \"g\"]\n[Result \"*\"]\n";
    if (fen != nullptr) tags += std::string("[SetUp \"1\"]\n[FEN \"") + fen + "\"]\n";
    return tags + "\n" + movetext;
}

class GameRecordTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureEngineReady(); }
};

constexpr const char* ANNOTATED_GAME =
    "[Event \"Club match\"]\n"
    "[Site \"Riverside\"]\n"
    "[Date \"2024.05.01\"]\n"
    "[Round \"3\"]\n"
    "[White \"Anders\"]\n"
    "[Black \"Brecht\"]\n"
    "[Result \"1-0\"]\n"
    "[WhiteElo \"2100\"]\n"
    "\n"
    "1. e4 {best by test} e5 2. Nf3 $1 $14 (2. f4 exf4 (2... d5) 3. Nf3) 2... Nc6 3. Bb5 a6 {Morphy} 1-0\n";

TEST_F(GameRecordTest, ParsesTagsMovesCommentsNagsAndVariations) {
    GameHolder holder;
    GameRecord* game = holder.game;
    parseGame(ANNOTATED_GAME, game);
    EXPECT_STREQ(game->event, "Club match");
    EXPECT_STREQ(game->site, "Riverside");
    EXPECT_STREQ(game->round, "3");
    EXPECT_STREQ(game->white, "Anders");
    EXPECT_STREQ(game->black, "Brecht");
    EXPECT_STREQ(game->result, "1-0");
    EXPECT_STREQ(game->whiteElo, "2100");
    EXPECT_STREQ(game->fen, "");
    EXPECT_EQ(game->lastMove, nullptr);

    const std::vector<Move> expected = {uci("e2e4"), uci("e7e5"), uci("g1f3"), uci("b8c6"), uci("f1b5"),
                                        uci("a7a6")};
    EXPECT_EQ(mainLine(game->firstMove), expected);
    const MoveNode* e4 = game->firstMove;
    ASSERT_NE(e4->comment, nullptr);
    EXPECT_STREQ(e4->comment, "best by test");
    EXPECT_EQ(e4->previous, nullptr);
    const MoveNode* nf3 = e4->next->next;
    ASSERT_NE(nf3->nags, nullptr);
    EXPECT_STREQ(nf3->nags, "$1 $14");
    ASSERT_NE(nf3->alternative, nullptr);
    const MoveNode* f4 = nf3->alternative;
    EXPECT_EQ(f4->previous, nf3->previous);
    EXPECT_EQ(mainLine(f4), (std::vector<Move>{uci("f2f4"), uci("e5f4"), uci("g1f3")}));
    ASSERT_NE(f4->next->alternative, nullptr);
    EXPECT_EQ(mainLine(f4->next->alternative), (std::vector<Move>{uci("d7d5")}));
    // Each node keeps the position it is played in, with the move number of the game.
    EXPECT_EQ(nf3->positionBefore.moveNumber, 2);
    EXPECT_EQ(nf3->positionBefore.activeColor, WHITE);
    EXPECT_EQ(f4->next->alternative->positionBefore.board[F4], WHITE_PAWN);
    ASSERT_NE(e4->next->next->next->next->next->comment, nullptr);
    EXPECT_STREQ(e4->next->next->next->next->next->comment, "Morphy");
}

// Deliberate: the movetext starts at the first line that is empty by the game
// scanner's rule, blanks, tabs and carriage returns on it included, so that
// such a line does not lose the game's moves; do not restore the "\n\n" rule.
TEST_F(GameRecordTest, TheMovetextStartsAfterABlankLookingLine) {
    const char* texts[] = {
        "[Event \"e\"]\n\n1. e4 e5",      "[Event \"e\"]\r\n\r\n1. e4 e5", "[Event \"e\"]\n  \n1. e4 e5",
        "[Event \"e\"]\n\t\r\n1. e4 e5", "[Event \"e\"]\r\n \t \r\n1. e4 e5",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        GameHolder holder;
        parseGame(text, holder.game);
        EXPECT_EQ(mainLine(holder.game->firstMove), (std::vector<Move>{uci("e2e4"), uci("e7e5")}));
        ASSERT_NE(holder.game->movetext, nullptr);
        EXPECT_STREQ(holder.game->movetext, "1. e4 e5");
    }
}

// Deliberate: the first token after the tag section that is not a pair, a
// rest-of-line comment or an escape line starts the movetext, also without
// an empty line before it. Such games used to read no moves at all.
TEST_F(GameRecordTest, TheMovetextStartsAtTheFirstTokenAfterTheTags) {
    const char* texts[] = {
        "[Event \"x\"]\n[White \"y\"]\n1. e4 e5",
        "[Event \"e\"]\n\t1. e4 e5",
        "[Event \"x\"] 1. e4 e5",
        "[Event \"x\"]\n; a comment line\n% an escape line\n[White \"y\"]\n1. e4 e5",
        "[Event \"x\"]\n\n% an escape line after the empty line\n1. e4 e5",
        "[Event \"x\"]\n[White \"y\"]\n{a comment before the first move} 1. e4 e5",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        GameHolder holder;
        parseGame(text, holder.game);
        EXPECT_EQ(mainLine(holder.game->firstMove), (std::vector<Move>{uci("e2e4"), uci("e7e5")}));
        EXPECT_STREQ(holder.game->event, text[8] == 'e' ? "e" : "x");
    }
    GameHolder holder;
    parseGame(texts[3], holder.game);
    EXPECT_STREQ(holder.game->white, "y");
    ASSERT_NE(holder.game->movetext, nullptr);
    EXPECT_STREQ(holder.game->movetext, "1. e4 e5");
}

// Deliberate: a FEN tag without SetUp is read from its position, as the test
// suites search it; do not restore the SetUp-only rule.
TEST_F(GameRecordTest, AFenTagWithoutSetUpIsTheStartingPosition) {
    GameHolder holder;
    parseGame("[FEN \"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1\"]\n\n1. Rd8# *", holder.game);
    EXPECT_EQ(mainLine(holder.game->firstMove), (std::vector<Move>{uci("d1d8")}));
}

// The full-move number at the int32 maximum must not overflow when a move
// for Black is read (the sanitizer build checks it). Deliberately it stays at
// the maximum instead of wrapping to a negative number.
TEST_F(GameRecordTest, AMoveNumberAtTheInt32MaximumDoesNotOverflow) {
    GameHolder holder;
    parseGame("[SetUp \"1\"]\n[FEN \"k7/8/8/8/8/8/8/K7 b - - 0 2147483647\"]\n\nKb8 2. Kb1 *", holder.game);
    ASSERT_NE(holder.game->firstMove, nullptr);
    EXPECT_EQ(holder.game->firstMove->positionBefore.moveNumber, 2147483647);
    EXPECT_EQ(mainLine(holder.game->firstMove), (std::vector<Move>{uci("a8b8"), uci("a1b1")}));
    EXPECT_EQ(holder.game->firstMove->next->positionBefore.moveNumber, 2147483647);
}

// Deliberate: tags are read only from the tag section that opens the game,
// each by its whole name; a tag quoted in the movetext or a comment, or a
// longer name that starts with the one asked for, is not the tag. Of two
// pairs with one name the first counts.
TEST_F(GameRecordTest, TagsComeOnlyFromTheTagSectionByTheirWholeName) {
    const struct {
        const char* text;
        int32_t tag;  // index into PGN_TAG_NAMES
        const char* value;
    } cases[] = {
        {"[Event \"c\"]\n[Site \"?\"]\n[Result \"*\"]\n\n1. e4 {see [FEN \"4k3/8/8/8/8/8/8/4K3 w - - 0 1\"]} e5 *", 8,
         ""},
        {"[WhiteElo \"2700\"]\n[White \"A Player\"]\n\n*", 4, "A Player"},
        {"[WhiteElo \"2700\"]\n[White \"A Player\"]\n\n*", 11, "2700"},
        {"[WhiteTitle \"GM\"]\n[Black \"B\"]\n\n*", 4, ""},
        {"[White \"first\"]\n[White \"second\"]\n\n*", 4, "first"},
        {"[Event \"x\"]\n1. e4 {[White \"y\"]} *", 4, ""},
        {"[Event \"x\"]\n\n{[White \"y\"]} *", 4, ""},
        {"[Event \"x\"] 1. e4 ; [White \"y\"]\n*", 4, ""},
        {"[#2]\n[White \"W\"]\n\n*", 4, "W"},
        {"  [Event\t\"tabbed\"]\r\n[White \"W\"]\r\n\r\n*", 0, "tabbed"},
        {"% escaped [White \"no\"]\n[Event \"e\"] ; a comment [White \"no\"]\n[White \"W\"]\n\n*", 4, "W"},
        {"[Event \"a [b] \\\"c\"]\n[White \"W\"]\n\n*", 0, "a [b] \"c"},
        {"[Event \"a [b] \\\"c\"]\n[White \"W\"]\n\n*", 4, "W"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GameHolder holder;
        parseGame(c.text, holder.game);
        EXPECT_STREQ(gameTag(holder.game, c.tag), c.value) << PGN_TAG_NAMES[c.tag];
    }
    // The comment's FEN sets nothing up: the game is read from the start position.
    GameHolder holder;
    parseGame(cases[0].text, holder.game);
    EXPECT_EQ(mainLine(holder.game->firstMove), (std::vector<Move>{uci("e2e4"), uci("e7e5")}));
}

// Deliberate: a NAG is the '$' and the digits after it, read once; a '$'
// without digits is none, and the rest of its token is not read as moves.
// Reading used to start a new NAG at every '$' and measure the growing text
// each time, in time growing as the cube of the number of '$' signs, and read
// "$e5" both as a NAG and as the move e5.
TEST_F(GameRecordTest, ANagIsTheDollarAndItsDigitsReadOnce) {
    const struct {
        const char* text;
        const char* nags;
        std::vector<Move> moves;
    } cases[] = {
        {"1. e4 $e5 e5 *", nullptr, {uci("e2e4"), uci("e7e5")}},
        {"1. e4 $14e5 e5 *", "$14", {uci("e2e4"), uci("e7e5")}},
        {"1. e4 $ $1 *", "$1", {uci("e2e4")}},
        // The ')' ends the NAG's token and, closing no variation, is passed over.
        {"1. e4 $1$2 $3)e5 *", "$1 $2 $3", {uci("e2e4"), uci("e7e5")}},
        {"1. e4 $1{good}(1. d4) e5 *", "$1", {uci("e2e4"), uci("e7e5")}},
        {"$7 1. e4 $$$ *", nullptr, {uci("e2e4")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GameHolder holder;
        parseGame((std::string("[Event \"n\"]\n\n") + c.text).c_str(), holder.game);
        ASSERT_NE(holder.game->firstMove, nullptr);
        EXPECT_EQ(mainLine(holder.game->firstMove), c.moves);
        if (std::strcmp(c.text, "1. e4 $1{good}(1. d4) e5 *") == 0) {
            ASSERT_NE(holder.game->firstMove->comment, nullptr);
            EXPECT_STREQ(holder.game->firstMove->comment, "good");
            ASSERT_NE(holder.game->firstMove->alternative, nullptr);
        }
        if (c.nags == nullptr) {
            EXPECT_EQ(holder.game->firstMove->nags, nullptr);
        } else {
            ASSERT_NE(holder.game->firstMove->nags, nullptr);
            EXPECT_STREQ(holder.game->firstMove->nags, c.nags);
        }
    }
}

// Deliberate: a move's token and a NAG's end at a blank or at the first of
// '{', '(', ')', ';' and '$', as the PGN standard ends a symbol token, so a
// comment, a variation, a NAG or a rest-of-line comment glued to what stands
// before it reads as its spaced form. The move token used to run on to the
// next blank, so that "e4{x y}" read "y}" as a move and "e4;c {" opened a
// brace comment that hid the next line.
TEST_F(GameRecordTest, TokensGluedToAMoveReadAsTheirSpacedForm) {
    const struct {
        const char* fen;  // null for the start position
        const char* glued;
        const char* spaced;
        const char* written;
    } cases[] = {
        {nullptr, "1. e4{x y} e5 *", "1. e4 {x y} e5 *", "1. e4 {x y} e5 *"},
        {nullptr, "1. e4(1. d4) e5 *", "1. e4 (1. d4) e5 *", "1. e4 (1. d4) 1... e5 *"},
        {nullptr, "1. e4 e5 2. Nf3$1 Nc6 *", "1. e4 e5 2. Nf3 $1 Nc6 *", "1. e4 e5 2. Nf3 $1 Nc6 *"},
        {nullptr, "1. e4;c {\n1... e5 *", "1. e4 ;c {\n1... e5 *", "1. e4 e5 *"},
        {nullptr, "1. e4 $1;c {\n1... e5 *", "1. e4 $1 ;c {\n1... e5 *", "1. e4 $1 e5 *"},
        {nullptr, "1. e4!?{c}(1. d4$2{d})e5+$3 *", "1. e4!? {c} (1. d4 $2 {d}) e5+ $3 *",
         "1. e4 {c} (1. d4 $2 {d}) 1... e5 $3 *"},
        {nullptr, "1. e4 (1. d4)(1. c4)e5 *", "1. e4 (1. d4) (1. c4) e5 *", "1. e4 (1. d4 (1. c4)) 1... e5 *"},
        {nullptr, "1. e4 (1. d4 d5)e5 *", "1. e4 (1. d4 d5) e5 *", "1. e4 (1. d4 d5) 1... e5 *"},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "1. a8=Q+{c} Kd7 *", "1. a8=Q+ {c} Kd7 *", "1. a8=Q+ {c} Kd7 *"},
        {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", "1... O-O-O(1... Kd7) 2. Kf2 *", "1... O-O-O (1... Kd7) 2. Kf2 *",
         "1... O-O-O (1... Kd7) 2. Kf2 *"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.glued);
        EXPECT_EQ(movetextOf(gameText(c.fen, c.glued).c_str()), c.written);
        EXPECT_EQ(movetextOf(gameText(c.fen, c.spaced).c_str()), c.written);
    }
}

// Deliberate: castling typed with zeros is castling, a '*' glued to a move
// ends its token as the game termination, a promotion keeps the piece named
// in either case, a hint settles which piece moves, and a ')' that closes no
// variation is passed over. Zeros used to be skipped as a move number, "Nf3*"
// halted, and a stray ')' ended the movetext and lost the moves after it.
TEST_F(GameRecordTest, MovesReadAsWrittenAndNothingAfterAStrayParenthesisIsLost) {
    constexpr const char* CASTLINGS = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    const struct {
        const char* fen;  // null for the start position
        const char* text;
        const char* written;
    } cases[] = {
        {nullptr, "1. Nf3 Nf6 2. g3 g6 3. Bg2 Bg7 4. 0-0 0-0 5. d3 d6 6. Kh1 Kh8 *",
         "1. Nf3 Nf6 2. g3 g6 3. Bg2 Bg7 4. O-O O-O 5. d3 d6 6. Kh1 Kh8 *"},
        {nullptr, "1. Nf3 Nf6 2. g3 g6 3. Bg2 Bg7 4.0-0 d6 5. d3 1-0", "1. Nf3 Nf6 2. g3 g6 3. Bg2 Bg7 4. O-O d6 5. d3 *"},
        {nullptr, "1. Nf3 Nf6 2. g3 g6 3. Bg2 Bg7 4. 0-0! 0-0!? 0-1", "1. Nf3 Nf6 2. g3 g6 3. Bg2 Bg7 4. O-O O-O *"},
        {CASTLINGS, "1. 0-0-0{c}(1. 0-0)0-0 2. Kb1 *", "1. O-O-O {c} (1. O-O) 1... O-O 2. Kb1 *"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 10", "10.0-0 0-0-0 11.Kg2 *", "10. O-O O-O-O 11. Kg2 *"},
        {CASTLINGS, "1. O-O* Kd7 2. Kg2 *", "1. O-O Kd7 2. Kg2 *"},
        {nullptr, "1. Nf3* *", "1. Nf3 *"},
        {nullptr, "1. e4*", "1. e4 *"},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "1. a8=r Kd7 *", "1. a8=R+ Kd7 *"},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "1. a8=n Kd7 *", "1. a8=N Kd7 *"},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "1. Nbd2 Kd7 2. N3e5+ *", "1. Nbd2 Kd7 2. Ne5+ *"},
        {"4k3/8/8/3b4/8/5N2/8/1N5K w - - 0 1", "1. Nd2 Kd7 *", "1. Nd2 Kd7 *"},
        {nullptr, "1. e4 ) e5 2. Nf3 *", "1. e4 e5 2. Nf3 *"},
        {nullptr, "1. e4)e5 *", "1. e4 e5 *"},
        {nullptr, ") 1. e4 *", "1. e4 *"},
        {nullptr, "1. e4 (1. d4 d5)) e5 *", "1. e4 (1. d4 d5) 1... e5 *"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(movetextOf(gameText(c.fen, c.text).c_str()), c.written);
    }
}

char* heapText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Gives every move of a line a comment, a NAG or a variation that repeats the
// move, by turns, so that every kind of token follows a move somewhere.
void decorateLine(MoveNode* node, int32_t* count) {
    for (; node != nullptr; node = node->next) {
        (*count)++;
        if (*count % 3 == 0) node->comment = heapText("c" + std::to_string(*count));
        if (*count % 3 == 1) node->nags = heapText("$" + std::to_string(*count % 140));
        if (*count % 4 == 2 && node->alternative == nullptr) {
            MoveNode* again = newMoveNode(&node->positionBefore, node->previous);
            again->from = node->from;
            again->to = node->to;
            again->promotion = node->promotion;
            again->comment = heapText("v");
            addAlternative(node, again);
        }
        if (node->alternative != nullptr) decorateLine(node->alternative, count);
    }
}

// The written text with the white space before every '{', '(' and '$' outside
// comments taken out, so that each such token is glued to what precedes it.
std::string glueTokens(const std::string& text) {
    std::string glued;
    bool inComment = false;
    for (char c : text) {
        if (!inComment && (c == '{' || c == '(' || c == '$')) {
            while (!glued.empty() && (glued.back() == ' ' || glued.back() == '\n')) glued.pop_back();
        }
        if (c == '{') inComment = true;
        if (c == '}') inComment = false;
        glued += c;
    }
    return glued;
}

// Property: over the real games of the test data, decorated with comments,
// NAGs and variations, the glued text reads into the tree its spaced form
// gives.
TEST_F(GameRecordTest, GluedTokensReadAsTheSpacedTextOverRealGames) {
    PgnFile pgn;
    const std::string path = std::string(TARVOSK_TEST_DATA) + "/pgn/wjun19.pgn";
    ASSERT_EQ(openPgnFile(&pgn, path.c_str()), 0);
    ASSERT_GT(pgn.gameCount, 100u);
    int32_t glued = 0;
    for (uint64_t number = 1; number <= pgn.gameCount; number++) {
        GameRecord* game = loadGame(&pgn, number);
        ASSERT_NE(game, nullptr);
        int32_t count = 0;
        decorateLine(game->firstMove, &count);
        const std::string spaced = takeText(gameToPgn(game));
        const std::string text = glueTokens(spaced);
        if (text != spaced) glued++;
        GameHolder again;
        parseGame(text.c_str(), again.game);
        EXPECT_EQ(takeText(gameToPgn(again.game)), spaced) << "game " << number;
        freeGame(game);
    }
    closePgnFile(&pgn);
    EXPECT_GT(glued, 100);
}

TEST_F(GameRecordTest, ManyNagsAreReadInTimeInProportionToTheText) {
    constexpr int32_t COUNT = 200000;
    std::string dollars = "[Event \"n\"]\n\n1. e4 ";
    std::string tokens = dollars;
    std::string expected;
    for (int32_t i = 0; i < COUNT; i++) {
        dollars += '$';
        tokens += "$1 ";
        expected += i == 0 ? "$1" : " $1";
    }
    dollars += " *";
    tokens += "*";
    const auto start = std::chrono::steady_clock::now();
    GameHolder bare;
    parseGame(dollars.c_str(), bare.game);
    GameHolder many;
    parseGame(tokens.c_str(), many.game);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_NE(bare.game->firstMove, nullptr);
    EXPECT_EQ(bare.game->firstMove->nags, nullptr);
    ASSERT_NE(many.game->firstMove, nullptr);
    ASSERT_NE(many.game->firstMove->nags, nullptr);
    EXPECT_EQ(std::string(many.game->firstMove->nags), expected);
    // A few milliseconds; the quadratic or cubic reading took minutes here.
    EXPECT_LT(seconds, 10.0);
}

// Deliberate: a variation read before its enclosing one was attached gets
// the back link of the move it replaces too (it used to be left null).
TEST_F(GameRecordTest, NestedVariationsLinkBackToTheMoveBeforeTheirMove) {
    GameHolder holder;
    parseGame("[Event \"v\"]\n\n1. e4 e5 (1... c5 (1... d5) (1... e6)) 2. Nf3 *", holder.game);
    const MoveNode* e4 = holder.game->firstMove;
    ASSERT_NE(e4, nullptr);
    const MoveNode* e5 = e4->next;
    ASSERT_NE(e5, nullptr);
    std::vector<Move> replacing;
    for (const MoveNode* member = e5->alternative; member != nullptr; member = member->alternative) {
        replacing.push_back(moveOfNode(member));
        EXPECT_EQ(member->previous, e4);
    }
    EXPECT_EQ(replacing, (std::vector<Move>{uci("c7c5"), uci("d7d5"), uci("e7e6")}));
    EXPECT_EQ(e5->next->previous, e5);
}

TEST_F(GameRecordTest, WritesMovetextWithNumbersAfterVariations) {
    EXPECT_EQ(movetextOf(ANNOTATED_GAME),
              "1. e4 {best by test} e5 2. Nf3 $1 $14 (2. f4 exf4 (2... d5) 3. Nf3) 2... Nc6 3.\n"
              "Bb5 a6 {Morphy} 1-0");
}

TEST_F(GameRecordTest, PgnTextRoundTrips) {
    const char* games[] = {
        ANNOTATED_GAME,
        "[Event \"Set-up\"]\n[SetUp \"1\"]\n[FEN \"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 40\"]\n[Result \"*\"]\n\n"
        "40. exd6 Kd7 41. Kd2 Kxd6 *",
        "[Event \"Black first\"]\n[SetUp \"1\"]\n[FEN \"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 3 17\"]\n\n"
        // Both rooks reach d1: the hint is needed, an ambiguous move is refused.
        "17... O-O-O (17... O-O 18. O-O-O) 18. O-O Rd1 19. Rfxd1",
        "[Event \"CRLF\"]\r\n[Result \"0-1\"]\r\n\r\n1. f3 e5 2. g4 Qh4# 0-1\r\n",
    };
    for (const char* text : games) {
        GameHolder first;
        parseGame(text, first.game);
        const std::string pgn1 = takeText(gameToPgn(first.game));
        GameHolder second;
        parseGame(pgn1.c_str(), second.game);
        const std::string pgn2 = takeText(gameToPgn(second.game));
        EXPECT_EQ(pgn1, pgn2);
        EXPECT_EQ(mainLine(first.game->firstMove), mainLine(second.game->firstMove));
        EXPECT_NE(first.game->firstMove, nullptr) << text;
    }
}

TEST_F(GameRecordTest, GameToPgnLayout) {
    GameHolder holder;
    parseGame("[Event \"E\"]\n[White \"W\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0", holder.game);
    EXPECT_EQ(takeText(gameToPgn(holder.game)), "[Event \"E\"]\n[White \"W\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0");
}

// Deliberate: the movetext ends with a game termination marker. A Result tag
// of free text used to be written as the last token and then read back as
// moves; such a game now ends with "*", and the tag keeps its value.
TEST_F(GameRecordTest, TheMovetextEndsWithAGameTerminationMarker) {
    const struct {
        const char* result;
        const char* ending;
    } cases[] = {
        {"1-0", "1-0"},   {"0-1", "0-1"}, {"1/2-1/2", "1/2-1/2"}, {"*", "*"},
        {"draw agreed", "*"}, {"1-0 adjudicated", "*"}, {"1/2", "*"}, {"Kf2", "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        GameHolder holder;
        parseGame("[Event \"E\"]\n\n1. e4 e5", holder.game);
        std::strcpy(holder.game->result, c.result);
        const std::string pgn = takeText(gameToPgn(holder.game));
        EXPECT_EQ(pgn, std::string("[Event \"E\"]\n[Result \"") + c.result + "\"]\n\n1. e4 e5 " + c.ending);
        GameHolder again;
        parseGame(pgn.c_str(), again.game);
        EXPECT_STREQ(again.game->result, c.result);
        EXPECT_EQ(mainLine(again.game->firstMove), (std::vector<Move>{uci("e2e4"), uci("e7e5")}));
    }
    // A variation, and a game without a Result tag, end with no marker.
    EXPECT_EQ(movetextOf("[Event \"E\"]\n\n1. e4 (1. d4) e5"), "1. e4 (1. d4) 1... e5");
}

TEST_F(GameRecordTest, SeveralVariationsOfOneMoveNestInTheFirst) {
    const char* pgn = "[Event \"v\"]\n\n1. e4 (1. d4) (1. c4) 1... e5";
    EXPECT_EQ(movetextOf(pgn), "1. e4 (1. d4 (1. c4)) 1... e5");
    GameHolder holder;
    parseGame(pgn, holder.game);
    const MoveNode* e4 = holder.game->firstMove;
    ASSERT_NE(e4->alternative, nullptr);
    ASSERT_NE(e4->alternative->alternative, nullptr);
    EXPECT_EQ(moveOfNode(e4->alternative), uci("d2d4"));
    EXPECT_EQ(moveOfNode(e4->alternative->alternative), uci("c2c4"));
    // The nested form reads back into the same chain.
    EXPECT_EQ(movetextOf("[Event \"v\"]\n\n1. e4 (1. d4 (1. c4)) 1... e5"), "1. e4 (1. d4 (1. c4)) 1... e5");
}

TEST_F(GameRecordTest, MovetextReaderEdgeCases) {
    const struct {
        const char* movetext;
        const char* written;
    } cases[] = {
        // Move numbers with one and three points, results and marks on moves vanish.
        {"1. e4! e5?! 2. Nf3+ 2... Nc6!! 1/2-1/2", "1. e4 e5 2. Nf3 Nc6"},
        // A comment before the first move is dropped; of two, the second stays.
        {"{opening} 1. d4 {first} {second} d5", "1. d4 {second} d5"},
        // A '(' that opens the line is ignored and its moves join the line.
        // Deliberate: the ')' that then closes no variation is passed over; it
        // used to end the main line and lose the moves after it.
        {"(1. e4 e5) 2. Nf3", "1. e4 e5 2. Nf3"},
        // A NAG before any move is dropped.
        {"$3 1. c4 $2 c5", "1. c4 $2 c5"},
        // An unclosed comment runs to the end.
        {"1. g3 {no end", "1. g3 {no end}"},
    };
    for (const auto& c : cases) {
        const std::string pgn = std::string("[Event \"x\"]\n\n") + c.movetext;
        EXPECT_EQ(movetextOf(pgn.c_str()), c.written) << c.movetext;
    }
}

int32_t alternativesOf(const MoveNode* node) {
    int32_t count = 0;
    for (const MoveNode* member = node->alternative; member != nullptr; member = member->alternative) count++;
    return count;
}

// Each level of variations costs the reader and the writer a search record on
// the stack; a few thousand levels used to run it out. Variations beyond 64
// levels (as the writer nests them) are skipped with all they contain.
TEST_F(GameRecordTest, DeeplyNestedVariationsCannotExhaustTheStack) {
    const int32_t levels = 5000;
    std::string nested = "[Event \"x\"]\n\n1. e4 ";
    for (int32_t i = 0; i < levels; i++) nested += "(1. d4 {a (comment)} ";
    for (int32_t i = 0; i < levels; i++) nested += ")";
    nested += " 1... e5 2. Nf3";
    std::string siblings = "[Event \"x\"]\n\n1. e4 ";
    for (int32_t i = 0; i < levels; i++) siblings += "(1. d4 d5 (1... Nf6)) ";
    siblings += "1... e5 2. Nf3";
    for (const std::string* text : {&nested, &siblings}) {
        GameHolder holder;
        parseGame(text->c_str(), holder.game);
        const MoveNode* e4 = holder.game->firstMove;
        ASSERT_NE(e4, nullptr);
        EXPECT_EQ(mainLine(e4), (std::vector<Move>{uci("e2e4"), uci("e7e5"), uci("g1f3")}));
        EXPECT_EQ(alternativesOf(e4), 64);
        const std::string pgn = takeText(gameToPgn(holder.game));
        // What was kept reads back into the same text.
        GameHolder again;
        parseGame(pgn.c_str(), again.game);
        EXPECT_EQ(takeText(gameToPgn(again.game)), pgn);
    }
    // Up to the limit nothing is lost.
    std::string kept = "[Event \"x\"]\n\n1. e4 ";
    for (int32_t i = 0; i < 64; i++) kept += "(1. d4 ";
    for (int32_t i = 0; i < 64; i++) kept += ")";
    GameHolder holder;
    parseGame(kept.c_str(), holder.game);
    EXPECT_EQ(alternativesOf(holder.game->firstMove), 64);
}

TEST_F(GameRecordTest, TagsAloneHaveNoMoves) {
    for (const char* text : {"[Event \"x\"]\n[White \"y\"]", "[Event \"x\"]\n[White \"y\"]\n\n", "[Event \"x\"]\n; c"}) {
        GameHolder holder;
        parseGame(text, holder.game);
        EXPECT_EQ(holder.game->firstMove, nullptr) << text;
        EXPECT_EQ(holder.game->movetext, nullptr) << text;
        EXPECT_STREQ(holder.game->event, "x") << text;
    }
}

// Deliberate: the movetext follows the PGN lexical rules as the game scanner
// does. A brace comment ends at its first '}' (a '{' in it is text), a ';'
// comment runs to the end of its line and an escape line ('%' in the first
// column) is passed over; neither leaves a comment in the tree. These used to
// halt the reader with "Illegal move".
TEST_F(GameRecordTest, CommentsAndEscapeLinesInTheMovetext) {
    const struct {
        const char* movetext;
        std::vector<Move> moves;
        const char* firstComment;  // of the first move, null for none
    } cases[] = {
        {"1. e4 { a { b } e5 *", {uci("e2e4"), uci("e7e5")}, " a { b "},
        {"1. e4 ; good move (1. d4) {\n1... e5 *", {uci("e2e4"), uci("e7e5")}, nullptr},
        {"1. e4 {kept} ; dropped\ne5", {uci("e2e4"), uci("e7e5")}, "kept"},
        {"1. e4\n%escaped line inside the movetext ( {\n1... e5 *", {uci("e2e4"), uci("e7e5")}, nullptr},
        {"1. e4 (1. d4 ; a comment ) in a variation\n1... d5) e5 *", {uci("e2e4"), uci("e7e5")}, nullptr},
        // A '%' that does not stand in the first column marks nothing.
        {"1. e4 %{ a } e5", {uci("e2e4"), uci("e7e5")}, " a "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movetext);
        GameHolder holder;
        parseGame((std::string("[Event \"x\"]\n\n") + c.movetext).c_str(), holder.game);
        EXPECT_EQ(mainLine(holder.game->firstMove), c.moves);
        ASSERT_NE(holder.game->firstMove, nullptr);
        if (c.firstComment == nullptr) {
            EXPECT_EQ(holder.game->firstMove->comment, nullptr);
        } else {
            ASSERT_NE(holder.game->firstMove->comment, nullptr);
            EXPECT_STREQ(holder.game->firstMove->comment, c.firstComment);
        }
    }
    // The variation after the rest-of-line comment is read whole.
    GameHolder holder;
    parseGame("[Event \"x\"]\n\n1. e4 (1. d4 ; a comment ) in a variation\n1... d5) e5 *", holder.game);
    ASSERT_NE(holder.game->firstMove->alternative, nullptr);
    EXPECT_EQ(mainLine(holder.game->firstMove->alternative), (std::vector<Move>{uci("d2d4"), uci("d7d5")}));
}

// Deliberate: an escape line is one wherever the movetext starts. A line that
// holds only a form feed or a vertical tab ends the tag section, and the
// escape line after it used to be read as moves once the movetext was
// trimmed. A '%' that does not stand in the first column is still no escape.
TEST_F(GameRecordTest, AnEscapeLineMayOpenTheMovetext) {
    const char* texts[] = {
        "[Event \"a\"]\n\f\n%c {\n1. e4 *",
        "[Event \"a\"]\n\v\n%c {\n%d (\n1. e4 *",
        "[Event \"a\"]\n\f\n\n%c {\n1. e4 *",
        "[Event \"a\"]\n\f\r\n%c {\r\n1. e4 *",
        "[Event \"a\"] %{ c } 1. e4 *",
        "[Event \"a\"]\n\f %{ c } 1. e4 *",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        GameHolder holder;
        parseGame(text, holder.game);
        EXPECT_EQ(mainLine(holder.game->firstMove), (std::vector<Move>{uci("e2e4")}));
        EXPECT_STREQ(holder.game->event, "a");
        if (holder.game->firstMove != nullptr) {
            EXPECT_EQ(holder.game->firstMove->comment, nullptr);
        }
    }
}

// Deliberate: a tag value takes the escapes \" and \\, ends at its line,
// and a pair that its line leaves open names nothing; the writer escapes
// both marks, so that every value reads back as it was written. A value
// used to end at the first quote before a ']' (so "x \"]\" y" lost the pairs
// after it) and an open one ran on into the next pair.
TEST_F(GameRecordTest, TagValuesTakeEscapesAndEndWithTheirLine) {
    const struct {
        const char* text;
        const char* event;
        const char* white;
    } cases[] = {
        {"[Event \"x \\\"]\\\" y\"]\n[White \"W\"]", "x \"]\" y", "W"},
        {"[Event \"C:\\\\games\\\\\"]\n[White \"W\"]", "C:\\games\\", "W"},
        {"[Event \"x]\n[White \"W\"]", "", "W"},
        {"[White \"W\"]\n[Event \"x", "", "W"},
        {"[Event \"a \"quoted\" word\"]\n[White \"W\"]", "a \"quoted\" word", "W"},
        {"[Event \"spaced\" ]\n[White \"W\"]", "spaced", "W"},
        {"[Event \"\\x\"]\n[White \"W\"]", "\\x", "W"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GameHolder holder;
        parseGame(c.text, holder.game);
        EXPECT_STREQ(holder.game->event, c.event);
        EXPECT_STREQ(holder.game->white, c.white);
        if (c.event[0] == '\0') continue;
        const std::string written = takeText(writeTags(holder.game));
        GameHolder again;
        parseGame(written.c_str(), again.game);
        EXPECT_STREQ(again.game->event, c.event) << written;
        EXPECT_STREQ(again.game->white, c.white) << written;
    }
    GameHolder holder;
    std::strcpy(holder.game->event, "a \"b\" \\c\\");
    EXPECT_EQ(takeText(writeTags(holder.game)), "[Event \"a \\\"b\\\" \\\\c\\\\\"]\n");
}

// A movetext longer than 2^31 bytes is read with offsets that do not wrap:
// the comment is read whole and the move after it is found.
TEST_F(GameRecordTest, SLOW_AMovetextPast2To31BytesIsReadWhole) {
    if (sizeof(size_t) < 8) GTEST_SKIP() << "a 32-bit process cannot hold two copies of such a text";
    const size_t commentLength = (size_t(1) << 31) + 16;
    std::string movetext = "1. e4 {";
    movetext.append(commentLength, 'x');
    movetext += "} $1 e5 *";
    Variation scratch;
    ASSERT_EQ(setupFromFen(&scratch, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 0);
    Position position = scratch.currentPosition;
    MoveNode* first = parseMovetext(movetext.c_str(), &position);
    EXPECT_EQ(mainLine(first), (std::vector<Move>{uci("e2e4"), uci("e7e5")}));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->comment, nullptr);
    EXPECT_EQ(std::strlen(first->comment), commentLength);
    ASSERT_NE(first->nags, nullptr);
    EXPECT_STREQ(first->nags, "$1");
    freeMoveTree(first);
}

TEST_F(GameRecordTest, TagValuesAreCutAt255Characters) {
    for (const size_t length : {size_t(0), size_t(1), size_t(255), size_t(256), size_t(1000)}) {
        const std::string value(length, 'v');
        const std::string text = "[Event \"" + value + "\"]\n[Site \"s\"]\n\n1. e4";
        GameHolder holder;
        parseGame(text.c_str(), holder.game);
        EXPECT_EQ(std::string(holder.game->event), value.substr(0, 255));
        EXPECT_STREQ(holder.game->site, "s");
    }
}

TEST_F(GameRecordTest, MissingOrBrokenTagsStayEmpty) {
    const char* texts[] = {"[Event \"open", "[Event]", "[Event \"]", "", "[Round \"2\"]"};
    for (const char* text : texts) {
        char field[TAG_VALUE_SIZE];
        extractTag(text, "Event", field);
        EXPECT_STREQ(field, "") << text;
    }
    char field[TAG_VALUE_SIZE];
    extractTag("[Event \"\"]", "Event", field);
    EXPECT_STREQ(field, "");
}

TEST_F(GameRecordTest, AppendMoveKeepsOnlyLegalMoves) {
    GameHolder holder;
    GameRecord* game = holder.game;
    EXPECT_EQ(appendMove(game, uci("e2e4")), 0);
    EXPECT_EQ(appendMove(game, uci("e2e4")), -1);  // no pawn left on e2, and Black is to move
    EXPECT_EQ(appendMove(game, uci("e7e5")), 0);
    EXPECT_EQ(appendMove(game, NO_MOVE), -1);
    EXPECT_EQ(appendMove(game, uci("e1e2")), 0);
    EXPECT_EQ(appendMove(game, uci("e8e6")), -1);
    EXPECT_EQ(mainLine(game->firstMove), (std::vector<Move>{uci("e2e4"), uci("e7e5"), uci("e1e2")}));
    EXPECT_EQ(moveOfNode(game->lastMove), uci("e1e2"));
    EXPECT_EQ(game->lastMove->previous, game->firstMove->next);
    EXPECT_EQ(game->lastMove->positionBefore.moveNumber, 2);
}

TEST_F(GameRecordTest, AppendMoveFromSetUpPosition) {
    GameHolder holder;
    GameRecord* game = holder.game;
    std::strcpy(game->fen, "7k/P7/8/8/8/8/8/K7 w - - 0 60");
    std::strcpy(game->setup, "1");
    EXPECT_EQ(appendMove(game, uci("a7a8")), -1);  // a promotion needs its piece
    EXPECT_EQ(appendMove(game, uci("a7a8n")), 0);
    EXPECT_EQ(game->firstMove->promotion, KNIGHT);
    EXPECT_EQ(takeText(writeMovetext(game->firstMove, "")), "60. a8=N");
}

void setPv(Variation* variation, const char* fen, const std::vector<const char*>& moves) {
    ASSERT_EQ(setupFromFen(variation, fen), 0);
    variation->pv.length = (int32_t)moves.size();
    for (size_t i = 0; i < moves.size(); i++) variation->pv.moves[i] = (uint16_t)uci(moves[i]);
}

TEST_F(GameRecordTest, GameFromPvTakesAtMostEightLegalMoves) {
    Variation variation;
    setPv(&variation, START_FEN,
          {"g1f3", "g8f6", "b1c3", "b8c6", "f3g1", "f6g8", "c3b1", "c6b8", "g1f3", "g8f6", "b1c3", "b8c6"});
    GameHolder holder;
    gameFromPv(&variation, holder.game);
    EXPECT_EQ(mainLine(holder.game->firstMove).size(), 8u);
    EXPECT_STREQ(holder.game->setup, "1");
    EXPECT_STREQ(holder.game->fen, START_FEN);

    setPv(&variation, START_FEN, {"e2e4", "e7e5", "e4e5", "g8f6"});
    gameFromPv(&variation, holder.game);
    EXPECT_EQ(mainLine(holder.game->firstMove), (std::vector<Move>{uci("e2e4"), uci("e7e5")}));
}

TEST_F(GameRecordTest, PvToSan) {
    Variation variation;
    setPv(&variation, START_FEN, {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5"});
    EXPECT_EQ(takeText(pvToSan(&variation)), "1. e4 e5 2. Nf3 Nc6 3. Bb5");
    setPv(&variation, "rnbqkbnr/pppp1ppp/8/4p3/4PP2/8/PPPP2PP/RNBQKBNR b KQkq f3 0 2", {"d8h4", "g2g3", "h4g3"});
    EXPECT_EQ(takeText(pvToSan(&variation)), "2... Qh4+ 3. g3 Qxg3+");
    setPv(&variation, START_FEN, {});
    EXPECT_EQ(takeText(pvToSan(&variation)), "");
}

TEST_F(GameRecordTest, LongGamesWrapAt79Columns) {
    GameHolder holder;
    GameRecord* game = holder.game;
    // Knights out and back again: a long legal game.
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int32_t i = 0; i < 120; i++) ASSERT_EQ(appendMove(game, uci(cycle[i % 4])), 0);
    const std::string text = takeText(writeMovetext(game->firstMove, "1/2-1/2"));
    size_t lineStart = 0;
    int32_t lines = 0;
    while (lineStart < text.size()) {
        size_t end = text.find('\n', lineStart);
        if (end == std::string::npos) end = text.size();
        EXPECT_LE(end - lineStart, 79u);
        lineStart = end + 1;
        lines++;
    }
    EXPECT_GT(lines, 5);
    EXPECT_EQ(text.substr(0, 13), "1. Nf3 Nf6 2.");
    std::string flat = text;
    for (char& c : flat) {
        if (c == '\n') c = ' ';
    }
    EXPECT_NE(flat.find("60. Ng1 Ng8 1/2-1/2"), std::string::npos);
}

TEST_F(GameRecordTest, ResetGameEmptiesTheRecord) {
    GameHolder holder;
    GameRecord* game = holder.game;
    parseGame(ANNOTATED_GAME, game);
    std::strcpy(game->setup, "1");
    resetGame(game);
    EXPECT_EQ(game->firstMove, nullptr);
    EXPECT_EQ(game->movetext, nullptr);
    EXPECT_STREQ(game->fen, "");
    EXPECT_STREQ(game->setup, "");
    // Other tags are left as they are.
    EXPECT_STREQ(game->event, "Club match");
}

TEST_F(GameRecordTest, IllegalPgnMoveEndsTheProgram) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            // The halt prompt reads one character; give it none.
            std::fclose(stdin);
            GameHolder holder;
            parseGame("[Event \"x\"]\n\n1. e4 e4", holder.game);
        },
        ::testing::ExitedWithCode(255), "");
}

}  // namespace
