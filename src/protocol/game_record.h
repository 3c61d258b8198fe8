// One chess game: the values of its PGN tags and a tree of moves (main line,
// variations, comments, annotation glyphs), read from and written as PGN text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/position.h"
#include "board/types.h"

struct Variation;

constexpr int32_t TAG_VALUE_SIZE = 256;  // at most 255 characters and the NUL
constexpr int32_t TAG_COUNT = 17;
constexpr int32_t PGN_LINE_WIDTH = 79;
// A principal variation is put into a game up to this many moves.
constexpr int32_t PV_GAME_MOVES = 8;

struct MoveNode {
    int32_t from;       // -1 at creation
    int32_t to;         // -1 at creation
    int32_t promotion;  // piece type, 0 for none
    Position positionBefore;
    MoveNode* previous;     // not owned
    MoveNode* next;         // owned
    MoveNode* alternative;  // owned: first node of the next variation of this move
    char* comment;          // owned, or null
    char* nags;             // owned, or null: "$n" tokens joined by blanks
};

// An empty tag value means the tag is absent.
struct GameRecord {
    char event[TAG_VALUE_SIZE];
    char site[TAG_VALUE_SIZE];
    char date[TAG_VALUE_SIZE];
    char round[TAG_VALUE_SIZE];
    char white[TAG_VALUE_SIZE];
    char black[TAG_VALUE_SIZE];
    char result[TAG_VALUE_SIZE];
    char setup[TAG_VALUE_SIZE];
    char fen[TAG_VALUE_SIZE];
    char whiteTitle[TAG_VALUE_SIZE];
    char blackTitle[TAG_VALUE_SIZE];
    char whiteElo[TAG_VALUE_SIZE];
    char blackElo[TAG_VALUE_SIZE];
    char eco[TAG_VALUE_SIZE];
    char nic[TAG_VALUE_SIZE];
    char timeControl[TAG_VALUE_SIZE];
    char termination[TAG_VALUE_SIZE];
    char* movetext;       // owned, or null
    MoveNode* firstMove;  // owned, or null
    MoveNode* lastMove;   // not owned; kept only by appendMove
};

// PGN names of the tags, in the field order of GameRecord.
extern const char* const PGN_TAG_NAMES[TAG_COUNT];
// The value field of tag number index (0 .. TAG_COUNT - 1).
char* gameTag(GameRecord* game, int32_t index);

// Makes the record empty without freeing: FEN, SetUp, movetext and moves cleared.
void initGame(GameRecord* game);
// Frees movetext and tree, then initGame.
void resetGame(GameRecord* game);
MoveNode* newMoveNode(const Position* position, MoveNode* previous);
void addAlternative(MoveNode* node, MoveNode* variation);
void freeMoveTree(MoveNode* node);
inline Move moveOfNode(const MoveNode* node) {
    return packMove(node->from, node->to, node->promotion);
}
// 0, or -1 (game unchanged) when the move is not legal after the last move.
int appendMove(GameRecord* game, Move move);

// Sets the search record up at the position after the last main-line move of
// the game, with the keys of up to 100 game positions before it (older
// entries cleared); a game without moves goes through setupFromFen. Result as
// for setupFromFen.
int setupFromGame(Variation* variation, const GameRecord* game);
// 1 when the game starts from its FEN tag: a non-empty one, whatever the
// SetUp tag says, or a SetUp tag without a FEN (which sets up nothing);
// 0 when it starts from the standard start position.
int gameStartsFromFen(const GameRecord* game);

void parseGame(const char* text, GameRecord* game);
void extractTag(const char* text, const char* name, char* field);
MoveNode* parseMovetext(const char* movetext, Position* position);
MoveNode* parseMoveSequence(const char* text, size_t* offset, Position* position);

// Writers return heap texts that the caller frees.
char* writeTags(GameRecord* game);
char* writeMovetext(MoveNode* first, const char* result);
char* gameToPgn(GameRecord* game);

void gameFromPv(Variation* variation, GameRecord* game);
char* pvToSan(Variation* variation);
