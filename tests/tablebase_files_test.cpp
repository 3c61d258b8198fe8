// Table files: the names registration looks for, directory lists, size
// checks, the cache options, the block cache and the probe over files
// written here.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compressed_encoder.h"
#include "protocol/command_line.h"
#include "tablebase/block_cache.h"
#include "tablebase/registration.h"
#include "tablebase_support.h"

// A cache that cannot be allocated is a tested case, not a fault.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
#endif

using namespace tbtest;

namespace {

class TempDirectory {
public:
    TempDirectory() {
        char pattern[] = "/tmp/tarvosk-tb-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made != nullptr) path = made;
    }
    ~TempDirectory() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

// A plain file of size entries, all draws unless given.
void writePlain(const std::string& path, uint64_t size, uint8_t fill = 0) {
    writeBytes(path, std::vector<uint8_t>(size, fill));
}

// A file of size bytes that takes no room on disk.
void writeSparse(const std::string& path, uint64_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ASSERT_EQ(truncate(path.c_str(), (off_t)size), 0);
}

uint64_t entriesOf(const char* table, int32_t side) { return tablebaseCatalog[tableIdOf(table)].entryCount[side]; }

// Registers the list and sets up the default cache (0 or -1).
int usePath(const std::string& list) {
    ensureEngineReady();
    return setTablebasePath(list.c_str());
}

const char* registeredPath(const char* table, int32_t side) {
    const int32_t id = tableIdOf(table);
    return tableFiles[id].path[fileSide(&tablebaseCatalog[id], side)][0];
}

// The engine's index of a position of the table in table colours.
uint64_t indexInFile(const char* table, int32_t side, const char* white, const char* black) {
    return indexOf(table, side, white, black);
}

int32_t probeFen(const char* fen) {
    const Position position = positionFromFen(fen);
    return probeTablebase(&position);
}

// Where messages go, and whether a bad file ends the program, follow the mode.
struct ModeScope {
    explicit ModeScope(uint8_t uci) : saved(commandLineOptions.uciMode) { commandLineOptions.uciMode = uci; }
    ~ModeScope() { commandLineOptions.uciMode = saved; }
    uint8_t saved;
};
struct UciModeScope : ModeScope {
    UciModeScope() : ModeScope(1) {}
};
struct ConsoleModeScope : ModeScope {
    ConsoleModeScope() : ModeScope(0) {}
};

std::string runEngine(const std::string& arguments, int* status) {
    const std::string command = std::string(TARVOSK_BINARY) + " " + arguments;
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[512];
    while (pipe != nullptr && std::fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
    const int result = pipe != nullptr ? pclose(pipe) : -1;
    *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

}  // namespace

TEST(TablebaseRegistration, EveryFileNameForm) {
    struct Case {
        const char* table;
        const char* file;
        int32_t side;
        bool compressed;
        bool registers;
    };
    const Case cases[] = {
        {"kqk", "kqk.nbw", 0, false, true},
        {"kqk", "kqk.nbb", 1, false, true},
        {"kqk", "kqk.nbw.emd", 0, true, true},
        {"kqk", "kqk_nbw.emd", 0, true, true},
        {"kqk", "kqk_nbw_emd", 0, true, true},
        {"kqk", "kqknbw.emd", 0, true, true},
        {"kqk", "kqknbb.emd", 1, true, true},
        {"kqk", "kqk.nbw.gz", 0, false, false},
        // Six men: the forms with a separator, and not the one without.
        {"knnnkn", "knnnkn_nbw.emd", 0, true, true},
        {"knnnkn", "knnnknnbw.emd", 0, true, false},
    };
    for (const Case& c : cases) {
        TempDirectory directory;
        const uint64_t entries = entriesOf(c.table, c.side);
        if (c.compressed) {
            writeBytes(directory.file(c.file), encodeZeroFile(entries));
        } else {
            writePlain(directory.file(c.file), entries);
        }
        EXPECT_EQ(registerTablebases(directory.path.c_str()) > 0, c.registers) << c.file;
        EXPECT_EQ(isTableRegistered(tableIdOf(c.table), c.side), c.registers ? 1 : 0) << c.file;
        EXPECT_EQ(isTableRegistered(tableIdOf(c.table), 1 - c.side), 0) << c.file;
        if (c.registers) {
            EXPECT_EQ(std::string(registeredPath(c.table, c.side)), directory.file(c.file));
        }
    }
    // A directory that ends in '/' gets no second one.
    TempDirectory directory;
    writePlain(directory.file("krk.nbw"), entriesOf("krk", 0));
    ASSERT_EQ(registerTablebases((directory.path + "/").c_str()), 3);
    EXPECT_EQ(std::string(registeredPath("krk", 0)), directory.path + "/krk.nbw");
}

TEST(TablebaseRegistration, DirectoryLists) {
    TempDirectory a, b, c, working;
    writePlain(a.file("kqk.nbw"), entriesOf("kqk", 0));
    writePlain(b.file("kqk.nbw"), entriesOf("kqk", 0));
    writePlain(b.file("krk.nbw"), entriesOf("krk", 0));
    writePlain(c.file("kbnk.nbb"), entriesOf("kbnk", 1));
    writePlain(working.file("kpk.nbw"), entriesOf("kpk", 0));
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(working.path);
    for (const char* separator : {",", ":", ";"}) {
        const std::string list = a.path + separator + "/nonexistent" + separator + b.path + separator + c.path;
        EXPECT_EQ(registerTablebases(list.c_str()), 4) << list;
        EXPECT_EQ(std::string(registeredPath("kqk", 0)), a.file("kqk.nbw")) << "the first directory wins";
        EXPECT_EQ(std::string(registeredPath("krk", 0)), b.file("krk.nbw"));
        EXPECT_TRUE(isTableRegistered(tableIdOf("kbnk"), 1));
        EXPECT_FALSE(isTableRegistered(tableIdOf("kpk"), 0)) << "no empty part, no working directory";
    }
    // An empty part, and a trailing separator, stand for the working directory.
    for (const std::string& list : {a.path + ";;" + b.path, a.path + ";"}) {
        EXPECT_GE(registerTablebases(list.c_str()), 3) << list;
        EXPECT_EQ(std::string(registeredPath("kpk", 0)), "kpk.nbw") << list;
    }
    std::filesystem::current_path(saved);
    EXPECT_EQ(registerTablebases("/nonexistent"), 0);
    EXPECT_EQ(registerTablebases(nullptr), 0);
    EXPECT_FALSE(isTableRegistered(tableIdOf("kqk"), 0)) << "a new registration starts empty";
}

TEST(TablebaseRegistration, NoTablesFoundSwitchesTablebasesOff) {
    TempDirectory directory;
    writePlain(directory.file("krk.nbw"), entriesOf("krk", 0));
    ASSERT_EQ(usePath(directory.path), 0);
    EXPECT_EQ(tablebasesAvailable, 1);
    ConsoleModeScope console;
    testing::internal::CaptureStdout();
    EXPECT_EQ(usePath("<empty>"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "### Error while looking for tablebases in <empty> ###\n");
    EXPECT_EQ(tablebasesAvailable, 0);
}

TEST(TablebaseRegistration, SizeChecks) {
    TempDirectory directory;
    writePlain(directory.file("krk.nbw"), entriesOf("krk", 0));
    EXPECT_EQ(registerTablebases(directory.path.c_str()), 3);
    // A wrong size ends a program that runs no UCI loop ...
    writePlain(directory.file("krk.nbw"), entriesOf("krk", 0) + 1);
    int status = 0;
    const std::string output = runEngine("-e " + directory.path + " -m", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, "*** " + directory.file("krk.nbw") + " corrupted 27030 27030 27031\n");
    // ... while a UCI engine leaves the file unregistered and plays on
    // (deliberately unlike a plain exit there).
    {
        UciModeScope uci;
        writePlain(directory.file("kqk.nbw"), entriesOf("kqk", 0));
        EXPECT_EQ(registerTablebases(directory.path.c_str()), 3);
        EXPECT_FALSE(isTableRegistered(tableIdOf("krk"), 0));
        EXPECT_TRUE(isTableRegistered(tableIdOf("kqk"), 0));
        // A compressed file whose header is damaged likewise.
        std::vector<uint8_t> broken = encodeZeroFile(entriesOf("kbk", 0));
        broken[100] ^= 1;
        writeBytes(directory.file("kbk.nbw.emd"), broken);
        EXPECT_EQ(registerTablebases(directory.path.c_str()), 3);
        EXPECT_FALSE(isTableRegistered(tableIdOf("kbk"), 0));
    }
    // A split chunk of the full size or the remainder registers, whatever its number.
    const int32_t split = tableIdOf("krbkbn");
    EXPECT_EQ(checkTableSize(split, 0, 0, (uint64_t)1 << 31, "chunk"), 1);
    EXPECT_EQ(checkTableSize(split, 0, 2, tablebaseCatalog[split].entryCount[0] % ((uint64_t)1 << 31), "chunk"), 1);
    {
        UciModeScope uci;
        EXPECT_EQ(checkTableSize(split, 0, 1, 12345, "chunk"), 0);
    }
}

// Deliberate: only regular files are opened as tables. A FIFO under a table's
// name would block the open until something writes to it; it and a folder are
// left out with their message, like a damaged file.
TEST(TablebaseRegistration, OnlyRegularFilesAreTables) {
    TempDirectory directory;
    ASSERT_EQ(mkfifo(directory.file("kbnk.nbw").c_str(), 0600), 0);
    std::filesystem::create_directory(directory.file("kqk.nbw"));
    writePlain(directory.file("krk.nbw"), entriesOf("krk", 0));
    {
        UciModeScope uci;
        EXPECT_EQ(registerTablebases(directory.path.c_str()), 3);
        EXPECT_FALSE(isTableRegistered(tableIdOf("kbnk"), 0));
        EXPECT_FALSE(isTableRegistered(tableIdOf("kqk"), 0));
        EXPECT_TRUE(isTableRegistered(tableIdOf("krk"), 0));
    }
    // Outside UCI mode, as a damaged file, it ends the program.
    TempDirectory fifoOnly;
    ASSERT_EQ(mkfifo(fifoOnly.file("kbnk.nbw").c_str(), 0600), 0);
    int status = 0;
    const std::string output = runEngine("-e " + fifoOnly.path + " -m", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, "*** " + fifoOnly.file("kbnk.nbw") + " is not a regular file\n");
}

TEST(TablebaseRegistration, SymmetricAndPawnTables) {
    TempDirectory directory;
    writePlain(directory.file("kpkp.nbw"), entriesOf("kpkp", 0));
    writePlain(directory.file("kpkp.nbb"), entriesOf("kpkp", 1));
    writePlain(directory.file("knkn.nbw"), entriesOf("knkn", 0));
    writePlain(directory.file("knkn.nbb"), entriesOf("knkn", 1));
    ASSERT_EQ(registerTablebases(directory.path.c_str()), 4);
    EXPECT_TRUE(isTableRegistered(tableIdOf("kpkp"), 0));
    EXPECT_TRUE(isTableRegistered(tableIdOf("kpkp"), 1));
    // knkn has one file for both sides.
    EXPECT_TRUE(isTableRegistered(tableIdOf("knkn"), 1));
    EXPECT_EQ(tableFiles[tableIdOf("knkn")].path[1][0], nullptr);
}

TEST(TablebaseCache, CacheOptions) {
    TempDirectory directory;
    std::vector<uint8_t> entries(entriesOf("krk", 0), 0);
    const uint64_t index = indexInFile("krk", 0, "Kg6 Ra1", "Kh8");
    entries[index] = 126;  // mate in one
    writeBytes(directory.file("krk.nbw"), entries);
    ASSERT_EQ(usePath(directory.path), 0);
    const char* fen = "7k/8/6K1/8/8/8/8/R7 w - - 0 1";
    EXPECT_EQ(probeFen(fen), 29999);
    ConsoleModeScope console;
    testing::internal::CaptureStdout();
    EXPECT_EQ(setTablebaseCache(0), -2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "### Could not set tablebase cache size (0 bytes). ###\n");
    EXPECT_EQ(probeFen(fen), TB_NO_RESULT);
    EXPECT_EQ(setTablebaseCache(1), 0);
    EXPECT_EQ(probeFen(fen), 29999);
    testing::internal::CaptureStdout();
    EXPECT_EQ(setTablebaseCache(UINT32_MAX), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "### Could not allocate tablebase cache (4503599626321920 bytes). ###\n");
    EXPECT_EQ(probeFen(fen), TB_NO_RESULT);
    if (sizeof(size_t) == 4) {
        // Sizes beyond the 32-bit address space are refused, not wrapped.
        testing::internal::CaptureStdout();
        EXPECT_EQ(setTablebaseCache(4096), -1);
        testing::internal::GetCapturedStdout();
    }
    // A new directory list sets a 4-megabyte cache again.
    ASSERT_EQ(usePath(directory.path), 0);
    EXPECT_EQ(cacheEntryCount(), (uint32_t)(4 * BYTES_PER_MEGABYTE / (sizeof(CacheEntry) + CACHE_DATA_SIZE)));
    EXPECT_EQ(probeFen(fen), 29999);
}

TEST(TablebaseCache, HitsReplacementAndShortBlocks) {
    TempDirectory directory;
    const uint64_t size = entriesOf("krk", 0);
    std::vector<uint8_t> entries(size);
    for (uint64_t i = 0; i < size; i++) entries[i] = (uint8_t)(i % 100);
    writeBytes(directory.file("krk.nbw"), entries);
    ASSERT_EQ(usePath(directory.path), 0);
    const int32_t krk = tableIdOf("krk");
    const uint64_t loads = cacheBlockLoads();
    EXPECT_EQ(readTableValue(krk, 0, 5), 5 + 32640);
    EXPECT_EQ(readTableValue(krk, 0, 6), 6 + 32640);
    EXPECT_EQ(cacheBlockLoads(), loads + 1) << "the second read of a block is a hit";
    // The last block of the file is short; its entries are all there.
    EXPECT_EQ(readTableValue(krk, 0, size - 1), (int32_t)((size - 1) % 100) + 32640);

    // A cache of one entry replaces its block on every other block.
    std::vector<uint8_t> memory(sizeof(CacheEntry) + CACHE_DATA_SIZE);
    ASSERT_EQ(setCacheMemory(memory.data(), memory.size()), 1);
    ASSERT_EQ(cacheEntryCount(), 1u);
    const uint64_t before = cacheBlockLoads();
    for (uint64_t index : {100, 9000, 101, 18000, 18001}) {
        EXPECT_EQ(readTableValue(krk, 0, index), (int32_t)(index % 100) + (index % 100 == 0 ? 0 : 32640));
    }
    EXPECT_EQ(cacheBlockLoads(), before + 4);
    EXPECT_EQ(setCacheMemory(memory.data(), MIN_CACHE_MEMORY - 1), 0);
    EXPECT_EQ(readTableValue(krk, 0, 5), TB_VALUE_UNKNOWN);
    ASSERT_EQ(setTablebaseCache(4), 0);

    // A registered file replaced by a FIFO before its first read gives no
    // value instead of blocking the probe.
    std::filesystem::remove(directory.file("krk.nbw"));
    ASSERT_EQ(mkfifo(directory.file("krk.nbw").c_str(), 0600), 0);
    EXPECT_EQ(readTableValue(krk, 0, 5), TB_VALUE_UNKNOWN);
    EXPECT_FALSE(isTableRegistered(krk, 0));
}

TEST(TablebaseCache, FixedKppkpEntriesAndLargeFiles) {
    TempDirectory directory;
    writeSparse(directory.file("kppkp.nbb"), entriesOf("kppkp", 1));
    // More than 2^31 bytes: blocks past 2 GB are read at their 64-bit offset.
    writeSparse(directory.file("kbnknn.nbw"), entriesOf("kbnknn", 0));
    const uint64_t far = 2700000000ull;
    {
        std::FILE* file = std::fopen(directory.file("kbnknn.nbw").c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(fseeko(file, (off_t)far, SEEK_SET), 0);
        std::fputc(5, file);
        std::fclose(file);
    }
    ASSERT_EQ(usePath(directory.path), 0);
    EXPECT_EQ(readTableValue(tableIdOf("kbnknn"), 0, far), 5 + 32640);
    EXPECT_EQ(readTableValue(tableIdOf("kbnknn"), 0, far + 1), 0);
    std::filesystem::remove(directory.file("kppkp.nbb"));
    EXPECT_EQ(readTableValue(tableIdOf("kppkp"), 1, 56802428), -32639);
    EXPECT_EQ(readTableValue(tableIdOf("kppkp"), 1, 56802429), TB_VALUE_UNKNOWN) << "the file is gone";
    EXPECT_FALSE(isTableRegistered(tableIdOf("kppkp"), 1)) << "a chunk that cannot be read is dropped";
}

TEST(TablebaseCache, CompressedTables) {
    TempDirectory directory;
    const uint64_t size = entriesOf("kqk", 0);
    std::vector<uint8_t> entries(size);
    for (uint64_t i = 0; i < size; i++) entries[i] = (uint8_t)((i / 7) % 11);
    writeBytes(directory.file("kqk.nbw.emd"), encodeCompressed(entries, CodeKind::FixedLength));
    std::vector<uint8_t> black(entriesOf("kqk", 1), 3);
    std::vector<uint8_t> damaged = encodeCompressed(black, CodeKind::FixedLength);
    // Damage the first coded block: its first symbol becomes a match before the block's start.
    const uint32_t header = ((uint32_t)damaged[64] << 24) | ((uint32_t)damaged[65] << 16) | ((uint32_t)damaged[66] << 8) | damaged[67];
    for (size_t i = header; i < header + 8; i++) damaged[i] = 0xFF;
    writeBytes(directory.file("kqk.nbb.emd"), damaged);
    ASSERT_EQ(usePath(directory.path), 0);
    const int32_t kqk = tableIdOf("kqk");
    for (uint64_t index : {(uint64_t)0, (uint64_t)7, size / 2, size - 1}) {
        const int32_t b = (int32_t)((index / 7) % 11);
        EXPECT_EQ(readTableValue(kqk, 0, index), b == 0 ? 0 : b + 32640) << index;
    }
    EXPECT_EQ(readTableValue(kqk, 1, 0), TB_VALUE_UNKNOWN);
    EXPECT_FALSE(isTableRegistered(kqk, 1));
    const uint64_t loads = cacheBlockLoads();
    EXPECT_EQ(readTableValue(kqk, 1, 9000), TB_VALUE_UNKNOWN);
    EXPECT_EQ(cacheBlockLoads(), loads) << "a dropped chunk is not read again";
}

TEST(TablebaseProbe, ValuesAndColours) {
    TempDirectory directory;
    // krk with White to move: the score of each stored entry.
    const uint64_t index = indexInFile("krk", 0, "Kg6 Ra1", "Kh8");
    struct Case {
        uint8_t entry;
        int32_t score;
    };
    const Case cases[] = {{126, 29999}, {(uint8_t)-126, -30000}, {0, 0}, {127, TB_NO_RESULT},
                          {120, 29987}, {(uint8_t)-1, -29750}, {(uint8_t)-128, 30001 - 2 * 127}};
    for (const Case& c : cases) {
        std::vector<uint8_t> entries(entriesOf("krk", 0), 0);
        entries[index] = c.entry;
        writeBytes(directory.file("krk.nbw"), entries);
        ASSERT_EQ(usePath(directory.path), 0);
        EXPECT_EQ(probeFen("7k/8/6K1/8/8/8/8/R7 w - - 0 1"), c.score) << (int)(int8_t)c.entry;
        // The same position with colours exchanged reads the same entry.
        EXPECT_EQ(probeFen("r7/8/8/8/8/6k1/8/7K b - - 0 1"), c.score) << (int)(int8_t)c.entry;
    }
    // Black to move has no file here.
    EXPECT_EQ(probeFen("7k/8/6K1/8/8/8/8/R7 b - - 0 1"), TB_NO_RESULT);
    // Bare kings and material without a table.
    EXPECT_EQ(probeFen("7k/8/6K1/8/8/8/8/8 w - - 0 1"), TB_NO_RESULT);
    EXPECT_EQ(probeFen("7k/8/6K1/8/8/8/8/RRRR4 w - - 0 1"), TB_NO_RESULT);
}

TEST(TablebaseProbe, PawnTablesAndEnPassant) {
    TempDirectory directory;
    // kpkp is always read with colours exchanged: White to move reads the Black-to-move file.
    std::vector<uint8_t> entries(entriesOf("kpkp", 1), 0);
    // White Kd1 Pe5, Black Kh8 Pd5 with d6: in table colours Black's men are White's, ranks flipped.
    const uint64_t withEp = indexOf("kpkp", 1, "Kh8 Pd5", "Kd1 Pe5", squareFromText("d6"), 1);
    const uint64_t withoutEp = indexOf("kpkp", 1, "Kh8 Pd5", "Kd1 Pe5", TB_NO_EP, 1);
    ASSERT_NE(withEp, withoutEp);
    entries[withEp] = 100;
    entries[withoutEp] = (uint8_t)-100;
    writeBytes(directory.file("kpkp.nbb"), entries);
    ASSERT_EQ(usePath(directory.path), 0);
    EXPECT_EQ(probeFen("7k/8/8/3pP3/8/8/8/3K4 w - d6 0 1"), tablebaseScore(27));
    EXPECT_EQ(probeFen("7k/8/8/3pP3/8/8/8/3K4 w - - 0 1"), tablebaseScore(-26));
    // No pawn of the side to move can take on the square: as without it.
    EXPECT_EQ(probeFen("7k/8/8/3p4/8/8/4P3/3K4 w - d6 0 1"), probeFen("7k/8/8/3p4/8/8/4P3/3K4 w - - 0 1"));
    EXPECT_EQ(probeFen("7k/8/8/3pP3/8/8/8/3K4 b - - 0 1"), TB_NO_RESULT) << "no White-to-move file";
}

// Six-men tables register and have their calculators; only the search's own
// limit on the number of men keeps them from being probed while it runs.
TEST(TablebaseProbe, SixMenTablesRegisterAndReadWhenAsked) {
    TempDirectory directory;
    writeBytes(directory.file("knnnkn.nbw.emd"), encodeZeroFile(entriesOf("knnnkn", 0)));
    ASSERT_EQ(usePath(directory.path), 0);
    EXPECT_TRUE(isTableRegistered(tableIdOf("knnnkn"), 0));
    EXPECT_NE(tableCalculator(tableIdOf("knnnkn"), 0), nullptr);
    EXPECT_EQ(probeFen("n6k/8/8/8/8/8/8/NNN4K w - - 0 1"), 0);
    EXPECT_EQ(probeFen("n6k/8/8/8/8/8/8/NNN4K b - - 0 1"), TB_NO_RESULT) << "no Black-to-move file";
}
