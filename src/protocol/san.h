// Standard Algebraic Notation: reading a move token in a position and
// writing a move with its disambiguation, capture, promotion and check marks.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "board/types.h"

struct Variation;

constexpr int32_t SAN_TOKEN_SIZE = 16;  // at most 15 characters of a token
constexpr int32_t SAN_TEXT_SIZE = 32;   // the longest written move and its NUL

// Disambiguation bits of sanDisambiguation.
constexpr int32_t SAN_RIVAL = 1;
constexpr int32_t SAN_RIVAL_ON_FILE = 2;
constexpr int32_t SAN_RIVAL_ON_RANK = 4;

// Besides white space, these end the token of a move or a NAG: each starts
// or ends a token of its own (a comment, a variation's bounds, the next NAG, a
// rest-of-line comment, the game termination), glued to what stands before it
// or not.
constexpr const char* TOKEN_END_CHARACTERS = "{();$*";

// White space or one of TOKEN_END_CHARACTERS; the end of the text also ends a
// token, but is not one of them.
bool endsMoveToken(char c);

extern char sanPieceLetter[16];

int initPgnModule();
// NO_MOVE when the token names no move: its letters are no SAN move, or
// anything but check and annotation marks follows them before the token ends.
// The result may still be illegal.
Move parseSanMove(const char* token, const Position* position);
Move parseSanCastling(const Position* position, const char* text);
Move parseSanPieceMove(const Position* position, const char* text, int32_t pieceType);
Move parseSanPawnMove(const Position* position, const char* text);
// SAN of the move in the variation's current position, which needs a history
// table for its check-mark test. buffer holds SAN_TEXT_SIZE bytes.
char* moveToSan(Variation* variation, Move move, char* buffer);
int32_t sanDisambiguation(Variation* variation, Move move);
