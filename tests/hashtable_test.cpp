// Transposition table: sizes, the entry layout, the replacement rules,
// self-checking entries under torn writes and concurrent use, dates and the
// ply-independent mate values.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "search/hashtable.h"
#include "util/large_pages.h"
#include "test_support.h"

namespace {

// 2^10 bucket starts plus three spare entries make 1027 entries. The tests below address entries
// by hand, up to index 1000, so a smaller exponent would put those indexes outside the table or
// fold them onto other buckets.
constexpr int32_t TEST_EXPONENT = 10;

// Gives each test its own small table, so entry indexes, dates and use counts start from a known
// state. Tests that call setHashtableSize work on sharedHashtable instead and have to restore it
// themselves.
class Hash : public ::testing::Test {
protected:
    Hashtable table;

    // The order matters: the struct is initialised before allocateHashtable looks at it, and the
    // reset comes last because it works on the allocated entries. A failed allocation ends the
    // set-up with a fatal failure, so the test body is not run.
    void SetUp() override {
        ensureEngineReady();
        initHashtable(&table);
        ASSERT_EQ(allocateHashtable(&table, TEST_EXPONENT), 0);
        resetHashtable(&table);
    }
    void TearDown() override { freeHashtable(&table); }

    // A key whose bucket starts at index; the high bits tell keys apart.
    static uint64_t keyAt(uint64_t index, uint64_t tag) { return (tag << 32) | index; }

    // Writes an entry directly, bypassing the replacement rules, so a test can build a bucket with
    // chosen ages and depths. The use count is not touched, and depth also serves as the move
    // depth. The key word must be key ^ data, or a probe would reject the entry.
    void place(uint64_t index, uint64_t key, int32_t value, int32_t depth, int32_t move, int32_t date, int32_t flag) {
        const uint64_t data = packHashData(value, depth, depth, move, date, flag);
        table.table[index].dataWord.store(data);
        table.table[index].keyWord.store(key ^ data);
    }

    uint64_t dataAt(uint64_t index) { return table.table[index].dataWord.load(); }
    // XORing the two words gives back the key that was stored. For an untouched entry, whose key
    // word is 0, the result is EMPTY_HASH_DATA rather than 0.
    uint64_t keyAtEntry(uint64_t index) { return table.table[index].keyWord.load() ^ dataAt(index); }

    // A hit is not a pure read: when the entry has an older date, probing rewrites it with the
    // current one. Tests that look at dates or use counts must allow for that.
    bool probe(uint64_t key, uint64_t* data) { return probeHashtable(&table, key, data) == 1; }
};

TEST_F(Hash, SizesFollowThePowerOfTwoOfTheMegabytes) {
    struct Case {
        uint32_t megabytes;
        int32_t exponent;
    };
    // At 16 bytes an entry, 8 MB holds 2^19 entries. Sizes that are not powers of two round down:
    // 24 MB counts as 16 and gives 2^20, and 100 MB counts as 64 and gives 2^22. Zero megabytes
    // gives exponent 0, a table with a single bucket start.
    const Case cases[] = {{8, 19}, {16, 20}, {24, 20}, {100, 22}, {4096, 28}, {0, 0}, {1, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(hashtableExponentForMegabytes(c.megabytes), c.exponent) << c.megabytes;
    }
    // The shared table outlives this test, so its exponent is remembered here and the table is
    // allocated again at that size at the end.
    const int32_t savedExponent = sharedHashtable.exponent;
    for (uint32_t megabytes : {8u, 16u, 24u, 100u}) {
        ASSERT_EQ(setHashtableSize(megabytes), 0);
        // A bucket is four consecutive entries, so three extra ones let the bucket at the last
        // index run on without wrapping. For 8 MB that is 524288 + 3 entries, and the mask,
        // expected - 4, is 524287, the highest bucket start.
        const uint64_t expected = (1ULL << hashtableExponentForMegabytes(megabytes)) + 3;
        EXPECT_EQ(sharedHashtable.tableSize, expected) << megabytes;
        EXPECT_EQ(sharedHashtable.hashMask, expected - 4) << megabytes;
        // setHashtableSize must hand back a cleared table by itself, as no reset is called here.
        // Count, date and entries are all checked.
        EXPECT_EQ(sharedHashtable.entriesUsed.load(), 0u);
        EXPECT_EQ(sharedHashtable.date.load(), 0);
        // The last entry is one of the three spare ones, so this fails if clearing stops at
        // 2^exponent entries.
        EXPECT_EQ(sharedHashtable.table[expected - 1].dataWord.load(), EMPTY_HASH_DATA);
        EXPECT_EQ(sharedHashtable.table[expected - 1].keyWord.load(), 0u);
    }
    ASSERT_EQ(allocateHashtable(&sharedHashtable, savedExponent), 0);
    resetHashtable(&sharedHashtable);
}

TEST_F(Hash, TablesOfALargePageOrMoreStartOnOne) {
    const int32_t savedExponent = sharedHashtable.exponent;
    for (uint32_t megabytes : {1u, 8u, 24u}) {
        ASSERT_EQ(setHashtableSize(megabytes), 0);
        // Alignment is required just for tables that fill at least one large page; smaller ones
        // are passed over.
        if (sharedHashtable.tableSize * sizeof(HashtableEntry) < LARGE_PAGE_BYTES) continue;
        EXPECT_EQ((uintptr_t)sharedHashtable.table % LARGE_PAGE_BYTES, 0u) << megabytes;
    }
    ASSERT_EQ(allocateHashtable(&sharedHashtable, savedExponent), 0);
    resetHashtable(&sharedHashtable);
}

TEST_F(Hash, SLOW_TheLargestOptionSizeIsAllocated) {
    const int32_t savedExponent = sharedHashtable.exponent;
    const int result = setHashtableSize(4096);
    if (sizeof(size_t) == 4) {
        // 2^28 + 3 entries of 16 bytes do not fit a 32-bit size: the old table stays.
        EXPECT_EQ(result, -1);
        EXPECT_EQ(sharedHashtable.exponent, savedExponent);
    } else {
        ASSERT_EQ(result, 0);
        // (2^28 + 3) * 16 is 4294967344 bytes, just above what a 32-bit size can express, hence
        // the two branches.
        EXPECT_EQ(sharedHashtable.tableSize, (1ULL << 28) + 3);
        // The low 28 bits of this key select entry 0x6543210, about 1.7 GB into the table, so the
        // store and the probe touch memory far from its start.
        storeHashtableEntry(&sharedHashtable, 0xFEDCBA9876543210ULL, 17, 4, 700, HASHVALUE_EXACT);
        uint64_t data = 0;
        EXPECT_EQ(probeHashtable(&sharedHashtable, 0xFEDCBA9876543210ULL, &data), 1);
        EXPECT_EQ(getHashEntryValue(data), 17);
    }
    ASSERT_EQ(allocateHashtable(&sharedHashtable, savedExponent), 0);
    resetHashtable(&sharedHashtable);
}

TEST_F(Hash, AnImpossibleSizeKeepsTheTableThatExists) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators abort on impossible sizes instead of failing";
#else
    storeHashtableEntry(&table, keyAt(5, 1), 33, 6, 900, HASHVALUE_LOWER_LIMIT);
    // The pointer is kept to show that the failed call leaves the same block in place. The stored
    // entry is probed afterwards to show that its contents survived as well, so the old memory may
    // not be released before the new allocation has succeeded.
    HashtableEntry* const entries = table.table;
    EXPECT_EQ(allocateHashtable(&table, HASHTABLE_MAX_EXPONENT + 5), -1);
    EXPECT_EQ(table.table, entries);
    EXPECT_EQ(table.exponent, TEST_EXPONENT);
    EXPECT_EQ(table.tableSize, (1ULL << TEST_EXPONENT) + 3);
    uint64_t data = 0;
    ASSERT_TRUE(probe(keyAt(5, 1), &data));
    EXPECT_EQ(getHashEntryValue(data), 33);
#endif
}

TEST_F(Hash, EmptyEntryAndDataWordLayout) {
    // An empty entry is an ordinary data word: value 30000, both depths -128, no move, date 0 and
    // an upper bound. Replacement can therefore score it like any other entry, without a special
    // case.
    EXPECT_EQ(packHashData(30000, HASH_DEPTH_NONE, HASH_DEPTH_NONE, NO_MOVE, 0, HASHVALUE_UPPER_LIMIT),
              EMPTY_HASH_DATA);
    EXPECT_EQ(getHashEntryDepth(EMPTY_HASH_DATA), -128);
    const uint64_t data = packHashData(-123, 7, 5, 0xABCD, 9, HASHVALUE_LOWER_LIMIT);
    // From the top byte down: flag 02, date 09, move ABCD, move depth 05, depth 07 and the value.
    // -123 as 16 bits is 65536 - 123 = 65413, or FF85, and it must not spill its sign into the
    // depth byte above.
    EXPECT_EQ(data, 0x02'09'ABCD'05'07'FF85ULL);
    EXPECT_EQ(getHashEntryValue(data), -123);
    EXPECT_EQ(getHashEntryDepth(data), 7);
    EXPECT_EQ(getHashEntryMoveDepth(data), 5);
    EXPECT_EQ(getHashEntryMove(data), 0xABCD);
    EXPECT_EQ(getHashEntryDate(data), 9);
    EXPECT_EQ(getHashEntryFlag(data), HASHVALUE_LOWER_LIMIT);
    // Runs to tableSize, so the three spare entries are checked too.
    for (uint64_t i = 0; i < table.tableSize; i++) {
        ASSERT_EQ(dataAt(i), EMPTY_HASH_DATA);
        ASSERT_EQ(table.table[i].keyWord.load(), 0u);
    }
    uint64_t probed = 0;
    EXPECT_FALSE(probe(keyAt(3, 77), &probed));
}

TEST_F(Hash, AnEntryIsFoundOnlyThroughKeyXorData) {
    const uint64_t key = keyAt(40, 5);
    storeHashtableEntry(&table, key, 250, 9, 1234, HASHVALUE_EXACT);
    EXPECT_EQ(table.table[40].keyWord.load(), key ^ dataAt(40));
    uint64_t data = 0;
    ASSERT_TRUE(probe(key, &data));
    EXPECT_EQ(getHashEntryValue(data), 250);
    EXPECT_EQ(getHashEntryDepth(data), 9);
    EXPECT_EQ(getHashEntryMove(data), 1234);
    EXPECT_EQ(getHashEntryFlag(data), HASHVALUE_EXACT);

    // A torn pair: the key word of another store over this store's data word.
    const uint64_t otherKey = keyAt(40, 6);
    const uint64_t otherData = packHashData(-5, 2, 2, 999, 0, HASHVALUE_UPPER_LIMIT);
    // The words now XOR to otherKey ^ otherData ^ the old data, which equals neither key, so both
    // probes miss. A half-finished store thus reads as a miss instead of giving one key the data
    // of another.
    table.table[40].keyWord.store(otherKey ^ otherData);
    EXPECT_FALSE(probe(key, &data));
    EXPECT_FALSE(probe(otherKey, &data));
    // And the other way round.
    table.table[40].dataWord.store(otherData);
    ASSERT_TRUE(probe(otherKey, &data));
    EXPECT_EQ(getHashEntryValue(data), -5);
    EXPECT_FALSE(probe(key, &data));
}

// An existing entry for the same key is kept when the new result is shallower, has the same flag
// and is either exact or a weaker bound. A weaker upper bound is a higher one, a weaker lower
// bound a lower one. In the other cases the new result is written.
TEST_F(Hash, SameKeyReplacementRules) {
    struct Step {
        int32_t value;
        int32_t depth;
        int32_t flag;
        // Read from the second step alone; the first store goes into a freshly reset table and
        // always lands.
        bool replaces;
    };
    struct Case {
        const char* name;
        Step first;
        Step second;
    };
    const Case cases[] = {
        {"deeper upper bound with a lower value", {100, 5, HASHVALUE_UPPER_LIMIT, true}, {50, 6, HASHVALUE_UPPER_LIMIT, true}},
        {"shallower upper bound with a higher value", {100, 5, HASHVALUE_UPPER_LIMIT, true}, {150, 4, HASHVALUE_UPPER_LIMIT, false}},
        {"shallower upper bound with a lower value", {100, 5, HASHVALUE_UPPER_LIMIT, true}, {50, 4, HASHVALUE_UPPER_LIMIT, true}},
        {"shallower lower bound with a lower value", {100, 5, HASHVALUE_LOWER_LIMIT, true}, {50, 4, HASHVALUE_LOWER_LIMIT, false}},
        {"shallower lower bound with a higher value", {100, 5, HASHVALUE_LOWER_LIMIT, true}, {150, 4, HASHVALUE_LOWER_LIMIT, true}},
        {"shallower exact value", {100, 5, HASHVALUE_EXACT, true}, {150, 4, HASHVALUE_EXACT, false}},
        {"equal depth exact value", {100, 5, HASHVALUE_EXACT, true}, {150, 5, HASHVALUE_EXACT, true}},
        {"shallower value of another flag", {100, 5, HASHVALUE_EXACT, true}, {150, 1, HASHVALUE_LOWER_LIMIT, true}},
        {"negative values compare as int16", {-100, 5, HASHVALUE_UPPER_LIMIT, true}, {-50, 4, HASHVALUE_UPPER_LIMIT, false}},
    };
    for (const Case& c : cases) {
        resetHashtable(&table);
        const uint64_t key = keyAt(100, 3);
        storeHashtableEntry(&table, key, c.first.value, c.first.depth, 500, c.first.flag);
        storeHashtableEntry(&table, key, c.second.value, c.second.depth, 600, c.second.flag);
        uint64_t data = 0;
        ASSERT_TRUE(probe(key, &data)) << c.name;
        const Step& kept = c.second.replaces ? c.second : c.first;
        EXPECT_EQ(getHashEntryValue(data), kept.value) << c.name;
        EXPECT_EQ(getHashEntryDepth(data), kept.depth) << c.name;
        // The moves 500 and 600 mark which store was kept, so a mix of the old move with the new
        // value would show up.
        EXPECT_EQ(getHashEntryMove(data), c.second.replaces ? 600 : 500) << c.name;
        // Rewritten in place: no second copy of the key in the bucket.
        for (uint64_t i = 101; i < 104; i++) EXPECT_EQ(dataAt(i), EMPTY_HASH_DATA) << c.name;
    }
}

TEST_F(Hash, AStoreWithoutMoveKeepsTheOldMoveAndItsDepth) {
    const uint64_t key = keyAt(200, 9);
    storeHashtableEntry(&table, key, 10, 7, 777, HASHVALUE_LOWER_LIMIT);
    // Deeper and with another flag, so the value, depth and flag are replaced. The old move stays
    // as an ordering hint, and its depth stays at 7 because that is the depth it was stored with.
    storeHashtableEntry(&table, key, -20, 9, NO_MOVE, HASHVALUE_UPPER_LIMIT);
    uint64_t data = 0;
    ASSERT_TRUE(probe(key, &data));
    EXPECT_EQ(getHashEntryValue(data), -20);
    EXPECT_EQ(getHashEntryDepth(data), 9);
    EXPECT_EQ(getHashEntryFlag(data), HASHVALUE_UPPER_LIMIT);
    EXPECT_EQ(getHashEntryMove(data), 777);
    EXPECT_EQ(getHashEntryMoveDepth(data), 7);

    // A new key stored without a move carries NO_MOVE and move depth 128.
    const uint64_t fresh = keyAt(300, 9);
    storeHashtableEntry(&table, fresh, 1, 3, NO_MOVE, HASHVALUE_EXACT);
    ASSERT_TRUE(probe(fresh, &data));
    EXPECT_EQ(getHashEntryMove(data), NO_MOVE);
    EXPECT_EQ(getHashEntryMoveDepth(data), -128);
    // The ordering value of a move never reaches the table.
    storeHashtableEntry(&table, fresh, 1, 4, (int32_t)(0x7FFF0000u | 1234u), HASHVALUE_EXACT);
    ASSERT_TRUE(probe(fresh, &data));
    EXPECT_EQ(getHashEntryMove(data), 1234);
}

TEST_F(Hash, ANewKeyInACurrentBucketReplacesItsFirstEntry) {
    // Four entries of the current date with depth 0 each score 0 * 256 - 0 = 0. A victim needs a
    // score above 0, so none is picked and the store falls back to the first entry of the bucket.
    for (uint64_t i = 0; i < 4; i++) place(500 + i, keyAt(500 + i, 20 + i), 1, 0, 1000, 0, HASHVALUE_EXACT);
    const uint64_t key = keyAt(500, 99);
    storeHashtableEntry(&table, key, 42, 1, 1001, HASHVALUE_EXACT);
    EXPECT_EQ(keyAtEntry(500), key);
    for (uint64_t i = 1; i < 4; i++) EXPECT_EQ(keyAtEntry(500 + i), keyAt(500 + i, 20 + i));
}

TEST_F(Hash, OlderEntriesGoFirstThenTheShallowest) {
    // Date now 2. Entry 601 is one date old with depth 3, entry 602 two dates
    // old with depth 50, the others current.
    incrementHashtableDate(&table);
    incrementHashtableDate(&table);
    // At date 2 the four entries score 0, 256 - 3 = 253, 512 - 50 = 462 and 0. Age outweighs
    // depth, so the stores below take 602 first, then 601, then the fallback 600.
    place(600, keyAt(600, 1), 0, 0, 1000, 2, HASHVALUE_EXACT);
    place(601, keyAt(601, 1), 0, 3, 1000, 1, HASHVALUE_EXACT);
    place(602, keyAt(602, 1), 0, 50, 1000, 0, HASHVALUE_EXACT);
    place(603, keyAt(603, 1), 0, 0, 1000, 2, HASHVALUE_EXACT);
    const uint64_t first = keyAt(600, 2);
    storeHashtableEntry(&table, first, 5, 5, 1002, HASHVALUE_EXACT);
    EXPECT_EQ(keyAtEntry(602), first) << "age 2 scores 512 - 50, above 256 - 3";
    // The entries written by place were not counted, so this 1 comes from the store, which
    // replaced an entry of an older date.
    EXPECT_EQ(table.entriesUsed.load(), 1u);
    const uint64_t second = keyAt(600, 3);
    storeHashtableEntry(&table, second, 5, 5, 1003, HASHVALUE_EXACT);
    EXPECT_EQ(keyAtEntry(601), second) << "one date old, 256 - 3, beats every current entry";
    const uint64_t third = keyAt(600, 4);
    storeHashtableEntry(&table, third, 5, 5, 1004, HASHVALUE_EXACT);
    EXPECT_EQ(keyAtEntry(600), third) << "all current: the first entry";
    EXPECT_EQ(table.entriesUsed.load(), 2u) << "the third store replaced an entry of the current date";
}

TEST_F(Hash, DepthScoresAsAnUnsignedByte) {
    // Same age: the shallower entry goes, and an empty entry (depth 128) stays
    // longer than a searched one of depth 10 of the same age.
    incrementHashtableDate(&table);
    // At date 1 this entry scores 256 - 10 = 246, while the empty ones beside it score 256 - 128 =
    // 128. Were the depth byte read as signed, an empty entry would score 256 + 128 = 384 and be
    // taken instead.
    place(700, keyAt(700, 1), 0, 10, 1000, 0, HASHVALUE_EXACT);
    const uint64_t key = keyAt(700, 2);
    storeHashtableEntry(&table, key, 5, 5, 1002, HASHVALUE_EXACT);
    EXPECT_EQ(keyAtEntry(700), key);
    EXPECT_EQ(table.table[701].keyWord.load(), 0u);
}

TEST_F(Hash, ProbeRefreshesTheDateWithoutCountingUse) {
    const uint64_t key = keyAt(800, 1);
    storeHashtableEntry(&table, key, 77, 4, 1500, HASHVALUE_LOWER_LIMIT);
    EXPECT_EQ(table.entriesUsed.load(), 1u);
    incrementHashtableDate(&table);
    uint64_t data = 0;
    ASSERT_TRUE(probe(key, &data));
    EXPECT_EQ(getHashEntryDate(data), 1);
    // The new date has to be in the table itself and not just in the returned copy, with the other
    // fields unchanged.
    EXPECT_EQ(getHashEntryDate(dataAt(800)), 1);
    EXPECT_EQ(getHashEntryValue(dataAt(800)), 77);
    EXPECT_EQ(getHashEntryMove(dataAt(800)), 1500);
    EXPECT_EQ(getHashEntryMoveDepth(dataAt(800)), 4);
    EXPECT_EQ(table.entriesUsed.load(), 1u);
    ASSERT_TRUE(probe(key, &data));
    // A rewrite of the same key counts only when the entry was of an older date.
    storeHashtableEntry(&table, key, 78, 5, 1500, HASHVALUE_LOWER_LIMIT);
    // The probe above already moved the entry to the current date, so this store finds nothing
    // older to count.
    EXPECT_EQ(table.entriesUsed.load(), 1u);
    incrementHashtableDate(&table);
    storeHashtableEntry(&table, key, 79, 6, 1500, HASHVALUE_LOWER_LIMIT);
    EXPECT_EQ(table.entriesUsed.load(), 2u);
    // Two uses in 1027 entries give 2000 / 1027, which integer division cuts to 1.
    EXPECT_EQ(hashtablePermill(&table), 2u * 1000 / table.tableSize);
}

TEST_F(Hash, DateWrapsAfterFifteen) {
    // Dates run from 0 to 15, so the sixteenth step returns to 0. Ages are taken modulo 16 for the
    // same reason.
    for (int32_t i = 0; i < 15; i++) incrementHashtableDate(&table);
    EXPECT_EQ(table.date.load(), 15);
    incrementHashtableDate(&table);
    EXPECT_EQ(table.date.load(), 0);
    // An entry from date 15 is one date old at date 0.
    place(900, keyAt(900, 1), 0, 3, 1000, 15, HASHVALUE_EXACT);
    place(901, keyAt(901, 1), 0, 0, 1000, 0, HASHVALUE_EXACT);
    place(902, keyAt(902, 1), 0, 0, 1000, 0, HASHVALUE_EXACT);
    place(903, keyAt(903, 1), 0, 0, 1000, 0, HASHVALUE_EXACT);
    const uint64_t key = keyAt(900, 7);
    storeHashtableEntry(&table, key, 5, 5, 1002, HASHVALUE_EXACT);
    EXPECT_EQ(keyAtEntry(900), key) << "age (0 - 15) & 15 = 1 scores 256 - 3";
    resetHashtable(&table);
    EXPECT_EQ(table.date.load(), 0);
}

TEST_F(Hash, MateValuesAreStoredRelativeToTheNode) {
    // Mate in 5 plies from a node at ply 5 (value 29990) is read back at ply 3
    // as mate 5 plies from there (29992).
    EXPECT_EQ(adjustValueForHashtable(29990, 5), 29995);
    EXPECT_EQ(adjustValueFromHashtable(29995, 3), 29992);
    EXPECT_EQ(adjustValueForHashtable(-29990, 5), -29995);
    EXPECT_EQ(adjustValueFromHashtable(-29995, 3), -29992);
    // 29899 is the largest value that is left alone; from 29900 on a score counts as mate and is
    // shifted.
    EXPECT_EQ(adjustValueForHashtable(29899, 10), 29899);
    EXPECT_EQ(adjustValueForHashtable(-29899, 10), -29899);
    EXPECT_EQ(adjustValueForHashtable(29900, 10), 29910);
    EXPECT_EQ(adjustValueFromHashtable(-29900, 10), -29890);
    EXPECT_EQ(adjustValueForHashtable(0, 40), 0);

    const uint64_t key = keyAt(1000, 1);
    storeHashtableEntry(&table, key, adjustValueForHashtable(29990, 5), 6, NO_MOVE, HASHVALUE_EXACT);
    uint64_t data = 0;
    ASSERT_TRUE(probe(key, &data));
    EXPECT_EQ(adjustValueFromHashtable(getHashEntryValue(data), 3), 29992);
    EXPECT_EQ(adjustValueFromHashtable(getHashEntryValue(data), 5), 29990);
}

TEST_F(Hash, ConcurrentStoresAndProbesNeverYieldAForeignEntry) {
    // Every store writes a data word that is a function of its key; a probe
    // hit whose fields do not fit the key would be a torn or foreign entry.
    constexpr int32_t THREADS = 4;
    constexpr int32_t OPERATIONS = 200000;
    constexpr uint64_t KEY_SPACE = 4096;
    // The four functions derive value, move, depth and flag from the key alone, so a hit can be
    // checked without any record of who stored it. Their ranges fit the packed fields: depths are
    // 0 to 63, moves have 12 bits and flags are 0 to 2.
    auto valueOf = [](uint64_t key) { return (int32_t)(int16_t)(uint16_t)(key * 2654435761u >> 7); };
    auto moveOf = [](uint64_t key) { return (int32_t)((key >> 40) & 0x0FFF); };
    auto depthOf = [](uint64_t key) { return (int32_t)((key >> 20) & 0x3F); };
    auto flagOf = [](uint64_t key) { return (int32_t)((key >> 50) % 3); };
    std::atomic<int32_t> mismatches{0};
    std::atomic<int32_t> hits{0};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < THREADS; t++) {
        threads.emplace_back([&, t]() {
            // The seed differs per thread and is not zero. The xorshift steps below would keep a
            // zero state at zero for ever.
            uint64_t state = 0x9E3779B97F4A7C15ULL * (uint64_t)(t + 1);
            for (int32_t i = 0; i < OPERATIONS; i++) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                const uint64_t index = state % KEY_SPACE;
                // At most 4096 different keys compete for 1027 entries, so the threads keep
                // overwriting each other's buckets. Setting the lowest bit makes the keys odd and
                // leaves half of the bucket starts in use, which crowds them further.
                const uint64_t key = (index * 0xD6E8FEB86659FD93ULL) | 1;
                if ((state >> 33) & 1) {
                    storeHashtableEntry(&table, key, valueOf(key), depthOf(key), moveOf(key), flagOf(key));
                } else {
                    uint64_t data = 0;
                    if (probeHashtable(&table, key, &data)) {
                        hits.fetch_add(1, std::memory_order_relaxed);
                        if (getHashEntryValue(data) != valueOf(key) || getHashEntryMove(data) != moveOf(key) ||
                            getHashEntryDepth(data) != depthOf(key) || getHashEntryFlag(data) != flagOf(key)) {
                            mismatches.fetch_add(1, std::memory_order_relaxed);
                        }
                    }
                }
                // One thread steps the date at operations 0, 50000, 100000 and 150000, so probes
                // also rewrite dates while the other threads store.
                if (t == 0 && i % 50000 == 0) incrementHashtableDate(&table);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Without this bound the test could pass with hardly any hits, and then zero mismatches would
    // prove nothing.
    EXPECT_GT(hits.load(), 1000);
}

// A plain model of the table written from the rules (its own bit packing,
// entries as key/data pairs), driven through long random runs of stores,
// probes and date steps on a small table where buckets overlap, keys
// repeat and dates wrap; after every step each entry, the date and the
// use count must equal the model's.
struct ModelTable {
    // Spelled out from numbers instead of using EMPTY_HASH_DATA, so that an error in the table's
    // own layout is not copied into the model.
    static constexpr uint64_t EMPTY_DATA = 30000ULL | 128ULL << 16 | 128ULL << 24 | 1600ULL << 32;
    std::vector<uint64_t> keyWords;
    std::vector<uint64_t> dataWords;
    uint64_t mask;
    uint32_t date = 0;
    uint64_t used = 0;

    explicit ModelTable(int32_t exponent)
        : keyWords((1u << exponent) + 3, 0), dataWords((1u << exponent) + 3, EMPTY_DATA), mask((1u << exponent) - 1) {}

    // Each field is cut to its unsigned width before it is widened to 64 bits. Otherwise a
    // negative value such as -5 would extend its sign over all the fields above instead of staying
    // FFFB.
    static uint64_t pack(int32_t value, int32_t depth, int32_t moveDepth, int32_t move, uint32_t date, int32_t flag) {
        return (uint64_t)(uint16_t)value | (uint64_t)(uint8_t)depth << 16 | (uint64_t)(uint8_t)moveDepth << 24 |
               (uint64_t)(uint16_t)move << 32 | (uint64_t)(date & 0xFF) << 48 | (uint64_t)(uint8_t)flag << 56;
    }
    static int32_t value(uint64_t d) { return (int16_t)(d & 0xFFFF); }
    // The depth byte is read in two ways: signed when results for the same key are compared,
    // unsigned when a victim is scored. Depth -1 is therefore -1 in the first case and 255 in the
    // second.
    static int32_t signedDepth(uint64_t d) { return (int8_t)(d >> 16 & 0xFF); }
    static int32_t unsignedDepth(uint64_t d) { return (int32_t)(d >> 16 & 0xFF); }
    static int32_t moveDepth(uint64_t d) { return (int32_t)(d >> 24 & 0xFF); }
    static int32_t move(uint64_t d) { return (int32_t)(d >> 32 & 0xFFFF); }
    static uint32_t dateOf(uint64_t d) { return (uint32_t)(d >> 48 & 0xFF); }
    static int32_t flag(uint64_t d) { return (int32_t)(d >> 56 & 0xFF); }

    void write(uint64_t i, uint64_t key, uint64_t data) {
        dataWords[i] = data;
        keyWords[i] = key ^ data;
    }

    bool probe(uint64_t key, uint64_t* out) {
        const uint64_t h = key & mask;
        for (uint64_t i = h; i < h + 4; i++) {
            if ((keyWords[i] ^ dataWords[i]) != key) continue;
            uint64_t d = dataWords[i];
            // A hit from an older date is packed again with the current one, and the caller gets
            // the refreshed word. The use count stays as it is.
            if (dateOf(d) != date) {
                d = pack(value(d), unsignedDepth(d), moveDepth(d), move(d), date, flag(d));
                write(i, key, d);
            }
            *out = d;
            return true;
        }
        return false;
    }

    void store(uint64_t key, int32_t newValue, int32_t depth, int32_t newMove, int32_t newFlag) {
        const uint64_t h = key & mask;
        int64_t remembered = -1;
        int32_t best = 0;
        for (uint64_t i = h; i < h + 4; i++) {
            const uint64_t d = dataWords[i];
            if ((keyWords[i] ^ d) == key) {
                // Equal depth passes this test and replaces. The new depth is narrowed to a signed
                // byte first, to match how the stored one is read back.
                if ((int8_t)depth < signedDepth(d) && newFlag == flag(d)) {
                    if (newFlag == HASHVALUE_EXACT) return;
                    if (newFlag == HASHVALUE_UPPER_LIMIT && (int16_t)newValue > value(d)) return;
                    if (newFlag == HASHVALUE_LOWER_LIMIT && (int16_t)newValue < value(d)) return;
                }
                if (dateOf(d) != date) used++;
                const bool keepMove = (newMove & 0xFFFF) == NO_MOVE;
                write(i, key,
                      pack(newValue, depth, keepMove ? moveDepth(d) : depth, keepMove ? move(d) : newMove, date, newFlag));
                return;
            }
            // The & 15 keeps ages right across the wrap: date 0 against 15 gives age 1. Entries of
            // the current date score 0 or less, so they never beat the starting best of 0.
            const int32_t score = (int32_t)((date - dateOf(d)) & 15) * 256 - unsignedDepth(d);
            // The strict comparison lets the earliest entry win a tie.
            if (score > best) {
                best = score;
                remembered = (int64_t)i;
            }
        }
        const uint64_t i = remembered >= 0 ? (uint64_t)remembered : h;
        // The key word test counts the first use of an untouched entry even at date 0, when the
        // entry's own date already equals the current one.
        if (keyWords[i] == 0 || dateOf(dataWords[i]) != date) used++;
        const int32_t md = (newMove & 0xFFFF) == NO_MOVE ? 128 : depth;
        write(i, key, pack(newValue, depth, md, newMove, date, newFlag));
    }
};

TEST_F(Hash, LongRandomRunsMatchAModelOfTheRules) {
    // Exponent 3 gives 8 bucket starts and 11 entries, so neighbouring buckets share most of their
    // entries and comparing the whole table after each step stays cheap.
    constexpr int32_t SMALL_EXPONENT = 3;
    constexpr int32_t STEPS = 60000;
    Hashtable small;
    initHashtable(&small);
    ASSERT_EQ(allocateHashtable(&small, SMALL_EXPONENT), 0);
    resetHashtable(&small);
    ModelTable model(SMALL_EXPONENT);
    // The fixed seed repeats the same run each time, so a reported step number can be reached
    // again.
    std::mt19937 random(8086);
    // Few keys, all with distinct high bits, falling on few buckets.
    std::vector<uint64_t> keys;
    // The low four bits are 0 to 8. With mask 7, a key ending in 8 shares bucket 0 with keys
    // ending in 0.
    for (uint64_t i = 0; i < 24; i++) keys.push_back(((i * 0x9E3779B97F4A7C15ULL) & ~0xFULL) | (random() % 9));
    // NO_MOVE exercises keeping the old move, and the last entry has high bits set that must be
    // dropped, leaving 0x0ABC.
    const int32_t moves[] = {NO_MOVE, 0x0123, 0x0456, 0x0789, (int32_t)0xFFFF0ABC};
    const int32_t values[] = {0, 5, -5, 100, -100, 29950, -29950, 30000, -30000, 7};
    int32_t hits = 0;
    int32_t probes = 0;
    for (int32_t step = 0; step < STEPS; step++) {
        // Of 100 choices, 55 store, 42 probe and 3 step the date. That is about 1800 date steps in
        // the run, enough to wrap the 16 dates many times.
        const uint32_t choice = random() % 100;
        const uint64_t key = keys[random() % keys.size()];
        if (choice < 55) {
            const int32_t value = values[random() % 10];
            // Depths range from -3 to 20; the negative ones separate the signed from the unsigned
            // reading of the depth byte.
            const int32_t depth = (int32_t)(random() % 24) - 3;
            const int32_t move = moves[random() % 5];
            const int32_t flag = (int32_t)(random() % 3);
            storeHashtableEntry(&small, key, value, depth, move, flag);
            model.store(key, value, depth, move, flag);
        } else if (choice < 97) {
            uint64_t data = 0;
            uint64_t expected = 0;
            const bool hit = probeHashtable(&small, key, &data) == 1;
            const bool expectedHit = model.probe(key, &expected);
            probes++;
            ASSERT_EQ(hit, expectedHit) << "step " << step;
            if (hit) {
                hits++;
                ASSERT_EQ(data, expected) << "step " << step;
            }
        } else {
            incrementHashtableDate(&small);
            model.date = (model.date + 1) & 15;
        }
        ASSERT_EQ((uint32_t)small.date.load(), model.date) << "step " << step;
        ASSERT_EQ(small.entriesUsed.load(), model.used) << "step " << step;
        // Comparing both words of each entry after each step stops the run at the first step that
        // differs, before later stores can overwrite the evidence.
        for (uint64_t i = 0; i < model.dataWords.size(); i++) {
            ASSERT_EQ(small.table[i].dataWord.load(), model.dataWords[i]) << "step " << step << " entry " << i;
            ASSERT_EQ(small.table[i].keyWord.load(), model.keyWords[i]) << "step " << step << " entry " << i;
        }
    }
    // Makes sure that a fair share of the probes found something, so the comparison of returned
    // data was really exercised.
    EXPECT_GT(hits, probes / 4);
    freeHashtable(&small);
}

}  // namespace
