// The entry numbering of the six-men tables against the catalogue, by
// enumerating legal positions: the largest index of every table side plus
// one is its entry count, every index lies below it, symmetric twins and
// like-man exchanges share an index, distinct positions do not, and the
// numbers are the same on every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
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
    const char* testName;
    int32_t first;
    int32_t last;
};
constexpr Family SIX_MEN_FAMILIES[] = {
    {"3+3 without pawns", "ThreeAgainstThreeWithoutPawns", FIRST_SIX_MEN_TABLE, 200},
    {"3+3 with pawns", "ThreeAgainstThreeWithPawns", 201, LAST_THREE_AGAINST_THREE_TABLE},
    {"4+2 without pawns", "FourAgainstTwoWithoutPawns", LAST_THREE_AGAINST_THREE_TABLE + 1, 345},
    {"4+2 with pawns", "FourAgainstTwoWithPawns", 346, TABLE_COUNT},
};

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

// Runs check(sides, i, findings) for every side of the family on threads;
// the two sides of a table are neighbours (i ^ 1).
template <typename Check>
void checkEverySide(const Family& family, Check check) {
    ensureIndexTables();
    const std::vector<TableSide> sides = sidesOf(family);
    std::vector<Findings> findings(sides.size());
    runParallel((int32_t)sides.size(), threadCount(SAMPLED_THREADS),
                [&](int32_t i) { check(sides, (size_t)i, &findings[(size_t)i]); });
    reportFindings(family.title, findings);
}

typedef std::vector<TableSide> Sides;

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

// Notes an index of a legal position: below the count, and the largest.
void noteIndex(const TableSide& t, const TablePosition& p, uint64_t index, LargestCheck* check, Findings* findings) {
    if (index >= t.entryCount) {
        findings->add("index " + std::to_string(index) + " at or past the count " + std::to_string(t.entryCount) +
                      " for " + describePosition(t, p));
    }
    check->note(index);
}

// Every group placement of the side to move with these kings, the other men
// on their lowest squares; sorted by index, which must differ even where a
// slider checks (the numbering is one to one on all of its domain).
NumberedPositions groupPlacements(const TableSide& t, std::pair<int32_t, int32_t> kings, LargestCheck* check,
                                  Findings* findings) {
    NumberedPositions groups;
    auto visit = [&](const TablePosition& g) {
        TablePosition p = g;
        placeLowest(t, &p, 1 - t.side);
        const uint64_t index = indexOfPosition(t, p);
        if (noCheckFromAfar(t, p)) noteIndex(t, p, index, check, findings);
        groups.push_back({index, packPosition(t, p)});
    };
    enumerateMen(t, kingsOnly(t, kings.first, kings.second), t.side, false, visit);
    expectDistinct(&groups, t, findings);
    return groups;
}

// Every legal position with this group placement (packed); false when none.
bool groupBlock(const TableSide& t, uint64_t group, LargestCheck* check, Findings* findings) {
    NumberedPositions block;
    auto visit = [&](const TablePosition& p) {
        const uint64_t index = indexOfPosition(t, p);
        noteIndex(t, p, index, check, findings);
        block.push_back({index, packPosition(t, p)});
    };
    enumerateMen(t, unpackPosition(t, group), 1 - t.side, true, visit);
    expectDistinct(&block, t, findings);
    return !block.empty();
}

// Every legal en-passant position with these kings; the lowest index.
uint64_t enPassantBlock(const TableSide& t, std::pair<int32_t, int32_t> kings, LargestCheck* check,
                        Findings* findings) {
    NumberedPositions block;
    uint64_t lowest = ~(uint64_t)0;
    auto visit = [&](const TablePosition& p) {
        const uint64_t index = indexOfPosition(t, p);
        noteIndex(t, p, index, check, findings);
        lowest = std::min(lowest, index);
        block.push_back({index, packPosition(t, p)});
    };
    enumerateEnPassant(t, kings.first, kings.second, visit);
    expectDistinct(&block, t, findings);
    return lowest;
}

void checkLargestIndex(const TableSide& t, Findings* findings) {
    SampleRandom random(0x51A7E5ULL + (uint64_t)t.id * 2 + (uint64_t)t.side);
    LargestCheck regular;
    for (const auto& kings : highestKingPairs(t, random, false, findings)) {
        const NumberedPositions groups = groupPlacements(t, kings, &regular, findings);
        // From the highest group placement down, until enough of them have
        // a legal position (the highest may check with no blocker possible).
        size_t withLegal = 0;
        for (size_t g = 0; g < groups.size() && g < MAX_GROUP_BLOCKS && withLegal < TOP_GROUP_PLACEMENTS; g++) {
            withLegal += groupBlock(t, groups[groups.size() - 1 - g].second, &regular, findings) ? 1 : 0;
        }
    }
    uint64_t largestPlusOne = regular.largest + 1;
    if (t.enPassantTable) {
        LargestCheck enPassant;
        uint64_t lowestEnPassant = ~(uint64_t)0;
        for (const auto& kings : highestKingPairs(t, random, true, findings)) {
            lowestEnPassant = std::min(lowestEnPassant, enPassantBlock(t, kings, &enPassant, findings));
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


}  // namespace


// ---------------------------------------------------------------------------
// Invariants over random legal positions: below the count; like men
// exchanged between their slots, symmetric twins, the rank flip that invert
// undoes and (where no en-passant capture exists) any en-passant argument
// leave the number unchanged; a symmetric row numbers Black to move as the
// colour exchange.

namespace {

constexpr int32_t INVARIANT_POSITIONS = 1000;
// Every fourth random position of a table with en-passant positions has one.
constexpr int32_t EN_PASSANT_SHARE = 4;

// The eight symmetries of the board: file mirror, rank flip, transposition.
int32_t boardSymmetry(int32_t g, int32_t s) {
    if (g & 1) s = mirrorFile(s);
    if (g & 2) s = flipRank(s);
    if (g & 4) s = transposed(s);
    return s;
}

// Like men rotated through their slots.
TablePosition likeMenRotated(const TableSide& t, const TablePosition& p, bool* any) {
    TablePosition q = p;
    *any = false;
    size_t i = 0;
    while (i < t.men.men.size()) {
        size_t j = i + 1;
        while (j < t.men.men.size() && t.men.men[j].color == t.men.men[i].color &&
               t.men.men[j].letter == t.men.men[i].letter) {
            j++;
        }
        for (size_t k = i; k < j && j - i > 1; k++) {
            const Man& to = t.men.men[k];
            const Man& from = t.men.men[k + 1 < j ? k + 1 : i];
            q.lists[to.color].square[to.slot] = p.lists[from.color].square[from.slot];
            *any = true;
        }
        i = j;
    }
    return q;
}

void checkInvariants(const TableSide& t, const TableSide& otherSide, Findings* findings) {
    SampleRandom random(0x1A7A5ULL + (uint64_t)t.id * 2 + (uint64_t)t.side);
    auto expectSame = [&](const char* what, const TablePosition& p, uint64_t index, const TableSide& side2,
                          const TablePosition& q) {
        const uint64_t other = indexOfPosition(side2, q);
        if (other != index) {
            findings->add(std::string(what) + ": " + std::to_string(index) + " for " + describePosition(t, p) +
                          " but " + std::to_string(other) + " for " + describePosition(side2, q));
        }
    };
    for (int32_t n = 0; n < INVARIANT_POSITIONS; n++) {
        const bool enPassant = t.enPassantTable && n % EN_PASSANT_SHARE == EN_PASSANT_SHARE - 1;
        const TablePosition p = randomPosition(t, random, enPassant);
        const uint64_t index = indexOfPosition(t, p);
        if (index >= t.entryCount) {
            findings->add("index " + std::to_string(index) + " at or past the count " + std::to_string(t.entryCount) +
                          " for " + describePosition(t, p));
        }
        bool rotated = false;
        const TablePosition like = likeMenRotated(t, p, &rotated);
        if (rotated) expectSame("like men exchanged", p, index, t, like);
        if (t.pawnTable) {
            expectSame("file mirror", p, index, t, mapSquares(t, p, mirrorFile));
            TablePosition flipped = mapSquares(t, p, flipRank);
            flipped.invert = 1;
            expectSame("rank flip undone by invert", p, index, t, flipped);
            TablePosition both = mapSquares(t, flipped, mirrorFile);
            expectSame("mirror and flip", p, index, t, both);
        } else {
            const uint64_t key = canonicalKey(t, p);
            for (int32_t g = 1; g < 8; g++) {
                TablePosition q = mapSquares(t, p, [g](int32_t s) { return boardSymmetry(g, s); });
                // Without pawns invert and the en-passant argument mean nothing.
                q.invert = random.below(2);
                q.enPassant = random.below(2) ? TB_NO_EP : random.below(64);
                const uint64_t other = indexOfPosition(t, q);
                const bool twins = canonicalKey(t, q) == key;
                if (twins != (other == index)) {
                    findings->add(std::string(twins ? "symmetric twins differ: " : "distinct positions share: ") +
                                  std::to_string(index) + " for " + describePosition(t, p) + ", " +
                                  std::to_string(other) + " for " + describePosition(t, q));
                }
            }
        }
        if (!t.enPassantTable) {
            for (int32_t e : {0, 17, 44, 63, random.below(64)}) {
                TablePosition q = p;
                q.enPassant = e;
                expectSame("en-passant argument without capture", p, index, t, q);
            }
        }
        if (t.symmetric) {
            TablePosition q = colourExchanged(p);
            q.invert = t.pawnTable ? 1 - p.invert : p.invert;
            expectSame("colour exchange of a symmetric row", p, index, otherSide, q);
        }
    }
}


}  // namespace


// ---------------------------------------------------------------------------
// One to one, sampled: random legal positions, some under a symmetry, and
// every position one man (or king) away from a few of them. Positions equal
// up to the symmetries that the numbering removes (and like men) must share
// their index; all others must have different ones.

namespace {

constexpr int32_t INJECTIVITY_POSITIONS = 10000;
constexpr int32_t NEIGHBOURHOOD_CENTRES = 24;

struct Numbered {
    uint64_t index;
    uint64_t key;
    uint64_t packed;
    int32_t invert;
};

TablePosition unpackNumbered(const TableSide& t, const Numbered& n) {
    TablePosition p = unpackPosition(t, n.packed);
    p.invert = n.invert;
    return p;
}

void checkOneToOne(const TableSide& t, Findings* findings) {
    SampleRandom random(0x0E2E0ULL + (uint64_t)t.id * 2 + (uint64_t)t.side);
    std::vector<Numbered> numbered;
    auto add = [&](const TablePosition& p) {
        numbered.push_back({indexOfPosition(t, p), canonicalKey(t, p), packPosition(t, p), p.invert});
    };
    // A random symmetry of the board (pawns: mirror and the flip that invert undoes).
    auto disguised = [&](const TablePosition& p) {
        const int32_t g = random.below(8);
        if (!t.pawnTable) return mapSquares(t, p, [g](int32_t s) { return boardSymmetry(g, s); });
        TablePosition q = (g & 1) ? mapSquares(t, p, mirrorFile) : p;
        if (g & 2) {
            q = mapSquares(t, q, flipRank);
            q.invert = 1;
        }
        return q;
    };
    for (int32_t n = 0; n < INJECTIVITY_POSITIONS; n++) {
        const bool enPassant = t.enPassantTable && n % EN_PASSANT_SHARE == EN_PASSANT_SHARE - 1;
        add(disguised(randomPosition(t, random, enPassant)));
    }
    for (int32_t c = 0; c < NEIGHBOURHOOD_CENTRES; c++) {
        const bool enPassant = t.enPassantTable && c % 2 == 1;
        const TablePosition centre = randomPosition(t, random, enPassant);
        std::vector<int32_t*> squares;
        TablePosition q = centre;
        for (int32_t color = 0; color < 2; color++) squares.push_back(&q.lists[color].square[SLOT_KING]);
        for (const Man& man : t.men.men) squares.push_back(&q.lists[man.color].square[man.slot]);
        for (int32_t* square : squares) {
            const int32_t home = *square;
            for (int32_t s = 0; s < 64; s++) {
                *square = s;
                if (s != home && isLegal(t, q)) add(disguised(q));
            }
            *square = home;
        }
    }
    // Whole blocks at a random king pair: every group placement, every
    // position of one of them, every en-passant position.
    const auto pairs = normalisedKingPairs(t.pawnTable);
    const auto kings = pairs[(size_t)random.below((int32_t)pairs.size())];
    LargestCheck seen;
    const NumberedPositions groups = groupPlacements(t, kings, &seen, findings);
    if (!groups.empty()) groupBlock(t, groups[(size_t)random.below((int32_t)groups.size())].second, &seen, findings);
    if (t.enPassantTable) enPassantBlock(t, kings, &seen, findings);
    std::sort(numbered.begin(), numbered.end(),
              [](const Numbered& x, const Numbered& y) {
                  return std::pair{x.index, x.key} < std::pair{y.index, y.key};
              });
    for (size_t i = 1; i < numbered.size(); i++) {
        const Numbered& a = numbered[i - 1];
        const Numbered& b = numbered[i];
        if (a.index == b.index && a.key != b.key) {
            findings->add("collision at " + std::to_string(a.index) + ": " + describePosition(t, unpackNumbered(t, a)) +
                          " and " + describePosition(t, unpackNumbered(t, b)));
        }
    }
    std::sort(numbered.begin(), numbered.end(),
              [](const Numbered& x, const Numbered& y) {
                  return std::pair{x.key, x.index} < std::pair{y.key, y.index};
              });
    for (size_t i = 1; i < numbered.size(); i++) {
        const Numbered& a = numbered[i - 1];
        const Numbered& b = numbered[i];
        if (a.key == b.key && a.index != b.index) {
            findings->add("twins numbered " + std::to_string(a.index) + " and " + std::to_string(b.index) + ": " +
                          describePosition(t, unpackNumbered(t, a)) + " and " +
                          describePosition(t, unpackNumbered(t, b)));
        }
    }
}


}  // namespace


// ---------------------------------------------------------------------------
// The checks above, per family of six-men tables.

class SixMenNumbering : public testing::TestWithParam<Family> {};

TEST_P(SixMenNumbering, LargestIndexPlusOneIsTheEntryCount) {
    checkEverySide(GetParam(), [](const Sides& sides, size_t i, Findings* findings) {
        checkLargestIndex(sides[i], findings);
    });
}

TEST_P(SixMenNumbering, SymmetriesAndLikeMenKeepTheNumber) {
    checkEverySide(GetParam(), [](const Sides& sides, size_t i, Findings* findings) {
        checkInvariants(sides[i], sides[i ^ 1], findings);
    });
}

TEST_P(SixMenNumbering, DistinctPositionsHaveDistinctNumbers) {
    checkEverySide(GetParam(), [](const Sides& sides, size_t i, Findings* findings) {
        checkOneToOne(sides[i], findings);
    });
}

INSTANTIATE_TEST_SUITE_P(Families, SixMenNumbering, testing::ValuesIn(SIX_MEN_FAMILIES),
                         [](const testing::TestParamInfo<Family>& info) { return std::string(info.param.testName); });

// ---------------------------------------------------------------------------
// The same numbers on the 64-bit and the 32-bit build: a digest over a fixed
// sample of legal positions of every six-men table side.

namespace {

constexpr int32_t DIGEST_POSITIONS = 24;
constexpr uint64_t FNV_OFFSET = 0xCBF29CE484222325ULL;
constexpr uint64_t FNV_PRIME = 0x100000001B3ULL;

uint64_t sixMenDigest() {
    uint64_t digest = FNV_OFFSET;
    for (int32_t id = FIRST_SIX_MEN_TABLE; id <= TABLE_COUNT; id++) {
        for (int32_t side = 0; side < 2; side++) {
            const TableSide t = tableSideOf(id, side);
            SampleRandom random(0xD16E57ULL + (uint64_t)id * 2 + (uint64_t)side);
            for (int32_t n = 0; n < DIGEST_POSITIONS; n++) {
                const bool enPassant = t.enPassantTable && n % EN_PASSANT_SHARE == EN_PASSANT_SHARE - 1;
                TablePosition p = randomPosition(t, random, enPassant);
                if (t.pawnTable && random.below(2)) {
                    p = mapSquares(t, p, flipRank);
                    p.invert = 1;
                }
                uint64_t index = indexOfPosition(t, p);
                for (int32_t byte = 0; byte < 8; byte++) {
                    digest = (digest ^ (index & 0xFF)) * FNV_PRIME;
                    index >>= 8;
                }
            }
        }
    }
    return digest;
}

}  // namespace

TEST(SixMenNumberingDigest, IsTheSameOnEveryBuild) {
    ensureIndexTables();
    EXPECT_EQ(sixMenDigest(), 0x7C18236E628411E8ULL);
}

// ---------------------------------------------------------------------------
// Every legal position of every six-men table side (the king pairs that the
// numbering keeps, all men on every square), on TARVOSK_ENUM_THREADS threads
// (default: all cores). TARVOSK_ENUM_TABLES limits the run to a list of
// table names and id ranges, e.g. "kppkpp,146-150", enumerated in that order.

namespace {

std::vector<int32_t> selectedTables() {
    std::vector<int32_t> ids;
    const char* text = std::getenv("TARVOSK_ENUM_TABLES");
    if (text == nullptr || *text == '\0') {
        for (int32_t id = FIRST_SIX_MEN_TABLE; id <= TABLE_COUNT; id++) ids.push_back(id);
        return ids;
    }
    std::string list(text);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(start, end - start);
        int32_t first = 0, last = 0;
        if (!item.empty() && std::isdigit((unsigned char)item[0])) {
            const size_t dash = item.find('-');
            first = std::atoi(item.c_str());
            last = dash == std::string::npos ? first : std::atoi(item.c_str() + dash + 1);
        } else {
            first = last = tableIdOf(item.c_str());
        }
        for (int32_t id = std::max(first, FIRST_SIX_MEN_TABLE); id <= std::min(last, TABLE_COUNT); id++) {
            ids.push_back(id);
        }
        start = end + 1;
    }
    return ids;
}

struct FullSide {
    TableSide table;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    std::mutex lock;
    uint64_t largest = 0;
    bool any = false;
    uint64_t positions = 0;
    Findings findings;
    int32_t pairsLeft = 0;
    std::chrono::steady_clock::time_point started;
    bool startedSet = false;
};

}  // namespace

TEST(SLOW_SixMenNumbering, EveryLegalPositionOfEverySixMenTable) {
    ensureIndexTables();
    const std::vector<int32_t> ids = selectedTables();
    std::vector<FullSide> sides(ids.size() * 2);
    struct Item {
        int32_t side;
        int32_t pair;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < ids.size(); i++) {
        for (int32_t s = 0; s < 2; s++) {
            FullSide& full = sides[i * 2 + (size_t)s];
            full.table = tableSideOf(ids[i], s);
            full.pairs = normalisedKingPairs(full.table.pawnTable);
            full.pairsLeft = (int32_t)full.pairs.size();
            for (size_t p = 0; p < full.pairs.size(); p++) items.push_back({(int32_t)(i * 2 + (size_t)s), (int32_t)p});
        }
    }
    const int32_t threads = threadCount(0);
    std::printf("enumerating %zu table sides on %d threads\n", sides.size(), threads);
    std::fflush(stdout);
    const auto begin = std::chrono::steady_clock::now();
    std::atomic<uint64_t> allPositions{0};
    runParallel((int32_t)items.size(), threads, [&](int32_t i) {
        FullSide& full = sides[(size_t)items[(size_t)i].side];
        const TableSide& t = full.table;
        {
            std::lock_guard<std::mutex> guard(full.lock);
            if (!full.startedSet) {
                full.started = std::chrono::steady_clock::now();
                full.startedSet = true;
            }
        }
        const auto kings = full.pairs[(size_t)items[(size_t)i].pair];
        uint64_t largest = 0, positions = 0;
        bool any = false;
        Findings findings;
        auto visit = [&](const TablePosition& p) {
            const uint64_t index = indexOfPosition(t, p);
            if (index >= t.entryCount) {
                findings.add("index " + std::to_string(index) + " at or past the count " +
                             std::to_string(t.entryCount) + " for " + describePosition(t, p));
            }
            if (!any || index > largest) largest = index;
            any = true;
            positions++;
        };
        enumerateRegular(t, kings.first, kings.second, visit);
        enumerateEnPassant(t, kings.first, kings.second, visit);
        allPositions += positions;
        std::lock_guard<std::mutex> guard(full.lock);
        if (any && (!full.any || largest > full.largest)) full.largest = largest;
        full.any = full.any || any;
        full.positions += positions;
        for (const std::string& line : findings.lines) full.findings.add(line);
        full.findings.total += findings.total - findings.lines.size();
        if (--full.pairsLeft == 0) {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - full.started).count();
            if (full.largest + 1 != t.entryCount) {
                full.findings.add(std::string(t.name) + (t.side ? " btm" : " wtm") + ": largest index + 1 = " +
                                  std::to_string(full.largest + 1) + ", entry count " +
                                  std::to_string(t.entryCount));
            }
            std::printf("%-7s %s: %llu positions, largest + 1 %llu, count %llu, %llu findings, %.0f s (%.1f M/s)\n",
                        t.name, t.side ? "btm" : "wtm", (unsigned long long)full.positions,
                        (unsigned long long)(full.largest + 1), (unsigned long long)t.entryCount,
                        (unsigned long long)full.findings.total, seconds, full.positions / seconds / 1e6);
            std::fflush(stdout);
        }
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("%llu positions in %.0f s: %.1f M positions/s on %d threads\n", (unsigned long long)allPositions.load(),
                seconds, allPositions.load() / seconds / 1e6, threads);
    std::vector<Findings> findings;
    for (FullSide& full : sides) findings.push_back(full.findings);
    reportFindings("every legal position", findings);
}
