// The entry numbering of the six-men tables against the catalogue, by
// enumerating legal positions: the largest index of every table side plus
// one is its entry count, every index lies below it, symmetric twins and
// like-man exchanges share an index, distinct positions do not, and the
// numbers are the same on every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tablebase_enumeration.h"

using namespace tbtest;

namespace {

constexpr int32_t FIRST_SIX_MEN_TABLE = LAST_FIVE_MEN_TABLE + 1;

struct Family {
    const char* title;
    int32_t first;
    int32_t last;
};
constexpr Family THREE_AGAINST_THREE = {"3+3 without pawns", 146, 200};
constexpr Family THREE_AGAINST_THREE_PAWNS = {"3+3 with pawns", 201, 265};
constexpr Family FOUR_AGAINST_TWO = {"4+2 without pawns", 266, 345};
constexpr Family FOUR_AGAINST_TWO_PAWNS = {"4+2 with pawns", 346, TABLE_COUNT};

// Findings kept per check; the first few say enough.
constexpr size_t MAX_FINDINGS = 6;
// Sampled checks run on at most this many threads.
constexpr int32_t SAMPLED_THREADS = 4;

int32_t threadCount(int32_t cap) {
    int32_t n = (int32_t)std::thread::hardware_concurrency();
    if (const char* text = std::getenv("TARVOSK_ENUM_THREADS")) n = std::atoi(text);
    if (n < 1) n = 1;
    return cap > 0 ? std::min(n, cap) : n;
}

// Runs work(i) for i in [0, items) on threads, each taking the next item.
template <typename Work>
void runParallel(int32_t items, int32_t threads, Work work) {
    std::atomic<int32_t> next{0};
    auto worker = [&]() {
        for (int32_t i = next.fetch_add(1); i < items; i = next.fetch_add(1)) work(i);
    };
    std::vector<std::thread> pool;
    for (int32_t t = 1; t < threads; t++) pool.emplace_back(worker);
    worker();
    for (std::thread& thread : pool) thread.join();
}

std::vector<TableSide> sidesOf(const Family& family) {
    std::vector<TableSide> sides;
    for (int32_t id = family.first; id <= family.last; id++) {
        for (int32_t side = 0; side < 2; side++) sides.push_back(tableSideOf(id, side));
    }
    return sides;
}

struct Findings {
    std::vector<std::string> lines;
    uint64_t total = 0;
    void add(const std::string& line) {
        if (lines.size() < MAX_FINDINGS) lines.push_back(line);
        total++;
    }
};

// Findings of all sides of a family, reported on the test's thread.
void reportFindings(const char* check, const std::vector<Findings>& perSide) {
    uint64_t total = 0;
    for (const Findings& f : perSide) {
        total += f.total;
        for (const std::string& line : f.lines) ADD_FAILURE() << check << ": " << line;
    }
    EXPECT_EQ(total, 0u) << check;
}

// Indexes with the packed positions they were given for.
typedef std::vector<std::pair<uint64_t, uint64_t>> NumberedPositions;

// Indexes of distinct positions must differ; sorted here.
void expectDistinct(NumberedPositions* numbered, const TableSide& t, Findings* findings) {
    std::sort(numbered->begin(), numbered->end());
    for (size_t i = 1; i < numbered->size(); i++) {
        if ((*numbered)[i].first == (*numbered)[i - 1].first) {
            findings->add("index " + std::to_string((*numbered)[i].first) + " for both " +
                          describePosition(t, unpackPosition(t, (*numbered)[i - 1].second)) + " and " +
                          describePosition(t, unpackPosition(t, (*numbered)[i].second)));
        }
    }
}

// ---------------------------------------------------------------------------
// The largest index, sampled: king pairs (one random position each) and then
// group placements (each with the other men on their lowest squares) are
// ranked by their index, and only the positions of the highest few are
// enumerated in full: indexes of king pairs and of group placements form
// contiguous, ordered blocks, so the largest index lies there.

constexpr size_t TOP_KING_PAIRS = 2;
constexpr size_t TOP_GROUP_PLACEMENTS = 2;
constexpr int32_t KING_PAIR_DRAWS = 200;
// Group placements tried from the top of a king pair's block.
constexpr size_t MAX_GROUP_BLOCKS = 20000;

struct LargestCheck {
    uint64_t largest = 0;
    bool any = false;
    uint64_t positions = 0;
    void note(uint64_t index) {
        if (!any || index > largest) largest = index;
        any = true;
        positions++;
    }
};

// King pairs by the index of one random position with them, highest first.
std::vector<std::pair<int32_t, int32_t>> highestKingPairs(const TableSide& t, SampleRandom& random, bool enPassant,
                                                          Findings* findings) {
    std::vector<std::pair<uint64_t, std::pair<int32_t, int32_t>>> ranked;
    for (const auto& kings : normalisedKingPairs(t.pawnTable)) {
        for (int32_t draw = 0; draw < KING_PAIR_DRAWS; draw++) {
            TablePosition p = kingsOnly(t, kings.first, kings.second);
            if (!randomMen(t, random, &p, enPassant)) continue;
            const uint64_t index = indexOfPosition(t, p);
            if (index >= t.entryCount) findings->add("index " + std::to_string(index) + " at or past the count for " +
                                                     describePosition(t, p));
            ranked.push_back({index, kings});
            break;
        }
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    std::vector<std::pair<int32_t, int32_t>> top;
    for (size_t i = 0; i < ranked.size() && top.size() < TOP_KING_PAIRS; i++) top.push_back(ranked[i].second);
    return top;
}

void checkLargestIndex(const TableSide& t, Findings* findings) {
    SampleRandom random(0x51A7E5ULL + (uint64_t)t.id * 2 + (uint64_t)t.side);
    LargestCheck regular;
    auto note = [&](LargestCheck& check, const TablePosition& p, uint64_t index) {
        if (index >= t.entryCount) {
            findings->add("index " + std::to_string(index) + " at or past the count " + std::to_string(t.entryCount) +
                          " for " + describePosition(t, p));
        }
        check.note(index);
    };
    for (const auto& kings : highestKingPairs(t, random, false, findings)) {
        // Group placements of the side to move, the other men lowest.
        NumberedPositions groups;
        const TablePosition base = kingsOnly(t, kings.first, kings.second);
        auto visitGroup = [&](const TablePosition& g) {
            TablePosition p = g;
            placeLowest(t, &p, 1 - t.side);
            const uint64_t index = indexOfPosition(t, p);
            if (noCheckFromAfar(t, p)) note(regular, p, index);
            groups.push_back({index, packPosition(t, p)});
        };
        enumerateMen(t, base, t.side, false, visitGroup);
        // Distinct even where a slider checks: the numbering is one to one
        // on all of its domain.
        expectDistinct(&groups, t, findings);
        // From the highest group placement down, until enough of them have
        // a legal position (the highest may check with no blocker possible).
        size_t withLegal = 0;
        for (size_t g = 0; g < groups.size() && g < MAX_GROUP_BLOCKS && withLegal < TOP_GROUP_PLACEMENTS; g++) {
            NumberedPositions block;
            auto visitBlock = [&](const TablePosition& p) {
                const uint64_t index = indexOfPosition(t, p);
                note(regular, p, index);
                block.push_back({index, packPosition(t, p)});
            };
            enumerateMen(t, unpackPosition(t, groups[groups.size() - 1 - g].second), 1 - t.side, true, visitBlock);
            withLegal += block.empty() ? 0 : 1;
            expectDistinct(&block, t, findings);
        }
    }
    uint64_t largestPlusOne = regular.largest + 1;
    if (t.enPassantTable) {
        LargestCheck enPassant;
        uint64_t lowestEnPassant = ~(uint64_t)0;
        for (const auto& kings : highestKingPairs(t, random, true, findings)) {
            NumberedPositions block;
            auto visit = [&](const TablePosition& p) {
                const uint64_t index = indexOfPosition(t, p);
                note(enPassant, p, index);
                lowestEnPassant = std::min(lowestEnPassant, index);
                block.push_back({index, packPosition(t, p)});
            };
            enumerateEnPassant(t, kings.first, kings.second, visit);
            expectDistinct(&block, t, findings);
        }
        // En-passant positions are numbered after every regular one.
        if (enPassant.any && lowestEnPassant <= regular.largest) {
            findings->add(std::string(t.name) + (t.side ? " btm" : " wtm") + ": en-passant index " +
                          std::to_string(lowestEnPassant) + " not above the regular " +
                          std::to_string(regular.largest));
        }
        largestPlusOne = enPassant.largest + 1;
    }
    if (largestPlusOne != t.entryCount) {
        findings->add(std::string(t.name) + (t.side ? " btm" : " wtm") + ": largest index + 1 = " +
                      std::to_string(largestPlusOne) + ", entry count " + std::to_string(t.entryCount));
    }
}

void checkLargestIndexes(const Family& family) {
    ensureIndexTables();
    const std::vector<TableSide> sides = sidesOf(family);
    std::vector<Findings> findings(sides.size());
    runParallel((int32_t)sides.size(), threadCount(SAMPLED_THREADS),
                [&](int32_t i) { checkLargestIndex(sides[i], &findings[i]); });
    reportFindings(family.title, findings);
}

}  // namespace

TEST(SixMenNumbering, LargestIndexOfThreeAgainstThreeWithoutPawns) { checkLargestIndexes(THREE_AGAINST_THREE); }
TEST(SixMenNumbering, LargestIndexOfThreeAgainstThreeWithPawns) { checkLargestIndexes(THREE_AGAINST_THREE_PAWNS); }
TEST(SixMenNumbering, LargestIndexOfFourAgainstTwoWithoutPawns) { checkLargestIndexes(FOUR_AGAINST_TWO); }
TEST(SixMenNumbering, LargestIndexOfFourAgainstTwoWithPawns) { checkLargestIndexes(FOUR_AGAINST_TWO_PAWNS); }
