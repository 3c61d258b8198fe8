/*
 * Maps the material on the board to a table id and turns the table's stored value into an engine
 * score. Registration fills a tree of piece counts through enterTableInTree; probeTablebase counts
 * the men, walks the same tree, lets the table's calculator compute an index and reads the value
 * there. A negative id means that the colours are exchanged relative to the table. The tree is
 * built once and kept across registrations, so a probe also checks, under the probe lock, that
 * files are registered.
 */
#include "tablebase/tablebase.h"

#include <atomic>

#include "board/bitboard.h"
#include "tablebase/block_cache.h"
#include "tablebase/index_scheme.h"
#include "tablebase/registration.h"
#include "util/command_line_options.h"

namespace {

// Held by a probe from the registration test to the value read.
std::atomic_flag probeLock = ATOMIC_FLAG_INIT;

inline void lockProbe() {
    // Busy-waits without sleeping. Acquire here pairs with release in unlockProbe, so a probe sees
    // what the previous holder wrote.
    while (probeLock.test_and_set(std::memory_order_acquire)) {
    }
}
inline void unlockProbe() { probeLock.clear(std::memory_order_release); }

// A node for r remaining pieces: n = r, then r + 1 slots, each a child node
// or, at the last level, a leaf holding a table id.
struct TreeNode {
    int32_t remaining;
    // The node does not record which member is in use; only its depth tells, so builder and walker
    // must agree on the number of levels.
    union Slot {
        TreeNode* child;
        int32_t leaf;
    } slot[MAX_TREE_PIECES + 1];
};

constexpr int32_t TREE_ROOTS = MAX_TREE_PIECES + 1;
// Indexed by counts[0], the white pawns; the other nine counts choose slots further down.
TreeNode* treeRoots[TREE_ROOTS];
bool treeBuilt = false;

TreeNode* newTreeNode(int32_t remaining, int32_t levels) {
    TreeNode* node = (TreeNode*)tablebaseAlloc(sizeof(TreeNode));
    node->remaining = remaining;
    for (int32_t j = 0; j <= MAX_TREE_PIECES; j++) node->slot[j].child = nullptr;
    for (int32_t j = 0; j <= remaining; j++) {
        if (levels > 0) {
            // Men used at this level are no longer available below, which keeps every path within
            // MAX_TREE_PIECES men. Slots above remaining stay null.
            node->slot[j].child = newTreeNode(remaining - j, levels - 1);
        } else {
            node->slot[j].leaf = 0;
        }
    }
    return node;
}

// The leaf slot of the counts, or null when a count does not fit.
int32_t* treeLeaf(const int32_t* counts) {
    if (!treeBuilt) return nullptr;
    if (counts[0] < 0 || counts[0] >= TREE_ROOTS) return nullptr;
    TreeNode* node = treeRoots[counts[0]];
    for (int32_t level = 1; level < MATERIAL_LEVELS; level++) {
        const int32_t count = counts[level];
        // Rejects totals above four: with 2 rooks and 3 queens the rooks leave 2 remaining, and 3
        // does not fit. This test also keeps the walk away from the null slots.
        if (count < 0 || count > node->remaining) return nullptr;
        if (level == MATERIAL_LEVELS - 1) return &node->slot[count].leaf;
        node = node->slot[count].child;
    }
    return nullptr;
}

// Must match the order in which parseSideCounts numbers the kinds, or probes would look up other
// leaves than registration filled.
constexpr int32_t PIECE_ORDER[5] = {PAWN, KNIGHT, BISHOP, ROOK, QUEEN};

}  // namespace

int initTablebaseModule() {
    probeLock.clear();
    if (commandLineOptions.tablebasePath != nullptr) return setTablebasePath(commandLineOptions.tablebasePath);
    return 0;
}

void buildPieceCountTree() {
    if (treeBuilt) return;
    // The root node chooses by counts[1], so eight more levels below it reach counts[9], the last
    // one.
    for (int32_t w = 0; w < TREE_ROOTS; w++) treeRoots[w] = newTreeNode(MAX_TREE_PIECES - w, MATERIAL_LEVELS - 2);
    treeBuilt = true;
}

int32_t findTableId(const int32_t* counts) {
    const int32_t* leaf = treeLeaf(counts);
    // Before the tree is built this also gives 0, which a probe reports as no result.
    return leaf == nullptr ? 0 : *leaf;
}

int setTreeLeaf(int32_t value, const int32_t* counts) {
    int32_t* leaf = treeLeaf(counts);
    if (leaf == nullptr) return 0;
    *leaf = value;
    return 1;
}

const char* parseSideCounts(int32_t* counts, const char* text) {
    for (int32_t i = 0; i < 5; i++) counts[i] = 0;
    // Stops at the 'k' without consuming it; parseMaterialCounts steps over it. Letters other than
    // n, b, r and q count as pawns.
    for (; *text != '\0' && *text != 'k'; text++) {
        switch (*text) {
            case 'n': counts[1]++; break;
            case 'b': counts[2]++; break;
            case 'r': counts[3]++; break;
            case 'q': counts[4]++; break;
            default: counts[0]++; break;
        }
    }
    return text;
}

// For example "krpkn" gives 1,0,0,1,0 for White and 0,1,0,0,0 for Black.
void parseMaterialCounts(const char* name, int32_t* counts) {
    const char* text = name;
    if (*text == 'k') text++;
    text = parseSideCounts(counts, text);
    if (*text == 'k') text++;
    parseSideCounts(counts + 5, text);
}

int enterTableInTree(const TableDescriptor* table) {
    int32_t counts[MATERIAL_LEVELS];
    parseMaterialCounts(table->name, counts);
    if (!setTreeLeaf(table->id, counts)) return 0;
    // With equal men on both sides the exchanged counts lead to the same leaf, and -id would
    // overwrite the +id just stored.
    if (table->flags & TABLE_SYMMETRIC) return 1;
    int32_t exchanged[MATERIAL_LEVELS];
    for (int32_t i = 0; i < 5; i++) {
        exchanged[i] = counts[i + 5];
        exchanged[i + 5] = counts[i];
    }
    return setTreeLeaf(-table->id, exchanged);
}

int isChunkRegistered(int32_t id, int32_t side, int32_t chunk) {
    if (id < 1 || id > TABLE_COUNT || side < 0 || side > 1 || chunk < 0 || chunk >= MAX_CHUNKS) return 0;
    // fileSide picks the side whose files serve the request; the range test must come first
    // because both arrays are indexed here.
    return tableFiles[id].path[fileSide(&tablebaseCatalog[id], side)][chunk] != nullptr ? 1 : 0;
}

int isTableSideRegistered(int32_t id, int32_t side) {
    if (id < 1 || id > TABLE_COUNT || side < 0 || side > 1) return 0;
    const int32_t chunks = chunkCount(&tablebaseCatalog[id], side);
    for (int32_t chunk = 0; chunk < chunks; chunk++) {
        // One registered chunk is enough for the side to count.
        if (isChunkRegistered(id, side, chunk)) return 1;
    }
    return 0;
}

int isTableRegistered(int32_t id, int32_t side) { return isTableSideRegistered(id, side); }

// Lists the highest square first. The caller provides room for every set bit; probeTablebase
// ensures this with its bitCount test.
void squaresOfBitboard(Bitboard set, int32_t* count, int32_t* squares) {
    int32_t n = 0;
    while (set != 0) squares[n++] = popHighestSquare(&set);
    *count = n;
}

int32_t scoreOfTableValue(int32_t value) {
    if (value == TB_VALUE_UNKNOWN) return TB_NO_RESULT;
    if (value == 0) return 0;
    // Wins count down from 32766: that value gives t = 1 and score 29999, and 32765 gives t = 2
    // and 29997. Losses count up from -32766, which gives t = 0 and -30000, while -32765 gives t =
    // -1 and -29998.
    if (value > 0) return tablebaseScore(TB_VALUE_UNKNOWN - value);
    return tablebaseScore(-value - (TB_VALUE_UNKNOWN - 1));
}

int32_t probeTablebase(const Position* position) {
    PieceSquareList lists[2];
    int32_t counts[MATERIAL_LEVELS];
    for (int32_t color = WHITE; color <= BLACK; color++) {
        for (int32_t kind = 0; kind < 5; kind++) {
            const Bitboard pieces = position->piecesByCode[PIECE_ORDER[kind] | color];
            // A kind of more than three men has no table; its slots are never filled.
            if (bitCount(pieces) > SLOTS_PER_KIND) return TB_NO_RESULT;
            squaresOfBitboard(pieces, &counts[5 * color + kind], &lists[color].square[SLOTS_PER_KIND * kind]);
        }
        lists[color].square[SLOT_KING] = position->kingSquare[color];
    }
    int32_t id = findTableId(counts);
    if (id == 0) return TB_NO_RESULT;
    const int32_t activeColor = position->activeColor;
    int32_t side = activeColor;
    int32_t invert = 0;
    const PieceSquareList* first = &lists[WHITE];
    const PieceSquareList* second = &lists[BLACK];
    if (id < 0) {
        id = -id;
        // Black on the board plays the table's White, so the side to move flips as well. With
        // White to move and a lone king against king and queen, the table's Black is to move.
        side = 1 - activeColor;
        invert = 1;
        first = &lists[BLACK];
        second = &lists[WHITE];
    }
    // Tables whose calculator is not built are never probed.
    const IndexCalculator calculator = tableCalculator(id, side);
    if (calculator == nullptr) return TB_NO_RESULT;

    lockProbe();
    // Tested under the lock and needed despite the leaf: the tree outlives a registration, and one
    // side may be present without the other.
    if (!isTableRegistered(id, side)) {
        unlockProbe();
        return TB_NO_RESULT;
    }
    int32_t enPassantSquare = TB_NO_EP;
    const int32_t ep = position->enPassantSquare;
    if (ep >= 0 && ep < 64 &&
        (position->piecesByCode[PAWN | activeColor] & emptyBoardAttacks[PAWN | (1 - activeColor)][ep]) != 0) {
        enPassantSquare = ep;
    }
    const uint64_t index = calculator(first, second, enPassantSquare, invert);
    // An index past the file (no legal position has one) has no value.
    int32_t value = TB_VALUE_UNKNOWN;
    if (index < tablebaseCatalog[id].entryCount[side]) value = readTableValue(id, side, index);
    unlockProbe();
    return scoreOfTableValue(value);
}
