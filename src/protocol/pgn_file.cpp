// Offsets in the file may pass 2^31 bytes on the 32-bit build too.
#define _FILE_OFFSET_BITS 64

#include "protocol/pgn_file.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocol/game_record.h"
#include "util/tools.h"

namespace {

// Editors on some systems put a UTF-8 byte-order mark before the first game;
// it belongs to no game and must not hide the first one.
constexpr char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
constexpr int32_t BYTE_ORDER_MARK_LENGTH = 3;

// Keeps one entry free, so the file size + 1 always finds room at the end.
int reserveOffsetEntry(PgnFile* pgn) {
    if (pgn->capacity > pgn->gameCount + 1) return 0;
    const uint64_t grown = pgn->capacity + PGN_OFFSET_CAPACITY_STEP;
    if (grown > SIZE_MAX / sizeof(uint64_t)) return -1;
    uint64_t* offsets = static_cast<uint64_t*>(std::realloc(pgn->gameOffsets, (size_t)grown * sizeof(uint64_t)));
    if (offsets == nullptr) return -1;
    pgn->gameOffsets = offsets;
    pgn->capacity = grown;
    return 0;
}

// The index is a list of offsets to seek back to, which a pipe, a FIFO or a
// terminal cannot do: such a file is first copied whole into an unnamed
// temporary file. Null when that is not possible (the caller then treats the
// file as one that cannot be opened).
FILE* seekableCopy(FILE* file) {
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))) return file;
    FILE* copy = std::tmpfile();
    if (copy == nullptr) {
        std::fclose(file);
        return nullptr;
    }
    char block[PGN_SCAN_BLOCK_SIZE];
    bool failed = false;
    for (;;) {
        const size_t length = std::fread(block, 1, sizeof(block), file);
        if (length > 0 && std::fwrite(block, 1, length, copy) != length) failed = true;
        if (failed || length < sizeof(block)) break;
    }
    // A folder opens like a file but gives a read error.
    if (std::ferror(file)) failed = true;
    std::fclose(file);
    if (failed || std::fflush(copy) != 0) {
        std::fclose(copy);
        return nullptr;
    }
    return copy;
}

}  // namespace

int openPgnFile(PgnFile* pgn, const char* path) {
    pgn->gameCount = 0;
    pgn->capacity = 0;
    pgn->file = nullptr;
    pgn->gameOffsets = static_cast<uint64_t*>(std::malloc(PGN_OFFSET_CAPACITY_STEP * sizeof(uint64_t)));
    if (pgn->gameOffsets == nullptr) return -1;
    pgn->capacity = PGN_OFFSET_CAPACITY_STEP;
    pgn->file = std::fopen(path, "rb");
    if (pgn->file != nullptr) pgn->file = seekableCopy(pgn->file);
    if (pgn->file == nullptr || indexPgnFile(pgn) != 0) {
        closePgnFile(pgn);
        return -1;
    }
    return 0;
}

void closePgnFile(PgnFile* pgn) {
    std::free(pgn->gameOffsets);
    pgn->gameOffsets = nullptr;
    pgn->capacity = 0;
    pgn->gameCount = 0;
    if (pgn->file != nullptr) {
        std::fclose(pgn->file);
        pgn->file = nullptr;
    }
}

int indexPgnFile(PgnFile* pgn) {
    std::rewind(pgn->file);
    int32_t state = PGN_SCAN_EMPTY_LINE;
    char block[PGN_SCAN_BLOCK_SIZE];
    for (bool first = true;; first = false) {
        const off_t position = ftello(pgn->file);
        const size_t length = std::fread(block, 1, sizeof(block), pgn->file);
        // A folder opens like a file but gives a read error: it is no game file,
        // and an empty index would pass it off as one without games.
        if (std::ferror(pgn->file)) return -1;
        const uint64_t offset = (uint64_t)(position < 0 ? 0 : position);
        int32_t skip = 0;
        if (first && length >= (size_t)BYTE_ORDER_MARK_LENGTH &&
            std::memcmp(block, BYTE_ORDER_MARK, BYTE_ORDER_MARK_LENGTH) == 0) {
            skip = BYTE_ORDER_MARK_LENGTH;
        }
        state = scanPgnBlock(pgn, state, block + skip, (int32_t)length - skip, offset + (uint64_t)skip);
        if (state < 0) return -1;
        if (length < sizeof(block)) break;
    }
    fseeko(pgn->file, 0, SEEK_END);
    const off_t size = ftello(pgn->file);
    pgn->gameOffsets[pgn->gameCount] = (uint64_t)(size < 0 ? 0 : size) + 1;
    return 0;
}

int32_t scanPgnBlock(PgnFile* pgn, int32_t state, const char* block, int32_t length, uint64_t blockOffset) {
    for (int32_t i = 0; i < length; i++) {
        switch (block[i]) {
            case '\n':
                if (state < PGN_SCAN_EMPTY_LINE) state++;
                break;
            // Files written by hand or by other programs leave blanks and tabs
            // on lines that look empty.
            case '\r':
            case ' ':
            case '\t':
                break;
            case '{':
                state = state < PGN_SCAN_COMMENT ? PGN_SCAN_COMMENT : state + 1;
                break;
            case '}':
                state = state > PGN_SCAN_COMMENT ? state - 1 : PGN_SCAN_TEXT;
                break;
            case '[':
                if (state == PGN_SCAN_EMPTY_LINE) {
                    if (reserveOffsetEntry(pgn) != 0) return -1;
                    pgn->gameOffsets[pgn->gameCount++] = blockOffset + (uint64_t)i;
                    state = PGN_SCAN_TEXT;
                    break;
                }
                [[fallthrough]];
            default:
                // Text inside a comment keeps the nesting depth at every level, so
                // that the closing braces still find the text outside.
                if (state < PGN_SCAN_COMMENT) state = PGN_SCAN_TEXT;
                break;
        }
    }
    return state;
}

char* readGameText(PgnFile* pgn, uint64_t gameNumber) {
    if (gameNumber < 1 || gameNumber > pgn->gameCount) return nullptr;
    const uint64_t start = pgn->gameOffsets[gameNumber - 1];
    const uint64_t end = pgn->gameOffsets[gameNumber];
    const uint64_t length = end > start ? end - start - 1 : 0;
    if (length >= (uint64_t)SIZE_MAX) return nullptr;
    char* text = static_cast<char*>(std::malloc((size_t)length + 1));
    if (text == nullptr) return nullptr;
    size_t read = 0;
    if (fseeko(pgn->file, (off_t)start, SEEK_SET) == 0) read = std::fread(text, 1, (size_t)length, pgn->file);
    text[read] = '\0';
    trimString(text);
    return text;
}

GameRecord* loadGame(PgnFile* pgn, uint64_t gameNumber) {
    char* text = readGameText(pgn, gameNumber);
    if (text == nullptr) return nullptr;
    GameRecord* game = static_cast<GameRecord*>(std::calloc(1, sizeof(GameRecord)));
    if (game != nullptr) {
        initGame(game);
        parseGame(text, game);
    }
    std::free(text);
    return game;
}

void freeGame(GameRecord* game) {
    if (game == nullptr) return;
    resetGame(game);
    std::free(game);
}
