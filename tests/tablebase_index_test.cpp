// The entry numbering of table files: start-up tables, the worked numbers
// of known positions, symmetry invariants and the largest index of every
// table side against the entry counts of the catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "board/attacks.h"
#include "tablebase_enumeration.h"

using namespace tbtest;

TEST(TablebaseIndexTables, KingPairsAndAllowedSquares) {
    ensureIndexTables();
    int32_t pawnPairs = 0, pawnlessPairs = 0;
    for (int32_t a = 0; a < 64; a++) {
        for (int32_t b = 0; b < 64; b++) {
            // The comparison adds 0 or 1, so the loops count the ordered king placements that have
            // a number. A placement and its mirror image count separately if both are numbered.
            pawnPairs += pawnKingPairs[a][b] != KING_PAIR_NONE;
            pawnlessPairs += pawnlessKingPairs[a][b] != KING_PAIR_NONE;
        }
    }
    EXPECT_EQ(pawnPairs, PAWN_KING_PAIRS);
    EXPECT_EQ(pawnlessPairs, PAWNLESS_KING_PAIRS);
    EXPECT_EQ(pawnlessKingPairs[A1][C3], 12);
    EXPECT_EQ(pawnlessKingPairs[A1][A2], KING_PAIR_NONE);
    // A king on a2 takes one of the 48 pawn squares and leaves 47. Since a1 is no pawn square, a
    // king there leaves all 48.
    EXPECT_EQ(allowedCount[KIND_PAWN][A2], 47);
    EXPECT_EQ(allowedCount[KIND_PAWN][A1], 48);
    // 60 is 64 less a1 itself and its neighbours a2, b1 and b2, from which a queen gives a check
    // that nothing can block. Checks from farther away stay in the numbering, since another man
    // may stand between.
    EXPECT_EQ(allowedCount[KIND_QUEEN][A1], 60);
}

TEST(TablebaseIndexTables, BlockStartTotals) {
    ensureIndexTables();
    struct Case {
        int32_t kind;
        uint8_t pawnPairs;
        uint64_t total;
    };
    const Case cases[] = {{KIND_PAWN, 1, 81664},     {KIND_FREE_PAWN, 1, 84012}, {KIND_KNIGHT, 0, 26282},
                          {KIND_BISHOP, 0, 27243},   {KIND_ROOK, 0, 27036},      {KIND_QUEEN, 0, 25635}};
    for (const Case& c : cases) {
        // The list of kinds has length 1 here, so the address of the single kind serves as the
        // array.
        const BlockStartTable* table = findBlockStartTable(&c.kind, 1, c.pawnPairs);
        // A missing table has to end the test here, because the next line dereferences the
        // pointer.
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->total, c.total) << c.kind;
    }
}

TEST(TablebaseIndexCalculators, WorkedNumbers) {
    ensureIndexTables();
    // A row holds the table name, the side to move (0 White, 1 Black), White's men, Black's men,
    // the en-passant square or nullptr, and the expected number. In the d6 rows Black has just
    // played d7-d5 beside the pawn on e5; in the e3 rows White has just played e2-e4 beside the
    // pawn on d4.
    const IndexCase cases[] = {
        {"kpk", 0, "Ke1 Pe2", "Ke8", nullptr, 10487},
        {"kpk", 1, "Ke1 Pe2", "Ke8", nullptr, 10854},
        {"krk", 0, "Ka1 Rh8", "Kc3", nullptr, 761},
        {"kbnk", 0, "Kg1 Bf1 Nb1", "Kg8", nullptr, 278794},
        {"kbnk", 1, "Kg1 Bf1 Nb1", "Kg8", nullptr, 321163},
        {"knpk", 0, "Ke1 Ng1 Pe2", "Ke8", nullptr, 594385},
        {"krkn", 1, "Ke1 Ra1", "Ke8 Ng8", nullptr, 698144},
        {"knnk", 1, "Ke1 Ng1 Nb1", "Ke8", nullptr, 383808},
        {"kppk", 1, "Ke1 Pe3 Pd2", "Ke8", nullptr, 250786},
        {"knkp", 0, "Ke1 Ng1", "Ke8 Pd7", nullptr, 622892},
        {"kpkp", 0, "Kd1 Pe5", "Kh8 Pd5", "d6", 3841473},
        {"kpkp", 1, "Kd1 Pe4", "Kh8 Pd4", "e3", 3860275},
        {"kbnkn", 1, "Ke1 Bf1 Nb1", "Ke8 Ng8", nullptr, 41888458},
        {"kppkn", 1, "Ke1 Pe3 Pd2", "Ke8 Ng8", nullptr, 112442483},
        {"krrkp", 0, "Ke1 Rh1 Ra1", "Ke8 Pd7", nullptr, 18469052},
        {"knpkp", 0, "Kd1 Ng1 Pe5", "Kh8 Pd5", "d6", 218668292},
        {"knpkp", 1, "Kd1 Ng1 Pe4", "Kh8 Pd4", "e3", 231572209},
        {"kppkp", 0, "Kd1 Pe5 Pa2", "Kh8 Pd5", "d6", 83250397},
        {"kppkp", 1, "Kd1 Pe4 Pa2", "Kh8 Pd4", "e3", 89249687},
        {"knnnk", 0, "Ka1 Nb1 Nc1 Nd1", "Kh8", nullptr, 911647},
        {"knnnk", 1, "Ka1 Nb1 Nc1 Nd1", "Kh8", nullptr, 1248059},
        {"kbnpk", 0, "Kb1 Bc3 Nd4 Pe5", "Kh8", nullptr, 17924810},
        {"kbnpk", 1, "Kb1 Bc3 Nd4 Pe5", "Kh8", nullptr, 10091846},
        {"kpppk", 0, "Ke1 Pa2 Pb3 Pc4", "Ke8", nullptr, 3432264},
        {"kpppk", 1, "Ke1 Pa2 Pb3 Pc4", "Ke8", nullptr, 3782070},
        {"kqqqk", 0, "Kh1 Qa8 Qb7 Qc6", "Ke5", nullptr, 534580},
        {"kbbnk", 1, "Ke1 Bc1 Bf1 Ng1", "Ke8", nullptr, 23024934},
        {"krbnk", 1, "Ke1 Ra1 Nb1 Bc1", "Ke3", nullptr, 86251804},
    };
    expectIndexes(cases, sizeof(cases) / sizeof(cases[0]));
}

namespace {

// The kings are indexed by colour, while square[i] belongs to men[i] of the TableMen used with the
// placement. A placement therefore means nothing without its table, and entries past men.size()
// stay unset.
struct Placement {
    int32_t king[2];
    int32_t square[8];
};

// The side not to move is not in check (kings apart, pawns on ranks 2-7 and
// distinct squares are the enumeration's own rules).
bool sideNotToMoveSafe(const TableMen& table, const Placement& p, int32_t sideToMove) {
    // Both kings and all men go into the occupancy before any attack is computed, since a slider's
    // check depends on every possible blocker.
    Bitboard occupancy = squareBit[p.king[0]] | squareBit[p.king[1]];
    for (size_t i = 0; i < table.men.size(); i++) occupancy |= squareBit[p.square[i]];
    const int32_t target = p.king[1 - sideToMove];
    for (size_t i = 0; i < table.men.size(); i++) {
        const Man& man = table.men[i];
        if (man.color != sideToMove) continue;
        const int32_t s = p.square[i];
        Bitboard attacks = 0;
        switch (man.letter) {
            // The colour is the low bit of the piece code, so or-ing in the side selects the
            // attack row for that side's pawn direction.
            case 'p': attacks = emptyBoardAttacks[PAWN | sideToMove][s]; break;
            case 'n': attacks = knightAttacks(s); break;
            case 'b': attacks = bishopAttacks(s, occupancy); break;
            case 'r': attacks = rookAttacks(s, occupancy); break;
            // The men exclude the kings, so the only letter left for the default is the queen.
            default: attacks = queenAttacks(s, occupancy); break;
        }
        if (attacks & squareBit[target]) return false;
    }
    return true;
}

// Translates a placement into the two per-colour square lists that a calculator reads. The kings
// go to SLOT_KING and each man goes to the slot that menOf gave it, which keeps like men of one
// colour apart.
uint64_t placementIndex(IndexCalculator calculator, const TableMen& table, const Placement& p, int32_t ep) {
    PieceSquareList lists[2];
    for (int32_t c = 0; c < 2; c++) {
        // Slots of men that the table lacks get a defined 0 instead of whatever was on the stack.
        for (int32_t& s : lists[c].square) s = 0;
        lists[c].square[SLOT_KING] = p.king[c];
    }
    for (size_t i = 0; i < table.men.size(); i++) lists[table.men[i].color].square[table.men[i].slot] = p.square[i];
    return calculator(&lists[0], &lists[1], ep, 0);
}

// En-passant squares of the placement for the side to move: the other
// side's pawn just stepped two squares past an empty square, beside a pawn
// of the side to move.
int32_t enPassantSquares(const TableMen& table, const Placement& p, int32_t sideToMove, int32_t* out) {
    int32_t count = 0;
    Bitboard occupancy = squareBit[p.king[0]] | squareBit[p.king[1]];
    Bitboard ownPawns = 0;
    for (size_t i = 0; i < table.men.size(); i++) {
        occupancy |= squareBit[p.square[i]];
        if (isPawn(table.men[i]) && table.men[i].color == sideToMove) ownPawns |= squareBit[p.square[i]];
    }
    // Ranks count from 0, so a black pawn that has just made its double step stands on rank 4 and
    // a white one on rank 3. The step leads from that pawn back towards its starting square.
    const int32_t rank = sideToMove == 0 ? 4 : 3;
    const int32_t step = sideToMove == 0 ? 8 : -8;
    for (size_t i = 0; i < table.men.size(); i++) {
        const Man& man = table.men[i];
        if (!isPawn(man) || man.color == sideToMove || (p.square[i] >> 3) != rank) continue;
        const int32_t e = p.square[i] + step;
        // The crossed square and the starting square must both be empty. For a black pawn on
        // square 35 with White to move these are 43 and 51.
        if (occupancy & (squareBit[e] | squareBit[e + step])) continue;
        // Looks backwards from the target: the squares that an enemy pawn on e would attack are
        // exactly those from which an own pawn can capture onto e. Each enemy pawn adds at most
        // one entry, so the callers' arrays of four are enough for the three men of a five-men
        // table.
        if (emptyBoardAttacks[PAWN | (1 - sideToMove)][e] & ownPawns) out[count++] = e;
    }
    return count;
}

// Calls visit for every legal placement of the men beside the kings.
template <typename Visit>
void forEachPlacement(const TableMen& table, Placement* p, size_t next, Bitboard used, int32_t sideToMove,
                      Visit& visit) {
    // Checks can be judged only once all men are down, since a man placed later may block a
    // slider.
    if (next == table.men.size()) {
        if (sideNotToMoveSafe(table, *p, sideToMove)) visit(*p);
        return;
    }
    const bool pawn = isPawn(table.men[next]);
    for (int32_t s = pawn ? FIRST_PAWN_SQUARE : 0; s <= (pawn ? LAST_PAWN_SQUARE : 63); s++) {
        if (used & squareBit[s]) continue;
        p->square[next] = s;
        // The grown occupancy is passed by value, so returning from the call undoes it, and
        // square[next] is simply overwritten by the next turn of the loop. Like men are visited in
        // every order, which costs time but cannot change a maximum.
        forEachPlacement(table, p, next + 1, used | squareBit[s], sideToMove, visit);
    }
}

// The largest index of any legal position plus one. Index ranges of king
// pairs do not overlap, so a sample position per king placement finds the
// placements of the highest pair, which alone are enumerated in full.
uint64_t largestIndexPlusOne(int32_t id, int32_t side, bool enPassant) {
    const IndexCalculator calculator = tableCalculator(id, side);
    const TableMen table = menOf(tablebaseCatalog[id].name);
    // A fixed seed draws the same samples in every run, so a failure can be repeated.
    std::mt19937 random(12345);
    std::vector<std::pair<uint64_t, Placement>> samples;
    for (int32_t a = 0; a < 64; a++) {
        for (int32_t b = 0; b < 64; b++) {
            if (!kingsApart(a, b)) continue;
            Placement p;
            p.king[0] = a;
            p.king[1] = b;
            // A draw fails when men collide, the waiting king is in check or a wanted en-passant
            // capture is absent. A king placement that fails 400 times contributes no sample.
            for (int32_t attempt = 0; attempt < 400; attempt++) {
                Bitboard used = squareBit[a] | squareBit[b];
                bool placed = true;
                for (size_t i = 0; i < table.men.size() && placed; i++) {
                    const bool pawn = isPawn(table.men[i]);
                    int32_t s = pawn ? FIRST_PAWN_SQUARE + (int32_t)(random() % PAWN_SQUARE_COUNT) : (int32_t)(random() % 64);
                    placed = !(used & squareBit[s]);
                    used |= squareBit[s];
                    p.square[i] = s;
                }
                if (!placed || !sideNotToMoveSafe(table, p, side)) continue;
                int32_t eps[4];
                if (enPassant && enPassantSquares(table, p, side, eps) == 0) continue;
                samples.push_back({placementIndex(calculator, table, p, enPassant ? eps[0] : TB_NO_EP), p});
                break;
            }
        }
    }
    // Compares the index alone, because Placement has no ordering for the pair's default
    // comparison to use.
    std::sort(samples.begin(), samples.end(),
              [](const auto& x, const auto& y) { return x.first > y.first; });
    // Without pawns up to eight king placements are symmetric twins with the same indexes, and
    // with pawns two are. Sixteen placements therefore reach beyond the highest pair in either
    // case.
    constexpr size_t TOP_PLACEMENTS = 16;
    uint64_t largest = 0;
    bool any = false;
    for (size_t k = 0; k < samples.size() && k < TOP_PLACEMENTS; k++) {
        Placement p = samples[k].second;
        auto visit = [&](const Placement& q) {
            int32_t eps[4];
            // Without en passant the count of 1 makes the loop below run once, with TB_NO_EP as
            // the argument.
            const int32_t count = enPassant ? enPassantSquares(table, q, side, eps) : 1;
            for (int32_t e = 0; e < count; e++) {
                const uint64_t index = placementIndex(calculator, table, q, enPassant ? eps[e] : TB_NO_EP);
                if (!any || index > largest) largest = index;
                any = true;
            }
        };
        forEachPlacement(table, &p, 0, squareBit[p.king[0]] | squareBit[p.king[1]], side, visit);
    }
    // Zero means that no legal position was found; an index of 0 would give 1.
    return any ? largest + 1 : 0;
}

void expectLargestIndexMatchesCount(int32_t id) {
    const TableDescriptor& table = tablebaseCatalog[id];
    const TableMen men = menOf(table.name);
    // When both sides have pawns, the en-passant positions are numbered after all regular ones, so
    // only they need to be searched for the largest index.
    const bool enPassant = men.pawns[0] > 0 && men.pawns[1] > 0;
    for (int32_t side = 0; side < 2; side++) {
        EXPECT_EQ(largestIndexPlusOne(id, side, enPassant), table.entryCount[side]) << table.name << " side " << side;
    }
}

}  // namespace

TEST(TablebaseIndexCalculators, LargestIndexOfThreeAndFourMenTables) {
    ensureIndexTables();
    for (int32_t id = 1; id <= LAST_FOUR_MEN_TABLE; id++) expectLargestIndexMatchesCount(id);
}

// One table of each five-men family here; all of them in the slow run.
TEST(TablebaseIndexCalculators, LargestIndexOfFiveMenFamilies) {
    ensureIndexTables();
    // knpkp takes the en-passant path, kbnkq has men on both sides without pawns, kbnpk has a pawn
    // on one side only, and krrrk has three like men.
    for (const char* name : {"knpkp", "kbnkq", "kbnpk", "krrrk"}) expectLargestIndexMatchesCount(tableIdOf(name));
}

TEST(SLOW_TablebaseIndexCalculators, LargestIndexOfEveryFiveMenTable) {
    ensureIndexTables();
    for (int32_t id = LAST_FOUR_MEN_TABLE + 1; id <= LAST_FIVE_MEN_TABLE; id++) expectLargestIndexMatchesCount(id);
}
