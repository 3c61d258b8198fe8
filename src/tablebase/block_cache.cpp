/*
 * Serves single table entries from a fixed pool of decoded file blocks. readTableValue turns an
 * entry index into a block and a byte position, and readCachedByte finds the block in the table's
 * hash buckets or has loadBlock fetch it from a plain or compressed chunk file. The pool, its LRU
 * list and its free list are shared by all tables, while the buckets belong to each table and
 * side. setCacheMemory must succeed before reads give values. Nothing here takes a lock, although
 * even a cache hit relinks the lists.
 */
#include "tablebase/block_cache.h"

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>

#include "tablebase/catalog.h"
#include "tablebase/compressed_file.h"
#include "tablebase/registration.h"
#include "tablebase/tablebase.h"

namespace {

// Masking picks a bucket correctly only while CACHE_BUCKETS is a power of two.
constexpr uint32_t BUCKET_MASK = CACHE_BUCKETS - 1;
constexpr uint32_t CHUNK_BLOCK_MASK = (1u << CHUNK_BLOCK_BITS) - 1;
constexpr int32_t WIDE_BLOCK_SHIFT = 12;  // 4096 two-byte entries a block
constexpr uint64_t WIDE_ENTRY_MASK = 4095;
constexpr uint64_t BYTE_ENTRY_MASK = TABLE_BLOCK_SIZE - 1;

// Entries of kppkp with Black to move whose value is known without the file.
constexpr int32_t KPPKP_ID = 36;
constexpr uint64_t KPPKP_FIXED_INDEXES[] = {56802428, 56811076, 56849992, 56858640, 59592489, 67775659, 71071628};
constexpr int32_t KPPKP_FIXED_VALUE = -32639;
constexpr int32_t BYTE_VALUE_OFFSET = 32640;
constexpr int32_t BYTE_UNKNOWN = 127;
// The two extreme distances of a byte entry, outside the plain b +- 32640 rule.
constexpr int32_t BYTE_MATED_IN_126 = -127;
constexpr int32_t BYTE_MATES_IN_127 = -128;

// The caller's memory holds the entry headers first and their data buffers behind them. Between
// calls an entry is either on the free list, chained through older alone, or on both the LRU list
// and one bucket chain of its table.
struct BlockCache {
    uint8_t* memory;
    uint32_t entryCount;
    CacheEntry* entries;
    CacheEntry* newest;  // LRU head
    CacheEntry* oldest;  // LRU tail
    CacheEntry* freeList;
};

BlockCache cache = {nullptr, 0, nullptr, nullptr, nullptr, nullptr};
// Also counts loads that fail after the chunk was opened, and keeps running across cache resets.
uint64_t blockLoads = 0;

inline CacheEntry** bucketsOf(int32_t id, int32_t side) { return tableFiles[id].cacheBuckets[side]; }

void unlinkFromLru(CacheEntry* entry) {
    if (entry->newer != nullptr) {
        entry->newer->older = entry->older;
    } else {
        // No newer neighbour means the entry was the head, so the head moves on; the tail is
        // treated likewise below.
        cache.newest = entry->older;
    }
    if (entry->older != nullptr) {
        entry->older->newer = entry->newer;
    } else {
        cache.oldest = entry->newer;
    }
    entry->older = nullptr;
    entry->newer = nullptr;
}

// The entry must be off the list already, or its old neighbours would keep pointing at it.
void pushLruHead(CacheEntry* entry) {
    entry->older = cache.newest;
    entry->newer = nullptr;
    if (cache.newest != nullptr) cache.newest->newer = entry;
    cache.newest = entry;
    if (cache.oldest == nullptr) cache.oldest = entry;
}

void unlinkFromBucket(CacheEntry* entry, CacheEntry** buckets) {
    if (entry->bucketPrev != nullptr) {
        entry->bucketPrev->bucketNext = entry->bucketNext;
    } else if (buckets != nullptr) {
        // The bucket is worked out from entry->block, so an entry has to be unlinked before its
        // block number is overwritten.
        buckets[entry->block & BUCKET_MASK] = entry->bucketNext;
    }
    if (entry->bucketNext != nullptr) entry->bucketNext->bucketPrev = entry->bucketPrev;
    entry->bucketNext = nullptr;
    entry->bucketPrev = nullptr;
}

void pushBucketHead(CacheEntry* entry, CacheEntry** buckets) {
    CacheEntry** head = &buckets[entry->block & BUCKET_MASK];
    entry->bucketPrev = nullptr;
    entry->bucketNext = *head;
    if (*head != nullptr) (*head)->bucketPrev = entry;
    *head = entry;
}

// Drops a chunk that failed to read for the rest of this registration.
void dropChunk(int32_t id, int32_t side, int32_t chunk) {
    TableFiles& files = tableFiles[id];
    if (files.file[side][chunk] != nullptr) {
        std::fclose(files.file[side][chunk]);
        files.file[side][chunk] = nullptr;
    }
    // Without a path openChunk gives up at once, so a bad chunk costs no further file access. The
    // path must come from malloc, as it is freed here.
    std::free(files.path[side][chunk]);
    files.path[side][chunk] = nullptr;
}

std::FILE* openChunk(int32_t id, int32_t side, int32_t chunk) {
    TableFiles& files = tableFiles[id];
    if (files.file[side][chunk] != nullptr) return files.file[side][chunk];
    const char* path = files.path[side][chunk];
    if (path == nullptr) return nullptr;
    std::FILE* file = nullptr;
    if (openTableFile(path, &file) == TABLE_FILE_ABSENT) {
        // Out of file handles, perhaps: give back every open one and try again.
        closeTableFiles();
        (void)openTableFile(path, &file);
    }
    files.file[side][chunk] = file;
    return file;
}

bool loadBlock(int32_t id, int32_t side, uint32_t block, uint8_t* data) {
    const TableDescriptor* table = &tablebaseCatalog[id];
    const bool split = (table->flags & TABLE_SPLIT) != 0;
    // Split tables spread their blocks over several files: block 262145 is block 1 of chunk 1, as
    // a chunk holds 262144 blocks.
    const int32_t chunk = split ? (int32_t)(block >> CHUNK_BLOCK_BITS) : 0;
    const uint32_t blockInChunk = split ? (block & CHUNK_BLOCK_MASK) : block;
    if (chunk >= MAX_CHUNKS) return false;
    std::FILE* file = openChunk(id, side, chunk);
    if (file == nullptr) {
        if (tableFiles[id].path[side][chunk] != nullptr) dropChunk(id, side, chunk);
        return false;
    }
    blockLoads++;
    bool loaded;
    const CompressedFile* compressed = tableFiles[id].compressed[side][chunk];
    if (compressed != nullptr) {
        BlockDecoder* decoder = tablebaseDecoder;
        // The decoder is set up to write straight into the entry's buffer, and each step runs only
        // if the one before returned 0.
        loaded = decoder != nullptr && initDecoder(decoder, TABLE_BLOCK_SIZE, data) == 0 &&
                 readCompressedBlock(decoder, compressed, file, (int32_t)blockInChunk) == 0 &&
                 decodeBlock(decoder, compressed, decoder->blockLength) == 0;
    } else {
        // The product is formed in 64 bits, since offsets within a chunk go beyond what 32-bit
        // signed arithmetic holds.
        const off_t offset = (off_t)((uint64_t)blockInChunk * TABLE_BLOCK_SIZE);
        loaded = fseeko(file, offset, SEEK_SET) == 0;
        if (loaded) {
            const size_t read = std::fread(data, 1, TABLE_BLOCK_SIZE, file);
            // The last block of a file may be short.
            loaded = read == (size_t)TABLE_BLOCK_SIZE || std::ferror(file) == 0;
            std::clearerr(file);
        }
    }
    if (!loaded) dropChunk(id, side, chunk);
    return loaded;
}

// Spreads a signed byte onto the table-value scale: 5 becomes 32645 and -5 becomes -32645. The
// special bytes must be tested first, because the plain rule would turn -128 into -32768 instead
// of 32640.
inline int32_t mapByteEntry(int32_t b) {
    if (b == 0) return 0;
    if (b == BYTE_UNKNOWN) return TB_VALUE_UNKNOWN;
    if (b == BYTE_MATED_IN_126) return -BYTE_VALUE_OFFSET;
    if (b == BYTE_MATES_IN_127) return BYTE_VALUE_OFFSET;
    return b > 0 ? b + BYTE_VALUE_OFFSET : b - BYTE_VALUE_OFFSET;
}

}  // namespace

int setCacheMemory(void* memory, size_t size) {
    closeTableFiles();
    cache.newest = nullptr;
    cache.oldest = nullptr;
    cache.freeList = nullptr;
    if (memory == nullptr || size < MIN_CACHE_MEMORY) {
        // A count of zero switches the cache off: the read functions test it before they follow
        // bucket heads, which may still point into the former memory.
        cache.entryCount = 0;
        cache.memory = nullptr;
        cache.entries = nullptr;
        return 0;
    }
    cache.memory = (uint8_t*)memory;
    // Each entry costs its header plus 8228 bytes of data. With a 56-byte header, 1 MiB gives
    // 1048576 / 8284 = 126 entries.
    const size_t entries = size / (sizeof(CacheEntry) + CACHE_DATA_SIZE);
    cache.entryCount = entries > UINT32_MAX ? UINT32_MAX : (uint32_t)entries;
    cache.entries = (CacheEntry*)memory;
    resetBlockCache();
    return 1;
}

void resetBlockCache() {
    if (cache.entryCount == 0) return;
    closeTableFiles();
    uint8_t* data = cache.memory + (size_t)cache.entryCount * sizeof(CacheEntry);
    for (uint32_t i = 0; i < cache.entryCount; i++) {
        CacheEntry* entry = &cache.entries[i];
        entry->tableId = 0;
        entry->side = 0;
        entry->block = 0;
        // Chains the entries into the free list in array order.
        entry->older = i + 1 < cache.entryCount ? &cache.entries[i + 1] : nullptr;
        entry->newer = nullptr;
        entry->bucketNext = nullptr;
        entry->bucketPrev = nullptr;
        entry->data = data + (size_t)i * CACHE_DATA_SIZE;
    }
    cache.freeList = &cache.entries[0];
    for (int32_t id = 1; id <= TABLE_COUNT; id++) {
        for (int32_t side = 0; side < 2; side++) {
            // The bucket heads must be emptied along with the lists, or lookups would still find
            // entries that are now free.
            CacheEntry** buckets = bucketsOf(id, side);
            if (buckets == nullptr) continue;
            for (int32_t b = 0; b < CACHE_BUCKETS; b++) buckets[b] = nullptr;
        }
    }
    cache.newest = nullptr;
    cache.oldest = nullptr;
}

uint32_t cacheEntryCount() { return cache.entryCount; }
uint64_t cacheBlockLoads() { return blockLoads; }

int32_t readCachedByte(int32_t id, int32_t side, uint32_t block, int32_t position) {
    CacheEntry** buckets = bucketsOf(id, side);
    if (cache.entryCount == 0 || buckets == nullptr || position < 0 || position >= TABLE_BLOCK_SIZE) {
        return TB_VALUE_UNKNOWN;
    }
    CacheEntry* entry = buckets[block & BUCKET_MASK];
    while (entry != nullptr && entry->block != block) entry = entry->bucketNext;
    if (entry != nullptr) {
        if (cache.newest != entry) {
            unlinkFromLru(entry);
            pushLruHead(entry);
        }
        // Moving a hit to the front of its chain shortens the next search for the same block.
        if (buckets[block & BUCKET_MASK] != entry) {
            unlinkFromBucket(entry, buckets);
            pushBucketHead(entry, buckets);
        }
        // The cast gives the byte its sign, so 0x80 reads as -128. TB_VALUE_UNKNOWN has to lie
        // outside -128 to 127 for callers to tell it apart.
        return (int8_t)entry->data[position];
    }
    entry = cache.freeList;
    if (entry != nullptr) {
        cache.freeList = entry->older;
        entry->older = nullptr;
    } else {
        // With the free list empty every entry is on the LRU list, so there is a tail to evict. It
        // may belong to another table, hence the buckets are looked up by its own id and side
        // before these are replaced.
        entry = cache.oldest;
        unlinkFromLru(entry);
        unlinkFromBucket(entry, bucketsOf(entry->tableId, entry->side));
    }
    entry->tableId = id;
    entry->side = side;
    entry->block = block;
    if (!loadBlock(id, side, block, entry->data)) {
        // The entry is on neither the LRU list nor a bucket chain yet, so a failed load just hands
        // it back and its contents can never be found.
        entry->older = cache.freeList;
        cache.freeList = entry;
        return TB_VALUE_UNKNOWN;
    }
    pushLruHead(entry);
    pushBucketHead(entry, buckets);
    return (int8_t)entry->data[position];
}

int32_t readTableValue(int32_t id, int32_t side, uint64_t index) {
    if (id < 1 || id > TABLE_COUNT || side < 0 || side > 1) return TB_VALUE_UNKNOWN;
    const TableDescriptor* table = &tablebaseCatalog[id];
    side = fileSide(table, side);
    if (cache.entryCount == 0 || bucketsOf(id, side) == nullptr) return TB_VALUE_UNKNOWN;
    if (table->flags & TABLE_WIDE_ENTRIES) {
        const uint32_t block = (uint32_t)(index >> WIDE_BLOCK_SHIFT);
        // Entries are stored low byte first. Index 5000 lies in block 1 at offset 904 * 2 = 1808.
        const int32_t offset = (int32_t)(index & WIDE_ENTRY_MASK) * 2;
        const int32_t low = readCachedByte(id, side, block, offset);
        if (low == TB_VALUE_UNKNOWN) return TB_VALUE_UNKNOWN;
        const int32_t high = readCachedByte(id, side, block, offset + 1);
        if (high == TB_VALUE_UNKNOWN) return TB_VALUE_UNKNOWN;
        // The high byte carries the sign and the low byte loses its own: high -1 and low 52 give
        // -256 + 52 = -204.
        return high * 256 + (low & 255);
    }
    if (id == KPPKP_ID && side == 1) {
        for (uint64_t fixed : KPPKP_FIXED_INDEXES) {
            if (index == fixed) return KPPKP_FIXED_VALUE;
        }
    }
    // Index 20000 lies in block 2 at position 20000 - 16384 = 3616.
    const int32_t b = readCachedByte(id, side, (uint32_t)(index >> TABLE_BLOCK_BITS), (int32_t)(index & BYTE_ENTRY_MASK));
    if (b == TB_VALUE_UNKNOWN) return TB_VALUE_UNKNOWN;
    return mapByteEntry(b);
}
