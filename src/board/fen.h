// FEN reading and writing, square and move texts, the board diagram.
#pragma once

#include "board/position.h"
#include "board/types.h"

constexpr int32_t FEN_BUFFER_SIZE = 128;
constexpr int32_t BOARD_TEXT_SIZE = 86;
constexpr const char* START_POSITION_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

extern int32_t fenPieceCode[256];
extern char fenLetter[16];

void initFenModule();
// 0 for a well-formed text, -1 otherwise (fields set as far as the text was read).
// A text whose position the engine cannot handle safely is refused with -1 too.
int readFen(const char* fen, Position* position);
int readPiecePlacement(const char* fen, Position* position);
int charInSet(const char* set, char c);
char* writeFen(const Position* position, char* buffer);
char* squareName(int32_t square, char* buffer);
char* formatCoordinateMove(Move move, char* buffer);
char* formatBoard(const Position* position, char* buffer);
void logBoard(const Position* position);
void haltAndWait();
void logBoardAndHalt(const Position* position);
void logMoveValue(Move move);

// 1 when a completed position stays inside what the engine's tables hold
// (one king a side, at most 16 men a side, no pawn on rank 1 or 8, the side
// not to move not in check, en-passant square on rank 3 or 6 or none); 0 otherwise.
int positionIsSupported(const Position* position);
