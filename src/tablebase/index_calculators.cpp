/*
 * Turns a chess position into its entry number within an endgame table. buildIndexLayouts derives
 * a layout for each table side from the catalogue name; until it has run, tableCalculator returns
 * null. A calculator then mirrors the board into a standard orientation, numbers the kings
 * together with a group of men, and appends the opposing men as mixed-radix digits over the
 * squares still open. Positions with an en-passant square are numbered separately, behind the
 * regular range. The layouts are shared by all calculators, which only read them, and
 * calculatorRange computes from the same radices how many numbers a side uses.
 */
#include "tablebase/index_calculators.h"

#include <cassert>
#include <utility>

#include "tablebase/index_scheme.h"

namespace {

constexpr int32_t MAX_UNITS = 4;
constexpr int32_t MAX_MEN_PER_SIDE = 4;  // non-king men of one side
constexpr int32_t TOTAL_SQUARES = 64;
constexpr int32_t RANK_FLIP = 56;

// Like pieces of one kind: count squares from slot on in one list.
struct PieceUnit {
    int8_t kind;
    int8_t count;
    int8_t slot;
    uint8_t pawn;
};

// A unit of opposing men with the number of squares open to it, the radix that follows and the
// weight of its digit. Array order is placing order, which can differ from the order of the
// weights.
struct OpposingUnit {
    PieceUnit unit;
    uint32_t universe;
    uint64_t radix;
    int8_t significance;  // 0 = most significant
};

struct IndexLayout {
    // Set once all lookups for the layout have succeeded. While it is 0, tableCalculator gives out
    // no calculator.
    uint8_t defined;
    uint8_t pawnTable;
    // Black to move in a symmetric table with pawns: White to move's numbering
    // of the colour-exchanged position on the board turned upside down.
    uint8_t exchangedColours;
    int8_t side;
    // The enumerated group, units in order of significance.
    int8_t groupColor;
    // Set when the group holds pawns and Black is to move. Kings and group are then numbered on
    // squares XORed with 56, while the opposing men keep their unflipped squares.
    uint8_t groupFlipped;
    int8_t groupUnitCount;  // 0: the king pair
    PieceUnit groupUnits[MAX_UNITS];
    const BlockStartTable* groupTable;
    // Opposing units in the order they are placed.
    int8_t opposingUnitCount;
    OpposingUnit opposing[MAX_UNITS];
    uint64_t opposingRadix;
    uint64_t regularRange;
    // En-passant part: the side to move's non-pawn pieces, the other side's
    // non-pawn pieces placed over what the pawns and the double step leave.
    uint8_t enPassant;
    int8_t ownPawns;
    int8_t otherPawns;
    int8_t epGroupUnitCount;
    PieceUnit epGroupUnits[MAX_UNITS];
    const BlockStartTable* epGroupTable;
    int8_t epOpposingUnitCount;
    OpposingUnit epOpposing[MAX_UNITS];
    uint64_t epOpposingRadix;
    uint64_t epPositions;  // EPC
};

// Row 0 is never built and stays zero, hence undefined.
IndexLayout layouts[TABLE_ROWS][2];

int32_t letterSlot(char letter) {
    switch (letter) {
        case 'q': return SLOT_QUEEN;
        case 'r': return SLOT_ROOK;
        case 'b': return SLOT_BISHOP;
        case 'n': return SLOT_KNIGHT;
        default: return SLOT_PAWN;
    }
}
int32_t letterKind(char letter) {
    switch (letter) {
        case 'q': return KIND_QUEEN;
        case 'r': return KIND_ROOK;
        case 'b': return KIND_BISHOP;
        case 'n': return KIND_KNIGHT;
        default: return KIND_PAWN;
    }
}

// The units of one side's letters in name order (runs of like letters).
int32_t unitsOfSide(const char* letters, int32_t length, PieceUnit* units) {
    // The letters qqr give a queen unit of two and a rook unit of one. Like letters must stand
    // together in the name, because two runs of one kind would both start at the same list slot.
    int32_t count = 0;
    int32_t i = 0;
    while (i < length) {
        int32_t run = 1;
        while (i + run < length && letters[i + run] == letters[i]) run++;
        units[count].kind = (int8_t)letterKind(letters[i]);
        units[count].count = (int8_t)run;
        units[count].slot = (int8_t)letterSlot(letters[i]);
        units[count].pawn = letters[i] == 'p' ? 1 : 0;
        count++;
        i += run;
    }
    return count;
}

// Group digits: runs before single pieces, each in name order.
int32_t orderGroupUnits(const PieceUnit* units, int32_t count, PieceUnit* out) {
    // The order is also that of the digits: groupIndexOf gives the first unit the highest weight.
    // A rook and two bishops come out as bishops, then rook.
    int32_t n = 0;
    for (int32_t i = 0; i < count; i++) {
        if (units[i].count > 1) out[n++] = units[i];
    }
    for (int32_t i = 0; i < count; i++) {
        if (units[i].count == 1) out[n++] = units[i];
    }
    return n;
}

// How a family places the opposing men and weighs their digits. Pawns are
// always placed first.
enum OpposingOrder : uint8_t {
    // Then single pieces, then runs, each in name order; digits in name order.
    ORDER_SINGLES_FIRST,
    // Then pieces in reverse name order; the first placed is the high digit.
    ORDER_REVERSE_NAME,
    // Then runs and single pieces alike in name order; digits in name order.
    ORDER_NAME,
};

// Places the opposing units as the family's order says; returns the radix product.
uint64_t placeOpposingUnits(const PieceUnit* units, int32_t count, int32_t placedPawns, int32_t placedMen,
                            OpposingOrder order, OpposingUnit* out) {
    // Holds unit numbers in placing order. Pawns come first because their universe is reduced only
    // by other pawns, whereas a piece's universe is reduced by all men placed before it.
    int8_t sequence[MAX_UNITS];
    int32_t n = 0;
    for (int32_t i = 0; i < count; i++) {
        if (units[i].pawn) sequence[n++] = (int8_t)i;
    }
    if (order == ORDER_REVERSE_NAME) {
        for (int32_t i = count - 1; i >= 0; i--) {
            if (!units[i].pawn) sequence[n++] = (int8_t)i;
        }
    } else {
        for (int32_t i = 0; i < count; i++) {
            if (!units[i].pawn && (order == ORDER_NAME || units[i].count == 1)) sequence[n++] = (int8_t)i;
        }
        for (int32_t i = 0; order == ORDER_SINGLES_FIRST && i < count; i++) {
            if (!units[i].pawn && units[i].count > 1) sequence[n++] = (int8_t)i;
        }
    }
    for (int32_t k = 0; k < n; k++) {
        const PieceUnit& unit = units[sequence[k]];
        OpposingUnit& placed = out[k];
        placed.unit = unit;
        // Weight and placing order are separate things. Take two bishops and a knight, in that
        // name order, singles first, with four men already placed: the knight is placed first over
        // 60 squares and the bishops over 59, yet the bishops keep the higher digit. In reverse
        // name order the first placed is the highest.
        placed.significance = (int8_t)(order == ORDER_REVERSE_NAME ? k : sequence[k]);
        if (unit.pawn) {
            placed.universe = (uint32_t)(PAWN_SQUARE_COUNT - placedPawns);
            placedPawns += unit.count;
        } else {
            placed.universe = (uint32_t)(TOTAL_SQUARES - placedMen);
        }
        placedMen += unit.count;
        placed.radix = chooseRun(placed.universe, unit.count);
    }
    uint64_t product = 1;
    for (int32_t i = 0; i < n; i++) product *= out[i].radix;
    return product;
}

// The family's order of the opposing men of a table side.
OpposingOrder opposingOrderOf(int32_t id, int32_t side, bool pawnTable) {
    // The choice fixes both the radices and the digit weights, so changing a case renumbers the
    // tables it covers. With a single opposing unit all three orders agree.
    if (id <= LAST_FIVE_MEN_TABLE || !pawnTable) return ORDER_SINGLES_FIRST;
    if (id <= LAST_THREE_AGAINST_THREE_TABLE) return ORDER_REVERSE_NAME;
    return side == 1 ? ORDER_NAME : ORDER_SINGLES_FIRST;
}

int32_t menOf(const PieceUnit* units, int32_t count) {
    int32_t men = 0;
    for (int32_t i = 0; i < count; i++) men += units[i].count;
    return men;
}

// Derives one side's layout from the table name. For kqkr, White gets q and Black gets r. Apart
// from a side numbered through exchanged colours, any return before the last line leaves the
// layout undefined, so the table side has no calculator.
void buildLayout(int32_t id, int32_t side) {
    const char* name = tablebaseCatalog[id].name;
    // Letters of each colour: after the first 'k' for White, the second for Black.
    char letters[2][MAX_MEN_PER_SIDE + 1];
    int32_t length[2] = {0, 0};
    int32_t color = -1;
    for (const char* c = name; *c != '\0'; c++) {
        if (*c == 'k') {
            color++;
            continue;
        }
        // Rejects a letter before the first king, a man after a third king, and a fifth man on one
        // side, which would overrun the array.
        if (color < 0 || color > 1 || length[color] >= MAX_MEN_PER_SIDE) return;
        letters[color][length[color]++] = *c;
    }
    PieceUnit units[2][MAX_UNITS];
    int32_t unitCount[2];
    int32_t pawns[2] = {0, 0};
    for (int32_t c = 0; c < 2; c++) {
        unitCount[c] = unitsOfSide(letters[c], length[c], units[c]);
        for (int32_t i = 0; i < length[c]; i++) pawns[c] += letters[c][i] == 'p' ? 1 : 0;
    }
    IndexLayout& layout = layouts[id][side];
    // Clears whatever an earlier build left, so the early returns below leave defined at 0.
    layout = IndexLayout{};
    layout.pawnTable = (pawns[0] + pawns[1]) > 0 ? 1 : 0;
    layout.side = (int8_t)side;
    if (side == 1 && layout.pawnTable && (tablebaseCatalog[id].flags & TABLE_SYMMETRIC)) {
        // Numbered through White to move's layout (built first); nothing of
        // its own is read.
        layout.exchangedColours = 1;
        layout.defined = layouts[id][0].defined;
        return;
    }
    const int32_t other = 1 - side;

    // The group: the side to move's men, else the other side's pawns as free
    // pawns, else the king pair. What is not in the group is opposing.
    PieceUnit rest[MAX_UNITS];
    int32_t restCount = 0;
    // For kqkr with White to move, the queen is the group and the rook is opposing. For kpk with
    // Black to move, the bare king has no men, so the white pawn becomes the group as a free pawn.
    // For kqk with Black to move, the group is just the king pair and the queen is opposing.
    if (length[side] > 0) {
        layout.groupColor = (int8_t)side;
        layout.groupUnitCount = (int8_t)orderGroupUnits(units[side], unitCount[side], layout.groupUnits);
        for (int32_t i = 0; i < unitCount[other]; i++) rest[restCount++] = units[other][i];
    } else {
        layout.groupColor = (int8_t)other;
        int32_t n = 0;
        for (int32_t i = 0; i < unitCount[other]; i++) {
            if (units[other][i].pawn) {
                layout.groupUnits[n] = units[other][i];
                layout.groupUnits[n].kind = KIND_FREE_PAWN;
                n++;
            } else {
                rest[restCount++] = units[other][i];
            }
        }
        layout.groupUnitCount = (int8_t)n;
    }
    int32_t groupKinds[MAX_GROUP_PIECES];
    int32_t groupMen = 0;
    int32_t groupPawns = 0;
    for (int32_t i = 0; i < layout.groupUnitCount; i++) {
        const PieceUnit& unit = layout.groupUnits[i];
        if (unit.pawn) {
            layout.groupFlipped = side == 1 ? 1 : 0;
            groupPawns += unit.count;
        }
        for (int32_t j = 0; j < unit.count && groupMen < MAX_GROUP_PIECES; j++) groupKinds[groupMen++] = unit.kind;
    }
    uint64_t groupTotal = layout.pawnTable ? PAWN_KING_PAIRS : PAWNLESS_KING_PAIRS;
    if (layout.groupUnitCount > 0) {
        layout.groupTable = findBlockStartTable(groupKinds, groupMen, layout.pawnTable);
        if (layout.groupTable == nullptr) return;
        groupTotal = layout.groupTable->total;
    }
    layout.opposingUnitCount = (int8_t)restCount;
    layout.opposingRadix = placeOpposingUnits(rest, restCount, groupPawns, 2 + groupMen,
                                              opposingOrderOf(id, side, layout.pawnTable), layout.opposing);
    layout.regularRange = groupTotal * layout.opposingRadix;

    // En passant needs a pawn on both sides, so other tables have no second part.
    if (pawns[0] > 0 && pawns[1] > 0) {
        layout.enPassant = 1;
        layout.ownPawns = (int8_t)pawns[side];
        layout.otherPawns = (int8_t)pawns[other];
        PieceUnit pieces[MAX_UNITS];
        int32_t pieceUnits = 0;
        for (int32_t i = 0; i < unitCount[side]; i++) {
            if (!units[side][i].pawn) pieces[pieceUnits++] = units[side][i];
        }
        layout.epGroupUnitCount = (int8_t)orderGroupUnits(pieces, pieceUnits, layout.epGroupUnits);
        const int32_t epGroupMen = menOf(layout.epGroupUnits, layout.epGroupUnitCount);
        if (epGroupMen > 0) {
            int32_t kinds[MAX_GROUP_PIECES];
            int32_t n = 0;
            for (int32_t i = 0; i < layout.epGroupUnitCount; i++) {
                for (int32_t j = 0; j < layout.epGroupUnits[i].count && n < MAX_GROUP_PIECES; j++) {
                    kinds[n++] = layout.epGroupUnits[i].kind;
                }
            }
            layout.epGroupTable = findBlockStartTable(kinds, n, 1);
            if (layout.epGroupTable == nullptr) return;
        }
        PieceUnit otherPieces[MAX_UNITS];
        int32_t otherPieceUnits = 0;
        for (int32_t i = 0; i < unitCount[other]; i++) {
            if (!units[other][i].pawn) otherPieces[otherPieceUnits++] = units[other][i];
        }
        // Kings, own pieces, every pawn, the en-passant and the origin square.
        const int32_t placedMen = 2 + epGroupMen + pawns[0] + pawns[1] + 2;
        layout.epOpposingUnitCount = (int8_t)otherPieceUnits;
        // With queen and pawn against rook and pawn, seven squares are taken: two kings, the
        // queen, two pawns and the two squares of the double step. The rook's universe is
        // therefore 57. These units hold no pawns, so the pawn count of 0 has no effect.
        layout.epOpposingRadix = placeOpposingUnits(otherPieces, otherPieceUnits, 0, placedMen,
                                                    opposingOrderOf(id, side, layout.pawnTable), layout.epOpposing);
        // The capture code accounts for one pawn of each side; u and v count the pawns beyond
        // that. The second radix leaves out the u squares already used. With two own pawns and one
        // other, u is 1 and v is 0, so the other side contributes a factor of 1.
        const int32_t u = pawns[side] - 1;
        const int32_t v = pawns[other] - 1;
        const uint64_t ownRadix = u == 0 ? 1 : chooseRun(EN_PASSANT_PAWN_SQUARES, u);
        const uint64_t otherRadix = v == 0 ? 1 : chooseRun((uint64_t)(EN_PASSANT_PAWN_SQUARES - u), v);
        layout.epPositions = CAPTURE_CODE_COUNT * ownRadix * otherRadix;
    }
    layout.defined = 1;
}

// The board as the calculator sees it: every square through one mask, and
// for tables without pawns through the diagonal reflection as well.
struct Normaliser {
    // XORed into each square, where 7 mirrors the files and 56 the ranks: square 12 with mask 56
    // becomes 52. One mask can combine both.
    int32_t mask;
    uint8_t transpose;
    // The mask must come before the reflection, which swaps files and ranks, so that a file mirror
    // still acts on files. computeIndex chooses the reflection from masked squares.
    inline int32_t apply(int32_t square) const {
        const int32_t masked = (square & 63) ^ mask;
        return transpose ? transposeSquare(masked) : masked;
    }
};

// Group index of units (squares from list) beside the kings k1, k2.
inline uint64_t groupIndexOf(const PieceUnit* units, int32_t unitCount, const BlockStartTable* table,
                             const int16_t (*pairs)[64], int32_t k1, int32_t k2, const PieceSquareList* list,
                             const Normaliser& normaliser, int32_t flip) {
    const int32_t pair = pairs[k1][k2];
    // King placements without a pair number have no entry, and the failure is passed up to the
    // caller.
    if (pair == KING_PAIR_NONE) return INDEX_OUT_OF_RANGE;
    // Without units the pair number is the whole index, and table, null in that case, is not
    // touched.
    if (unitCount == 0) return (uint64_t)pair;
    uint64_t number = 0;
    for (int32_t i = 0; i < unitCount; i++) {
        const PieceUnit& unit = units[i];
        uint32_t ordinals[MAX_GROUP_PIECES];
        for (int32_t j = 0; j < unit.count; j++) {
            const int32_t square = normaliser.apply(list->square[unit.slot + j]) ^ flip;
            // Ordinals depend on the kings but not on the group's other men, so each unit can be
            // numbered on its own. The kings must already carry the same flip as the squares.
            ordinals[j] = groupOrdinal(unit.kind, k1, k2, square);
        }
        // Adds a lower digit for each unit: digits 3 and 2 with a second radix of 5 give 3 * 5 + 2
        // = 17. The radix changes with the kings, so king pairs have blocks of different sizes,
        // and the table supplies where each one starts.
        number = number * chooseRun(freeSquareCount(unit.kind, k1, k2), unit.count) + runDigit(ordinals, unit.count);
    }
    return table->start[pair] + number;
}

// Opposing digits over the placed squares; appends what it places.
inline uint64_t opposingNumber(const OpposingUnit* units, int32_t unitCount, const PieceSquareList* list,
                               const Normaliser& normaliser, int32_t* placed, int32_t placedCount,
                               int32_t* placedPawns, int32_t placedPawnCount) {
    uint64_t digits[MAX_UNITS];
    int8_t order[MAX_UNITS];
    for (int32_t i = 0; i < unitCount; i++) {
        const OpposingUnit& opposing = units[i];
        uint32_t ranks[MAX_GROUP_PIECES];
        int32_t squares[MAX_GROUP_PIECES];
        for (int32_t j = 0; j < opposing.unit.count; j++) {
            const int32_t square = normaliser.apply(list->square[opposing.unit.slot + j]);
            squares[j] = square;
            // A man's rank is its square less the occupied squares below it, so ranks have no
            // gaps: on square 20, with men on 4, 12 and 30, a piece has rank 18. A pawn counts
            // from the first pawn square and skips only pawns.
            ranks[j] = opposing.unit.pawn
                           ? (uint32_t)(square - FIRST_PAWN_SQUARE) - countBelow(placedPawns, placedPawnCount, square)
                           : (uint32_t)square - countBelow(placed, placedCount, square);
        }
        // The squares are added only after the whole unit is ranked. Like men share one universe,
        // so they must not be counted against each other here.
        for (int32_t j = 0; j < opposing.unit.count; j++) {
            placed[placedCount++] = squares[j];
            if (opposing.unit.pawn) placedPawns[placedPawnCount++] = squares[j];
        }
        digits[opposing.significance] = runDigit(ranks, opposing.unit.count);
        order[opposing.significance] = (int8_t)i;
    }
    uint64_t number = 0;
    // Digits were found in placing order and are now combined by weight, highest first. In the
    // case of two bishops and a knight, this is the bishops' digit times 60 plus the knight's.
    for (int32_t s = 0; s < unitCount; s++) number = number * units[order[s]].radix + digits[s];
    return number;
}

inline int32_t appendSquares(const PieceUnit* units, int32_t unitCount, const PieceSquareList* list,
                             const Normaliser& normaliser, bool pawnsOnly, int32_t* out, int32_t count) {
    for (int32_t i = 0; i < unitCount; i++) {
        if (pawnsOnly && !units[i].pawn) continue;
        for (int32_t j = 0; j < units[i].count; j++) out[count++] = normaliser.apply(list->square[units[i].slot + j]);
    }
    return count;
}

// Numbers a position with an en-passant square: the side to move's pieces and the kings weigh
// most, then the opposing pieces, then the pawns with the en-passant square.
uint64_t enPassantIndex(const IndexLayout& layout, const PieceSquareList* const* lists, const Normaliser& normaliser,
                        int32_t k1, int32_t k2, int32_t enPassantSquare) {
    const int32_t side = layout.side;
    const int32_t e = normaliser.apply(enPassantSquare);
    int32_t own[MAX_GROUP_PIECES];
    int32_t other[MAX_GROUP_PIECES];
    for (int32_t j = 0; j < layout.ownPawns; j++) own[j] = normaliser.apply(lists[side]->square[SLOT_PAWN + j]);
    for (int32_t j = 0; j < layout.otherPawns; j++) other[j] = normaliser.apply(lists[1 - side]->square[SLOT_PAWN + j]);
    const uint64_t sub = enPassantSubIndex(side, own, layout.ownPawns, other, layout.otherPawns, e);
    if (sub == INDEX_OUT_OF_RANGE) return INDEX_OUT_OF_RANGE;
    // This group has no pawns, so no flip is applied, even with Black to move.
    const uint64_t group = groupIndexOf(layout.epGroupUnits, layout.epGroupUnitCount, layout.epGroupTable,
                                        pawnKingPairs, k1, k2, lists[side], normaliser, 0);
    if (group == INDEX_OUT_OF_RANGE) return INDEX_OUT_OF_RANGE;
    int32_t placed[2 + 2 * MAX_MEN_PER_SIDE + 2];
    int32_t placedCount = 0;
    placed[placedCount++] = k1;
    placed[placedCount++] = k2;
    placedCount = appendSquares(layout.epGroupUnits, layout.epGroupUnitCount, lists[side], normaliser, false, placed,
                                placedCount);
    for (int32_t j = 0; j < layout.ownPawns; j++) placed[placedCount++] = own[j];
    for (int32_t j = 0; j < layout.otherPawns; j++) placed[placedCount++] = other[j];
    placed[placedCount++] = e;
    // The square the pawn came from. With White to move and e on 44, Black's pawn started on 52;
    // with Black to move and e on 20, White's started on 12. The double step left both squares
    // empty, so no piece can stand there.
    placed[placedCount++] = side == 0 ? e + 8 : e - 8;
    int32_t noPawns[1];
    const uint64_t opposing = opposingNumber(layout.epOpposing, layout.epOpposingUnitCount, lists[1 - side],
                                             normaliser, placed, placedCount, noPawns, 0);
    // The regular entries come first, so these numbers begin at regularRange and cannot collide
    // with them. The pawn part varies fastest.
    return layout.regularRange + (group * layout.epOpposingRadix + opposing) * layout.epPositions + sub;
}

// Reached only through the assert in computeIndex, so a build with NDEBUG leaves it without a
// caller.
[[maybe_unused]] bool unitOnBoard(const PieceUnit& unit, const PieceSquareList* list) {
    for (int32_t j = 0; j < unit.count; j++) {
        const int32_t square = list->square[unit.slot + j];
        if (square < 0 || square >= TOTAL_SQUARES) return false;
        if (unit.pawn && (square < FIRST_PAWN_SQUARE || square > LAST_PAWN_SQUARE)) return false;
    }
    return true;
}

// Whether the lists hold a position of the layout's material: every man on
// the board, pawns off the first and last ranks. Only the probe calls a
// calculator, and its material lookup passes nothing else.
[[maybe_unused]] bool coversPosition(const IndexLayout& layout, const PieceSquareList* const* lists) {
    for (int32_t color = 0; color < 2; color++) {
        const int32_t king = lists[color]->square[SLOT_KING];
        if (king < 0 || king >= TOTAL_SQUARES) return false;
    }
    for (int32_t i = 0; i < layout.groupUnitCount; i++) {
        if (!unitOnBoard(layout.groupUnits[i], lists[layout.groupColor])) return false;
    }
    for (int32_t i = 0; i < layout.opposingUnitCount; i++) {
        if (!unitOnBoard(layout.opposing[i].unit, lists[1 - layout.side])) return false;
    }
    return true;
}

// Chooses the orientation from the kings, then combines group and opposing digits. The result is
// INDEX_OUT_OF_RANGE if the kings have no pair number, so callers must test for it before using
// the index.
uint64_t computeIndex(const IndexLayout& layout, const PieceSquareList* white, const PieceSquareList* black,
                      int32_t enPassantSquare, int32_t invert) {
    const PieceSquareList* lists[2] = {white, black};
    assert(coversPosition(layout, lists));
    const int32_t side = layout.side;
    const int32_t ownKing = lists[side]->square[SLOT_KING] & 63;
    const int32_t otherKing = lists[1 - side]->square[SLOT_KING] & 63;
    Normaliser normaliser{0, 0};
    if (layout.pawnTable) {
        // Pawns give the board a direction, so apart from the caller's inversion only a mirror of
        // the files is allowed.
        normaliser.mask = fileMirror(ownKing) ^ invertMask(invert);
    } else {
        // Without pawns the board can also be mirrored by ranks and along the diagonal, and invert
        // plays no part. The mask brings the king of the side to move into one quadrant and the
        // reflection brings it into the triangle. If that king stands on the diagonal, the other
        // king decides about the reflection.
        normaliser.mask = quadrantMask(ownKing);
        const int32_t a = ownKing ^ normaliser.mask;
        const int32_t b = otherKing ^ normaliser.mask;
        normaliser.transpose = (inTriangle(a) && (offDiagonal(a) || onOrBelowDiagonal(b))) ? 0 : 1;
    }
    const int32_t k1 = normaliser.apply(ownKing);
    const int32_t k2 = normaliser.apply(otherKing);
    // A value outside 0 to 63 means no en-passant square and leads to the regular numbering.
    if (layout.enPassant && enPassantSquare >= 0 && enPassantSquare < 64) {
        return enPassantIndex(layout, lists, normaliser, k1, k2, enPassantSquare);
    }

    // Applied on top of the normaliser, to the kings and the group alike, since a pair number and
    // its ordinals must come from the same board.
    const int32_t flip = layout.groupFlipped ? RANK_FLIP : 0;
    const uint64_t group = groupIndexOf(layout.groupUnits, layout.groupUnitCount, layout.groupTable,
                                        layout.pawnTable ? pawnKingPairs : pawnlessKingPairs, k1 ^ flip, k2 ^ flip,
                                        lists[layout.groupColor], normaliser, flip);
    if (group == INDEX_OUT_OF_RANGE) return INDEX_OUT_OF_RANGE;
    if (layout.opposingUnitCount == 0) return group;

    int32_t placed[2 + 2 * MAX_MEN_PER_SIDE];
    int32_t placedPawns[2 * MAX_MEN_PER_SIDE];
    int32_t placedCount = 0;
    placed[placedCount++] = k1;
    placed[placedCount++] = k2;
    const PieceSquareList* groupList = lists[layout.groupColor];
    // The opposing men are ranked on the unflipped board, so the kings and the group are listed
    // here without the flip.
    placedCount = appendSquares(layout.groupUnits, layout.groupUnitCount, groupList, normaliser, false, placed,
                                placedCount);
    int32_t placedPawnCount = 0;
    for (int32_t i = 0; i < layout.groupUnitCount; i++) {
        if (!layout.groupUnits[i].pawn) continue;
        for (int32_t j = 0; j < layout.groupUnits[i].count; j++) {
            placedPawns[placedPawnCount++] = normaliser.apply(groupList->square[layout.groupUnits[i].slot + j]);
        }
    }
    const uint64_t opposing = opposingNumber(layout.opposing, layout.opposingUnitCount, lists[1 - side], normaliser,
                                             placed, placedCount, placedPawns, placedPawnCount);
    return group * layout.opposingRadix + opposing;
}

// The IndexCalculator signature carries no table id, so each id and side gets its own function
// with both built in.
template <int32_t ID, int32_t SIDE>
uint64_t calculateIndex(const PieceSquareList* white, const PieceSquareList* black, int32_t enPassantSquare,
                        int32_t invert) {
    if (SIDE == 1 && layouts[ID][1].exchangedColours) {
        // Swapping the lists makes Black to move into White to move, and toggling invert turns the
        // board over to match. The en-passant square is passed unchanged because the normaliser
        // turns it with the men. This relies on invert being 0 or 1.
        return computeIndex(layouts[ID][0], black, white, enPassantSquare, 1 - invert);
    }
    return computeIndex(layouts[ID][SIDE], white, black, enPassantSquare, invert);
}

template <std::size_t... IDS>
constexpr auto makeCalculators(std::index_sequence<IDS...>) {
    struct Table {
        IndexCalculator calculator[TABLE_ROWS][2];
    };
    return Table{{{calculateIndex<(int32_t)IDS, 0>, calculateIndex<(int32_t)IDS, 1>}...}};
}

// Formed at compile time, with row 0 included so that a table id indexes it directly.
constexpr auto calculators = makeCalculators(std::make_index_sequence<TABLE_ROWS>{});

}  // namespace

// Side 0 must be built before side 1, because a symmetric table with pawns copies defined from it.
// Needs to run before calculators are requested.
void buildIndexLayouts() {
    for (int32_t id = 1; id <= TABLE_COUNT; id++) {
        buildLayout(id, 0);
        buildLayout(id, 1);
    }
}

IndexCalculator tableCalculator(int32_t id, int32_t side) {
    if (id < 1 || id > TABLE_COUNT || side < 0 || side > 1) return nullptr;
    if (!layouts[id][side].defined) return nullptr;
    return calculators.calculator[id][side];
}

// Mirrors the arithmetic of computeIndex and enPassantIndex, so a change of radix there must be
// made here too. A side numbered with exchanged colours has the range of side 0, and an id or side
// out of bounds gives 0.
uint64_t calculatorRange(int32_t id, int32_t side) {
    if (id < 1 || id > TABLE_COUNT || side < 0 || side > 1) return 0;
    const IndexLayout& layout = layouts[id][layouts[id][side].exchangedColours ? 0 : side];
    if (!layout.enPassant) return layout.regularRange;
    const uint64_t groups = layout.epGroupTable != nullptr ? layout.epGroupTable->total : PAWN_KING_PAIRS;
    return layout.regularRange + groups * layout.epOpposingRadix * layout.epPositions;
}
