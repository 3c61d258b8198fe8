// The full evaluation over thousands of positions (perft trees, random games,
// real games): a position and its colour-flipped twin evaluate alike for the
// side to move, so does its file mirror when no castling right is left, and
// the two caches never change a value.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board_reference.h"
#include "protocol/game_record.h"
#include "evaluation/king_safety.h"
#include "search_fixture.h"

using namespace searchtest;

namespace {

// Files a-h exchanged on every rank; castling rights must be empty.
std::string fileMirrorFen(const std::string& fen) {
    std::istringstream in(fen);
    std::string board, side, castling, enPassant, halfMoves, moveNumber;
    in >> board >> side >> castling >> enPassant >> halfMoves >> moveNumber;
    std::string result;
    std::string rank;
    for (size_t i = 0; i <= board.size(); i++) {
        if (i == board.size() || board[i] == '/') {
            result.append(rank.rbegin(), rank.rend());
            if (i < board.size()) result += '/';
            rank.clear();
        } else {
            rank += board[i];
        }
    }
    if (enPassant.size() == 2) enPassant[0] = (char)('h' - (enPassant[0] - 'a'));
    return result + " " + side + " - " + enPassant + " " + halfMoves + " " + moveNumber;
}

std::string readDataFile(const char* name) {
    std::ifstream in(std::string(TARVOSK_TEST_DATA) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every position before a main-line move of every game in the file.
std::vector<std::string> gamePositions(const char* fileName) {
    const std::string text = readDataFile(fileName);
    std::vector<std::string> fens;
    size_t start = text.find("[Event ");
    while (start != std::string::npos) {
        const size_t next = text.find("[Event ", start + 1);
        const std::string game = text.substr(start, next == std::string::npos ? std::string::npos : next - start);
        GameRecord* record = static_cast<GameRecord*>(std::calloc(1, sizeof(GameRecord)));
        initGame(record);
        parseGame(game.c_str(), record);
        for (const MoveNode* node = record->firstMove; node != nullptr; node = node->next) {
            fens.push_back(fenOf(node->positionBefore));
        }
        resetGame(record);
        std::free(record);
        start = next;
    }
    return fens;
}

// The perft positions and every position two plies below them.
std::vector<std::string> perftTreePositions() {
    std::vector<std::string> fens;
    for (const std::string& root : reference::perftFens()) {
        const Position position = positionFromFen(root.c_str());
        fens.push_back(root);
        for (Move first : reference::legalMoves(&position)) {
            Variation v;
            setupFromPosition(&v, &position);
            makeMove(&v, first);
            const Position after = v.currentPosition;
            fens.push_back(fenOf(after));
            for (Move second : reference::legalMoves(&after)) {
                Variation w;
                setupFromPosition(&w, &after);
                makeMove(&w, second);
                fens.push_back(fenOf(w.currentPosition));
            }
        }
    }
    return fens;
}

std::vector<std::string> randomGameFens() {
    std::vector<std::string> fens;
    for (const Position& p : reference::randomGamePositions(4, 80, 20261227)) fens.push_back(fenOf(p));
    return fens;
}

int32_t evaluateWith(const std::string& fen, PawnHashInfo* pawns, KingSafetyHashInfo* shelter) {
    Position position = positionFromFen(fen.c_str());
    return evaluatePosition(&position, pawns, shelter);
}

class EvaluationSymmetry : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureEngineReady(); }

    // Warm caches shared by all positions, as in a search.
    static void checkAll(const std::vector<std::string>& fens, size_t minimum) {
        SearchTables* tables = searchTables();
        resetPawnHashtable(tables->pawnTable);
        resetKingSafetyHashtable(tables->kingSafetyTable);
        size_t mirrored = 0;
        for (const std::string& fen : fens) {
            const int32_t value = evaluateWith(fen, tables->pawnTable, tables->kingSafetyTable);
            ASSERT_EQ(evaluateWith(mirrorFen(fen), tables->pawnTable, tables->kingSafetyTable), value)
                << "colour flip of " << fen;
            const Position position = positionFromFen(fen.c_str());
            if (position.castlingRights == 0) {
                mirrored++;
                ASSERT_EQ(evaluateWith(fileMirrorFen(fen), tables->pawnTable, tables->kingSafetyTable), value)
                    << "file mirror of " << fen;
            }
        }
        EXPECT_GE(fens.size(), minimum);
        EXPECT_GT(mirrored, 0u);
    }
};

TEST_F(EvaluationSymmetry, PerftTrees) { checkAll(perftTreePositions(), 5000); }

TEST_F(EvaluationSymmetry, RandomGames) {
    checkAll(randomGameFens(), 2000);
    checkAll(samplePositions(3, 60), 1000);
}

TEST_F(EvaluationSymmetry, RealGames) {
    std::vector<std::string> fens;
    for (const char* file : {"tatagpa20.pgn", "skillingopp20.pgn"}) {
        const std::vector<std::string> more = gamePositions(file);
        fens.insert(fens.end(), more.begin(), more.end());
    }
    checkAll(fens, 5000);
}

TEST_F(EvaluationSymmetry, FileMirrorOfAFen) {
    EXPECT_EQ(fileMirrorFen("4k2r/1p6/8/2Pp4/8/8/8/R3K3 w - d6 0 7"), "r2k4/6p1/8/4pP2/8/8/8/3K3R w - e6 0 7");
}

// A cold cache, a warm cache, and entries overwritten by other positions give
// the same value for every position.
TEST_F(EvaluationSymmetry, CachesNeverChangeAValue) {
    std::vector<std::string> fens;
    const std::vector<std::string> all = randomGameFens();
    for (size_t i = 0; i < all.size(); i += 7) fens.push_back(all[i]);
    SearchTables* tables = searchTables();
    std::vector<int32_t> cold;
    for (const std::string& fen : fens) {
        resetPawnHashtable(tables->pawnTable);
        resetKingSafetyHashtable(tables->kingSafetyTable);
        cold.push_back(evaluateWith(fen, tables->pawnTable, tables->kingSafetyTable));
    }
    // Every pawn key forced onto entry 0: each position overwrites the entry
    // the previous one filled, so a wrong hit would show at once.
    resetPawnHashtable(tables->pawnTable);
    resetKingSafetyHashtable(tables->kingSafetyTable);
    for (int32_t round = 0; round < 2; round++) {
        for (size_t i = 0; i < fens.size(); i++) {
            ASSERT_EQ(evaluateWith(fens[i], tables->pawnTable, tables->kingSafetyTable), cold[i]) << fens[i];
            Position position = positionFromFen(fens[i].c_str());
            position.pawnHashValue &= ~PAWN_HASHTABLE_MASK;
            if (position.pawnHashValue == 0) continue;
            ASSERT_EQ(evaluatePosition(&position, tables->pawnTable, tables->kingSafetyTable), cold[i]) << fens[i];
        }
    }
}

TEST_F(EvaluationSymmetry, ShelterEntriesSurviveCollisions) {
    // Pairs of shelter keys that share an entry: the second overwrites the
    // first, and the first is computed again to the same value.
    const std::vector<std::string> fens = randomGameFens();
    std::vector<Position> positions;
    for (const std::string& fen : fens) positions.push_back(positionFromFen(fen.c_str()));
    std::vector<int32_t> owner(KING_SAFETY_HASHTABLE_SIZE, -1);
    static KingSafetyHashInfo table[KING_SAFETY_HASHTABLE_SIZE];
    int32_t collisions = 0;
    for (size_t i = 0; i < positions.size(); i++) {
        const uint64_t key = getKingSafetyHashKey(&positions[i], WHITE);
        const uint64_t index = key & KING_SAFETY_HASHTABLE_MASK;
        if (owner[index] >= 0) {
            const Position& first = positions[owner[index]];
            if (getKingSafetyHashKey(&first, WHITE) == key) continue;
            resetKingSafetyHashtable(table);
            const int32_t firstValue = getKingShelterValue(&first, WHITE, table);
            const int32_t secondValue = getKingShelterValue(&positions[i], WHITE, table);
            // The slot keeps the key bits above its index; the index bits are its own.
            ASSERT_EQ(table[index].word & ~KING_SAFETY_HASHTABLE_MASK, key & ~KING_SAFETY_HASHTABLE_MASK);
            ASSERT_EQ(getKingShelterValue(&first, WHITE, table), firstValue);
            resetKingSafetyHashtable(table);
            ASSERT_EQ(getKingShelterValue(&positions[i], WHITE, table), secondValue);
            collisions++;
        }
        owner[index] = (int32_t)i;
    }
    EXPECT_GT(collisions, 0);
}

TEST_F(EvaluationSymmetry, ShelterKeyFollowsTheColoursOwnRights) {
    const Position all = positionFromFen("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1");
    const Position whiteShort = positionFromFen("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w Kkq - 0 1");
    const Position none = positionFromFen("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w - - 0 1");
    const Position blackOnly = positionFromFen("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w kq - 0 1");
    EXPECT_NE(getKingSafetyHashKey(&all, WHITE), getKingSafetyHashKey(&whiteShort, WHITE));
    EXPECT_NE(getKingSafetyHashKey(&all, WHITE), getKingSafetyHashKey(&none, WHITE));
    EXPECT_EQ(getKingSafetyHashKey(&blackOnly, WHITE), getKingSafetyHashKey(&none, WHITE));
    EXPECT_EQ(getKingSafetyHashKey(&whiteShort, BLACK), getKingSafetyHashKey(&all, BLACK));
    EXPECT_NE(getKingSafetyHashKey(&none, WHITE), getKingSafetyHashKey(&none, BLACK));
}

}  // namespace
