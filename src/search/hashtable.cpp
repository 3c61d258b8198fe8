/*
 * Keeps search results in arrays of two-word atomic entries that search threads read and write
 * without locks. The low bits of a position key pick a bucket; probing and storing scan it and
 * recognise an entry when its two words combine to the key. Each table has a date, kept in its
 * entries too, so that storing can replace stale results first and probing can renew those still
 * in use. A table must be initialised before its first allocation, because allocating releases the
 * array it already holds. Allocation and freeing need all searching threads ended.
 */
#include "search/hashtable.h"

#include <cstdint>
#include <memory>

#include "util/io.h"
#include "util/large_pages.h"

Hashtable sharedHashtable;
Hashtable auxiliaryHashtable;

namespace {

constexpr uint64_t MEGABYTE_UNITS = 1ULL << 19;  // setHashtableSize counts in these
constexpr uint64_t ENTRY_BYTES = sizeof(HashtableEntry);
// Outweighs the largest raw depth, 255: an entry one date old scores at least 256 - 255 = 1, above
// any entry of the current date.
constexpr int32_t DATE_AGE_WEIGHT = 256;

constexpr auto RELAXED = std::memory_order_relaxed;

// A stoppable reset looks at its stop flag after each block of this many
// entries (256 KB: some tens of microseconds, more on a 32-bit build).
constexpr uint64_t RESET_BLOCK_ENTRIES = 1ULL << 14;

// Masked indexes reach only 2^exponent - 1; the extra entries let a bucket that starts at the last
// index run on without wrapping.
inline uint64_t entryCountOf(int32_t exponent) { return (1ULL << exponent) + HASHTABLE_EXTRA_ENTRIES; }

// Null when the count's bytes do not fit a size_t or the memory is not there.
HashtableEntry* allocateEntries(uint64_t count) {
    if (count > (uint64_t)SIZE_MAX / ENTRY_BYTES) return nullptr;
    void* block = allocateLargeBlock((size_t)(count * ENTRY_BYTES));
    if (block == nullptr) return nullptr;
    HashtableEntry* entries = static_cast<HashtableEntry*>(block);
    // Starts the lifetime of the atomics in the raw block. No reset follows an allocation, so the
    // entries must come out of this empty.
    std::uninitialized_default_construct_n(entries, (size_t)count);
    return entries;
}

// Entries need no destruction: their words are atomics of plain integers.
void freeEntries(HashtableEntry* entries) { freeLargeBlock(entries); }

void installEntries(Hashtable* table, HashtableEntry* entries, int32_t exponent) {
    table->table = entries;
    table->exponent = exponent;
    table->tableSize = entryCountOf(exponent);
    table->hashMask = (1ULL << exponent) - 1;
}

// The bookkeeping of a table whose entries are all empty.
void markTableEmpty(Hashtable* table) {
    table->date.store(0, RELAXED);
    table->entriesUsed.store(0, RELAXED);
    table->searchedSinceReset.store(0, RELAXED);
}

inline void writeEntry(HashtableEntry* entry, uint64_t key, uint64_t data) {
    // Data first: a reader between the two stores sees a pair that fails the key test.
    entry->dataWord.store(data, RELAXED);
    // With key 12 and data 10 the key word is 6, and 6 ^ 10 gives 12 back. Paired with another
    // store's data 3 it gives 5, so the mixed pair reads as a miss.
    entry->keyWord.store(key ^ data, RELAXED);
}

inline void countUsedEntry(Hashtable* table) {
    // Separate load and store, not an atomic add: threads that count at the same moment can lose
    // one, so the total is an estimate.
    table->entriesUsed.store(table->entriesUsed.load(RELAXED) + 1, RELAXED);
}

inline int32_t rawDepth(uint64_t data) { return (int32_t)((data >> 16) & 0xFFu); }
inline int32_t rawMoveDepth(uint64_t data) { return (int32_t)((data >> 24) & 0xFFu); }

}  // namespace

void initHashtable(Hashtable* table) {
    table->table = nullptr;
    table->tableSize = 0;
    table->entriesUsed.store(0, RELAXED);
    table->hashMask = 0;
    table->exponent = 0;
    table->date.store(0, RELAXED);
    table->searchedSinceReset.store(0, RELAXED);
}

int allocateHashtable(Hashtable* table, int32_t exponent) {
    if (exponent < 0) exponent = 0;
    if (exponent > HASHTABLE_MAX_EXPONENT) exponent = HASHTABLE_MAX_EXPONENT;
    const uint64_t count = entryCountOf(exponent);

    HashtableEntry* entries = allocateEntries(count);
    if (entries != nullptr) {
        // The old array goes only once the new one is there, so both take up memory for a moment.
        freeEntries(table->table);
        installEntries(table, entries, exponent);
        markTableEmpty(table);
        return 0;
    }
    // The table that exists stays in use; a search needs one.
    logMessage("### Could not allocate hashtable (%llu bytes). ###\n", (unsigned long long)(count * ENTRY_BYTES));
    return -1;
}

void freeHashtable(Hashtable* table) {
    freeEntries(table->table);
    initHashtable(table);
}

void resetHashtable(Hashtable* table) { resetHashtableUnlessStopped(table, nullptr); }

// A stop returns -1 with the table partly cleared and its bookkeeping untouched, so
// searchedSinceReset still asks for a full clearing if it did before. With 2^18 + 3 entries the
// loop runs 16 full blocks and a last one of 3.
int resetHashtableUnlessStopped(Hashtable* table, const std::atomic<uint8_t>* stop) {
    for (uint64_t first = 0; first < table->tableSize; first += RESET_BLOCK_ENTRIES) {
        if (stop != nullptr && stop->load(RELAXED) != 0) return -1;
        const uint64_t left = table->tableSize - first;
        const uint64_t end = first + (left < RESET_BLOCK_ENTRIES ? left : RESET_BLOCK_ENTRIES);
        for (uint64_t i = first; i < end; i++) {
            table->table[i].dataWord.store(EMPTY_HASH_DATA, RELAXED);
            table->table[i].keyWord.store(0, RELAXED);
        }
    }
    markTableEmpty(table);
    return 0;
}

void incrementHashtableDate(Hashtable* table) {
    table->date.store((uint8_t)((table->date.load(RELAXED) + 1) & HASHTABLE_DATE_MASK), RELAXED);
}

int probeHashtable(Hashtable* table, uint64_t key, uint64_t* data) {
    HashtableEntry* entry = &table->table[key & table->hashMask];
    for (int32_t i = 0; i < HASHTABLE_BUCKET_SIZE; i++, entry++) {
        // Key test and decoding both use this one copy, so a store by another thread in between
        // cannot alter the result.
        const uint64_t snapshot = entry->dataWord.load(RELAXED);
        if ((entry->keyWord.load(RELAXED) ^ snapshot) != key) continue;
        const int32_t date = table->date.load(RELAXED);
        if (getHashEntryDate(snapshot) == date) {
            *data = snapshot;
            return 1;
        }
        // A hit from an earlier date is rewritten with the current one, which protects it from
        // replacement. Both depths go back as raw bytes.
        const uint64_t refreshed = packHashData(getHashEntryValue(snapshot), rawDepth(snapshot), rawMoveDepth(snapshot),
                                                getHashEntryMove(snapshot), date, getHashEntryFlag(snapshot));
        writeEntry(entry, key, refreshed);
        *data = refreshed;
        return 1;
    }
    return 0;
}

void storeHashtableEntry(Hashtable* table, uint64_t key, int32_t value, int32_t depth, int32_t move, int32_t flag) {
    const int32_t date = table->date.load(RELAXED);
    HashtableEntry* bucket = &table->table[key & table->hashMask];
    HashtableEntry* replaced = bucket;
    int32_t bestScore = 0;
    const int32_t storedMove = move & 0xFFFF;

    for (int32_t i = 0; i < HASHTABLE_BUCKET_SIZE; i++) {
        HashtableEntry* entry = &bucket[i];
        const uint64_t old = entry->dataWord.load(RELAXED);
        const uint64_t keyWord = entry->keyWord.load(RELAXED);
        if ((keyWord ^ old) == key) {
            const int32_t oldValue = getHashEntryValue(old);
            // Cut to 16 bits and sign-extended like the stored value, so that the two compare
            // alike.
            const int32_t newValue = (int16_t)(uint16_t)(value & 0xFFFF);
            const int32_t oldFlag = getHashEntryFlag(old);
            // A shallower result with the same flag is dropped when it adds nothing: an upper
            // limit of 50 against a stored 30 returns, while 20 is tighter and overwrites.
            if ((int8_t)depth < getHashEntryDepth(old) && flag == oldFlag) {
                if (flag == HASHVALUE_EXACT) return;
                if (flag == HASHVALUE_UPPER_LIMIT && newValue > oldValue) return;
                if (flag == HASHVALUE_LOWER_LIMIT && newValue < oldValue) return;
            }
            if (getHashEntryDate(old) != date) countUsedEntry(table);
            int32_t keptMove = storedMove;
            int32_t moveDepth = depth;
            // A result without a move keeps the known move, together with the depth at which that
            // move was found.
            if (storedMove == NO_MOVE) {
                keptMove = getHashEntryMove(old);
                moveDepth = rawMoveDepth(old);
            }
            writeEntry(entry, key, packHashData(value, depth, moveDepth, keptMove, date, flag));
            return;
        }
        // The mask keeps the age right after the date wraps to 0. Entries of the current date
        // never exceed the starting score 0, so a bucket holding only those gives up its first
        // entry.
        const int32_t score = ((date - getHashEntryDate(old)) & HASHTABLE_DATE_MASK) * DATE_AGE_WEIGHT - rawDepth(old);
        if (score > bestScore) {
            bestScore = score;
            replaced = entry;
        }
    }

    const uint64_t old = replaced->dataWord.load(RELAXED);
    if (replaced->keyWord.load(RELAXED) == 0 || getHashEntryDate(old) != date) countUsedEntry(table);
    const int32_t moveDepth = storedMove == NO_MOVE ? HASH_DEPTH_NONE : depth;
    writeEntry(replaced, key, packHashData(value, depth, moveDepth, storedMove, date, flag));
}

// The loop ends one step past the last size that fits half the megabytes, which gives the largest
// power of two within the whole. For 100 MB and 16-byte entries it ends at k = 22, or 64 MB; the
// extra entries come on top.
int32_t hashtableExponentForMegabytes(uint32_t megabytes) {
    const uint64_t n = (uint64_t)megabytes * MEGABYTE_UNITS;
    int32_t k = 0;
    while (k < HASHTABLE_MAX_EXPONENT && (ENTRY_BYTES << k) <= n) k++;
    return k;
}

int setHashtableSize(uint32_t megabytes) {
    // A new array is empty already: writing it a second time would double the
    // wait for "readyok" on a large table.
    const int result = allocateHashtable(&sharedHashtable, hashtableExponentForMegabytes(megabytes));
    // After a failed resize the old table stays, and is emptied so that a resize leaves no old
    // results either way.
    if (result != 0 && sharedHashtable.table != nullptr) resetHashtable(&sharedHashtable);
    return result;
}

int initHashModule() {
    initHashtable(&auxiliaryHashtable);
    allocateHashtable(&auxiliaryHashtable, AUXILIARY_HASHTABLE_EXPONENT);
    return 0;
}
