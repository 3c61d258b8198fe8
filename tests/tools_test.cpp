/*
 * Checks the text, number, clock and memory helpers against fixed expectations. Most tests walk a
 * table of inputs and expected outputs, and helpers that work in place get a writable copy of each
 * input. The growing string is tested through its three parts, start, end and capacity, which must
 * agree after each append. Where a helper returns memory, the test releases it, with free for
 * strings and freeLargeBlock for large blocks. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "util/large_pages.h"
#include "util/tools.h"

namespace {

struct FindWordCase {
    const char* text;
    const char* word;
    int expectedOffset;  // -1: not found
};

// A match counts only between white space or the ends of the text, and the search goes on past
// partial matches: in "xmoves movesx moves" the first two are passed over and the result is offset
// 14.
TEST(Tools, FindWordFindsOnlyWholeWords) {
    const FindWordCase cases[] = {
        {"position startpos moves e2e4", "moves", 18},
        {"position startpos moves", "moves", 18},
        {"moves e2e4", "moves", 0},
        {"position startpos xmoves e2e4", "moves", -1},
        {"position startpos movesx e2e4", "moves", -1},
        {"xmoves movesx moves", "moves", 14},
        {"movesmoves moves", "moves", 11},
        {"go\twtime 100", "wtime", 3},
        {"go winc 5 wtime\n100", "wtime", 10},
        {"", "moves", -1},
        {"mov", "moves", -1},
        {"fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "fen", 0},
        {"position fenx fen 8/8", "fen", 14},
        {"abc", "abc", 0},
        {"abcabc", "abc", -1},
    };
    for (const FindWordCase& c : cases) {
        const char* found = findWord(c.text, c.word);
        if (c.expectedOffset < 0) {
            EXPECT_EQ(found, nullptr) << "text '" << c.text << "' word '" << c.word << "'";
        } else {
            // Must stop the test on null, because the next line subtracts pointers.
            ASSERT_NE(found, nullptr) << "text '" << c.text << "' word '" << c.word << "'";
            EXPECT_EQ(found - c.text, c.expectedOffset) << "text '" << c.text << "'";
        }
    }
}

TEST(Tools, FindWordWithEmptyWordStaysInsideText) {
    // An empty word matches only where white space or the ends surround it;
    // the search must never step past the text's end looking for it.
    const char empty[] = "";
    EXPECT_EQ(findWord(empty, ""), empty);
    EXPECT_EQ(findWord("ab", ""), nullptr);
    const char twoBlanks[] = "a  b";
    // Offset 2 is the first place with a blank on both sides. At offset 1 the character before is
    // the "a".
    EXPECT_EQ(findWord(twoBlanks, ""), twoBlanks + 2);
}

TEST(Tools, TrimStringRemovesOuterWhiteSpaceOnly) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"   abcd efgh\n  ", "abcd efgh"},
        {" ", ""},
        {"", ""},
        {"\t\r\n\v\f x \t\r\n\v\f", "x"},
        {"no-trim", "no-trim"},
        {"inner  \t  kept", "inner  \t  kept"},
        {"\n\n\n", ""},
    };
    for (const auto& c : cases) {
        // Trimming happens in place and a literal may not be written to, so each input is copied
        // first. The buffer holds 63 characters and the terminator.
        char buffer[64];
        std::strcpy(buffer, c.input);
        trimString(buffer);
        EXPECT_STREQ(buffer, c.expected) << "input '" << c.input << "'";
    }
}

// The second argument is a set of characters, not a word: "54" stops at the 4, which comes first
// in the text. Without a stop character the whole text is copied.
TEST(Tools, CopyPrefixUntilStopsAtFirstStopCharacter) {
    const struct {
        const char* text;
        const char* stopSet;
        const char* expected;
    } cases[] = {
        {"123456", "6", "12345"},
        {"123456", " ", "123456"},
        {"123456", "54", "123"},
        {"123456", "1", ""},
        {"", "x", ""},
        {"abc", "", "abc"},
        {"[Event \"x\"]", "\"", "[Event "},
    };
    for (const auto& c : cases) {
        char* copy = copyPrefixUntil(c.text, c.stopSet);
        EXPECT_STREQ(copy, c.expected) << "text '" << c.text << "' stop '" << c.stopSet << "'";
        // The result belongs to the caller and has to be freed even when it is empty.
        std::free(copy);
    }
}

// Blanks are replaced by newlines, so the text keeps its length and can be wrapped in place. A
// line may fill the width exactly, as "2. Nf3 Nc6" does with 10. A word longer than the width
// stays whole and the break comes at the next blank.
TEST(Tools, WrapTextBreaksAtWhiteSpaceWithinWidth) {
    const struct {
        const char* text;
        uint32_t width;
        const char* expected;
    } cases[] = {
        {"abcd efgh", 3, "abcd\nefgh"},
        {"abcd efgh", 4, "abcd\nefgh"},
        {"abcd efgh", 5, "abcd\nefgh"},
        {"abcd efgh", 9, "abcd efgh"},
        {"abcdefgh", 3, "abcdefgh"},
        {"abc", 3, "abc"},
        {"", 0, ""},
        {"a b c d e f", 3, "a b\nc d\ne f"},
        {"1. e4 e5 2. Nf3 Nc6 3. Bb5", 10, "1. e4 e5\n2. Nf3 Nc6\n3. Bb5"},
        {"short averyveryverylongword x", 6, "short\naveryveryverylongword\nx"},
    };
    for (const auto& c : cases) {
        char buffer[128];
        std::strcpy(buffer, c.text);
        wrapText(buffer, c.width);
        EXPECT_STREQ(buffer, c.expected) << "text '" << c.text << "' width " << c.width;
    }
}

// Over many random texts: only blanks turn into newlines, a line is longer than
// the width only when it holds no blank at all, and a line that was broken short
// could not have taken the next word too.
TEST(Tools, WrapTextPropertyOverRandomTexts) {
    // The fixed seed gives the same 3000 texts on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; round++) {
        const uint32_t width = 1 + random() % 20;
        const int length = random() % 120;
        std::string text;
        // About one character in four is a blank, which produces runs of blanks as well as words
        // longer than the narrow widths.
        for (int i = 0; i < length; i++) text += (random() % 4 == 0) ? ' ' : (char)('a' + random() % 26);
        std::string wrapped = text;
        wrapText(wrapped.data(), width);
        ASSERT_EQ(wrapped.size(), text.size());
        for (size_t i = 0; i < text.size(); i++) {
            if (wrapped[i] != text[i]) {
                ASSERT_EQ(text[i], ' ');
                ASSERT_EQ(wrapped[i], '\n');
            }
        }
        size_t lineStart = 0;
        for (;;) {
            size_t lineEnd = wrapped.find('\n', lineStart);
            const bool lastLine = lineEnd == std::string::npos;
            if (lastLine) lineEnd = wrapped.size();
            const std::string line = wrapped.substr(lineStart, lineEnd - lineStart);
            if (line.size() > width) {
                EXPECT_EQ(line.find(' '), std::string::npos)
                    << "text '" << text << "' width " << width << " line '" << line << "'";
            } else if (!lastLine) {
                // Only a rest longer than the width is broken, at the last blank within reach.
                ASSERT_GT(text.size() - lineStart, width) << "text '" << text << "' width " << width;
                // These are the characters after the break up to and including the one at
                // lineStart + width, where a blank would still leave a line of exactly the width.
                // With width 10 and a break at 8, characters 9 and 10 must not be blank.
                const std::string reach = text.substr(lineEnd + 1, lineStart + width - lineEnd);
                EXPECT_EQ(reach.find(' '), std::string::npos)
                    << "text '" << text << "' width " << width << " line '" << line << "'";
            }
            if (lastLine) break;
            lineStart = lineEnd + 1;
        }
    }
}

// The second pointer names the last character taken, not the one behind it, so equal pointers give
// one character. The capacity counts the terminator: four characters need 5.
TEST(Tools, StringCreateFromRangeTakesInclusiveRange) {
    const char text[] = "abcdefgh";
    DynamicString string = stringCreateFromRange(text, text + 3);
    EXPECT_STREQ(string.start, "abcd");
    EXPECT_EQ(string.capacity, 5u);
    EXPECT_EQ(string.end - string.start, 4);
    EXPECT_EQ(*string.end, '\0');
    std::free(string.start);

    DynamicString single = stringCreateFromRange(text + 7, text + 7);
    EXPECT_STREQ(single.start, "h");
    EXPECT_EQ(single.capacity, 2u);
    std::free(single.start);
}

TEST(Tools, StringCreateAndAppendFormat) {
    DynamicString string = stringCreate();
    EXPECT_STREQ(string.start, "");
    // In an empty string the end sits on the terminator at the start. The length is always end
    // minus start.
    EXPECT_EQ(string.end, string.start);
    EXPECT_EQ(string.capacity, 256u);
    // The same string comes back, so calls can be chained. Formatted text is added behind what is
    // there and does not replace it.
    DynamicString* same = stringAppendFormat(&string, "test");
    EXPECT_EQ(same, &string);
    stringAppendFormat(&string, " %d", 123);
    EXPECT_STREQ(string.start, "test 123");
    EXPECT_EQ(string.end - string.start, 8);
    EXPECT_EQ(string.capacity, 256u);
    std::free(string.start);
}

// A block that is too small grows to twice the bytes needed, terminator included, and not to twice
// its old size: 300 needed gives 600, and 601 gives 1202.
TEST(Tools, StringAppendDoublesTheNeededSize) {
    DynamicString string = stringCreate();
    const std::string first(100, 'x');
    stringAppend(&string, first.c_str());
    EXPECT_EQ(string.capacity, 256u);
    // Needed = 100 + 199 + 1 = 300 bytes.
    const std::string second(199, 'y');
    stringAppend(&string, second.c_str());
    EXPECT_EQ(string.capacity, 600u);
    EXPECT_EQ(std::string(string.start), first + second);
    EXPECT_EQ(string.end - string.start, 299);
    EXPECT_EQ(*string.end, '\0');
    // Exactly filling the block does not grow it.
    const std::string third(300, 'z');
    stringAppend(&string, third.c_str());
    EXPECT_EQ(string.capacity, 600u);
    EXPECT_EQ(string.end - string.start, 599);
    stringAppend(&string, "!");
    EXPECT_EQ(string.capacity, 1202u);
    EXPECT_EQ(std::string(string.start), first + second + third + "!");
    std::free(string.start);
}

TEST(Tools, StringAppendManyPiecesKeepsInvariant) {
    DynamicString string = stringCreate();
    std::string expected;
    for (int i = 0; i < 5000; i++) {
        const std::string piece = std::to_string(i) + " ";
        stringAppend(&string, piece.c_str());
        expected += piece;
        // Checked after each append, as growth can happen at any of them: the characters and the
        // terminator must fit the capacity. The 5000 pieces add up to 23890 characters, so the
        // block has to grow several times.
        ASSERT_LE((size_t)(string.end - string.start) + 1, string.capacity);
    }
    EXPECT_EQ(std::string(string.start), expected);
    std::free(string.start);
}

// The last case is the largest 64-bit value. With its six commas it takes 26 characters and a
// terminator, which the buffer must hold.
TEST(Tools, FormatThousandsGroupsDigits) {
    const struct {
        uint64_t value;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {123, "123"},
        {999, "999"},
        {1000, "1,000"},
        {1234, "1,234"},
        {123456, "123,456"},
        {1234567, "1,234,567"},
        {18446744073709551615ull, "18,446,744,073,709,551,615"},
    };
    for (const auto& c : cases) {
        char buffer[THOUSANDS_BUFFER_SIZE];
        EXPECT_STREQ(formatThousands(c.value, buffer), c.expected);
    }
}

// Up to 29500 either way the score is in hundredths of a pawn; beyond that it is a distance to
// mate from 30000, turned from plies into moves. The winning side rounds up: 29997 is 3 plies away
// and gives #2. The losing side rounds down: -29501 is 499 plies away and gives -#249.
TEST(Tools, FormatScoreInPawnsOrMateDistance) {
    const struct {
        int32_t value;
        const char* expected;
    } cases[] = {
        {35, "0.35"},     {-120, "-1.20"},    {0, "0.00"},      {29500, "295.00"},
        {-29500, "-295.00"}, {29501, "#250"},  {-29501, "-#249"}, {29999, "#1"},
        {29998, "#1"},    {29997, "#2"},      {-30000, "-#0"},  {-29998, "-#1"},
    };
    for (const auto& c : cases) {
        char buffer[SCORE_BUFFER_SIZE];
        EXPECT_STREQ(formatScore(c.value, buffer), c.expected) << "value " << c.value;
    }
}

// Hours are neither wrapped after a day nor held to two digits. 3725 seconds are 1 hour, 2 minutes
// and 5 seconds.
TEST(Tools, FormatClockTime) {
    const struct {
        int64_t seconds;
        const char* expected;
    } cases[] = {
        {0, "00:00:00"},
        {59, "00:00:59"},
        {3725, "01:02:05"},
        {100 * 3600, "100:00:00"},
        {86399, "23:59:59"},
    };
    for (const auto& c : cases) {
        char buffer[CLOCK_TIME_BUFFER_SIZE];
        EXPECT_STREQ(formatClockTime(c.seconds, buffer), c.expected);
    }
}

// A name that just fits is returned unchanged. A longer one loses its beginning, marked by three
// dots, so that the file name at the end stays readable.
TEST(ToolsTest, ReportNamesKeepTheirEndWithinTheirBuffer) {
    char buffer[REPORT_NAME_BUFFER_SIZE];
    const std::string fits(REPORT_NAME_BUFFER_SIZE - 1, 'a');
    EXPECT_EQ(std::string(formatReportName(fits.c_str(), buffer)), fits);
    const std::string longName = std::string(600, 'd') + "/suite.pgn";
    const std::string shortened = formatReportName(longName.c_str(), buffer);
    EXPECT_EQ(shortened.size(), (size_t)REPORT_NAME_BUFFER_SIZE - 1);
    EXPECT_EQ(shortened.substr(0, 4), "...d");
    EXPECT_EQ(shortened.substr(shortened.size() - 10), "/suite.pgn");
    // The cut never splits a UTF-8 character: here each is two bytes.
    std::string accents;
    for (int i = 0; i < 400; i++) accents += "\xC3\xA9";
    const std::string cut = formatReportName(accents.c_str(), buffer);
    EXPECT_LE(cut.size(), (size_t)REPORT_NAME_BUFFER_SIZE - 1);
    // The first byte after the dots must be the leading byte of a character, and the bytes that
    // remain must come in pairs. Keeping to whole characters may leave the result a byte shorter
    // than the buffer allows, so only an upper bound is checked for the size.
    EXPECT_EQ(cut[3], '\xC3');
    EXPECT_EQ((cut.size() - 3) % 2, 0u);
}

namespace {

// The precise real-time clock in milliseconds since the epoch. std::time() may
// come from a coarse clock lagging this one by some milliseconds, so it cannot
// bracket a precise reading.
int64_t realTimeMs() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// The two readings around the call have the same millisecond resolution, so the value must lie
// between them with no tolerance.
TEST(Tools, WallClockIsEpochMillisecondsWithoutWrap) {
    const int64_t before = realTimeMs();
    const int64_t now = wallClockMs();
    const int64_t after = realTimeMs();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    // Seconds since the epoch as the C library tells them, within the coarse
    // clock's lag: milliseconds, not some other unit or origin.
    EXPECT_NEAR((double)now / 1000.0, (double)std::time(nullptr), 2.0);
    // Far beyond 32 bits: a clock that wraps on a 32-bit build fails here.
    EXPECT_GT(now, (int64_t)1 << 40);
}

TEST(Tools, ProcessClockGrowsWithWork) {
    const int64_t start = processClockMs();
    EXPECT_GE(start, 0);
    // Being volatile, it forces the additions below to be carried out; otherwise the loop could be
    // dropped and no processor time used.
    volatile uint64_t sink = 0;
    int64_t now = start;
    const int64_t wallStart = wallClockMs();
    // Runs until 30 ms of processor time have been used. The ten seconds of wall time stop the
    // loop if that clock stands still, and the final check then fails instead of the test hanging.
    while (now - start < 30 && wallClockMs() - wallStart < 10000) {
        for (int i = 0; i < 100000; i++) sink = sink + (uint64_t)i * 7;
        const int64_t next = processClockMs();
        ASSERT_GE(next, now);
        now = next;
    }
    EXPECT_GE(now - start, 30);
}

}  // namespace

TEST(LargePages, BlocksOfALargePageOrMoreStartOnOne) {
    // One block of exactly a large page and one that is no multiple of it; both must begin on a
    // large page boundary.
    for (size_t bytes : {LARGE_PAGE_BYTES, 3 * LARGE_PAGE_BYTES + 48}) {
        char* block = static_cast<char*>(allocateLargeBlock(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ((uintptr_t)block % LARGE_PAGE_BYTES, 0u) << bytes;
        // The whole block is usable memory, its last byte too.
        block[0] = 1;
        block[bytes - 1] = 2;
        EXPECT_EQ(block[0] + block[bytes - 1], 3);
        freeLargeBlock(block);
    }
    // Below a large page no alignment is asked for. A request for zero bytes must still return a
    // block that can be freed.
    for (size_t bytes : {size_t(0), size_t(1), size_t(4096)}) {
        void* block = allocateLargeBlock(bytes);
        EXPECT_NE(block, nullptr) << bytes;
        freeLargeBlock(block);
    }
}

TEST(LargePages, AdviceKeepsTheContents) {
    std::vector<uint64_t> words(3 * LARGE_PAGE_BYTES / sizeof(uint64_t));
    // The multiplier is odd, so no two words are equal, and contents that were moved or cleared
    // would be noticed.
    for (size_t i = 0; i < words.size(); i++) words[i] = i * 0x9E3779B97F4A7C15ULL;
    // A vector's memory need not start on a large page, so the range may begin and end inside one.
    // The advice must leave those edges intact as well.
    adviseLargePages(words.data(), words.size() * sizeof(uint64_t));
    adviseLargePages(words.data() + 1, 16);  // no whole large page inside: nothing to advise
    for (size_t i = 0; i < words.size(); i++) ASSERT_EQ(words[i], i * 0x9E3779B97F4A7C15ULL) << i;
}
