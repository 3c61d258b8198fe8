// A PGN file indexed by the byte offset at which each game starts, so that
// any game can be read later with one seek and one read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct GameRecord;

// Offsets held at opening, and added each time the array runs short.
constexpr uint64_t PGN_OFFSET_CAPACITY_STEP = 1024;
// The index is built from blocks of this many bytes.
constexpr int32_t PGN_SCAN_BLOCK_SIZE = 8192;
// The longest game text that is read; a longer game is skipped with a
// message, and of a pipe no more of one game is kept than shows it too long.
constexpr uint64_t PGN_MAX_GAME_BYTES = INT32_MAX;

// The scanner's state, carried from one block into the next, packs where the
// current line stands, the lexical context and the section of the game.
// Line: inside text, after one line feed, after an empty line (or at the
// file start).
constexpr int32_t PGN_SCAN_LINE_MASK = 3;
constexpr int32_t PGN_SCAN_TEXT = 0;
constexpr int32_t PGN_SCAN_LINE_START = 1;
constexpr int32_t PGN_SCAN_EMPTY_LINE = 2;
// Context: plain text, a brace comment, a rest-of-line comment or escape
// line, a tag pair before its value, the value, the value after a backslash,
// the value after a quote that may close it.
constexpr int32_t PGN_SCAN_CONTEXT_SHIFT = 2;
constexpr int32_t PGN_SCAN_CONTEXT_MASK = 7 << PGN_SCAN_CONTEXT_SHIFT;
constexpr int32_t PGN_CONTEXT_TEXT = 0;
constexpr int32_t PGN_CONTEXT_BRACE = 1;
constexpr int32_t PGN_CONTEXT_REST_OF_LINE = 2;
constexpr int32_t PGN_CONTEXT_PAIR = 3;
constexpr int32_t PGN_CONTEXT_VALUE = 4;
constexpr int32_t PGN_CONTEXT_VALUE_ESCAPE = 5;
constexpr int32_t PGN_CONTEXT_VALUE_QUOTE = 6;
// The previous byte was a line feed (or there was none): a '%' here makes
// its line an escape line.
constexpr int32_t PGN_SCAN_FIRST_COLUMN = 1 << 5;
// Inside the tag section, where '[' opens a tag pair.
constexpr int32_t PGN_SCAN_TAG_SECTION = 1 << 6;
// The line state a rest-of-line comment interrupted: the line it stands on
// neither adds to nor ends an empty line.
constexpr int32_t PGN_SCAN_SAVED_LINE_SHIFT = 7;
constexpr int32_t PGN_SCAN_START = PGN_SCAN_EMPTY_LINE | PGN_SCAN_FIRST_COLUMN;

// Why openPgnFile failed.
constexpr int32_t PGN_FAILURE_NONE = 0;
constexpr int32_t PGN_FAILURE_OPEN = 1;        // the system's error in failureError
constexpr int32_t PGN_FAILURE_READ = 2;        // likewise (a folder, say)
constexpr int32_t PGN_FAILURE_NUL_BYTE = 3;    // at failureOffset
constexpr int32_t PGN_FAILURE_MEMORY = 4;      // the offset array
constexpr int32_t PGN_FAILURE_COPY = 5;        // the temporary copy of a pipe; error in failureError
constexpr size_t PGN_FAILURE_TEXT_SIZE = 128;

struct PgnFile {
    // Entry i is the offset of the '[' that starts game i + 1; once indexed,
    // entry gameCount holds the file size + 1.
    uint64_t* gameOffsets;
    uint64_t capacity;
    uint64_t gameCount;
    FILE* file;
    uint64_t maxGameBytes;
    int32_t failure;
    int32_t failureError;
    uint64_t failureOffset;
};

// 0, or -1 when the file cannot be opened or read (a folder, say), holds a
// NUL byte (no PGN text), or the index cannot be held in memory; failure
// then says why (describePgnFailure).
int openPgnFile(PgnFile* pgn, const char* path);
// As openPgnFile, with the longest game text that is read as a parameter, so
// that tests can show the limit on small files.
int openPgnFileWithLimit(PgnFile* pgn, const char* path, uint64_t maxGameBytes);
// The reason of a failed openPgnFile as text, written into buffer.
const char* describePgnFailure(const PgnFile* pgn, char* buffer, size_t size);
void closePgnFile(PgnFile* pgn);
// 0, or -1 when the file cannot be read, holds a NUL byte or the offset
// array cannot grow.
int indexPgnFile(PgnFile* pgn);
// Returns the state carried into the next block; -1 at a NUL byte or when the
// offset array cannot grow (the games found so far stay indexed).
int32_t scanPgnBlock(PgnFile* pgn, int32_t state, const char* block, int32_t length, uint64_t blockOffset);
// New heap text (free() it), trimmed; null for a number outside
// 1 .. gameCount, for a game longer than maxGameBytes or when memory runs
// out (both with a message).
char* readGameText(PgnFile* pgn, uint64_t gameNumber);
// New record (freeGame it), or null.
GameRecord* loadGame(PgnFile* pgn, uint64_t gameNumber);
void freeGame(GameRecord* game);
