// The opening-book builder: exact file bytes for small books, the bucket
// chains, the skipped games, and a checker of the files' invariants over a
// book built from the real games.
#include "protocol/opening_book.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/make_move.h"
#include "protocol/game_record.h"
#include "protocol/pgn_file.h"
#include "scratch_directory.h"
#include "search/variation.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// Size in bytes of a record in both files. Links between records are byte offsets, hence multiples
// of 16.
constexpr size_t RECORD = 16;

// A file that cannot be opened gives an empty result, which then fails the comparison with the
// expected bytes.
Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the low byte first: the value 0x070C with size 2 becomes 0C 07. The bytes must already
// exist, as the vector is not grown here.
void put(Bytes* bytes, size_t offset, uint64_t value, int size) {
    for (int i = 0; i < size; i++) (*bytes)[offset + (size_t)i] = (uint8_t)(value >> (8 * i));
}

// The reverse of put. The value is not sign-extended: four FF bytes read as 4294967295, so callers
// cast links to int32_t and scores to int16_t to get -1 back.
uint64_t get(const Bytes& bytes, size_t offset, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; i++) value |= (uint64_t)bytes[offset + (size_t)i] << (8 * i);
    return value;
}

// The index file of a book without positions: every bucket key 0, links -1.
Bytes freeIndex() {
    Bytes bytes(BOOK_BUCKET_COUNT * RECORD, 0);
    // One write of eight bytes sets both links, next at offset 8 and first move at offset 12, to
    // -1.
    for (size_t b = 0; b < BOOK_BUCKET_COUNT; b++) put(&bytes, b * RECORD + 8, 0xFFFFFFFFFFFFFFFFull, 8);
    return bytes;
}

// Layout: key at 0, next record of the chain at 8, first move record at 12. recordNumber counts
// records, while next and firstMove are byte offsets, so move record 1 is given as 16.
void putIndexRecord(Bytes* bytes, size_t recordNumber, uint64_t key, int32_t next, int32_t firstMove) {
    if (bytes->size() < (recordNumber + 1) * RECORD) bytes->resize((recordNumber + 1) * RECORD);
    put(bytes, recordNumber * RECORD, key, 8);
    put(bytes, recordNumber * RECORD + 8, (uint32_t)next, 4);
    put(bytes, recordNumber * RECORD + 12, (uint32_t)firstMove, 4);
}

// Layout: move at 0, games at 2, score at 4, next move of the same position at 12. Bytes 6 to 11
// stay zero because resize fills new space with zeros.
void putMoveRecord(Bytes* bytes, size_t recordNumber, const char* move, uint16_t games, int16_t score, int32_t next) {
    if (bytes->size() < (recordNumber + 1) * RECORD) bytes->resize((recordNumber + 1) * RECORD);
    put(bytes, recordNumber * RECORD, (uint16_t)moveFromText(move), 2);
    put(bytes, recordNumber * RECORD + 2, games, 2);
    put(bytes, recordNumber * RECORD + 4, (uint16_t)score, 2);
    put(bytes, recordNumber * RECORD + 12, (uint32_t)next, 4);
}

// The key of the position after the given moves from the start.
uint64_t keyAfter(const std::vector<const char*>& moves) {
    static Variation scratch;
    // Sets the shared record up afresh, so the key does not depend on earlier calls.
    setupFromFen(&scratch, START_FEN);
    for (const char* move : moves) makeMove(&scratch, moveFromText(move));
    return scratch.currentPosition.hashValue;
}

// An empty result leaves the Result tag out altogether. extraTags must bring its own line ends,
// since the line break added after it makes the blank line between tags and moves.
std::string game(const std::string& result, const std::string& movetext, const std::string& extraTags = "") {
    std::string text = "[Event \"e\"]\n[White \"Wh\"]\n[Black \"Bl\"]\n";
    if (!result.empty()) text += "[Result \"" + result + "\"]\n";
    return text + extraTags + "\n" + movetext + "\n\n";
}

class OpeningBookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureEngineReady();
        ASSERT_FALSE(scratch.path.empty());
        directory = scratch.path;
        // The names are bare and so refer to the working directory, while the tests read back
        // through directory; both must be the same place. The index is filled only after the files
        // exist.
        ASSERT_EQ(createBookFiles(&book, BOOK_INDEX_FILE_NAME, BOOK_MOVE_FILE_NAME), 0);
        initBookIndex(&book);
    }
    // In tests that called finish this is a second close of the same book.
    void TearDown() override { closeBook(&book); }
    fs::path indexPath() const { return directory / BOOK_INDEX_FILE_NAME; }
    fs::path movePath() const { return directory / BOOK_MOVE_FILE_NAME; }
    // Adds the games of a PGN text; returns what the builder printed.
    std::string addPgn(const std::string& text) {
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the builder opens it. Each call replaces the PGN file, but the book keeps adding
        // up.
        std::ofstream(directory / "games.pgn", std::ios::binary) << text;
        return capturedOutput([&] { addPgnToBook(&book, "games.pgn", BOOK_PLY_LIMIT); });
    }
    // Must come before the files are read back. A failed ASSERT here leaves only this helper, not
    // the test that called it.
    void finish() { ASSERT_EQ(closeBook(&book), 0); }
    ScratchDirectory scratch{true};
    fs::path directory;
    OpeningBook book;
};

TEST_F(OpeningBookTest, AnEmptyPgnGivesOnlyTheFreeBuckets) {
    addPgn("");
    finish();
    EXPECT_EQ(readBytes(indexPath()), freeIndex());
    EXPECT_EQ(fs::file_size(movePath()), 0u);
}

// Worked out by hand: the start position and the position after 1. e4 each
// get their bucket (key mod 10007) and one move record; e4 scores +1 for
// White, e5 -1 for Black, the moves in their 16-bit form.
Bytes e4e5Index(uint64_t startKey, uint64_t e4Key) {
    Bytes index = freeIndex();
    // The first move links are 0 and 16: e4, played from the start position, is move record 0, and
    // e5 is move record 1.
    putIndexRecord(&index, startKey % BOOK_BUCKET_COUNT, startKey, -1, 0);
    putIndexRecord(&index, e4Key % BOOK_BUCKET_COUNT, e4Key, -1, 16);
    return index;
}

TEST_F(OpeningBookTest, OneWonGameGivesTheExactBytes) {
    const uint64_t startKey = keyAfter({});
    const uint64_t e4Key = keyAfter({"e2e4"});
    // The expected index has no chain. Were both keys in one bucket, the second would need an
    // overflow record and the bytes would differ.
    ASSERT_NE(startKey % BOOK_BUCKET_COUNT, e4Key % BOOK_BUCKET_COUNT);
    const std::string output = addPgn(game("1-0", "1. e4 e5 1-0"));
    EXPECT_EQ(output, "\nProcessing book file 'games.pgn' [1 game(s)]\nProcessing book game #1.\n");
    finish();
    EXPECT_EQ(readBytes(indexPath()), e4e5Index(startKey, e4Key));
    // 12 | 28 << 6 is 1804 or 0x070C, stored as 0C 07; 52 | 36 << 6 is 2356 or 0x0934, stored as
    // 34 09. Then come one game, the score and the link -1.
    const Bytes expectedMoves = {
        0x0C, 0x07, 0x01, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // e2e4: 12 | 28 << 6
        0x34, 0x09, 0x01, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // e7e5: 52 | 36 << 6
    };
    EXPECT_EQ(readBytes(movePath()), expectedMoves);
}

TEST_F(OpeningBookTest, RepeatedAndDrawnGamesCountWithoutNewRecords) {
    const uint64_t startKey = keyAfter({});
    const uint64_t e4Key = keyAfter({"e2e4"});
    addPgn(game("1-0", "1. e4 e5 1-0") + game("1-0", "1. e4 e5 1-0") + game("1/2-1/2", "1. e4 e5 1/2-1/2"));
    finish();
    EXPECT_EQ(readBytes(indexPath()), e4e5Index(startKey, e4Key));
    Bytes expectedMoves;
    // Two wins and a draw give three games and 1 + 1 + 0 = 2 for the winning side's move; the
    // loser's reply gets -2.
    putMoveRecord(&expectedMoves, 0, "e2e4", 3, 2, -1);
    putMoveRecord(&expectedMoves, 1, "e7e5", 3, -2, -1);
    EXPECT_EQ(readBytes(movePath()), expectedMoves);
}

TEST_F(OpeningBookTest, ABlackWinAndASecondMoveInOnePosition) {
    const uint64_t startKey = keyAfter({});
    const uint64_t e4Key = keyAfter({"e2e4"});
    const uint64_t d4Key = keyAfter({"d2d4"});
    addPgn(game("0-1", "1. e4 e5 0-1") + game("0-1", "1. d4 0-1"));
    finish();
    Bytes index = e4e5Index(startKey, e4Key);
    ASSERT_NE(d4Key % BOOK_BUCKET_COUNT, e4Key % BOOK_BUCKET_COUNT);
    ASSERT_NE(d4Key % BOOK_BUCKET_COUNT, startKey % BOOK_BUCKET_COUNT);
    // The second game leaves the index as it was: the start position already has its record, and
    // no move was played after d4.
    EXPECT_EQ(readBytes(indexPath()), e4e5Index(startKey, e4Key));
    Bytes expectedMoves;
    // d4 goes to the end of the start position's list; the position after d4 gets no record.
    putMoveRecord(&expectedMoves, 0, "e2e4", 1, -1, 32);
    // Black won, so the signs turn round: e5 earns +1 and both White moves -1. The link 32 in e4's
    // record leads to record 2, which holds d4.
    putMoveRecord(&expectedMoves, 1, "e7e5", 1, 1, -1);
    putMoveRecord(&expectedMoves, 2, "d2d4", 1, -1, -1);
    EXPECT_EQ(readBytes(movePath()), expectedMoves);
}

TEST_F(OpeningBookTest, UndecidedAndSetUpGamesAreSkippedWithAMessage) {
    struct Case {
        const char* name;
        std::string text;
    };
    // All cases go into the same book. None may leave a record, which the file sizes at the end of
    // the test confirm.
    const std::vector<Case> cases = {
        {"unfinished", game("*", "1. e4 e5 *")},
        {"no Result tag", game("", "1. e4 e5")},
        {"other result text", game("1-0 (forfeit)", "1. e4 e5")},
        {"set-up position", game("1-0", "1. e4 e5 1-0", "[SetUp \"1\"]\n[FEN \"" + std::string(START_FEN) + "\"]\n")},
        // Deliberate: a FEN without SetUp sets up its position for the reader,
        // so such a game is a set-up game too.
        {"FEN of another position without SetUp",
         game("1-0", "1. Rd8# 1-0", "[FEN \"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1\"]\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = addPgn(c.text);
        // The counter line has to be followed directly by the skip line, so the game was read and
        // numbered before it was refused.
        EXPECT_NE(output.find("Processing book game #1.\nSkipping book game Wh-Bl.\n"), std::string::npos) << output;
    }
    // A SetUp tag other than "1" with the start position is no set-up position.
    addPgn(game("1-0", "1. e4 1-0", "[SetUp \"0\"]\n[FEN \"" + std::string(START_FEN) + "\"]\n"));
    finish();
    // One move record in all: the e4 of the last game. The five skipped games added nothing.
    EXPECT_EQ(fs::file_size(movePath()), RECORD);
    EXPECT_EQ(fs::file_size(indexPath()), BOOK_BUCKET_COUNT * RECORD);
}

TEST_F(OpeningBookTest, OnlyTheFirstFiftyPliesOfTheMainLineCount) {
    // Knights out and back: four positions that come back every four plies.
    std::string moves;
    // Twenty rounds of four plies make 80, well past the limit of 50.
    for (int i = 0; i < 20; i++) {
        moves += std::to_string(2 * i + 1) + ". Nf3 Nf6 " + std::to_string(2 * i + 2) + ". Ng1 Ng8 ";
    }
    // A variation at the first move is not followed.
    moves.replace(moves.find("Nf3"), 3, "Nf3 (1. d4 d5)");
    addPgn(game("1/2-1/2", moves + "1/2-1/2"));
    finish();
    Bytes expectedMoves;
    // 80 plies; of the first 50, Nf3 and Nf6 stand 13 times, Ng1 and Ng8 12 times.
    putMoveRecord(&expectedMoves, 0, "g1f3", 13, 0, -1);
    // 50 plies are 12 full rounds and two more plies, so Nf3 and Nf6 reach 13 and the way back
    // stays at 12. Draws leave the scores at 0, and each position has a single move, so all links
    // are -1.
    putMoveRecord(&expectedMoves, 1, "g8f6", 13, 0, -1);
    putMoveRecord(&expectedMoves, 2, "f3g1", 12, 0, -1);
    putMoveRecord(&expectedMoves, 3, "f6g8", 12, 0, -1);
    EXPECT_EQ(readBytes(movePath()), expectedMoves);
    // No overflow records: the four positions fall into four different buckets.
    EXPECT_EQ(fs::file_size(indexPath()), BOOK_BUCKET_COUNT * RECORD);
}

// Positions built only for their key and side to move.
Position keyedPosition(uint64_t key, int32_t color) {
    // The board stays that of the start position, whatever key and colour are set.
    Position position = positionFromFen(START_FEN);
    position.hashValue = key;
    position.activeColor = color;
    return position;
}

TEST_F(OpeningBookTest, KeysOfOneBucketChainThroughOverflowRecords) {
    // The keys 5, 5 + 10007 = 10012 and 5 + 20014 = 20019 all leave the remainder 5, so they share
    // bucket 5.
    const uint64_t base = 5;
    const Position first = keyedPosition(base, WHITE);
    const Position second = keyedPosition(base + BOOK_BUCKET_COUNT, BLACK);
    const Position third = keyedPosition(base + 2 * BOOK_BUCKET_COUNT, WHITE);
    // Free buckets hold key 0 as well, so the key alone cannot show whether 0 is stored; the first
    // move link can, being -1 only in a free bucket.
    const Position zero = keyedPosition(0, WHITE);
    const Position zeroPartner = keyedPosition(BOOK_BUCKET_COUNT, WHITE);
    addBookMove(&book, &first, moveFromText("e2e4"), BOOK_RESULT_WHITE_WINS);
    addBookMove(&book, &second, moveFromText("e7e5"), BOOK_RESULT_WHITE_WINS);
    addBookMove(&book, &third, moveFromText("d2d4"), BOOK_RESULT_BLACK_WINS);
    // Black is to move here: White's win gave -1 and this draw adds 0, so e7e5 ends with two games
    // and a score of -1.
    addBookMove(&book, &second, moveFromText("e7e5"), BOOK_RESULT_DRAW);
    // Key 0 is a key like any other once its bucket holds it.
    addBookMove(&book, &zero, moveFromText("c2c4"), BOOK_RESULT_DRAW);
    addBookMove(&book, &zeroPartner, moveFromText("g1f3"), BOOK_RESULT_DRAW);
    addBookMove(&book, &zero, moveFromText("c2c4"), BOOK_RESULT_WHITE_WINS);
    // Three keys found their bucket taken, second, third and zeroPartner, and each took the next
    // record after the buckets.
    EXPECT_EQ(book.nextIndexRecord, (int32_t)BOOK_BUCKET_COUNT + 3);
    EXPECT_EQ(findIndexRecord(&book, 0), 0);
    // The result is a byte offset: the third key sits in the second overflow record, at 10008 * 16
    // = 160128.
    EXPECT_EQ(findIndexRecord(&book, base + 2 * BOOK_BUCKET_COUNT), (int32_t)(BOOK_BUCKET_COUNT + 1) * 16);
    // This key belongs to bucket 5 as well, so the search has to follow the whole chain before it
    // reports -1.
    EXPECT_EQ(findIndexRecord(&book, base + 3 * BOOK_BUCKET_COUNT), -1);
    finish();

    Bytes index = freeIndex();
    // Bucket 5 leads to record 10007 at offset 160112, that one to record 10008 at 160128, where
    // the chain ends. Bucket 0 has its own chain, to record 10009.
    putIndexRecord(&index, base, base, (int32_t)BOOK_BUCKET_COUNT * 16, 0);
    putIndexRecord(&index, BOOK_BUCKET_COUNT, base + BOOK_BUCKET_COUNT, (int32_t)(BOOK_BUCKET_COUNT + 1) * 16, 16);
    putIndexRecord(&index, BOOK_BUCKET_COUNT + 1, base + 2 * BOOK_BUCKET_COUNT, -1, 32);
    putIndexRecord(&index, 0, 0, (int32_t)(BOOK_BUCKET_COUNT + 2) * 16, 48);
    putIndexRecord(&index, BOOK_BUCKET_COUNT + 2, BOOK_BUCKET_COUNT, -1, 64);
    EXPECT_EQ(readBytes(indexPath()), index);
    Bytes moves;
    putMoveRecord(&moves, 0, "e2e4", 1, 1, -1);
    putMoveRecord(&moves, 1, "e7e5", 2, -1, -1);
    putMoveRecord(&moves, 2, "d2d4", 1, -1, -1);
    putMoveRecord(&moves, 3, "c2c4", 2, 1, -1);
    putMoveRecord(&moves, 4, "g1f3", 1, 0, -1);
    EXPECT_EQ(readBytes(movePath()), moves);
}

TEST(OpeningBookRecords, CountersWrapAtSixteenBits) {
    // Both counters start at their largest value, so the next win overflows them: 65535 + 1
    // becomes 0 and 32767 + 1 becomes -32768. The loss after it takes the score back to 32767.
    BookMoveRecord record = {0, 65535, 32767, -1};
    updateMoveStats(&record, WHITE, BOOK_RESULT_WHITE_WINS);
    EXPECT_EQ(record.games, 0);
    EXPECT_EQ(record.score, -32768);
    updateMoveStats(&record, WHITE, BOOK_RESULT_BLACK_WINS);
    EXPECT_EQ(record.games, 1);
    EXPECT_EQ(record.score, 32767);
}

// ---------------------------------------------------------------------------
// The invariants of a finished book, read back from its two files.
// ---------------------------------------------------------------------------

struct BookContent {
    // (position key, move) -> (games, score)
    std::map<std::pair<uint64_t, uint16_t>, std::pair<uint32_t, int32_t>> moves;
    // Sum of the games counters of all move records. Each added ply raises one counter by one, so
    // it must equal the number of plies added.
    uint64_t gamesTotal = 0;
};

// Every key lies in the chain of its bucket and appears once; every chain
// and move list ends; every overflow and every move record is reached
// exactly once; no move stands twice in one position's list; free buckets
// are untouched.
BookContent checkBookInvariants(const Bytes& index, const Bytes& moves) {
    BookContent content;
    EXPECT_EQ(index.size() % RECORD, 0u);
    EXPECT_EQ(moves.size() % RECORD, 0u);
    EXPECT_GE(index.size(), BOOK_BUCKET_COUNT * RECORD);
    const size_t indexRecords = index.size() / RECORD;
    const size_t moveRecords = moves.size() / RECORD;
    // Visit counts expose both faults of linking: a count above 1 is a loop or a shared record, a
    // count of 0 one that no link reaches.
    std::vector<int> indexVisits(indexRecords, 0);
    std::vector<int> moveVisits(moveRecords, 0);
    std::set<uint64_t> keys;
    auto recordOf = [](int32_t link, size_t count) -> size_t {
        // Unsigned, so that a negative link other than -1 fails the range check: -16 becomes
        // 4294967280. A bad number is still returned, which is why callers test for failure before
        // they use it as an index.
        const uint32_t offset = (uint32_t)link;
        EXPECT_EQ(offset % RECORD, 0u) << "link " << link;
        EXPECT_LT(offset / RECORD, count) << "link " << link;
        return offset / RECORD;
    };
    for (size_t bucket = 0; bucket < BOOK_BUCKET_COUNT; bucket++) {
        // A bucket without a first move is free, and then its key and chain link must still hold
        // their starting values.
        if ((int32_t)get(index, bucket * RECORD + 12, 4) == -1) {
            EXPECT_EQ(get(index, bucket * RECORD, 8), 0u) << "free bucket " << bucket;
            EXPECT_EQ((int32_t)get(index, bucket * RECORD + 8, 4), -1) << "free bucket " << bucket;
            continue;
        }
        for (size_t record = bucket;;) {
            // The failure test comes first, so a bad record number is not used as an index.
            // Failures recorded earlier in the test also stop the walk here. A second visit ends
            // it too, as a loop would not end by itself.
            if (::testing::Test::HasFailure() || ++indexVisits[record] > 1) return content;
            const uint64_t key = get(index, record * RECORD, 8);
            EXPECT_EQ(key % BOOK_BUCKET_COUNT, bucket) << "record " << record;
            // The set spans the whole book, whereas listed below starts empty for each position,
            // because the same move may belong to many positions.
            EXPECT_TRUE(keys.insert(key).second) << "key twice: " << key;
            std::set<uint16_t> listed;
            for (int32_t link = (int32_t)get(index, record * RECORD + 12, 4); link != -1;) {
                const size_t m = recordOf(link, moveRecords);
                if (::testing::Test::HasFailure() || ++moveVisits[m] > 1) return content;
                const uint16_t move = (uint16_t)get(moves, m * RECORD, 2);
                EXPECT_TRUE(listed.insert(move).second) << "move twice in one list: " << move;
                for (size_t r = 6; r < 12; r++) EXPECT_EQ(moves[m * RECORD + r], 0) << "reserved bytes";
                const uint32_t games = (uint32_t)get(moves, m * RECORD + 2, 2);
                EXPECT_GT(games, 0u);
                // The cast restores the sign of the score: 0xFFFF is read as 65535 and becomes -1.
                content.moves[{key, move}] = {games, (int16_t)get(moves, m * RECORD + 4, 2)};
                content.gamesTotal += games;
                link = (int32_t)get(moves, m * RECORD + 12, 4);
            }
            const int32_t next = (int32_t)get(index, record * RECORD + 8, 4);
            if (next == -1) break;
            record = recordOf(next, indexRecords);
            // Chains go on only in overflow records, which are numbered from BOOK_BUCKET_COUNT
            // upward.
            EXPECT_GE(record, (size_t)BOOK_BUCKET_COUNT) << "a chain leads into another bucket";
        }
    }
    // Buckets are left out, since a free bucket is rightly visited zero times.
    for (size_t r = BOOK_BUCKET_COUNT; r < indexRecords; r++) EXPECT_EQ(indexVisits[r], 1) << "index record " << r;
    for (size_t m = 0; m < moveRecords; m++) EXPECT_EQ(moveVisits[m], 1) << "move record " << m;
    return content;
}

// The book of the real games, built file by file, against a model counted
// in memory from the same games: every (position, move) with its games and
// score, and the games counts summing to the plies added.
TEST_F(OpeningBookTest, ABookOfTheRealGamesKeepsItsInvariants) {
    const fs::path folder = fs::path(TARVOSK_TEST_DATA) / "pgn";
    // The model counts in 32 bits, the book in 16, so the two can agree only while no counter goes
    // beyond its 16-bit range.
    BookContent model;
    uint64_t pliesAdded = 0;
    for (const char* name :
         {"iommast19.pgn", "meltwater_tour_final_2021.pgn", "skillingopp20.pgn", "tatagpa20.pgn", "wjun19.pgn"}) {
        const fs::path file = folder / name;
        capturedOutput([&] { addPgnToBook(&book, file.c_str(), BOOK_PLY_LIMIT); });
        PgnFile pgn;
        ASSERT_EQ(openPgnFile(&pgn, file.c_str()), 0);
        // Games are numbered from 1, so gameCount itself is included.
        for (uint64_t i = 1; i <= pgn.gameCount; i++) {
            GameRecord* record = loadGame(&pgn, i);
            ASSERT_NE(record, nullptr);
            const std::string result = record->result;
            // Any other result text gives 0 and the game is passed over, just as the builder skips
            // undecided games.
            const int32_t code = result == "1-0" ? 1 : result == "1/2-1/2" ? 2 : result == "0-1" ? 3 : 0;
            if (code != 0 && std::strcmp(record->setup, "1") != 0) {
                int32_t plies = 0;
                // Following next alone keeps to the main line, and the ply limit is the one given
                // to the builder.
                for (const MoveNode* node = record->firstMove; node != nullptr && plies < BOOK_PLY_LIMIT;
                     node = node->next, plies++) {
                    // A new pair starts as {0, 0}, because operator[] value-initialises the entry
                    // it creates.
                    auto& entry = model.moves[{node->positionBefore.hashValue, (uint16_t)moveOfNode(node)}];
                    entry.first++;
                    const int32_t mover = node->positionBefore.activeColor;
                    // Scores are seen from the side that moves: in a White win, White's moves gain
                    // 1 and Black's lose 1. A draw, code 2, changes only the games count.
                    if (code == 1) entry.second += mover == WHITE ? 1 : -1;
                    if (code == 3) entry.second += mover == BLACK ? 1 : -1;
                    pliesAdded++;
                }
            }
            freeGame(record);
        }
        closePgnFile(&pgn);
    }
    finish();
    const BookContent content = checkBookInvariants(readBytes(indexPath()), readBytes(movePath()));
    // Makes sure the comparison rests on a large number of moves; if nothing had been read, the
    // checks below would agree on empty maps.
    EXPECT_GT(pliesAdded, 40000u);
    EXPECT_EQ(content.gamesTotal, pliesAdded);
    EXPECT_EQ(content.moves.size(), model.moves.size());
    EXPECT_TRUE(content.moves == model.moves);
    // One record for each pair of position and move: repeated moves raise a counter and do not
    // lengthen the file.
    EXPECT_EQ(fs::file_size(movePath()), model.moves.size() * RECORD);
}

}  // namespace
