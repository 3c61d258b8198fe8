// The opening-book builder: from the games of a PGN file, every move played
// in the first plies of each decided game, with how often it was played and
// how it scored. Two files of 16-byte little-endian records: an index file
// (a hash table of positions with overflow records) and a move file (per
// position a linked list of moves). Nothing of the book is held in memory.
#pragma once

#include <cstdint>
#include <cstdio>

#include "board/position.h"
#include "board/types.h"

struct GameRecord;

constexpr const char* BOOK_INDEX_FILE_NAME = "book.idx";
constexpr const char* BOOK_MOVE_FILE_NAME = "book.mov";
constexpr int32_t BOOK_PLY_LIMIT = 50;
constexpr uint32_t BOOK_BUCKET_COUNT = 10007;
constexpr int32_t BOOK_RECORD_SIZE = 16;
constexpr int32_t BOOK_NO_LINK = -1;
// Links are 32-bit byte offsets read as unsigned by the seek.
constexpr uint32_t BOOK_MAX_RECORDS = 1u << 28;

// Result codes of a game, from its "Result" tag.
constexpr int32_t BOOK_RESULT_WHITE_WINS = 1;
constexpr int32_t BOOK_RESULT_DRAW = 2;
constexpr int32_t BOOK_RESULT_BLACK_WINS = 3;

struct OpeningBook {
    FILE* indexFile;
    FILE* moveFile;
    int32_t nextIndexRecord;  // 10007 after initBookIndex: the next overflow record's number
    int32_t moveRecordCount;
    uint8_t full;  // a file reached BOOK_MAX_RECORDS; later new moves were left out
};

struct BookIndexRecord {
    uint64_t key;       // the position's hashValue; 0 in a free bucket
    int32_t next;       // offset of the next record of the bucket chain, -1 at the end
    int32_t firstMove;  // offset of the position's first move record; -1 in a free bucket
};

struct BookMoveRecord {
    uint16_t move;   // low 16 bits of the Move
    uint16_t games;  // wraps on overflow
    int16_t score;   // wins minus losses of the side that played it; wraps
    int32_t next;    // offset of the position's next move record, -1 at the end
};

// Creates both files empty for reading and writing. 0, or -1 after a message
// naming the file that could not be created (neither file is left open).
int createBookFiles(OpeningBook* book, const char* indexPath, const char* movePath);
void initBookIndex(OpeningBook* book);
// An unopenable PGN file adds nothing and prints nothing.
int addPgnToBook(OpeningBook* book, const char* pgnPath, int32_t plyLimit);
void addGameToBook(OpeningBook* book, GameRecord* game, int32_t plyLimit = BOOK_PLY_LIMIT);
void addBookMove(OpeningBook* book, const Position* position, Move move, int32_t result);
void updateMoveStats(BookMoveRecord* record, int32_t sideToMove, int32_t result);
void appendBookMove(OpeningBook* book, uint64_t key, const BookMoveRecord* record);
void appendIndexRecord(OpeningBook* book, const BookIndexRecord* record);
int32_t findIndexRecord(OpeningBook* book, uint64_t key);
int32_t findMoveRecord(OpeningBook* book, uint64_t key, uint16_t move);
// A record that cannot be read whole comes back free: key 0, both links -1.
BookIndexRecord readIndexRecord(OpeningBook* book, int32_t offset);
BookMoveRecord readMoveRecord(OpeningBook* book, int32_t offset);
void writeIndexRecord(OpeningBook* book, const BookIndexRecord* record, int32_t offset);
void writeMoveRecord(OpeningBook* book, const BookMoveRecord* record, int32_t offset);
// Closes each open file. 0, or -1 when a write to either file failed.
int closeBook(OpeningBook* book);

// The whole run of "-b": both files in the working directory, the index, the
// games of pgnPath up to BOOK_PLY_LIMIT plies, closing. 0, or -1 after a
// message when a book file cannot be created or written.
int buildOpeningBook(OpeningBook* book, const char* pgnPath);

// The 16 bytes of each record in the files.
void encodeIndexRecord(const BookIndexRecord* record, uint8_t* bytes);
void decodeIndexRecord(const uint8_t* bytes, BookIndexRecord* record);
void encodeMoveRecord(const BookMoveRecord* record, uint8_t* bytes);
void decodeMoveRecord(const uint8_t* bytes, BookMoveRecord* record);
