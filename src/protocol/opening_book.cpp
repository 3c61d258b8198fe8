// Offsets up to 4 GB on the 32-bit build too.
#define _FILE_OFFSET_BITS 64

#include "protocol/opening_book.h"

#include <sys/types.h>

#include <cstring>

#include "board/fen.h"
#include "protocol/game_record.h"
#include "protocol/pgn_file.h"
#include "util/io.h"
#include "util/tools.h"

namespace {

// Serves both as the content that initBookIndex writes to each bucket and as the fallback of a
// failed index read, so a chain walk that meets either one ends there.
constexpr BookIndexRecord FREE_BUCKET = {0, BOOK_NO_LINK, BOOK_NO_LINK};
constexpr int32_t BOOK_RESERVED_OFFSET = 6;
constexpr int32_t BOOK_RESERVED_SIZE = 6;

// Shifting out the bytes keeps the files the same on any host byte order. With size 4, 10007
// (0x2717) becomes 17 27 00 00 in hex; bits above the given size are dropped.
void putLittleEndian(uint8_t* bytes, uint64_t value, int32_t size) {
    for (int32_t i = 0; i < size; i++) bytes[i] = (uint8_t)(value >> (8 * i));
}

uint64_t getLittleEndian(const uint8_t* bytes, int32_t size) {
    uint64_t value = 0;
    for (int32_t i = 0; i < size; i++) value |= (uint64_t)bytes[i] << (8 * i);
    return value;
}

// Record number n lies at byte 16 * n; the link keeps the 32 bits of that
// offset, which the seek reads back as unsigned.
int32_t recordOffset(int32_t recordNumber) { return (int32_t)((uint32_t)recordNumber * (uint32_t)BOOK_RECORD_SIZE); }

// Keys that differ by a multiple of 10007 share a bucket: 3 and 10010 both give record 3, byte 48.
int32_t bucketOffset(uint64_t key) { return recordOffset((int32_t)(key % BOOK_BUCKET_COUNT)); }

// The seek before every transfer also meets the C rule that a stream open for update must be
// repositioned between writing and reading. The cast through uint32_t keeps offsets from 2^31 up,
// negative as int32_t, from turning into negative seeks.
bool readRecordBytes(FILE* file, int32_t offset, uint8_t* bytes) {
    if (fseeko(file, (off_t)(uint32_t)offset, SEEK_SET) != 0) return false;
    // A partial record counts as a failure, so callers never decode bytes that were not read.
    return std::fread(bytes, 1, BOOK_RECORD_SIZE, file) == (size_t)BOOK_RECORD_SIZE;
}

void writeRecordBytes(FILE* file, int32_t offset, const uint8_t* bytes) {
    if (fseeko(file, (off_t)(uint32_t)offset, SEEK_SET) != 0) return;
    (void)std::fwrite(bytes, 1, BOOK_RECORD_SIZE, file);
}

// Numeric result code of a game, or 0 for a game that counts for nothing.
int32_t bookResultCode(const char* result) {
    if (std::strcmp(result, "1-0") == 0) return BOOK_RESULT_WHITE_WINS;
    if (std::strcmp(result, "1/2-1/2") == 0) return BOOK_RESULT_DRAW;
    if (std::strcmp(result, "0-1") == 0) return BOOK_RESULT_BLACK_WINS;
    return 0;
}

// A file error shows in the stream's error flag; fclose also reports what
// its final flush could not write.
int closeBookFile(FILE** file) {
    if (*file == nullptr) return 0;
    // The error flag has to be read before fclose, after which the stream may no longer be used.
    int result = std::ferror(*file) ? -1 : 0;
    if (std::fclose(*file) != 0) result = -1;
    *file = nullptr;
    return result;
}

uint64_t standardStartKey() {
    // Computed on the first call and kept, so that the start position is not set up again for each
    // game.
    static const uint64_t key = [] {
        Position start;
        clearPosition(&start);
        readFen(START_POSITION_FEN, &start);
        completePosition(&start);
        return start.hashValue;
    }();
    return key;
}

}  // namespace

// Layout: key in bytes 0-7, next in 8-11, firstMove in 12-15. A link of -1 is stored as FF FF FF
// FF, which is no multiple of 16 and so can't be mistaken for a record offset.
void encodeIndexRecord(const BookIndexRecord* record, uint8_t* bytes) {
    putLittleEndian(bytes, record->key, 8);
    putLittleEndian(bytes + 8, (uint32_t)record->next, 4);
    putLittleEndian(bytes + 12, (uint32_t)record->firstMove, 4);
}

void decodeIndexRecord(const uint8_t* bytes, BookIndexRecord* record) {
    record->key = getLittleEndian(bytes, 8);
    record->next = (int32_t)(uint32_t)getLittleEndian(bytes + 8, 4);
    record->firstMove = (int32_t)(uint32_t)getLittleEndian(bytes + 12, 4);
}

void encodeMoveRecord(const BookMoveRecord* record, uint8_t* bytes) {
    putLittleEndian(bytes, record->move, 2);
    putLittleEndian(bytes + 2, record->games, 2);
    putLittleEndian(bytes + 4, (uint16_t)record->score, 2);
    // Callers pass an uninitialized buffer; without this, bytes 6 to 11 would carry stray stack
    // contents into the file.
    std::memset(bytes + BOOK_RESERVED_OFFSET, 0, BOOK_RESERVED_SIZE);
    putLittleEndian(bytes + 12, (uint32_t)record->next, 4);
}

void decodeMoveRecord(const uint8_t* bytes, BookMoveRecord* record) {
    record->move = (uint16_t)getLittleEndian(bytes, 2);
    record->games = (uint16_t)getLittleEndian(bytes + 2, 2);
    // Going through uint16_t restores the sign: the bytes FF FF become 65535 and then -1.
    record->score = (int16_t)(uint16_t)getLittleEndian(bytes + 4, 2);
    record->next = (int32_t)(uint32_t)getLittleEndian(bytes + 12, 4);
}

BookIndexRecord readIndexRecord(OpeningBook* book, int32_t offset) {
    uint8_t bytes[BOOK_RECORD_SIZE];
    BookIndexRecord record = FREE_BUCKET;
    if (readRecordBytes(book->indexFile, offset, bytes)) decodeIndexRecord(bytes, &record);
    return record;
}

BookMoveRecord readMoveRecord(OpeningBook* book, int32_t offset) {
    uint8_t bytes[BOOK_RECORD_SIZE];
    // After a failed read the link stays -1, so the loops that follow next stop instead of running
    // on stale data.
    BookMoveRecord record = {0, 0, 0, BOOK_NO_LINK};
    if (readRecordBytes(book->moveFile, offset, bytes)) decodeMoveRecord(bytes, &record);
    return record;
}

void writeIndexRecord(OpeningBook* book, const BookIndexRecord* record, int32_t offset) {
    uint8_t bytes[BOOK_RECORD_SIZE];
    encodeIndexRecord(record, bytes);
    writeRecordBytes(book->indexFile, offset, bytes);
}

void writeMoveRecord(OpeningBook* book, const BookMoveRecord* record, int32_t offset) {
    uint8_t bytes[BOOK_RECORD_SIZE];
    encodeMoveRecord(record, bytes);
    writeRecordBytes(book->moveFile, offset, bytes);
}

int createBookFiles(OpeningBook* book, const char* indexPath, const char* movePath) {
    // Both handles are cleared before the first fopen, because closeBook runs when the second file
    // fails and must find either an open stream or null.
    book->indexFile = nullptr;
    book->moveFile = nullptr;
    book->nextIndexRecord = 0;
    book->moveRecordCount = 0;
    book->full = 0;
    // Mode "w+b" empties an existing file, so each run starts a new book rather than adding to the
    // old one.
    book->indexFile = std::fopen(indexPath, "w+b");
    if (book->indexFile == nullptr) {
        logMessage("### Could not create book file '%s'. ###\n", indexPath);
        return -1;
    }
    book->moveFile = std::fopen(movePath, "w+b");
    if (book->moveFile == nullptr) {
        logMessage("### Could not create book file '%s'. ###\n", movePath);
        closeBook(book);
        return -1;
    }
    return 0;
}

// Must run before the first lookup or insertion, since these read a bucket record straight away.
// The 10007 buckets fill bytes 0 to 160111; overflow records follow from byte 160112.
void initBookIndex(OpeningBook* book) {
    for (uint32_t bucket = 0; bucket < BOOK_BUCKET_COUNT; bucket++) {
        writeIndexRecord(book, &FREE_BUCKET, recordOffset((int32_t)bucket));
    }
    book->nextIndexRecord = (int32_t)BOOK_BUCKET_COUNT;
    book->moveRecordCount = 0;
}

int addPgnToBook(OpeningBook* book, const char* pgnPath, int32_t plyLimit) {
    PgnFile pgn;
    if (openPgnFile(&pgn, pgnPath) != 0) {
        char reason[PGN_FAILURE_TEXT_SIZE];
        logMessage("### Could not open book PGN file '%s': %s. ###\n", pgnPath,
                   describePgnFailure(&pgn, reason, sizeof(reason)));
        return -1;
    }
    char name[REPORT_NAME_BUFFER_SIZE];
    logReport("\nProcessing book file '%s' [%ld game(s)]\n", formatReportName(pgnPath, name), (long)pgn.gameCount);
    // Game numbers start at 1. A game that can't be loaded is passed over and doesn't change the
    // result, and a full book doesn't end the loop, since moves already recorded can still be
    // counted.
    for (uint64_t i = 1; i <= pgn.gameCount; i++) {
        GameRecord* game = loadGame(&pgn, i);
        logReport("Processing book game #%ld.\n", (long)i);
        if (game == nullptr) continue;
        addGameToBook(book, game, plyLimit);
        freeGame(game);
    }
    closePgnFile(&pgn);
    return 0;
}

void addGameToBook(OpeningBook* book, GameRecord* game, int32_t plyLimit) {
    const int32_t result = bookResultCode(game->result);
    // A game from a set-up position: SetUp "1", or a FEN tag of another
    // position, which the reader starts from even without SetUp.
    const bool setUp = std::strcmp(game->setup, "1") == 0 ||
                       (game->firstMove != nullptr && game->firstMove->positionBefore.hashValue != standardStartKey());
    if (result == 0 || setUp) {
        logMessage("Skipping book game %s-%s.\n", game->white, game->black);
        return;
    }
    int32_t plies = 0;
    // Following next walks the main line only; variations hang on alternative and are not entered.
    for (const MoveNode* node = game->firstMove; node != nullptr && plies < plyLimit; node = node->next, plies++) {
        addBookMove(book, &node->positionBefore, moveOfNode(node), result);
    }
}

// A known move is updated in place, which leaves its next link as it was. A new one gets its first
// game counted before it is appended, so no record is stored with zero games.
void addBookMove(OpeningBook* book, const Position* position, Move move, int32_t result) {
    const uint16_t m = (uint16_t)moveLow16(move);
    const uint64_t key = position->hashValue;
    const int32_t offset = findMoveRecord(book, key, m);
    if (offset != BOOK_NO_LINK) {
        BookMoveRecord record = readMoveRecord(book, offset);
        updateMoveStats(&record, position->activeColor, result);
        writeMoveRecord(book, &record, offset);
        return;
    }
    BookMoveRecord record = {m, 0, 0, BOOK_NO_LINK};
    updateMoveStats(&record, position->activeColor, result);
    appendBookMove(book, key, &record);
}

// The score is seen from the side that moved: after 1-0 a White move gains 1 and a Black move
// loses 1. A draw raises only the game count.
void updateMoveStats(BookMoveRecord* record, int32_t sideToMove, int32_t result) {
    record->games = (uint16_t)(record->games + 1);
    if (result == BOOK_RESULT_WHITE_WINS) {
        record->score = (int16_t)(uint16_t)(record->score + (sideToMove == WHITE ? 1 : -1));
    } else if (result == BOOK_RESULT_BLACK_WINS) {
        record->score = (int16_t)(uint16_t)(record->score + (sideToMove == BLACK ? 1 : -1));
    }
}

// Expects that findMoveRecord did not find this move for the key, as it doesn't check for
// duplicates. The record's next must be -1, because it becomes the end of the list.
void appendBookMove(OpeningBook* book, uint64_t key, const BookMoveRecord* record) {
    const int32_t indexOffset = findIndexRecord(book, key);
    // A new position may need an overflow record as well; a full file takes
    // neither, so that no link can wrap onto an earlier record.
    if ((uint32_t)book->moveRecordCount >= BOOK_MAX_RECORDS ||
        (indexOffset == BOOK_NO_LINK && (uint32_t)book->nextIndexRecord >= BOOK_MAX_RECORDS)) {
        book->full = 1;
        return;
    }
    // Taken before the count goes up: the first move record lies at offset 0, the second at 16.
    // Offset 0 is therefore a valid link, and only -1 means none.
    const int32_t offset = recordOffset(book->moveRecordCount);
    book->moveRecordCount++;
    writeMoveRecord(book, record, offset);
    if (indexOffset == BOOK_NO_LINK) {
        const BookIndexRecord position = {key, BOOK_NO_LINK, offset};
        appendIndexRecord(book, &position);
        return;
    }
    const BookIndexRecord position = readIndexRecord(book, indexOffset);
    int32_t last = position.firstMove;
    BookMoveRecord lastRecord = readMoveRecord(book, last);
    // Walks to the end of the list, so moves stay in the order in which they were first played.
    while (lastRecord.next != BOOK_NO_LINK) {
        last = lastRecord.next;
        lastRecord = readMoveRecord(book, last);
    }
    lastRecord.next = offset;
    writeMoveRecord(book, &lastRecord, last);
}

// Expects a key not yet in the index and room for an overflow record, both checked by
// appendBookMove. With keys 3 and then 10010, the first fills bucket 3 at byte 48; the second goes
// to byte 160112, and the bucket's next is set to 160112.
void appendIndexRecord(OpeningBook* book, const BookIndexRecord* record) {
    const int32_t bucket = bucketOffset(record->key);
    BookIndexRecord last = readIndexRecord(book, bucket);
    // A bucket is recognized as free by its missing move list, not by key 0, which a position's
    // hash could also take.
    if (last.firstMove == BOOK_NO_LINK) {
        writeIndexRecord(book, record, bucket);
        return;
    }
    const int32_t offset = recordOffset(book->nextIndexRecord);
    book->nextIndexRecord++;
    writeIndexRecord(book, record, offset);
    int32_t lastOffset = bucket;
    // Starts with the bucket's own record already in last, so lastOffset always names the place
    // that last was read from and must be written back to.
    while (last.next != BOOK_NO_LINK) {
        lastOffset = last.next;
        last = readIndexRecord(book, lastOffset);
    }
    last.next = offset;
    writeIndexRecord(book, &last, lastOffset);
}

int32_t findIndexRecord(OpeningBook* book, uint64_t key) {
    int32_t offset = bucketOffset(key);
    while (offset != BOOK_NO_LINK) {
        const BookIndexRecord record = readIndexRecord(book, offset);
        // A search for key 0 also matches a free bucket; the firstMove test keeps that from
        // passing as a stored position.
        if (record.key == key) return record.firstMove != BOOK_NO_LINK ? offset : BOOK_NO_LINK;
        offset = record.next;
    }
    return BOOK_NO_LINK;
}

// Gives -1 both for an unknown position and for a known position without this move; appendBookMove
// looks the position up again to tell the two apart.
int32_t findMoveRecord(OpeningBook* book, uint64_t key, uint16_t move) {
    const int32_t indexOffset = findIndexRecord(book, key);
    if (indexOffset == BOOK_NO_LINK) return BOOK_NO_LINK;
    int32_t offset = readIndexRecord(book, indexOffset).firstMove;
    while (offset != BOOK_NO_LINK) {
        const BookMoveRecord record = readMoveRecord(book, offset);
        if (record.move == move) return offset;
        offset = record.next;
    }
    return BOOK_NO_LINK;
}

int closeBook(OpeningBook* book) {
    // Both files are closed before the results are combined, so a failure of the first doesn't
    // leave the second open.
    const int indexResult = closeBookFile(&book->indexFile);
    const int moveResult = closeBookFile(&book->moveFile);
    return indexResult == 0 && moveResult == 0 ? 0 : -1;
}

int buildOpeningBook(OpeningBook* book, const char* pgnPath) {
    if (createBookFiles(book, BOOK_INDEX_FILE_NAME, BOOK_MOVE_FILE_NAME) != 0) return -1;
    initBookIndex(book);
    const int pgnResult = addPgnToBook(book, pgnPath, BOOK_PLY_LIMIT);
    const uint8_t full = book->full;
    // Closing comes before any result is judged, so the files are flushed and released on every
    // path; a write failure is reported ahead of a PGN failure or a full book.
    if (closeBook(book) != 0) {
        logMessage("### Could not write book files '%s' and '%s'. ###\n", BOOK_INDEX_FILE_NAME, BOOK_MOVE_FILE_NAME);
        return -1;
    }
    // An unreadable game file (named when it was opened) leaves an empty book
    // behind; the run must not look like a success.
    if (pgnResult != 0) return -1;
    if (full) {
        logMessage("### Book files full: moves beyond %u records were left out. ###\n", BOOK_MAX_RECORDS);
        return -1;
    }
    return 0;
}
