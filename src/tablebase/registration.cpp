/*
 * Searches a list of directories for endgame table files, checks what it finds and records path,
 * compressed header and cache buckets in the shared tableFiles array. setTablebasePath drives the
 * work: registerTablebases drops the old registration, builds the index tables and the material
 * tree, then tries the tables' sides and chunks in one directory after another, and
 * setTablebaseCache supplies the block memory. A chunk counts as registered once its path is
 * non-null, which is what isChunkRegistered tests. The files are closed again after the check; the
 * stored path remains.
 */
#include "tablebase/registration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tablebase/block_cache.h"
#include "tablebase/catalog.h"
#include "tablebase/index_calculators.h"
#include "tablebase/index_scheme.h"
#include "tablebase/tablebase.h"
#include "util/command_line_options.h"
#include "util/io.h"
#include "util/tools.h"

uint8_t tablebasesAvailable = 0;
BlockDecoder* tablebaseDecoder = nullptr;

// Messages go through logMessage: the console outside UCI mode, the log in
// UCI mode, whose standard output belongs to the protocol.
namespace {

constexpr int32_t EXIT_TABLEBASE_FAILURE = 1;
constexpr const char* DIRECTORY_SEPARATORS = ",:;";
constexpr int32_t CHUNK_DIGITS = 10;

// Goes up when a file under a compressed name form is opened. freeRegistration does not reset it,
// so registerTablebases also sees the files of earlier calls.
int32_t compressedFiles = 0;
// Owned by setTablebaseCache, which lends it to the block cache through setCacheMemory and must
// detach it there before freeing it.
void* cacheMemory = nullptr;

[[noreturn]] void endProgram() {
    std::fflush(stdout);
    std::exit(EXIT_TABLEBASE_FAILURE);
}

// A damaged or unusable table file ends the program, except under a running
// UCI engine: there the file is left unregistered and play goes on.
bool fileFailureIsFatal() { return commandLineOptions.uciMode == 0; }

void appendChar(DynamicString* text, char c) {
    const char piece[2] = {c, '\0'};
    stringAppend(text, piece);
}

// directory/name[.chunk] with sep1 "nbw" or "nbb", then the tail.
DynamicString tableFileName(const char* directory, const TableDescriptor* table, int32_t side, int32_t chunk,
                            char separator, const char* tail) {
    // The caller owns the returned text and releases name.start with std::free.
    DynamicString name = stringCreate();
    stringAppend(&name, directory);
    const size_t length = std::strlen(directory);
    // An empty directory gets no slash, so the name stays relative to the working directory
    // instead of pointing at the root.
    if (length > 0 && directory[length - 1] != '/') appendChar(&name, '/');
    stringAppend(&name, table->name);
    if (table->flags & TABLE_SPLIT) {
        appendChar(&name, '.');
        // One character per chunk: chunk 9 gives '9', chunk 10 gives 'a' and chunk 11 gives 'b'.
        appendChar(&name, chunk < CHUNK_DIGITS ? (char)('0' + chunk) : (char)('a' + chunk - CHUNK_DIGITS));
    }
    if (separator != '\0') appendChar(&name, separator);
    stringAppend(&name, side == 0 ? "nbw" : "nbb");
    stringAppend(&name, tail);
    return name;
}

char* copyText(const char* text) {
    const size_t length = std::strlen(text);
    char* copy = (char*)tablebaseAlloc(length + 1);
    std::memcpy(copy, text, length + 1);
    return copy;
}

// Expects closeTableFiles to have run, since it leaves the FILE pointers alone. Pointers are
// nulled because a non-null path means registered and non-null buckets are reused. The material
// tree keeps its leaves, so a leaf may name a table that has no files any more; probeTablebase
// tests for that.
void freeRegistration() {
    for (int32_t id = 1; id <= TABLE_COUNT; id++) {
        TableFiles& files = tableFiles[id];
        for (int32_t side = 0; side < 2; side++) {
            std::free(files.cacheBuckets[side]);
            files.cacheBuckets[side] = nullptr;
            for (int32_t chunk = 0; chunk < MAX_CHUNKS; chunk++) {
                std::free(files.path[side][chunk]);
                files.path[side][chunk] = nullptr;
                freeCompressedFile(files.compressed[side][chunk]);
                files.compressed[side][chunk] = nullptr;
            }
        }
    }
    std::free(tablebaseDecoder);
    tablebaseDecoder = nullptr;
}

const char* readErrorText(int32_t error) {
    // Only the low byte selects the kind of error. For other kinds the null result makes the
    // caller print the whole number instead.
    switch (error & 255) {
        case ERROR_KIND_READ: return "read error\n";
        case ERROR_KIND_MEMORY: return "out of memory\n";
        case ERROR_KIND_DAMAGED: return "file broken\n";
        default: return nullptr;
    }
}

// Relies on catalogue ids ascending with the number of men, which is also why registerTablebases
// only has to remember the highest id found. Id 0 stands for no table and gives 0.
int menOfTable(int32_t id) {
    if (id > LAST_FIVE_MEN_TABLE) return 6;
    if (id > LAST_FOUR_MEN_TABLE) return 5;
    if (id > LAST_THREE_MEN_TABLE) return 4;
    return id > 0 ? 3 : 0;
}

}  // namespace

int openTableFile(const char* path, std::FILE** file) {
    *file = nullptr;
    // Non-blocking, so that opening a FIFO does not wait for a writer; the
    // flag is cleared again before a regular file is read.
    const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) return TABLE_FILE_ABSENT;
    struct stat status;
    // Asks about the open descriptor, not the path, so the answer concerns the very file that will
    // be read even if the name is replaced meanwhile.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return TABLE_FILE_NOT_REGULAR;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) (void)::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    *file = ::fdopen(descriptor, "rb");
    // On success the stream owns the descriptor and fclose closes both; on failure it still has to
    // be closed here.
    if (*file == nullptr) {
        ::close(descriptor);
        return TABLE_FILE_ABSENT;
    }
    return TABLE_FILE_OPENED;
}

void* tablebaseAlloc(size_t bytes) {
    // malloc(0) may return null without any shortage, so at least one byte is requested and null
    // can only mean failure.
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (memory == nullptr) {
        logMessage("*** Cannot allocate %lu bytes of memory\n", (unsigned long)bytes);
        endProgram();
    }
    return memory;
}

int32_t compressedFileCount() { return compressedFiles; }

void closeTableSideFiles(int32_t id, int32_t side) {
    TableFiles& files = tableFiles[id];
    for (int32_t chunk = 0; chunk < MAX_CHUNKS; chunk++) {
        if (files.file[side][chunk] != nullptr) {
            std::fclose(files.file[side][chunk]);
            // Nulling the pointer makes a second call harmless, as fclose must not see the same
            // stream twice.
            files.file[side][chunk] = nullptr;
        }
    }
}

void closeTableFiles() {
    // Files are only opened through the cache; without one none is open.
    for (int32_t id = 1; id <= TABLE_COUNT; id++) {
        closeTableSideFiles(id, 0);
        closeTableSideFiles(id, 1);
    }
}

int checkTableSize(int32_t id, int32_t side, int32_t chunk, uint64_t size, const char* name) {
    (void)chunk;
    const TableDescriptor* table = &tablebaseCatalog[id];
    const uint64_t expected = table->entryCount[side];
    // A catalogue count of 0 gives nothing to compare with, so any size is accepted.
    if (expected == 0) return 1;
    uint64_t full = expected;
    uint64_t remainder = expected;
    bool fits = size == expected;
    if (table->flags & TABLE_SPLIT) {
        const int32_t shift = (table->flags & TABLE_WIDE_ENTRIES) ? WIDE_CHUNK_ENTRY_SHIFT : CHUNK_ENTRY_SHIFT;
        // A split table consists of full chunks and a shorter rest. If a full chunk held 16
        // entries and the table 40, the remainder would be 40 % 16 = 8, and sizes 16 and 8 would
        // both fit.
        full = (uint64_t)1 << shift;
        remainder = expected % full;
        fits = size == full || size == remainder;
    }
    if (fits) return 1;
    logMessage("*** %s corrupted %llu %llu %llu\n", name, (unsigned long long)full, (unsigned long long)remainder,
           (unsigned long long)size);
    if (fileFailureIsFatal()) endProgram();
    return 0;
}

int registerTableFile(const char* directory, int32_t id, int32_t side, int32_t chunk) {
    // The first directory holding a chunk wins: later directories find it registered and leave it
    // as it is.
    if (isChunkRegistered(id, side, chunk)) return 1;
    const TableDescriptor* table = &tablebaseCatalog[id];
    const bool split = (table->flags & TABLE_SPLIT) != 0;
    struct NameForm {
        char separator;
        const char* tail;
        bool splitToo;
        bool upToFiveMen;
    };
    // Form 0 must stay the uncompressed one, because the code below tells the formats apart by
    // this index. For side 0 of an unsplit table named kqk the names tried are kqk.nbw,
    // kqk.nbw.emd, kqk_nbw.emd, kqk_nbw_emd and kqknbw.emd, in that order.
    static const NameForm forms[] = {
        {'.', "", true, false},  {'.', ".emd", true, false},   {'_', ".emd", false, false},
        {'_', "_emd", false, false}, {'\0', ".emd", false, true},
    };
    std::FILE* file = nullptr;
    DynamicString name = {nullptr, nullptr, 0};
    int32_t form = 0;
    int opened = TABLE_FILE_ABSENT;
    for (; form < (int32_t)(sizeof(forms) / sizeof(forms[0])); form++) {
        if (split && !forms[form].splitToo) continue;
        if (forms[form].upToFiveMen && id > LAST_FIVE_MEN_TABLE) continue;
        name = tableFileName(directory, table, side, chunk, forms[form].separator, forms[form].tail);
        opened = openTableFile(name.start, &file);
        // Anything found under the name ends the search, even a non-regular file; only an absent
        // name leads on to the next form.
        if (opened != TABLE_FILE_ABSENT) break;
        std::free(name.start);
        name.start = nullptr;
    }
    if (opened == TABLE_FILE_ABSENT) return 0;
    if (opened == TABLE_FILE_NOT_REGULAR) {
        // Something else under a table's name is as unusable as a damaged file.
        logMessage("*** %s is not a regular file\n", name.start);
        std::free(name.start);
        if (fileFailureIsFatal()) endProgram();
        return 0;
    }

    bool usable = true;
    CompressedFile* compressed = nullptr;
    if (form == 0) {
        const uint64_t wholeCount = (uint64_t)1 << CHUNK_ENTRY_SHIFT;
        // The file length in bytes equals the entry count only for one-byte entries, and the whole
        // table must be smaller than one chunk. Other uncompressed files are accepted without a
        // size check.
        if (!(table->flags & TABLE_WIDE_ENTRIES) && table->entryCount[side] < wholeCount) {
            off_t end = -1;
            if (fseeko(file, 0, SEEK_END) == 0) end = ftello(file);
            if (end < 0) {
                logMessage("*** Seek in %s failed\n", name.start);
                if (fileFailureIsFatal()) endProgram();
                usable = false;
            } else {
                usable = checkTableSize(id, side, chunk, (uint64_t)end, name.start) != 0;
            }
        }
    } else {
        compressedFiles++;
        const int32_t error = readCompressedHeader(&compressed, file);
        if (error != 0) {
            const char* text = readErrorText(error);
            if (text != nullptr) {
                logMessage("*** Unable to read %s - %s", name.start, text);
            } else {
                logMessage("*** Unable to read %s - error %d\n", name.start, error);
            }
            if (fileFailureIsFatal()) endProgram();
            usable = false;
        } else if (compressed->blockSize != TABLE_BLOCK_SIZE) {
            logMessage("*** %s: Unsupported block size %d\n", name.start, compressed->blockSize);
            if (fileFailureIsFatal()) endProgram();
            usable = false;
        } else {
            // Every block but the last is full. With 3 blocks of 100 bytes and a last one of 40,
            // the file holds 2 * 100 + 40 = 240 one-byte entries, or 2 * 50 + 20 = 120 wide ones.
            const uint64_t blocks = (uint64_t)compressed->blockCount - 1;
            const bool wide = (table->flags & TABLE_WIDE_ENTRIES) != 0;
            const uint64_t size = wide ? blocks * (uint64_t)(compressed->blockSize / 2) + (uint64_t)(compressed->lastBlockSize / 2)
                                       : blocks * (uint64_t)compressed->blockSize + (uint64_t)compressed->lastBlockSize;
            usable = checkTableSize(id, side, chunk, size, name.start) != 0;
        }
    }
    std::fclose(file);
    // Needs the tree from buildPieceCountTree; without it no leaf is found and the file is
    // refused. Entering the same table again for another side or chunk just writes the same ids.
    if (usable && !enterTableInTree(table)) {
        logMessage("*** Unable to register %s\n", name.start);
        if (fileFailureIsFatal()) endProgram();
        usable = false;
    }
    if (!usable) {
        freeCompressedFile(compressed);
        std::free(name.start);
        return 0;
    }
    TableFiles& files = tableFiles[id];
    // From here on the chunk counts as registered, so this comes after the last check that can
    // reject the file.
    files.path[side][chunk] = copyText(name.start);
    std::free(name.start);
    // The chunks of a side share one bucket array, so only the first one registered allocates it.
    if (files.cacheBuckets[side] == nullptr) {
        files.cacheBuckets[side] = (CacheEntry**)tablebaseAlloc(CACHE_BUCKETS * sizeof(CacheEntry*));
        for (int32_t b = 0; b < CACHE_BUCKETS; b++) files.cacheBuckets[side][b] = nullptr;
    }
    // Stays null for an uncompressed file.
    files.compressed[side][chunk] = compressed;
    return 1;
}

int registerTableSide(const char* directory, int32_t id, int32_t side) {
    const int32_t chunks = chunkCount(&tablebaseCatalog[id], side);
    for (int32_t chunk = 0; chunk < chunks; chunk++) {
        // Stops at the first gap. Chunks may still be spread over directories: if the first holds
        // chunks 0 and 1 and the second chunk 2, the second call passes over 0 and 1 as registered
        // and adds 2.
        if (!registerTableFile(directory, id, side, chunk)) break;
    }
    return isChunkRegistered(id, side, 0);
}

int registerTablebases(const char* directories) {
    // The order matters: streams are closed before their table records are cleared, the tree
    // exists before a file is entered in it, and the block cache is emptied before the buckets it
    // uses are freed. A null list stops after this teardown and so just unregisters everything.
    closeTableFiles();
    buildIndexTables();
    buildIndexLayouts();
    buildPieceCountTree();
    // Cached blocks belong to the registration that read them.
    resetBlockCache();
    freeRegistration();
    if (directories == nullptr) return 0;

    int32_t highestId = 0;
    const char* part = directories;
    for (;;) {
        // For "a;b" the first part has length 1 and the next starts 2 characters on. An empty
        // part, as in "a;;b" or an empty list, searches the working directory.
        const size_t length = std::strcspn(part, DIRECTORY_SEPARATORS);
        DynamicString directory = length > 0 ? stringCreateFromRange(part, part + length - 1) : stringCreate();
        for (int32_t id = 1; id <= TABLE_COUNT; id++) {
            bool found = registerTableSide(directory.start, id, 0) != 0;
            if (!(tablebaseCatalog[id].flags & TABLE_SYMMETRIC)) {
                // The call stands left of the ||, so the second side is registered even when the
                // first was already found.
                found = registerTableSide(directory.start, id, 1) != 0 || found;
            }
            if (found && id > highestId) highestId = id;
        }
        std::free(directory.start);
        if (part[length] == '\0') break;
        part += length + 1;
    }
    // freeRegistration has dropped the previous decoder, so each registration makes its own.
    // Failure here ends the program in UCI mode too.
    if (compressedFiles != 0 && tablebaseDecoder == nullptr) {
        const int32_t error = newBlockDecoder(&tablebaseDecoder, TABLE_BLOCK_SIZE);
        if (error != 0) {
            logMessage("*** Cannot allocate decode block: error code %d\n", error);
            endProgram();
        }
    }
    return menOfTable(highestId);
}

int setTablebaseCache(uint32_t megabytes) {
    const uint64_t size = (uint64_t)megabytes * BYTES_PER_MEGABYTE;
    // Detached first, so that the block cache does not keep a pointer to freed memory. The old
    // cache is gone even if the new one then fails.
    setCacheMemory(nullptr, 0);
    std::free(cacheMemory);
    cacheMemory = nullptr;
    // A size beyond the address space cannot be allocated.
    if (size > (uint64_t)SIZE_MAX) {
        logMessage("### Could not allocate tablebase cache (%llu bytes). ###\n", (unsigned long long)size);
        return -1;
    }
    void* memory = std::malloc(size == 0 ? 1 : (size_t)size);
    if (memory == nullptr) {
        logMessage("### Could not allocate tablebase cache (%llu bytes). ###\n", (unsigned long long)size);
        return -1;
    }
    if (!setCacheMemory(memory, (size_t)size)) {
        logMessage("### Could not set tablebase cache size (%llu bytes). ###\n", (unsigned long long)size);
        std::free(memory);
        return -2;
    }
    cacheMemory = memory;
    return 0;
}

int setTablebasePath(const char* directories) {
    const int men = registerTablebases(directories);
    if (men <= 0) {
        logMessage("### Error while looking for tablebases in %s ###\n", directories != nullptr ? directories : "");
        tablebasesAvailable = 0;
        return -1;
    }
    // Replaces any cache set earlier, so a size chosen through setTablebaseCache has to be set
    // again after a change of path.
    if (setTablebaseCache(DEFAULT_TABLEBASE_CACHE_MEGABYTES) != 0) {
        closeTableFiles();
        return -1;
    }
    tablebasesAvailable = 1;
    return 0;
}
