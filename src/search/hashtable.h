// The transposition table: self-checking two-word entries in overlapping
// four-entry buckets, aged by a 4-bit date.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board/types.h"

// Flags of a stored value.
constexpr int32_t HASHVALUE_UPPER_LIMIT = 0;
constexpr int32_t HASHVALUE_EXACT = 1;
constexpr int32_t HASHVALUE_LOWER_LIMIT = 2;

constexpr int32_t HASHTABLE_MAX_EXPONENT = 56;
constexpr int32_t HASHTABLE_BUCKET_SIZE = 4;
// Entries beyond 2^exponent so that the last bucket may run past the mask.
constexpr uint64_t HASHTABLE_EXTRA_ENTRIES = HASHTABLE_BUCKET_SIZE - 1;
constexpr int32_t HASHTABLE_DATE_MASK = 15;
constexpr int32_t SHARED_HASHTABLE_EXPONENT = 18;
constexpr int32_t AUXILIARY_HASHTABLE_EXPONENT = 14;
// Depth and move depth of an empty entry; as a signed byte it is -128,
// so no probe ever takes an empty entry's value.
constexpr int32_t HASH_DEPTH_NONE = 128;
// Values at or beyond these bounds are mate values and are stored relative to the node.
constexpr int32_t HASH_MATE_VALUE_BOUND = 29900;
// Data word of an empty entry: value 30000, depth 128, move depth 128,
// move NO_MOVE, date 0, flag HASHVALUE_UPPER_LIMIT.
constexpr uint64_t EMPTY_HASH_DATA = 0x0000064080807530ULL;

// Both words are atomics: the search threads share the table without a lock
// and a 64-bit word must never be seen half written (two stores on 32-bit x86).
// The key word is the position key XOR the data word, so a pair whose words
// come from two different stores fails the key test.
struct HashtableEntry {
    std::atomic<uint64_t> keyWord;
    std::atomic<uint64_t> dataWord;

    HashtableEntry() noexcept : keyWord(0), dataWord(EMPTY_HASH_DATA) {}
    HashtableEntry(const HashtableEntry&) = delete;
    HashtableEntry& operator=(const HashtableEntry&) = delete;
};

struct Hashtable {
    HashtableEntry* table;
    uint64_t tableSize;
    // Lossy under concurrent stores (relaxed load + store); only "hashfull" reads it.
    std::atomic<uint64_t> entriesUsed;
    uint64_t hashMask;
    int32_t exponent;
    std::atomic<uint8_t> date;
    // A search has run on the table since its entries were last made empty
    // (set by whoever starts the search); a new game need not empty it again.
    std::atomic<uint8_t> searchedSinceReset;
};

// The table of the search threads; created by initCoordinationModule through
// initHashtable / allocateHashtable and resized by setHashtableSize.
extern Hashtable sharedHashtable;
// The table of every record set up outside the thread slots; created by initHashModule.
extern Hashtable auxiliaryHashtable;

// Starts loading the bucket of the key (it may span two cache lines), so
// that a probe soon after finds it in the cache.
inline void prefetchHashtableBucket(const Hashtable* table, uint64_t key) {
    const HashtableEntry* bucket = &table->table[key & table->hashMask];
    __builtin_prefetch(bucket);
    __builtin_prefetch(bucket + HASHTABLE_BUCKET_SIZE - 1);
}

void initHashtable(Hashtable* table);
// 0 on success; a new array holds empty entries, written once, and the
// date starts again at 0. When the array cannot be
// allocated (or its byte count does not fit a size_t) it logs a "###" message,
// keeps the array it has, untouched, and returns -1.
int allocateHashtable(Hashtable* table, int32_t exponent);
// Gives the entries back; the table is then as after initHashtable.
void freeHashtable(Hashtable* table);
void resetHashtable(Hashtable* table);
// As resetHashtable, block by block, giving up when *stop becomes set (null:
// never). -1 when it gave up, the table then only partly cleared; 0 otherwise.
int resetHashtableUnlessStopped(Hashtable* table, const std::atomic<uint8_t>* stop);
void incrementHashtableDate(Hashtable* table);
// 1 on a hit with *data set to the validated snapshot of the entry's data
// word (already carrying the current date); 0 on a miss (*data untouched).
// Decode the snapshot with the getHashEntry* readers; never re-read the entry.
int probeHashtable(Hashtable* table, uint64_t key, uint64_t* data);
void storeHashtableEntry(Hashtable* table, uint64_t key, int32_t value, int32_t depth, int32_t move,
                         int32_t flag);
// Resizes sharedHashtable (its new entries empty); 0, or -1 when the size
// could not be allocated (the table that exists stays in use, cleared).
int setHashtableSize(uint32_t megabytes);
// Exponent that setHashtableSize chooses for a size in megabytes.
int32_t hashtableExponentForMegabytes(uint32_t megabytes);
int initHashModule();

// The bound that a search result is: at or above beta a lower bound, at or
// below the alpha the node started with an upper bound, exact in between.
inline int32_t hashFlagForValue(int32_t value, int32_t alphaOnEntry, int32_t beta) {
    if (value >= beta) return HASHVALUE_LOWER_LIMIT;
    return value > alphaOnEntry ? HASHVALUE_EXACT : HASHVALUE_UPPER_LIMIT;
}

inline int32_t adjustValueForHashtable(int32_t value, int32_t ply) {
    if (value >= HASH_MATE_VALUE_BOUND) return value + ply;
    if (value <= -HASH_MATE_VALUE_BOUND) return value - ply;
    return value;
}
inline int32_t adjustValueFromHashtable(int32_t value, int32_t ply) {
    if (value >= HASH_MATE_VALUE_BOUND) return value - ply;
    if (value <= -HASH_MATE_VALUE_BOUND) return value + ply;
    return value;
}

inline uint64_t packHashData(int32_t value, int32_t depth, int32_t moveDepth, int32_t move, int32_t date,
                             int32_t flag) {
    return ((uint64_t)(uint32_t)value & 0xFFFFu) | (((uint64_t)(uint32_t)depth & 0xFFu) << 16) |
           (((uint64_t)(uint32_t)moveDepth & 0xFFu) << 24) | (((uint64_t)(uint32_t)move & 0xFFFFu) << 32) |
           (((uint64_t)(uint32_t)date & 0xFFu) << 48) | (((uint64_t)(uint32_t)flag & 0xFFu) << 56);
}

// Field readers of a data word, already narrowed: the value as int16, the
// depths as signed bytes (an empty entry reads -128), the rest unsigned.
inline int32_t getHashEntryValue(uint64_t data) { return (int16_t)(uint16_t)(data & 0xFFFFu); }
inline int32_t getHashEntryDepth(uint64_t data) { return (int8_t)(uint8_t)((data >> 16) & 0xFFu); }
inline int32_t getHashEntryMoveDepth(uint64_t data) { return (int8_t)(uint8_t)((data >> 24) & 0xFFu); }
inline int32_t getHashEntryMove(uint64_t data) { return (int32_t)((data >> 32) & 0xFFFFu); }
inline int32_t getHashEntryDate(uint64_t data) { return (int32_t)((data >> 48) & 0xFFu); }
inline int32_t getHashEntryFlag(uint64_t data) { return (int32_t)((data >> 56) & 0xFFu); }

// entriesUsed * 1000 / tableSize, the "hashfull" figure.
inline uint64_t hashtablePermill(const Hashtable* table) {
    return table->tableSize == 0 ? 0 : table->entriesUsed.load(std::memory_order_relaxed) * 1000 / table->tableSize;
}
