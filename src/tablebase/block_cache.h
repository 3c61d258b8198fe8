// The block cache: table files are read in blocks of 8192 bytes into one
// memory of fixed size, replaced least recently used first over all tables.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t TABLE_BLOCK_SIZE = 8192;
constexpr int32_t TABLE_BLOCK_BITS = 13;
constexpr int32_t CACHE_DATA_SIZE = TABLE_BLOCK_SIZE + 36;  // slack for the decoder
// Smaller memories are refused outright.
constexpr size_t MIN_CACHE_MEMORY = 56;
// Blocks of a chunk: 2^18 of 8192 bytes make 2^31 bytes.
constexpr int32_t CHUNK_BLOCK_BITS = 18;

struct CacheEntry {
    int32_t tableId;
    int32_t side;
    uint32_t block;
    CacheEntry* older;
    CacheEntry* newer;
    CacheEntry* bucketNext;
    CacheEntry* bucketPrev;
    uint8_t* data;
};

// Takes memory (owned by the caller) as the cache; 0 when it is too small.
int setCacheMemory(void* memory, size_t size);
// Forgets every block and closes all chunk files.
void resetBlockCache();
uint32_t cacheEntryCount();
// Value of an entry in the table-value scale, or TB_VALUE_UNKNOWN.
int32_t readTableValue(int32_t id, int32_t side, uint64_t index);
// Byte of a block as a signed number, or TB_VALUE_UNKNOWN.
int32_t readCachedByte(int32_t id, int32_t side, uint32_t block, int32_t position);
// Counters for tests: blocks read or decoded from files since start-up.
uint64_t cacheBlockLoads();
