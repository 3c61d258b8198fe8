// Legal positions of a table side, in table colours: the men of a table by
// name, random legal positions, and fast placement enumeration (squares are
// changed in place in the piece lists, one calculator call per position).
//
// A legal position of a table side: kings apart, men on distinct squares,
// pawns on ranks 2-7, the side not to move not in check, and an en-passant
// square only behind a pawn of the other side that has just stepped two
// squares, beside a pawn of the side to move. The entry counts of the
// catalogue end with the last such position: a slider of the side to move
// checking from afar is as illegal as a man touching the king, although the
// numbering has entries for it (only the contact checks lie outside it).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tablebase_support.h"

namespace tbtest {

// The men of a table besides the kings, in table colours and name order
// (like men consecutive).
struct Man {
    int32_t color;
    char letter;
    int32_t slot;
};

struct TableMen {
    std::vector<Man> men;
    int32_t pawns[2] = {0, 0};
};

inline TableMen menOf(const char* name) {
    TableMen result;
    int32_t color = -1;
    int32_t used[2][16] = {{0}};
    for (const char* c = name; *c != '\0'; c++) {
        if (*c == 'k') {
            color++;
            continue;
        }
        const int32_t base = slotOfLetter((char)std::toupper(*c));
        result.men.push_back({color, *c, base + used[color][base]++});
        if (*c == 'p') result.pawns[color]++;
    }
    return result;
}

inline bool isPawn(const Man& man) { return man.letter == 'p'; }

inline bool kingsApart(int32_t a, int32_t b) {
    const int32_t fileGap = std::abs((a & 7) - (b & 7));
    const int32_t rankGap = std::abs((a >> 3) - (b >> 3));
    return std::max(fileGap, rankGap) >= 2;
}

inline uint64_t bitOf(int32_t square) { return (uint64_t)1 << square; }

constexpr uint64_t PAWN_RANKS = 0x00FFFFFFFFFFFF00ULL;
constexpr uint64_t ALL_SQUARES = ~(uint64_t)0;

// Squares from which a man of colour and letter touches a king on k.
inline uint64_t contactSquares(char letter, int32_t color, int32_t k) {
    const int32_t file = k & 7, rank = k >> 3;
    uint64_t set = 0;
    auto add = [&](int32_t df, int32_t dr) {
        const int32_t f = file + df, r = rank + dr;
        if (f >= 0 && f < 8 && r >= 0 && r < 8) set |= bitOf(r * 8 + f);
    };
    switch (letter) {
        case 'p': {
            // A White pawn attacks forward (up), so it touches k from one rank below.
            const int32_t dr = color == 0 ? -1 : 1;
            add(-1, dr);
            add(1, dr);
            break;
        }
        case 'n':
            for (const auto& d : {std::pair{1, 2}, {2, 1}, {-1, 2}, {-2, 1}, {1, -2}, {2, -1}, {-1, -2}, {-2, -1}}) {
                add(d.first, d.second);
            }
            break;
        default:
            for (int32_t df = -1; df <= 1; df++) {
                for (int32_t dr = -1; dr <= 1; dr++) {
                    if (df == 0 && dr == 0) continue;
                    const bool diagonal = df != 0 && dr != 0;
                    if (letter == 'q' || (letter == 'b' && diagonal) || (letter == 'r' && !diagonal)) add(df, dr);
                }
            }
            break;
    }
    return set;
}

// One man's squares in a legal position (kings and other men aside).
inline uint64_t allowedSquaresOf(const Man& man, int32_t sideToMove, int32_t otherKing) {
    uint64_t allowed = isPawn(man) ? PAWN_RANKS : ALL_SQUARES;
    if (man.color == sideToMove) allowed &= ~contactSquares(man.letter, man.color, otherKing);
    return allowed;
}

// Squares strictly between two squares on a line, and the kind of line.
struct LineTables {
    uint64_t between[64][64];
    uint8_t diagonal[64][64];
    uint8_t orthogonal[64][64];
    LineTables() {
        for (int32_t a = 0; a < 64; a++) {
            for (int32_t b = 0; b < 64; b++) {
                between[a][b] = 0;
                diagonal[a][b] = orthogonal[a][b] = 0;
                const int32_t df = (b & 7) - (a & 7), dr = (b >> 3) - (a >> 3);
                if (a == b || (df != 0 && dr != 0 && std::abs(df) != std::abs(dr))) continue;
                (df != 0 && dr != 0 ? diagonal : orthogonal)[a][b] = 1;
                const int32_t step = (dr > 0 ? 8 : dr < 0 ? -8 : 0) + (df > 0 ? 1 : df < 0 ? -1 : 0);
                for (int32_t s = a + step; s != b; s += step) between[a][b] |= bitOf(s);
            }
        }
    }
};

inline const LineTables& lineTables() {
    static const LineTables tables;
    return tables;
}

// Whether a man of the side to move on s attacks the other king on k
// (the contact squares are excluded beforehand by allowedSquaresOf).
inline bool sliderChecks(char letter, int32_t s, int32_t k, uint64_t occupied) {
    const LineTables& lines = lineTables();
    const bool aligned = (letter == 'b' && lines.diagonal[s][k]) || (letter == 'r' && lines.orthogonal[s][k]) ||
                         (letter == 'q' && (lines.diagonal[s][k] || lines.orthogonal[s][k]));
    return aligned && !(lines.between[s][k] & occupied);
}

inline bool isSlider(const Man& man) { return man.letter == 'b' || man.letter == 'r' || man.letter == 'q'; }

// Splitmix64: the same numbers on every platform and build.
struct SampleRandom {
    uint64_t state;
    explicit SampleRandom(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int32_t below(int32_t n) { return (int32_t)(next() % (uint64_t)n); }
};

// One side to move of a table, with what its positions need.
struct TableSide {
    int32_t id = 0;
    int32_t side = 0;
    const char* name = "";
    IndexCalculator calculator = nullptr;
    TableMen men;
    uint64_t entryCount = 0;
    bool pawnTable = false;
    // Pawns on both sides: the numbering has en-passant positions.
    bool enPassantTable = false;
    bool symmetric = false;
};

inline TableSide tableSideOf(int32_t id, int32_t side) {
    TableSide t;
    t.id = id;
    t.side = side;
    t.name = tablebaseCatalog[id].name;
    t.calculator = tableCalculator(id, side);
    t.men = menOf(t.name);
    t.entryCount = tablebaseCatalog[id].entryCount[side];
    t.pawnTable = t.men.pawns[0] + t.men.pawns[1] > 0;
    t.enPassantTable = t.men.pawns[0] > 0 && t.men.pawns[1] > 0;
    t.symmetric = (tablebaseCatalog[id].flags & TABLE_SYMMETRIC) != 0;
    return t;
}

// A position handed to a calculator.
struct TablePosition {
    PieceSquareList lists[2];
    int32_t enPassant = TB_NO_EP;
    int32_t invert = 0;
};

inline uint64_t indexOfPosition(const TableSide& t, const TablePosition& p) {
    return t.calculator(&p.lists[0], &p.lists[1], p.enPassant, p.invert);
}

inline std::string squareText(int32_t square) {
    std::string text;
    text += (char)('a' + (square & 7));
    text += (char)('1' + (square >> 3));
    return text;
}

inline std::string describePosition(const TableSide& t, const TablePosition& p) {
    std::string text = std::string(t.name) + (t.side == 0 ? " wtm:" : " btm:");
    for (int32_t color = 0; color < 2; color++) {
        text += color == 0 ? " White K" : " / Black K";
        text += squareText(p.lists[color].square[SLOT_KING]);
        for (const Man& man : t.men.men) {
            if (man.color != color) continue;
            text += ' ';
            text += (char)std::toupper(man.letter);
            text += squareText(p.lists[color].square[man.slot]);
        }
    }
    if (p.enPassant != TB_NO_EP) text += " ep " + squareText(p.enPassant);
    if (p.invert) text += " invert 1";
    return text;
}

// A position in 64 bits: kings and men (six bits each, list order) and the
// en-passant square (seven bits); invert is not kept.
inline uint64_t packPosition(const TableSide& t, const TablePosition& p) {
    uint64_t key = (uint64_t)p.lists[0].square[SLOT_KING] * 64 + (uint64_t)p.lists[1].square[SLOT_KING];
    for (const Man& man : t.men.men) key = key * 64 + (uint64_t)p.lists[man.color].square[man.slot];
    return key * 128 + (uint64_t)p.enPassant;
}

inline TablePosition unpackPosition(const TableSide& t, uint64_t key) {
    TablePosition p;
    for (int32_t c = 0; c < 2; c++) {
        for (int32_t& s : p.lists[c].square) s = 0;
    }
    p.enPassant = (int32_t)(key % 128);
    key /= 128;
    for (size_t i = t.men.men.size(); i-- > 0;) {
        p.lists[t.men.men[i].color].square[t.men.men[i].slot] = (int32_t)(key % 64);
        key /= 64;
    }
    p.lists[1].square[SLOT_KING] = (int32_t)(key % 64);
    p.lists[0].square[SLOT_KING] = (int32_t)(key / 64);
    return p;
}

// King pairs (king of the side to move, other king) that the numbering keeps
// after its symmetry reduction, in ascending order of their pair numbers.
inline std::vector<std::pair<int32_t, int32_t>> normalisedKingPairs(bool pawnTable) {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t a = 0; a < 64; a++) {
        for (int32_t b = 0; b < 64; b++) {
            if (a == b || !kingsApart(a, b)) continue;
            const int32_t fa = a & 7, ra = a >> 3, fb = b & 7, rb = b >> 3;
            const bool keep = pawnTable ? fa <= 3 : (fa <= 3 && ra <= fa && (fa != ra || fb >= rb));
            if (keep) pairs.push_back({a, b});
        }
    }
    return pairs;
}

constexpr int32_t MAX_ENUMERATED_MEN = 8;

struct EnumeratedMan {
    int8_t color;
    int8_t slot;
    int8_t likePrevious;  // index of the like man placed just before, or -1
    uint8_t ownPawn;      // a pawn that may be the en-passant capturer
    uint64_t allowed;
};

// Places the men on every combination of their allowed, unoccupied squares
// (like men in ascending order only, so each position comes once).
struct PlacementEnumerator {
    TablePosition position;
    EnumeratedMan men[MAX_ENUMERATED_MEN];
    int32_t count = 0;
    // After placing man checkAfter, some own pawn must stand on checkMask.
    int32_t checkAfter = -1;
    uint64_t checkMask = 0;
    // Sliders of the side to move, which must not check the other king.
    int32_t sliderCount = 0;
    int8_t sliderColor[MAX_ENUMERATED_MEN];
    int8_t sliderSlot[MAX_ENUMERATED_MEN];
    char sliderLetter[MAX_ENUMERATED_MEN];
    int32_t otherKing = 0;

    void setSliders(const TableSide& t, int32_t otherKingSquare);

    void add(const Man& man, uint64_t allowed, bool ownPawn) {
        EnumeratedMan& m = men[count];
        m.color = (int8_t)man.color;
        m.slot = (int8_t)man.slot;
        m.likePrevious = -1;
        for (int32_t i = count - 1; i >= 0; i--) {
            if (men[i].color == man.color && men[i].slot / SLOTS_PER_KIND == man.slot / SLOTS_PER_KIND) {
                m.likePrevious = (int8_t)i;
                break;
            }
        }
        m.ownPawn = ownPawn ? 1 : 0;
        m.allowed = allowed;
        count++;
    }

    template <typename Visit>
    void run(int32_t i, uint64_t occupied, uint64_t ownPawns, Visit& visit) {
        if (i == count) {
            for (int32_t k = 0; k < sliderCount; k++) {
                const int32_t s = position.lists[sliderColor[k]].square[sliderSlot[k]];
                if (sliderChecks(sliderLetter[k], s, otherKing, occupied)) return;
            }
            visit(position);
            return;
        }
        const EnumeratedMan& m = men[i];
        uint64_t candidates = m.allowed & ~occupied;
        if (m.likePrevious >= 0) {
            const EnumeratedMan& p = men[m.likePrevious];
            candidates &= ~((2ULL << position.lists[p.color].square[p.slot]) - 1);
        }
        int32_t& target = position.lists[m.color].square[m.slot];
        while (candidates) {
            const int32_t s = __builtin_ctzll(candidates);
            candidates &= candidates - 1;
            target = s;
            const uint64_t pawns = m.ownPawn ? ownPawns | bitOf(s) : ownPawns;
            if (i == checkAfter && !(pawns & checkMask)) continue;
            run(i + 1, occupied | bitOf(s), pawns, visit);
        }
    }
};

inline void PlacementEnumerator::setSliders(const TableSide& t, int32_t otherKingSquare) {
    otherKing = otherKingSquare;
    sliderCount = 0;
    for (const Man& man : t.men.men) {
        if (man.color != t.side || !isSlider(man)) continue;
        sliderColor[sliderCount] = (int8_t)man.color;
        sliderSlot[sliderCount] = (int8_t)man.slot;
        sliderLetter[sliderCount] = man.letter;
        sliderCount++;
    }
}

inline TablePosition kingsOnly(const TableSide& t, int32_t ownKing, int32_t otherKing) {
    TablePosition p;
    for (int32_t c = 0; c < 2; c++) {
        for (int32_t& s : p.lists[c].square) s = 0;
    }
    p.lists[t.side].square[SLOT_KING] = ownKing;
    p.lists[1 - t.side].square[SLOT_KING] = otherKing;
    return p;
}

// Visits every legal position without en-passant square that keeps the
// kings (and, with color 0 or 1, the other colour's men) of base and places
// the men of color (all men with -1). With othersOnBoard false the other
// colour's men are left off the board, and checks from afar are not tested
// (the men that could block them are missing).
template <typename Visit>
void enumerateMen(const TableSide& t, const TablePosition& base, int32_t color, bool othersOnBoard, Visit& visit) {
    PlacementEnumerator e;
    e.position = base;
    const int32_t otherKing = base.lists[1 - t.side].square[SLOT_KING];
    uint64_t occupied = bitOf(base.lists[0].square[SLOT_KING]) | bitOf(base.lists[1].square[SLOT_KING]);
    for (const Man& man : t.men.men) {
        if (color < 0 || man.color == color) {
            e.add(man, allowedSquaresOf(man, t.side, otherKing), false);
        } else if (othersOnBoard) {
            occupied |= bitOf(base.lists[man.color].square[man.slot]);
        }
    }
    if (color < 0 || othersOnBoard) e.setSliders(t, otherKing);
    e.run(0, occupied, 0, visit);
}

template <typename Visit>
void enumerateRegular(const TableSide& t, int32_t ownKing, int32_t otherKing, Visit& visit) {
    enumerateMen(t, kingsOnly(t, ownKing, otherKing), -1, false, visit);
}

// The squares of an en-passant capture of the side to move onto square e.
struct EnPassantSquares {
    int32_t captured;
    int32_t origin;
    uint64_t capturers;
};

inline EnPassantSquares enPassantSquaresOf(int32_t sideToMove, int32_t e) {
    EnPassantSquares q;
    q.captured = sideToMove == 0 ? e - 8 : e + 8;
    q.origin = sideToMove == 0 ? e + 8 : e - 8;
    q.capturers = 0;
    if ((q.captured & 7) > 0) q.capturers |= bitOf(q.captured - 1);
    if ((q.captured & 7) < 7) q.capturers |= bitOf(q.captured + 1);
    return q;
}

// Rank of the en-passant square: the sixth for White to move, the third for Black.
inline int32_t enPassantRankStart(int32_t sideToMove) { return sideToMove == 0 ? 40 : 16; }

// Visits every legal en-passant position with these kings (each placement
// with each of its en-passant squares).
template <typename Visit>
void enumerateEnPassant(const TableSide& t, int32_t ownKing, int32_t otherKing, Visit& visit) {
    if (!t.enPassantTable) return;
    const int32_t side = t.side;
    for (int32_t file = 0; file < 8; file++) {
        const int32_t e = enPassantRankStart(side) + file;
        const EnPassantSquares q = enPassantSquaresOf(side, e);
        const uint64_t kings = bitOf(ownKing) | bitOf(otherKing);
        if (kings & (bitOf(e) | bitOf(q.captured) | bitOf(q.origin))) continue;
        PlacementEnumerator en;
        en.position = kingsOnly(t, ownKing, otherKing);
        en.position.enPassant = e;
        bool capturedPlaced = false;
        // The en-passant square and the origin of the double step stay empty.
        const uint64_t empty = ~(bitOf(e) | bitOf(q.origin));
        // Own pawns first, so that a placement without capturer is cut early.
        for (const Man& man : t.men.men) {
            if (man.color == side && isPawn(man)) en.add(man, allowedSquaresOf(man, side, otherKing) & empty, true);
        }
        en.checkAfter = en.count - 1;
        en.checkMask = q.capturers;
        for (const Man& man : t.men.men) {
            if (man.color == side && isPawn(man)) continue;
            if (man.color != side && isPawn(man) && !capturedPlaced) {
                en.position.lists[man.color].square[man.slot] = q.captured;
                capturedPlaced = true;
                continue;
            }
            en.add(man, allowedSquaresOf(man, side, otherKing) & empty, false);
        }
        en.setSliders(t, otherKing);
        en.run(0, kings | bitOf(q.captured), 0, visit);
    }
}

// Puts the men of one colour on the lowest squares that are free and allowed.
inline void placeLowest(const TableSide& t, TablePosition* p, int32_t color) {
    uint64_t occupied = bitOf(p->lists[0].square[SLOT_KING]) | bitOf(p->lists[1].square[SLOT_KING]);
    for (const Man& man : t.men.men) {
        if (man.color != color) occupied |= bitOf(p->lists[man.color].square[man.slot]);
    }
    const int32_t otherKing = p->lists[1 - t.side].square[SLOT_KING];
    for (const Man& man : t.men.men) {
        if (man.color != color) continue;
        const uint64_t free = allowedSquaresOf(man, t.side, otherKing) & ~occupied;
        const int32_t s = __builtin_ctzll(free);
        p->lists[color].square[man.slot] = s;
        occupied |= bitOf(s);
    }
}

// No slider of the side to move checks the other king (contact checks are
// excluded by the allowed squares).
inline bool noCheckFromAfar(const TableSide& t, const TablePosition& p) {
    uint64_t occupied = bitOf(p.lists[0].square[SLOT_KING]) | bitOf(p.lists[1].square[SLOT_KING]);
    for (const Man& man : t.men.men) occupied |= bitOf(p.lists[man.color].square[man.slot]);
    const int32_t otherKing = p.lists[1 - t.side].square[SLOT_KING];
    for (const Man& man : t.men.men) {
        if (man.color == t.side && isSlider(man) &&
            sliderChecks(man.letter, p.lists[man.color].square[man.slot], otherKing, occupied)) {
            return false;
        }
    }
    return true;
}

// Puts the men of a position that has its kings on random squares, the
// position legal (invert 0); with enPassant set, with an en-passant square
// (the table must have en-passant positions). False when the draw failed.
inline bool randomMen(const TableSide& t, SampleRandom& random, TablePosition* p, bool enPassant) {
    const int32_t side = t.side;
    const int32_t otherKing = p->lists[1 - side].square[SLOT_KING];
    uint64_t occupied = bitOf(p->lists[0].square[SLOT_KING]) | bitOf(p->lists[1].square[SLOT_KING]);
    p->enPassant = TB_NO_EP;
    const Man* own = nullptr;
    const Man* other = nullptr;
    if (enPassant) {
        const int32_t e = enPassantRankStart(side) + random.below(8);
        const EnPassantSquares q = enPassantSquaresOf(side, e);
        const uint64_t need = bitOf(e) | bitOf(q.captured) | bitOf(q.origin);
        if (occupied & need) return false;
        occupied |= need;
        p->enPassant = e;
        // The captured pawn takes the other side's first pawn slot, the
        // capturer (a random neighbour) the side to move's first.
        int32_t capturers[2], n = 0;
        for (uint64_t c = q.capturers; c; c &= c - 1) capturers[n++] = __builtin_ctzll(c);
        const int32_t capturer = capturers[random.below(n)];
        for (const Man& man : t.men.men) {
            if (!isPawn(man)) continue;
            if (man.color == side && own == nullptr) own = &man;
            if (man.color != side && other == nullptr) other = &man;
        }
        if ((occupied & bitOf(capturer)) || !(allowedSquaresOf(*own, side, otherKing) & bitOf(capturer))) return false;
        occupied |= bitOf(capturer);
        p->lists[side].square[own->slot] = capturer;
        p->lists[1 - side].square[other->slot] = q.captured;
    }
    for (const Man& man : t.men.men) {
        if (&man == own || &man == other) continue;
        const uint64_t free = allowedSquaresOf(man, side, otherKing) & ~occupied;
        const int32_t s = random.below(64);
        if (!(free & bitOf(s))) return false;
        p->lists[man.color].square[man.slot] = s;
        occupied |= bitOf(s);
    }
    return noCheckFromAfar(t, *p);
}

inline TablePosition randomPosition(const TableSide& t, SampleRandom& random, bool enPassant) {
    for (;;) {
        const int32_t ownKing = random.below(64);
        const int32_t otherKing = random.below(64);
        if (ownKing == otherKing || !kingsApart(ownKing, otherKing)) continue;
        TablePosition p = kingsOnly(t, ownKing, otherKing);
        if (randomMen(t, random, &p, enPassant)) return p;
    }
}

// Whether a position (invert 0) is legal for the table side.
inline bool isLegal(const TableSide& t, const TablePosition& p) {
    const int32_t otherKing = p.lists[1 - t.side].square[SLOT_KING];
    const int32_t ownKing = p.lists[t.side].square[SLOT_KING];
    if (ownKing < 0 || ownKing > 63 || otherKing < 0 || otherKing > 63) return false;
    if (ownKing == otherKing || !kingsApart(ownKing, otherKing)) return false;
    uint64_t occupied = bitOf(ownKing) | bitOf(otherKing);
    uint64_t ownPawns = 0, otherPawns = 0;
    for (const Man& man : t.men.men) {
        const int32_t s = p.lists[man.color].square[man.slot];
        if (s < 0 || s > 63 || (occupied & bitOf(s))) return false;
        if (!(allowedSquaresOf(man, t.side, otherKing) & bitOf(s))) return false;
        occupied |= bitOf(s);
        if (isPawn(man)) (man.color == t.side ? ownPawns : otherPawns) |= bitOf(s);
    }
    if (!noCheckFromAfar(t, p)) return false;
    if (p.enPassant == TB_NO_EP) return true;
    const int32_t e = p.enPassant;
    if (!t.enPassantTable || e < enPassantRankStart(t.side) || e >= enPassantRankStart(t.side) + 8) return false;
    const EnPassantSquares q = enPassantSquaresOf(t.side, e);
    return !(occupied & (bitOf(e) | bitOf(q.origin))) && (otherPawns & bitOf(q.captured)) &&
           (ownPawns & q.capturers);
}

// Every square of the position (kings, men, en-passant square) through f.
template <typename Map>
TablePosition mapSquares(const TableSide& t, const TablePosition& p, Map f) {
    TablePosition q = p;
    for (int32_t c = 0; c < 2; c++) q.lists[c].square[SLOT_KING] = f(p.lists[c].square[SLOT_KING]);
    for (const Man& man : t.men.men) q.lists[man.color].square[man.slot] = f(p.lists[man.color].square[man.slot]);
    if (p.enPassant != TB_NO_EP) q.enPassant = f(p.enPassant);
    return q;
}

inline int32_t mirrorFile(int32_t s) { return s ^ 7; }
inline int32_t flipRank(int32_t s) { return s ^ 56; }
inline int32_t transposed(int32_t s) { return (s & 7) * 8 + (s >> 3); }

// The two colours' lists exchanged: a symmetric table numbers Black to move
// as this position with White to move (invert toggled when there are pawns,
// which turns the board upside down).
inline TablePosition colourExchanged(const TablePosition& p) {
    TablePosition q = p;
    q.lists[0] = p.lists[1];
    q.lists[1] = p.lists[0];
    return q;
}

// A key of the position up to the symmetries that the numbering removes:
// file mirror by the side to move's king with pawns (the rank flip of invert
// undone first); without pawns the quadrant of that king and the diagonal
// reflection, but no reflection when both kings then stand on a1-h8. Like
// men are sorted.
inline uint64_t canonicalKey(const TableSide& t, const TablePosition& given) {
    // Without pawns invert means nothing, and en-passant squares only count
    // where captures exist.
    TablePosition p = given.invert && t.pawnTable ? mapSquares(t, given, flipRank) : given;
    p.invert = 0;
    if (!t.enPassantTable) p.enPassant = TB_NO_EP;
    const int32_t k1 = p.lists[t.side].square[SLOT_KING];
    if (t.pawnTable) {
        if ((k1 & 7) >= 4) p = mapSquares(t, p, mirrorFile);
    } else {
        const int32_t mask = ((k1 & 7) >= 4 ? 7 : 0) | ((k1 >> 3) >= 4 ? 56 : 0);
        p = mapSquares(t, p, [mask](int32_t s) { return s ^ mask; });
        const int32_t a = p.lists[t.side].square[SLOT_KING];
        const int32_t b = p.lists[1 - t.side].square[SLOT_KING];
        const int32_t fa = a & 7, ra = a >> 3, fb = b & 7, rb = b >> 3;
        const bool kept = fa <= 3 && ra <= fa && (fa != ra || fb >= rb);
        if (!kept) p = mapSquares(t, p, transposed);
    }
    uint64_t key = (uint64_t)p.lists[t.side].square[SLOT_KING];
    key = key * 64 + (uint64_t)p.lists[1 - t.side].square[SLOT_KING];
    size_t i = 0;
    while (i < t.men.men.size()) {
        size_t j = i;
        int32_t squares[SLOTS_PER_KIND];
        int32_t n = 0;
        while (j < t.men.men.size() && n < SLOTS_PER_KIND && t.men.men[j].color == t.men.men[i].color &&
               t.men.men[j].letter == t.men.men[i].letter) {
            squares[n++] = p.lists[t.men.men[j].color].square[t.men.men[j].slot];
            j++;
        }
        for (int32_t a = 1; a < n; a++) {
            for (int32_t b = a; b > 0 && squares[b] < squares[b - 1]; b--) std::swap(squares[b], squares[b - 1]);
        }
        for (int32_t k = 0; k < n; k++) key = key * 64 + (uint64_t)squares[k];
        i = j;
    }
    return key * 128 + (uint64_t)(p.enPassant == TB_NO_EP ? 127 : p.enPassant);
}

}  // namespace tbtest
