// The six-men index calculators: the worked numbers of their families and
// how far each file's entry count stays below its calculator's range.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tablebase/catalog.h"
#include "tablebase/index_calculators.h"
#include "tablebase/index_scheme.h"
#include "tablebase_support.h"

using namespace tbtest;

// The index is the place of a position's entry in its file, so a wrong number that still lies
// inside the range would silently read some other position's entry. That is why exact values are
// pinned here rather than bounds. Without pawns the board may be turned, mirrored and transposed
// freely, and the rows are chosen to exercise those reductions.
TEST(SixMenIndexCalculators, ThreeAgainstThreeWithoutPawns) {
    // A row gives the table name, the side to move (0 for White, 1 for Black), White's men,
    // Black's men, the en passant square or nullptr, and the expected index. The side matters even
    // when the men stay put: the kqrkbn position is 2314855437 with White to move and 2386873142
    // with Black to move.
    const IndexCase cases[] = {
        {"kqrkbn", 0, "Ke1 Qd1 Ra1", "Ke8 Bc8 Ng8", nullptr, 2314855437ull},
        {"kqrkbn", 1, "Ke1 Qd1 Ra1", "Ke8 Bc8 Ng8", nullptr, 2386873142ull},
        // White's king above the diagonal: every square transposed.
        {"krbknn", 0, "Ka2 Rh1 Bf1", "Ke8 Nb8 Ng8", nullptr, 406579190ull},
        {"krbknn", 1, "Ka2 Rh1 Bf1", "Ke8 Nb8 Ng8", nullptr, 1104323821ull},
        // Its own colour exchange: both sides read the one file.
        {"knnknn", 0, "Ke1 Nb1 Ng1", "Ke8 Nb8 Ng8", nullptr, 564277707ull},
        {"knnknn", 1, "Ke1 Nb1 Ng1", "Ke8 Nb8 Ng8", nullptr, 564277707ull},
        // Both kings on the long diagonal, and the quadrant mask bringing them there.
        {"kbnkbn", 0, "Kb2 Bc1 Nb1", "Kg7 Bf8 Ng8", nullptr, 2765759400ull},
        {"kbnkbn", 0, "Kg7 Be4 Nb1", "Kb2 Bf8 Ng8", nullptr, 2772521039ull},
    };
    // The length comes from the array itself, so a new row is checked without a count to edit.
    expectIndexes(cases, sizeof(cases) / sizeof(cases[0]));
}

// Pawns move one way only, so of the board's symmetries just the left-right mirror is left for
// reducing a position. These rows also cover en passant and the order in which the opposing men
// become digits of the index.
TEST(SixMenIndexCalculators, ThreeAgainstThreeWithPawns) {
    // The en passant text names the square the capturing pawn would land on, not the square of the
    // pawn that has just moved. It is therefore on rank 6 when White is to move and on rank 3 when
    // Black is: Black's pawn on e5 gives "e6", White's pawn on c4 gives "c3". Some indexes here
    // need more than 32 bits, 13363108227 for one.
    const IndexCase cases[] = {
        {"kppkpp", 0, "Ke1 Pa2 Pb2", "Ke8 Pa7 Pb7", nullptr, 243104939ull},
        {"kppkpp", 1, "Ke1 Pa2 Pb2", "Ke8 Pa7 Pb7", nullptr, 243104939ull},
        // The file mirror puts the capturer on e5, right of the captured pawn.
        {"kppkpp", 0, "Ke1 Pd5 Ph2", "Ke8 Pe5 Pa7", "e6", 1875996112ull},
        {"knpkpp", 0, "Kg1 Nb1 Pc2", "Kg8 Pc7 Ph7", nullptr, 310878208ull},
        {"knpkpp", 1, "Kg1 Nb1 Pc2", "Kg8 Pc7 Ph7", nullptr, 309021768ull},
        {"knpkpp", 1, "Ke1 Nb1 Pc4", "Ke8 Pd4 Ph7", "c3", 4964789801ull},
        {"kbpknp", 0, "Kg1 Bc1 Pb5", "Kg8 Nf6 Pa5", "a6", 13363108227ull},
        {"kbpknp", 1, "Kg1 Bc1 Pb4", "Kg8 Nf6 Pa4", "b3", 12964710023ull},
        // The opposing knight is placed before the bishop and is the high digit.
        {"krpkbn", 0, "Ke1 Ra1 Pe2", "Ke8 Nb8 Bc8", nullptr, 2171251859ull},
        // The opposing pawn is placed first and is the high digit.
        {"krpkbn", 1, "Ke1 Ra1 Pe2", "Ke8 Nb8 Bc8", nullptr, 16658113047ull},
    };
    expectIndexes(cases, sizeof(cases) / sizeof(cases[0]));
}

// Order of digits is the main concern here. Take a digit a of radix 2 and a digit b of radix 3:
// a*3+b and b*2+a both run over 0 to 5 without a gap or a repeat, yet a=1, b=0 gives 3 in the
// first and 1 in the second. A range check passes both orders, and only an exact index tells them
// apart.
TEST(SixMenIndexCalculators, FourAgainstTwo) {
    // The two krnpkp rows place the same men and differ only in the en passant right, 12796273389
    // with "d6" and 776593200 without it. A calculator that ignored the right would return one
    // number for both.
    const IndexCase cases[] = {
        // Without pawns the single knight is placed before the bishop pair.
        {"kbbnkn", 1, "Kd3 Bb2 Bc6 Ne4", "Kg6 Nb7", nullptr, 1626645181ull},
        {"kbbnkn", 0, "Kd3 Bb2 Bc6 Ne4", "Kg6 Nb7", nullptr, 2375352611ull},
        // With a pawn on the board the pair comes first, in name order.
        {"kbbnkp", 1, "Kc4 Bd3 Be3 Nb6", "Kg7 Pf6", nullptr, 1574862793ull},
        {"krnpkp", 0, "Kg1 Rb3 Nc2 Pe5", "Ka7 Pd5", "d6", 12796273389ull},
        {"krnpkp", 0, "Kg1 Rb3 Nc2 Pe5", "Ka7 Pd5", nullptr, 776593200ull},
        {"knppkp", 1, "Kb1 Nh3 Pe4 Pa5", "Kh8 Pf4", "e3", 5263864003ull},
        // The shapes whose opposing digits have unequal radices: swapping their
        // order would number the same range one to one, so only a worked number
        // shows it. With pawns: the single before the pair, three kinds in name
        // order, and the queen pair (60 squares, the pawn excluded) above the pawn.
        {"kbnnkp", 1, "Kc4 Bd3 Nb6 Ng2", "Kg7 Pf6", nullptr, 1574886732ull},
        {"krbnkp", 1, "Kc4 Rd3 Bb6 Ng2", "Kg7 Pf6", nullptr, 3149774186ull},
        {"kqqpkr", 1, "Kc4 Qd3 Qb6 Pe2", "Kg7 Rf6", nullptr, 7143396099ull},
        // Without pawns, transposed as in the worked kbbnkn position.
        {"kbnnkn", 1, "Kd3 Bb2 Nc6 Ne4", "Kg6 Nb7", nullptr, 1626659127ull},
        {"kqrbkn", 1, "Kd3 Qb2 Rc6 Be4", "Kg6 Nb7", nullptr, 3253319027ull},
    };
    expectIndexes(cases, sizeof(cases) / sizeof(cases[0]));
}

// "Ke1 Pe2" -> "Ke8 Pe7": the same men on the board turned upside down.
std::string ranksFlipped(const char* text) {
    // Work on a copy, since the caller's text is still needed in its own orientation.
    std::string flipped = text;
    for (char& c : flipped) {
        // Only the digits 1 to 8 change, so piece letters, file letters and spaces pass through.
        // The sum '1' + '8' is fixed, which makes the flip its own inverse: '3' becomes '6' and
        // '6' becomes '3'. A bare square such as "d3" therefore works as well as a list of men.
        if (c >= '1' && c <= '8') c = (char)('1' + '8' - c);
    }
    return flipped;
}

// A symmetric table with pawns keeps only the White-to-move file: Black to
// move is numbered as the colour-exchanged position on the inverted board.
TEST(SixMenIndexCalculators, SymmetricRowsWithPawnsReadTheWhiteToMoveNumbering) {
    // The tests that do not go through expectIndexes make this call themselves, ahead of the first
    // index or range they ask for.
    ensureIndexTables();
    // One position with Black to move. No expected number is stored, because the test computes the
    // same index by three routes and compares them.
    struct Mirror {
        const char* table;
        const char* white;
        const char* black;
        // Written for the position as it stands, so on rank 3 with Black to move, or nullptr when
        // there is no en passant right.
        const char* enPassant;
    };
    // In no row are the two armies mirror images of each other. A position like Ke1 Pa2 Pb2
    // against Ke8 Pa7 Pb7 is unchanged by the colour exchange, so it could not show whether the
    // exchange had been made.
    const Mirror cases[] = {
        {"kppkpp", "Kg1 Pc2 Pd4", "Kb8 Pa7 Pe4", "d3"},
        {"knpknp", "Kc1 Ne4 Pf2", "Kh6 Nb8 Pd7", nullptr},
        {"kbpkbp", "Kf1 Bb1 Pb2", "Ka8 Bh7 Pg7", nullptr},
        {"krpkrp", "Ka1 Rb1 Pd4", "Kh8 Rg8 Pe4", "d3"},
        {"kqpkqp", "Kh2 Qa1 Pa2", "Ke8 Qd8 Ph7", nullptr},
    };
    for (const Mirror& c : cases) {
        const int32_t ep = c.enPassant == nullptr ? TB_NO_EP : squareFromText(c.enPassant);
        // The null test has to come before ranksFlipped, which builds a std::string from the
        // pointer and must not be given null. The square turns over with the men, "d3" becoming
        // "d6", and the temporary string lives until squareFromText has returned.
        const int32_t flippedEp = c.enPassant == nullptr ? TB_NO_EP : squareFromText(ranksFlipped(c.enPassant).c_str());
        // Exchanging colours takes both steps, swapping the armies and turning the board over. In
        // the first row Black's "Kb8 Pa7 Pe4" becomes White's "Kb1 Pa2 Pe5", and White's "Kg1 Pc2
        // Pd4" becomes Black's "Kg8 Pc7 Pd5", so the pawn that could take on d3 can now take on
        // d6.
        const std::string white = ranksFlipped(c.black);
        const std::string black = ranksFlipped(c.white);
        // The position exactly as written with side 1, the number the other two routes have to
        // match.
        const uint64_t blackToMove = indexOf(c.table, 1, c.white, c.black, ep);
        // First route: the exchange is done in the text beforehand, and the result is numbered as
        // an ordinary White-to-move position.
        EXPECT_EQ(blackToMove, indexOf(c.table, 0, white.c_str(), black.c_str(), flippedEp)) << c.table;
        // Second route: the armies change places but the squares and the en passant square stay as
        // written, and the trailing 1 has to do the work of turning the board over.
        EXPECT_EQ(blackToMove, indexOf(c.table, 0, c.black, c.white, ep, 1)) << c.table;
        // The bound is entryCount[0] although Black is to move, because the index is used in the
        // White-to-move file. Indexes start at 0, so one equal to the count would already be past
        // the last entry.
        EXPECT_LT(blackToMove, tablebaseCatalog[tableIdOf(c.table)].entryCount[0]) << c.table;
    }
}

// Each file's entry count stays below its calculator's range by nothing or by
// the last block of the numbering, as the table makers cut their files.
TEST(SixMenIndexCalculators, EntryCountsStopShortOfTheRangeByTheLastBlock) {
    ensureIndexTables();
    // A row records by how much the calculator's range exceeds the file's entry count, for each
    // side to move. Indexes inside that gap are within the calculator's range but have no entry in
    // the file.
    struct Short {
        // Position in tablebaseCatalog; the name beside it is there to catch a row that has
        // slipped against the catalog.
        int32_t id;
        const char* name;
        uint64_t whiteShort;
        uint64_t blackShort;
    };
    // For kbnknn the White-to-move range is 1770 larger than the file and the Black-to-move range
    // matches it exactly. Symmetric tables carry the same figure in both columns, as kbnkbn does
    // with 3540 and kppkpp with 1, since both sides share one numbering.
    const Short rows[] = {
    {146, "knnknn", 0, 0},
    {147, "kbnknn", 1770, 0},
    {148, "kbbknn", 0, 0},
    {149, "kbbkbn", 0, 1770},
    {150, "kbbkbb", 0, 0},
    {151, "krnknn", 0, 0},
    {152, "krnkbb", 0, 0},
    {153, "krbknn", 0, 0},
    {154, "krbkbb", 0, 0},
    {155, "krrknn", 0, 0},
    {156, "krrkbn", 0, 1770},
    {157, "krrkbb", 0, 0},
    {158, "krrkrn", 0, 0},
    {159, "krrkrb", 0, 0},
    {160, "krrkrr", 0, 0},
    {161, "kqnknn", 0, 0},
    {162, "kqnkbb", 0, 0},
    {163, "kqnkrr", 0, 0},
    {164, "kqbknn", 0, 0},
    {165, "kqbkbb", 0, 0},
    {166, "kqbkrr", 0, 0},
    {167, "kqrknn", 1770, 0},
    {168, "kqrkbb", 1770, 0},
    {169, "kqrkrr", 1770, 0},
    {170, "kqqknn", 0, 0},
    {171, "kqqkbn", 0, 1770},
    {172, "kqqkbb", 0, 0},
    {173, "kqqkrn", 0, 0},
    {174, "kqqkrb", 0, 0},
    {175, "kqqkrr", 0, 0},
    {176, "kqqkqn", 0, 0},
    {177, "kqqkqb", 0, 0},
    {178, "kqqkqr", 0, 1770},
    {179, "kqqkqq", 0, 0},
    {180, "kbnkbn", 3540, 3540},
    {181, "krnkrn", 0, 0},
    {182, "krbkrb", 0, 0},
    {183, "kqnkqn", 0, 0},
    {184, "kqbkqb", 0, 0},
    {185, "kqrkqr", 3540, 3540},
    {186, "krnkbn", 0, 3540},
    {187, "krbkbn", 0, 3540},
    {188, "krbkrn", 0, 0},
    {189, "kqnkbn", 0, 3540},
    {190, "kqnkrn", 0, 0},
    {191, "kqnkrb", 0, 0},
    {192, "kqbkbn", 0, 3540},
    {193, "kqbkrn", 0, 0},
    {194, "kqbkrb", 0, 0},
    {195, "kqbkqn", 0, 0},
    {196, "kqrkbn", 3540, 3540},
    {197, "kqrkrn", 3540, 0},
    {198, "kqrkrb", 3540, 0},
    {199, "kqrkqn", 3540, 0},
    {200, "kqrkqb", 3540, 0},
    {201, "kppkpp", 1, 1},
    {202, "knpkpp", 0, 0},
    {203, "knpknp", 0, 0},
    {204, "knnkpp", 0, 0},
    {205, "knnknp", 0, 0},
    {206, "kbpkpp", 0, 0},
    {207, "kbpknp", 0, 0},
    {208, "kbpknn", 0, 0},
    {209, "kbpkbp", 0, 0},
    {210, "kbnkpp", 1128, 0},
    {211, "kbnknp", 2832, 0},
    {212, "kbnkbp", 2832, 0},
    {213, "kbbkpp", 0, 0},
    {214, "kbbknp", 0, 0},
    {215, "kbbkbp", 0, 0},
    {216, "krpkpp", 1232, 0},
    {217, "krpknp", 0, 0},
    {218, "krpknn", 0, 0},
    {219, "krpkbp", 0, 0},
    {220, "krpkbn", 0, 2832},
    {221, "krpkbb", 0, 0},
    {222, "krpkrp", 0, 0},
    {223, "krnkpp", 0, 0},
    {224, "krnknp", 0, 0},
    {225, "krnkbp", 0, 0},
    {226, "krnkrp", 0, 54},
    {227, "krbkpp", 0, 0},
    {228, "krbknp", 0, 0},
    {229, "krbkbp", 0, 0},
    {230, "krbkrp", 0, 54},
    {231, "krrkpp", 131976, 0},
    {232, "krrknp", 0, 0},
    {233, "krrkbp", 0, 0},
    {234, "krrkrp", 0, 54},
    {235, "kqpkpp", 1232, 0},
    {236, "kqpknp", 0, 0},
    {237, "kqpknn", 0, 0},
    {238, "kqpkbp", 0, 0},
    {239, "kqpkbn", 0, 2832},
    {240, "kqpkbb", 0, 0},
    {241, "kqpkrp", 0, 0},
    {242, "kqpkrn", 0, 0},
    {243, "kqpkrb", 0, 0},
    {244, "kqpkrr", 0, 0},
    {245, "kqpkqp", 0, 0},
    {246, "kqnkpp", 0, 0},
    {247, "kqnknp", 0, 0},
    {248, "kqnkbp", 0, 0},
    {249, "kqnkrp", 0, 54},
    {250, "kqnkqp", 0, 54},
    {251, "kqbkpp", 0, 0},
    {252, "kqbknp", 0, 0},
    {253, "kqbkbp", 0, 0},
    {254, "kqbkrp", 0, 54},
    {255, "kqbkqp", 0, 54},
    {256, "kqrkpp", 138744, 0},
    {257, "kqrknp", 2832, 0},
    {258, "kqrkbp", 2832, 0},
    {259, "kqrkrp", 2832, 54},
    {260, "kqrkqp", 2832, 54},
    {261, "kqqkpp", 129720, 0},
    {262, "kqqknp", 0, 0},
    {263, "kqqkbp", 0, 0},
    {264, "kqqkrp", 0, 54},
    {265, "kqqkqp", 0, 54},
    {266, "knnnkn", 0, 0},
    {267, "kbnnkn", 118, 0},
    {268, "kbbnkn", 118, 0},
    {269, "kbbbkn", 0, 0},
    {270, "krnnkn", 59, 0},
    {271, "krbbkn", 59, 0},
    {272, "krrnkn", 0, 0},
    {273, "krrbkn", 0, 0},
    {274, "krrrkn", 0, 0},
    {275, "kqnnkn", 59, 0},
    {276, "kqbbkn", 59, 0},
    {277, "kqrrkn", 118, 0},
    {278, "kqqnkn", 0, 0},
    {279, "kqqbkn", 0, 0},
    {280, "kqqrkn", 118, 0},
    {281, "kqqqkn", 0, 0},
    {282, "knnnkb", 0, 0},
    {283, "kbnnkb", 118, 0},
    {284, "kbbnkb", 118, 0},
    {285, "kbbbkb", 0, 0},
    {286, "krnnkb", 59, 0},
    {287, "krbbkb", 59, 0},
    {288, "krrnkb", 0, 0},
    {289, "krrbkb", 0, 0},
    {290, "krrrkb", 0, 0},
    {291, "kqnnkb", 59, 0},
    {292, "kqbbkb", 59, 0},
    {293, "kqrrkb", 118, 0},
    {294, "kqqnkb", 0, 0},
    {295, "kqqbkb", 0, 0},
    {296, "kqqrkb", 118, 0},
    {297, "kqqqkb", 0, 0},
    {298, "knnnkr", 0, 0},
    {299, "kbnnkr", 118, 0},
    {300, "kbbnkr", 118, 0},
    {301, "kbbbkr", 0, 0},
    {302, "krnnkr", 59, 0},
    {303, "krbbkr", 59, 0},
    {304, "krrnkr", 0, 0},
    {305, "krrbkr", 0, 0},
    {306, "krrrkr", 0, 0},
    {307, "kqnnkr", 59, 0},
    {308, "kqbbkr", 59, 0},
    {309, "kqrrkr", 118, 0},
    {310, "kqqnkr", 0, 0},
    {311, "kqqbkr", 0, 0},
    {312, "kqqrkr", 118, 0},
    {313, "kqqqkr", 0, 0},
    {314, "knnnkq", 0, 0},
    {315, "kbnnkq", 118, 0},
    {316, "kbbnkq", 118, 0},
    {317, "kbbbkq", 0, 0},
    {318, "krnnkq", 59, 0},
    {319, "krbbkq", 59, 0},
    {320, "krrnkq", 0, 0},
    {321, "krrbkq", 0, 0},
    {322, "krrrkq", 0, 0},
    {323, "kqnnkq", 59, 0},
    {324, "kqbbkq", 59, 0},
    {325, "kqrrkq", 118, 0},
    {326, "kqqnkq", 0, 0},
    {327, "kqqbkq", 0, 0},
    {328, "kqqrkq", 118, 0},
    {329, "kqqqkq", 0, 0},
    {330, "krbnkn", 118, 0},
    {331, "kqbnkn", 118, 0},
    {332, "kqrnkn", 3540, 0},
    {333, "kqrbkn", 3599, 0},
    {334, "krbnkb", 118, 0},
    {335, "kqbnkb", 118, 0},
    {336, "kqrnkb", 3540, 0},
    {337, "kqrbkb", 3599, 0},
    {338, "krbnkr", 118, 0},
    {339, "kqbnkr", 118, 0},
    {340, "kqrnkr", 3540, 0},
    {341, "kqrbkr", 3599, 0},
    {342, "krbnkq", 118, 0},
    {343, "kqbnkq", 118, 0},
    {344, "kqrnkq", 3540, 0},
    {345, "kqrbkq", 3599, 0},
    {346, "kpppkp", 1, 0},
    {347, "knppkp", 1, 0},
    {348, "knnpkp", 0, 0},
    {349, "knnnkp", 0, 0},
    {350, "kbppkp", 1, 0},
    {351, "kbnpkp", 14, 0},
    {352, "kbnnkp", 96, 0},
    {353, "kbbpkp", 0, 0},
    {354, "kbbnkp", 96, 0},
    {355, "kbbbkp", 0, 0},
    {356, "krppkp", 1233, 0},
    {357, "krnpkp", 0, 0},
    {358, "krnnkp", 48, 0},
    {359, "krbpkp", 0, 0},
    {360, "krbnkp", 96, 0},
    {361, "krbbkp", 48, 0},
    {362, "krrpkp", 1638, 0},
    {363, "krrnkp", 0, 0},
    {364, "krrbkp", 0, 0},
    {365, "krrrkp", 161472, 0},
    {366, "kqppkp", 1233, 0},
    {367, "kqnpkp", 0, 0},
    {368, "kqnnkp", 48, 0},
    {369, "kqbpkp", 0, 0},
    {370, "kqbnkp", 96, 0},
    {371, "kqbbkp", 48, 0},
    {372, "kqrpkp", 1722, 0},
    {373, "kqrnkp", 2880, 0},
    {374, "kqrbkp", 2928, 0},
    {375, "kqrrkp", 331536, 0},
    {376, "kqqpkp", 1610, 0},
    {377, "kqqnkp", 0, 0},
    {378, "kqqbkp", 0, 0},
    {379, "kqqrkp", 331392, 0},
    {380, "kqqqkp", 155952, 0},
    {381, "kpppkn", 0, 0},
    {382, "knppkn", 0, 0},
    {383, "knnpkn", 0, 0},
    {384, "kbppkn", 0, 0},
    {385, "kbnpkn", 2773, 0},
    {386, "kbbpkn", 0, 0},
    {387, "krppkn", 0, 0},
    {388, "krnpkn", 0, 0},
    {389, "krbpkn", 0, 0},
    {390, "krrpkn", 0, 0},
    {391, "kqppkn", 0, 0},
    {392, "kqnpkn", 0, 0},
    {393, "kqbpkn", 0, 0},
    {394, "kqrpkn", 2773, 0},
    {395, "kqqpkn", 0, 0},
    {396, "kpppkb", 0, 0},
    {397, "knppkb", 0, 0},
    {398, "knnpkb", 0, 0},
    {399, "kbppkb", 0, 0},
    {400, "kbnpkb", 2773, 0},
    {401, "kbbpkb", 0, 0},
    {402, "krppkb", 0, 0},
    {403, "krnpkb", 0, 0},
    {404, "krbpkb", 0, 0},
    {405, "krrpkb", 0, 0},
    {406, "kqppkb", 0, 0},
    {407, "kqnpkb", 0, 0},
    {408, "kqbpkb", 0, 0},
    {409, "kqrpkb", 2773, 0},
    {410, "kqqpkb", 0, 0},
    {411, "kpppkr", 0, 34592},
    {412, "knppkr", 0, 0},
    {413, "knnpkr", 0, 0},
    {414, "kbppkr", 0, 0},
    {415, "kbnpkr", 2773, 0},
    {416, "kbbpkr", 0, 0},
    {417, "krppkr", 0, 0},
    {418, "krnpkr", 0, 0},
    {419, "krbpkr", 0, 0},
    {420, "krrpkr", 0, 0},
    {421, "kqppkr", 0, 0},
    {422, "kqnpkr", 0, 0},
    {423, "kqbpkr", 0, 0},
    {424, "kqrpkr", 2773, 0},
    {425, "kqqpkr", 0, 0},
    {426, "kpppkq", 0, 34592},
    {427, "knppkq", 0, 0},
    {428, "knnpkq", 0, 0},
    {429, "kbppkq", 0, 0},
    {430, "kbnpkq", 2773, 0},
    {431, "kbbpkq", 0, 0},
    {432, "krppkq", 0, 0},
    {433, "krnpkq", 0, 0},
    {434, "krbpkq", 0, 0},
    {435, "krrpkq", 0, 0},
    {436, "kqppkq", 0, 0},
    {437, "kqnpkq", 0, 0},
    {438, "kqbpkq", 0, 0},
    {439, "kqrpkq", 2773, 0},
    {440, "kqqpkq", 0, 0},
    };
    // The ids run from 146 to 440, which makes 295 rows, and the catalog constants must give the
    // same count. A six-men table added to the catalog without a row here stops the test at this
    // point.
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), (size_t)(TABLE_COUNT - LAST_FIVE_MEN_TABLE));
    for (const Short& row : rows) {
        const TableDescriptor& table = tablebaseCatalog[row.id];
        // Compares the characters, not the pointers. It is an ASSERT because once ids and names
        // disagree, the figures would be held against the wrong table and later failures would
        // mean nothing.
        ASSERT_STREQ(table.name, row.name);
        // Put in an array so that the side number, 0 for White and 1 for Black, picks the
        // shortfall just as it picks the entry count.
        const uint64_t shorts[2] = {row.whiteShort, row.blackShort};
        for (int32_t side = 0; side < 2; side++) {
            // Checked before the range is asked for, and fatal, so that a table without a
            // calculator is reported by name and side.
            ASSERT_NE(tableCalculator(row.id, side), nullptr) << row.name << " side " << side;
            // An exact equality, so a range that is too large fails as surely as one that is too
            // small. The shortfall is added to the count instead of subtracting the count from the
            // range: these are unsigned values, and a count above the range would wrap round to a
            // huge difference.
            EXPECT_EQ(calculatorRange(row.id, side), table.entryCount[side] + shorts[side])
                << row.name << " side " << side;
        }
    }
}
