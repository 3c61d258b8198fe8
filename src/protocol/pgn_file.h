// A PGN file indexed by the byte offset at which each game starts, so that
// any game can be read later with one seek and one read.
#pragma once

#include <cstdint>
#include <cstdio>

struct GameRecord;

// Offsets held at opening, and added each time the array runs short.
constexpr uint64_t PGN_OFFSET_CAPACITY_STEP = 1024;
// The index is built from blocks of this many bytes.
constexpr int32_t PGN_SCAN_BLOCK_SIZE = 8192;

// Scanner states: inside text, after one line feed, after an empty line (or
// at the file start), and from PGN_SCAN_COMMENT on inside a brace comment
// (PGN_SCAN_COMMENT + nesting depth - 1).
constexpr int32_t PGN_SCAN_TEXT = 0;
constexpr int32_t PGN_SCAN_LINE_START = 1;
constexpr int32_t PGN_SCAN_EMPTY_LINE = 2;
constexpr int32_t PGN_SCAN_COMMENT = 3;

struct PgnFile {
    // Entry i is the offset of the '[' that starts game i + 1; once indexed,
    // entry gameCount holds the file size + 1.
    uint64_t* gameOffsets;
    uint64_t capacity;
    uint64_t gameCount;
    FILE* file;
};

// 0, or -1 when the file cannot be opened or read (a folder, say) or the index
// not be held in memory.
int openPgnFile(PgnFile* pgn, const char* path);
void closePgnFile(PgnFile* pgn);
// 0, or -1 when the file cannot be read or the offset array cannot grow.
int indexPgnFile(PgnFile* pgn);
// Returns the state carried into the next block; -1 when the offset array
// cannot grow (the games found so far stay indexed).
int32_t scanPgnBlock(PgnFile* pgn, int32_t state, const char* block, int32_t length, uint64_t blockOffset);
// New heap text (free() it), trimmed; null for a number outside
// 1 .. gameCount or when memory runs out.
char* readGameText(PgnFile* pgn, uint64_t gameNumber);
// New record (freeGame it), or null.
GameRecord* loadGame(PgnFile* pgn, uint64_t gameNumber);
void freeGame(GameRecord* game);
