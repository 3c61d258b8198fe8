// Offsets in the file may pass 2^31 bytes on the 32-bit build too.
#define _FILE_OFFSET_BITS 64

#include "protocol/pgn_file.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocol/game_record.h"
#include "util/io.h"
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

inline int32_t lineOf(int32_t state) { return state & PGN_SCAN_LINE_MASK; }
inline int32_t contextOf(int32_t state) { return (state & PGN_SCAN_CONTEXT_MASK) >> PGN_SCAN_CONTEXT_SHIFT; }
inline int32_t withLine(int32_t state, int32_t line) { return (state & ~PGN_SCAN_LINE_MASK) | line; }
inline int32_t withContext(int32_t state, int32_t context) {
    return (state & ~PGN_SCAN_CONTEXT_MASK) | (context << PGN_SCAN_CONTEXT_SHIFT);
}
inline int32_t inText(int32_t state) { return withLine(withContext(state, PGN_CONTEXT_TEXT), PGN_SCAN_TEXT); }

// A line feed outside comments and values: an empty line also ends the tag
// section.
inline int32_t afterLineFeed(int32_t state) {
    int32_t line = lineOf(state);
    if (line < PGN_SCAN_EMPTY_LINE) line++;
    state = withLine(state, line);
    return line == PGN_SCAN_EMPTY_LINE ? state & ~PGN_SCAN_TAG_SECTION : state;
}

// A tag pair that its line leaves open names nothing, and the next line is
// read afresh.
inline int32_t pairLeftOpen(int32_t state) { return afterLineFeed(withContext(state, PGN_CONTEXT_TEXT)); }

inline int32_t restOfLine(int32_t state) {
    const int32_t saved = lineOf(state) << PGN_SCAN_SAVED_LINE_SHIFT;
    state &= ~(PGN_SCAN_LINE_MASK << PGN_SCAN_SAVED_LINE_SHIFT);
    return withContext(state | saved, PGN_CONTEXT_REST_OF_LINE);
}

// One byte of the game scanner, by the PGN lexical rules the game reader
// also follows: a game starts at a '[' after an empty line (or at the file
// start) outside comments; inside a brace comment only its '}' counts,
// inside a rest-of-line comment, an escape line or a tag value none of the
// other marks does.
inline int32_t scanPgnByte(int32_t state, char byte, bool* gameStarts) {
    const bool firstColumn = (state & PGN_SCAN_FIRST_COLUMN) != 0;
    state &= ~PGN_SCAN_FIRST_COLUMN;
    switch (contextOf(state)) {
        case PGN_CONTEXT_BRACE:
            if (byte == '}') state = inText(state);
            break;
        case PGN_CONTEXT_REST_OF_LINE:
            if (byte == '\n') {
                // The comment's line counts neither as text nor as a line of its own.
                const int32_t saved = (state >> PGN_SCAN_SAVED_LINE_SHIFT) & PGN_SCAN_LINE_MASK;
                state = withLine(withContext(state, PGN_CONTEXT_TEXT), saved == PGN_SCAN_TEXT ? PGN_SCAN_LINE_START : saved);
            }
            break;
        case PGN_CONTEXT_PAIR:
            if (byte == '"') {
                state = withContext(state, PGN_CONTEXT_VALUE);
            } else if (byte == ']') {
                state = inText(state);
            } else if (byte == '\n') {
                state = pairLeftOpen(state);
            }
            break;
        case PGN_CONTEXT_VALUE:
        case PGN_CONTEXT_VALUE_ESCAPE:
        case PGN_CONTEXT_VALUE_QUOTE: {
            const int32_t context = contextOf(state);
            if (byte == '\n') {
                state = pairLeftOpen(state);
            } else if (context == PGN_CONTEXT_VALUE_ESCAPE) {
                state = withContext(state, PGN_CONTEXT_VALUE);
            } else if (byte == '\\') {
                state = withContext(state, PGN_CONTEXT_VALUE_ESCAPE);
            } else if (byte == '"') {
                state = withContext(state, PGN_CONTEXT_VALUE_QUOTE);
            } else if (context == PGN_CONTEXT_VALUE_QUOTE && byte == ']') {
                state = inText(state);
            } else if (context == PGN_CONTEXT_VALUE_QUOTE && byte != ' ' && byte != '\t') {
                state = withContext(state, PGN_CONTEXT_VALUE);
            }
            break;
        }
        default:
            switch (byte) {
                case '\n':
                    state = afterLineFeed(state);
                    break;
                // Files written by hand or by other programs leave blanks and tabs
                // on lines that look empty.
                case '\r':
                case ' ':
                case '\t':
                    break;
                case '[':
                    if (lineOf(state) == PGN_SCAN_EMPTY_LINE) {
                        *gameStarts = true;
                        state |= PGN_SCAN_TAG_SECTION;
                    }
                    state = withLine(state, PGN_SCAN_TEXT);
                    // In the movetext a '[' is no mark at all.
                    if ((state & PGN_SCAN_TAG_SECTION) != 0) state = withContext(state, PGN_CONTEXT_PAIR);
                    break;
                case ';':
                    state = restOfLine(state);
                    break;
                case '%':
                    if (firstColumn) {
                        state = restOfLine(state);
                        break;
                    }
                    [[fallthrough]];
                default:
                    // Any other token ends the tag section: the movetext starts.
                    state = withLine(state & ~PGN_SCAN_TAG_SECTION, PGN_SCAN_TEXT);
                    if (byte == '{') state = withContext(state, PGN_CONTEXT_BRACE);
                    break;
            }
            break;
    }
    return byte == '\n' ? state | PGN_SCAN_FIRST_COLUMN : state;
}

int recordGameStart(PgnFile* pgn, uint64_t offset) {
    if (reserveOffsetEntry(pgn) != 0) {
        pgn->failure = PGN_FAILURE_MEMORY;
        return -1;
    }
    pgn->gameOffsets[pgn->gameCount++] = offset;
    return 0;
}

// A NUL byte is no PGN text: the file is refused at the first one.
int refuseNulByte(PgnFile* pgn, uint64_t offset) {
    pgn->failure = PGN_FAILURE_NUL_BYTE;
    pgn->failureOffset = offset;
    return -1;
}

int failWithError(PgnFile* pgn, int32_t failure, int error) {
    pgn->failure = failure;
    pgn->failureError = error;
    return -1;
}

int32_t byteOrderMarkLength(const char* block, size_t length) {
    return length >= (size_t)BYTE_ORDER_MARK_LENGTH && std::memcmp(block, BYTE_ORDER_MARK, BYTE_ORDER_MARK_LENGTH) == 0
               ? BYTE_ORDER_MARK_LENGTH
               : 0;
}

// Writes the bytes gathered in block to copy; the system's error, or 0.
int flushCopyBlock(FILE* copy, const char* block, size_t* length) {
    const size_t written = std::fwrite(block, 1, *length, copy);
    const int error = written != *length ? (errno != 0 ? errno : EIO) : 0;
    *length = 0;
    return error;
}

// The index is a list of offsets to seek back to, which a pipe, a FIFO or a
// terminal cannot do: such a file is copied into an unnamed temporary file,
// indexed as it is copied. Of a game longer than the reader reads, no more
// is copied than shows it too long, so that an endless input cannot fill the
// disk; a NUL byte ends the copy at once, since the input is no PGN text.
int copyAndIndex(PgnFile* pgn, FILE* input) {
    errno = 0;
    FILE* copy = std::tmpfile();
    if (copy == nullptr) return failWithError(pgn, PGN_FAILURE_COPY, errno);
    pgn->file = copy;
    char block[PGN_SCAN_BLOCK_SIZE];
    char out[PGN_SCAN_BLOCK_SIZE];
    size_t outLength = 0;
    uint64_t inputOffset = 0;
    uint64_t copied = 0;
    uint64_t gameStart = 0;
    const uint64_t keptPerGame = pgn->maxGameBytes + 2;
    int32_t state = PGN_SCAN_START;
    for (;;) {
        errno = 0;
        const size_t length = std::fread(block, 1, sizeof(block), input);
        if (std::ferror(input)) return failWithError(pgn, PGN_FAILURE_READ, errno);
        size_t first = 0;
        if (inputOffset == 0) {
            // The mark is kept, so that the offsets are those of the input.
            first = (size_t)byteOrderMarkLength(block, length);
            std::memcpy(out, block, first);
            outLength = first;
            copied = first;
        }
        for (size_t i = first; i < length; i++) {
            if (block[i] == '\0') return refuseNulByte(pgn, inputOffset + i);
            bool gameStarts = false;
            state = scanPgnByte(state, block[i], &gameStarts);
            if (gameStarts) {
                if (recordGameStart(pgn, copied) != 0) return -1;
                gameStart = copied;
            }
            if (copied - gameStart >= keptPerGame) continue;
            out[outLength++] = block[i];
            copied++;
            if (outLength == sizeof(out)) {
                const int error = flushCopyBlock(copy, out, &outLength);
                if (error != 0) return failWithError(pgn, PGN_FAILURE_COPY, error);
            }
        }
        inputOffset += length;
        if (length < sizeof(block)) break;
    }
    int error = flushCopyBlock(copy, out, &outLength);
    if (error == 0 && std::fflush(copy) != 0) error = errno != 0 ? errno : EIO;
    if (error != 0) return failWithError(pgn, PGN_FAILURE_COPY, error);
    pgn->gameOffsets[pgn->gameCount] = copied + 1;
    return 0;
}

}  // namespace

int openPgnFile(PgnFile* pgn, const char* path) { return openPgnFileWithLimit(pgn, path, PGN_MAX_GAME_BYTES); }

int openPgnFileWithLimit(PgnFile* pgn, const char* path, uint64_t maxGameBytes) {
    pgn->gameCount = 0;
    pgn->capacity = 0;
    pgn->file = nullptr;
    pgn->maxGameBytes = maxGameBytes;
    pgn->failure = PGN_FAILURE_NONE;
    pgn->failureError = 0;
    pgn->failureOffset = 0;
    pgn->gameOffsets = static_cast<uint64_t*>(std::malloc(PGN_OFFSET_CAPACITY_STEP * sizeof(uint64_t)));
    if (pgn->gameOffsets == nullptr) {
        pgn->failure = PGN_FAILURE_MEMORY;
        return -1;
    }
    pgn->capacity = PGN_OFFSET_CAPACITY_STEP;
    errno = 0;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        failWithError(pgn, PGN_FAILURE_OPEN, errno);
        closePgnFile(pgn);
        return -1;
    }
    struct stat status;
    int result;
    if (fstat(fileno(file), &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))) {
        pgn->file = file;
        result = indexPgnFile(pgn);
    } else {
        result = copyAndIndex(pgn, file);
        std::fclose(file);
    }
    if (result != 0) {
        // Giving back the file and the index leaves the failure to be read.
        closePgnFile(pgn);
        return -1;
    }
    return 0;
}

const char* describePgnFailure(const PgnFile* pgn, char* buffer, size_t size) {
    switch (pgn->failure) {
        case PGN_FAILURE_OPEN:
        case PGN_FAILURE_READ:
            std::snprintf(buffer, size, "%s", std::strerror(pgn->failureError != 0 ? pgn->failureError : EIO));
            break;
        case PGN_FAILURE_NUL_BYTE:
            std::snprintf(buffer, size, "a NUL byte at offset %llu, which is no PGN text",
                          (unsigned long long)pgn->failureOffset);
            break;
        case PGN_FAILURE_MEMORY:
            std::snprintf(buffer, size, "no memory for the index of its games");
            break;
        case PGN_FAILURE_COPY:
            std::snprintf(buffer, size, "no temporary copy of its text: %s",
                          std::strerror(pgn->failureError != 0 ? pgn->failureError : EIO));
            break;
        default:
            std::snprintf(buffer, size, "no failure");
            break;
    }
    return buffer;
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
    int32_t state = PGN_SCAN_START;
    char block[PGN_SCAN_BLOCK_SIZE];
    for (bool first = true;; first = false) {
        const off_t position = ftello(pgn->file);
        errno = 0;
        const size_t length = std::fread(block, 1, sizeof(block), pgn->file);
        // A folder opens like a file but gives a read error: it is no game file,
        // and an empty index would pass it off as one without games.
        if (std::ferror(pgn->file)) return failWithError(pgn, PGN_FAILURE_READ, errno);
        const uint64_t offset = (uint64_t)(position < 0 ? 0 : position);
        const int32_t skip = first ? byteOrderMarkLength(block, length) : 0;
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
        if (block[i] == '\0') return refuseNulByte(pgn, blockOffset + (uint64_t)i);
        bool gameStarts = false;
        state = scanPgnByte(state, block[i], &gameStarts);
        if (gameStarts && recordGameStart(pgn, blockOffset + (uint64_t)i) != 0) return -1;
    }
    return state;
}

char* readGameText(PgnFile* pgn, uint64_t gameNumber) {
    if (gameNumber < 1 || gameNumber > pgn->gameCount) return nullptr;
    const uint64_t start = pgn->gameOffsets[gameNumber - 1];
    const uint64_t end = pgn->gameOffsets[gameNumber];
    const uint64_t length = end > start ? end - start - 1 : 0;
    if (length > pgn->maxGameBytes) {
        logMessage("### Game %llu is longer than %llu bytes and is skipped. ###\n", (unsigned long long)gameNumber,
                   (unsigned long long)pgn->maxGameBytes);
        return nullptr;
    }
    char* text = length < (uint64_t)SIZE_MAX ? static_cast<char*>(std::malloc((size_t)length + 1)) : nullptr;
    if (text == nullptr) {
        logMessage("### Game %llu (%llu bytes) does not fit into memory and is skipped. ###\n",
                   (unsigned long long)gameNumber, (unsigned long long)length);
        return nullptr;
    }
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
