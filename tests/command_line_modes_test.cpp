// The command-line modes run as the program itself: module tests, test
// suites, evaluation-only runs, the book builder, and how each one fails.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_run.h"

namespace {

namespace fs = std::filesystem;

class CommandLineModesTest : public EngineDirectoryTest {
protected:
    void write(const std::string& name, const std::string& text) { std::ofstream(directory / name) << text; }
    std::string read(const std::string& name) {
        std::ifstream in(directory / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Runs the one-game suite text with -d: it ends with the status, and
    // halts with the message when one is given, else reads without a halt.
    void expectSuiteOutcome(const std::string& text, int status, const char* illegal) {
        write("suite.pgn", text);
        const RunResult run = runEngine(directory, {"-t", "suite.pgn", "-d"}, "");
        EXPECT_EQ(run.exitStatus, status) << run.output;
        if (illegal != nullptr) {
            EXPECT_NE(run.output.find(illegal), std::string::npos) << run.output;
        } else {
            EXPECT_NE(run.output.find("Processing file 'suite.pgn' [1 game(s)]"), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("Illegal move"), std::string::npos) << run.output;
        }
    }
};

const char* const MODULE_NAMES[] = {"Io",  "Tools",          "Coordination", "Bitboard",   "Position",
                                    "Fen", "Movegeneration", "Hash",         "Matesearch", "Search",
                                    "Pgn", "Evaluation",     "Xboard",       "Tablebase"};

std::string modulesUpToTablebase() {
    std::string text;
    for (const char* name : MODULE_NAMES) text += std::string("Module ") + name + " tested successfully.\n";
    return text;
}

std::string suiteGame(const std::string& white, const std::string& fen, const std::string& moves) {
    return "[Event \"suite\"]\n[White \"" + white + "\"]\n[Black \"b\"]\n[Result \"*\"]\n[SetUp \"1\"]\n[FEN \"" + fen +
           "\"]\n\n" + moves + " *\n\n";
}

constexpr const char* BACK_RANK = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
constexpr const char* TWO_ROOKS = "6k1/5ppp/8/8/8/8/5PPP/RR4K1 w - - 0 1";
constexpr const char* BLACK_MATES = "r5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1";

// Searches that end at once: each position has a mate in one, so the
// search stops as soon as it sees it, whatever the listed solution.
std::string searchedGames() {
    return suiteGame("solved", BACK_RANK, "1. Ra8#") + suiteGame("other move listed", BACK_RANK, "1. Kf1") +
           suiteGame("either of two", TWO_ROOKS, "1. Rb8# (1. Ra8#)") +
           suiteGame("Black mates", BLACK_MATES, "1... Ra1#");
}

// Mate problems: one mating move; two mating moves both listed; only one of two listed.
std::string mateProblems() {
    return suiteGame("one mate [#1]", BACK_RANK, "1. Ra8#") +
           suiteGame("two mates [#1]", TWO_ROOKS, "1. Ra8# (1. Rb8#)") +
           suiteGame("one of two listed [#1]", TWO_ROOKS, "1. Ra8#");
}

// The summary and everything after it; a node total above 0 varies with the search.
std::string summary(const std::string& output) {
    const size_t at = output.rfind("\nTestsuite ");
    if (at == std::string::npos) return "";
    std::string text = output.substr(at);
    const size_t start = text.find(" solved, ");
    if (start == std::string::npos) return text;
    const size_t digits = start + std::strlen(" solved, ");
    const size_t end = text.find(" nodes", digits);
    if (end == std::string::npos || text.compare(digits, end - digits, "0") == 0) return text;
    return text.substr(0, digits) + 'N' + text.substr(end);
}

TEST_F(CommandLineModesTest, ASuiteCountsSolvedPositionsAndListsTheOthers) {
    write("suite.pgn", searchedGames());
    const RunResult run = runEngine(directory, {"-t", "suite.pgn"}, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(summary(run.output),
              "\nTestsuite 'suite.pgn': 3/4 solved, N nodes\nNot solved: 2 \nMain thread terminated.\n");
    EXPECT_EQ(run.output.rfind("\nProcessing file 'suite.pgn' [4 game(s)]\n\n1 (4): solved-b\n", 0), 0u);
    EXPECT_NE(run.output.find("\n3 (4): either of two-b\n"), std::string::npos);
    // The mate for Black prints from White's view.
    EXPECT_NE(run.output.find(" 1... Ra1# (-#1) "), std::string::npos) << run.output;
    // The reports are in the log too; the closing line is a diagnostic only.
    const std::string log = read("tarvosk.log");
    EXPECT_NE(log.find("Testsuite 'suite.pgn': 3/4 solved"), std::string::npos);
    EXPECT_EQ(log.find("Main thread terminated."), std::string::npos);
}

// An unsolved mate problem is not listed as not solved.
TEST_F(CommandLineModesTest, MateProblemsAreSolvedByExactlyTheirMatingFirstMoves) {
    write("suite.pgn", searchedGames() + mateProblems());
    const RunResult run = runEngine(directory, {"-t", "suite.pgn"}, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(summary(run.output),
              "\nTestsuite 'suite.pgn': 5/7 solved, N nodes\nNot solved: 2 \nMain thread terminated.\n");
}

TEST_F(CommandLineModesTest, DebugModeOnlyEvaluates) {
    write("plain.pgn", searchedGames());
    RunResult run = runEngine(directory, {"-d", "-t", "plain.pgn"}, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(summary(run.output),
              "\nTestsuite 'plain.pgn': 0/4 solved, 0 nodes\nNot solved: \nMain thread terminated.\n");
    EXPECT_EQ(run.output.find("nodes in"), std::string::npos);
}

TEST_F(CommandLineModesTest, DebugModeStillRunsTheMateProblems) {
    write("suite.pgn", searchedGames() + mateProblems());
    const RunResult run = runEngine(directory, {"-t", "suite.pgn", "-d"}, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(summary(run.output),
              "\nTestsuite 'suite.pgn': 2/7 solved, N nodes\nNot solved: \nMain thread terminated.\n");
}

// A FEN the engine cannot search (here: no kings) is named and not searched.
TEST_F(CommandLineModesTest, APositionThatCannotBeSearchedCountsAsNotSolved) {
    write("suite.pgn",
          suiteGame("empty board", "8/8/8/8/8/8/8/8 w - - 0 1", "") + suiteGame("solved", BACK_RANK, "1. Ra8#"));
    const RunResult run = runEngine(directory, {"-t", "suite.pgn"}, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find("White to move\n### Position cannot be searched. ###\n\n2 (2): solved-b\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(summary(run.output),
              "\nTestsuite 'suite.pgn': 1/2 solved, N nodes\nNot solved: 1 \nMain thread terminated.\n");
}

// A suite position whose en-passant field no double step can have left
// (a knight on e3) reads and searches; its solution takes the knight.
TEST_F(CommandLineModesTest, AnImpossibleEnPassantFieldIsDropped) {
    write("suite.pgn", suiteGame("knight on e3", "4k3/8/8/8/3pP3/4N3/8/4K3 b - e3 0 1", "1... dxe3"));
    const RunResult run = runEngine(directory, {"-t", "suite.pgn"}, "");
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(summary(run.output),
              "\nTestsuite 'suite.pgn': 1/1 solved, N nodes\nNot solved: \nMain thread terminated.\n");
}

// Deliberate: a suite that cannot be read ends with status 255 as before, now
// with a message that names the file and why; it used to print nothing. A
// folder cannot be read as a file and is refused like a missing one, not
// counted as a suite without games; a NUL byte is no PGN text (/dev/zero used
// to be copied until the disk was full).
TEST_F(CommandLineModesTest, AnUnreadableSuiteIsNamedAndEndsWithStatus255) {
    fs::create_directory(directory / "folder");
    write("binary.pgn", std::string("[Event \"e\"]\n\n1. e4 *\n\n[Event \"f\"]\n\n1. d4\0 *\n", 44));
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"missing.pgn", "No such file or directory"},
        {"folder", "Is a directory"},
        {"binary.pgn", "a NUL byte at offset 40, which is no PGN text"},
        {"/dev/zero", "a NUL byte at offset 0, which is no PGN text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto start = std::chrono::steady_clock::now();
        const RunResult run = runEngine(directory, {"-t", c.file, "-d"}, "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(run.exitStatus, 255);
        EXPECT_EQ(run.output, std::string("### Could not open test suite file '") + c.file + "': " + c.reason + ". ###\n");
    }
    write("empty.pgn", "");
    const RunResult book = runEngine(directory, {"-t", "empty.pgn", "-b", "/dev/zero"}, "");
    EXPECT_EQ(book.exitStatus, 1);
    EXPECT_NE(book.output.find("### Could not open book PGN file '/dev/zero': a NUL byte at offset 0, which is no PGN "
                               "text. ###\n"),
              std::string::npos)
        << book.output;
}

// A game text past 2^31 bytes used to be read with 32-bit offsets, outside
// its buffer; it is skipped with a message and the next game is read.
TEST_F(CommandLineModesTest, SLOW_AGamePast2To31BytesIsSkippedWithAMessage) {
    {
        std::ofstream out(directory / "big.pgn", std::ios::binary);
        out << "[Event \"big\"]\n\n1. e4 {";
        const std::string chunk(size_t(1) << 20, 'x');
        for (int32_t i = 0; i < 2048; i++) out << chunk;
        out << std::string(16, 'x') << "} e5 *\n\n" << suiteGame("after", BACK_RANK, "1. Ra8#");
    }
    const RunResult run = runEngine(directory, {"-t", "big.pgn", "-d"}, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find("### Game 1 is longer than 2147483647 bytes and is skipped. ###\n"), std::string::npos)
        << run.output.substr(0, 2000);
    EXPECT_NE(run.output.find("\n2 (2): after-b\n"), std::string::npos) << run.output.substr(0, 2000);
    EXPECT_LT(run.output.size(), 100000u);
}

// Writes text into a FIFO once a reader has opened it, giving up after a while
// so that a reader that never comes cannot hang the test.
std::thread fifoWriter(const fs::path& fifo, const std::string& text) {
    return std::thread([fifo, text] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int fd = -1;
        while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) usleep(1000);
        }
        if (fd < 0) return;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = write(fd, text.data() + written, text.size() - written);
            if (n <= 0) break;
            written += (size_t)n;
        }
        close(fd);
    });
}

// Deliberate: a suite or book file that cannot seek (a FIFO, a pipe) is read
// like a regular file; it used to be searched as the start position and
// reported as not solved, with status 0.
TEST_F(CommandLineModesTest, SuiteAndBookFilesMayBeFifos) {
    ASSERT_EQ(mkfifo((directory / "suite.fifo").c_str(), 0600), 0);
    std::thread suiteWriter = fifoWriter(directory / "suite.fifo", suiteGame("solved", BACK_RANK, "1. Ra8#"));
    const RunResult run = runEngine(directory, {"-t", "suite.fifo"}, "");
    suiteWriter.join();
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(summary(run.output),
              "\nTestsuite 'suite.fifo': 1/1 solved, N nodes\nNot solved: \nMain thread terminated.\n")
        << run.output;

    write("empty.pgn", "");
    ASSERT_EQ(mkfifo((directory / "games.fifo").c_str(), 0600), 0);
    std::thread bookWriter = fifoWriter(directory / "games.fifo",
                                        "[Event \"e\"]\n[White \"W\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0\n");
    const RunResult book = runEngine(directory, {"-t", "empty.pgn", "-b", "games.fifo"}, "");
    bookWriter.join();
    EXPECT_EQ(book.exitStatus, 0);
    EXPECT_NE(book.output.find("\nProcessing book file 'games.fifo' [1 game(s)]\nProcessing book game #1.\n"),
              std::string::npos)
        << book.output;
    EXPECT_EQ(fs::file_size(directory / "book.mov"), 2u * 16);
}

// Deliberate: a FEN tag without SetUp is the position searched and the board
// its solutions are read on; do not restore the SetUp-only rule of the reader.
TEST_F(CommandLineModesTest, ASuiteGameWithAFenButNoSetUpIsGradedOnItsFen) {
    write("suite.pgn", "[White \"no SetUp\"]\n[Black \"b\"]\n[FEN \"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1\"]\n\n"
                       "1. Rd8# *\n");
    const RunResult run = runEngine(directory, {"-t", "suite.pgn"}, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find("\n1 (1): no SetUp-b\n******k*\n*****ppp\n"), std::string::npos) << run.output;
    EXPECT_EQ(summary(run.output),
              "\nTestsuite 'suite.pgn': 1/1 solved, N nodes\nNot solved: \nMain thread terminated.\n");
}

// Deliberate: the counts of the report lines are printed whole however long
// the file name; the name is shortened to its end instead.
TEST_F(CommandLineModesTest, ALongSuiteNameKeepsTheCountsWhole) {
    fs::path folder = directory;
    std::string relative;
    for (int i = 0; i < 6; i++) {
        const std::string part(200, (char)('a' + i));
        folder /= part;
        relative += part + "/";
    }
    fs::create_directories(folder);
    std::ofstream(folder / "suite.pgn") << suiteGame("solved", BACK_RANK, "1. Ra8#");
    relative += "suite.pgn";
    ASSERT_GT(relative.size(), 1100u);
    const RunResult run = runEngine(directory, {"-t", relative}, "");
    EXPECT_EQ(run.exitStatus, 0);
    const std::string tail = relative.substr(relative.size() - 100);
    EXPECT_NE(run.output.find("\nProcessing file '..."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(tail + "' [1 game(s)]\n"), std::string::npos);
    EXPECT_NE(run.output.find(tail + "': 1/1 solved, "), std::string::npos);
    EXPECT_NE(run.output.find(" nodes\nNot solved: \nMain thread terminated.\n"), std::string::npos);
}

// Deliberate: outside UCI mode each report line is flushed as it is written,
// so that a pipe sees a long run's progress before the run ends.
TEST_F(CommandLineModesTest, ReportLinesReachAPipeWhileTheSuiteRuns) {
    // The start position searched for up to a minute: the run is stopped early.
    write("slow.pgn", "[White \"slow\"]\n[Black \"b\"]\n\n1. e4 *\n");
    int fromChild[2];
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fromChild[1], STDOUT_FILENO);
        close(fromChild[0]);
        close(fromChild[1]);
        if (chdir(directory.c_str()) != 0) _exit(120);
        execl(TARVOSK_BINARY, TARVOSK_BINARY, "-t", "slow.pgn", (char*)nullptr);
        _exit(121);
    }
    close(fromChild[1]);
    const std::string wanted = "\nProcessing file 'slow.pgn' [1 game(s)]\n\n1 (1): slow-b\nrnbqkbnr\n";
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output.size() < wanted.size() && std::chrono::steady_clock::now() < deadline) {
        pollfd ready = {fromChild[0], POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(fromChild[0], buffer, sizeof(buffer));
        if (n <= 0) break;
        output.append(buffer, (size_t)n);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fromChild[0]);
    EXPECT_EQ(output.substr(0, wanted.size()), wanted);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the run ended before it was stopped";
}

TEST_F(CommandLineModesTest, AnIllegalMoveInASuiteHaltsWithStatus255) {
    write("bad.pgn", suiteGame("bad", BACK_RANK, "1. Ra8# Kh8"));
    // With no terminal the halt does not wait; with one character it ends too.
    for (const std::string input : {"", "\n"}) {
        const RunResult run = runEngine(directory, {"-t", "bad.pgn"}, input);
        EXPECT_EQ(run.exitStatus, 255);
        EXPECT_NE(run.output.find("### Illegal move: Kh8 *\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("\nProgram halted. Hit RETURN to continue."), std::string::npos);
        EXPECT_EQ(run.output.find("Main thread terminated."), std::string::npos);
    }
}

// Deliberate: a comment, variation, NAG or ';' glued to a move starts a token
// of its own, and an escape line may open the movetext: the issue's files read
// whole, and the ';' comment no longer opens a brace comment that hid an
// illegal move on the next line. They used to halt or to read "Ke2" as text.
TEST_F(CommandLineModesTest, GluedTokensAndAnOpeningEscapeLineReadAsTheStandardHasThem) {
    const struct {
        const char* text;
        int status;
        const char* illegal;  // the halt's message, or null
    } cases[] = {
        {"[Event \"a\"]\n\n1. e4{x y} e5 *\n", 0, nullptr},
        {"[Event \"a\"]\n\n1. e4(1. d4) e5 *\n", 0, nullptr},
        {"[Event \"a\"]\n\n1. e4 e5 2. Nf3$1 Nc6 *\n", 0, nullptr},
        {"[Event \"a\"]\n\n1. e4;c {\n1... Ke2 *\n", 255, "### Illegal move: Ke2 *\n"},
        {"[Event \"a\"]\n\n1. e4 $1;c {\n1... Ke2 *\n", 255, "### Illegal move: Ke2 *\n"},
        {"[Event \"a\"]\n\f\n%c {\n1. e4 *\n", 0, nullptr},
        {"[Event \"a\"]\n\v\n%c {\n1. e4 *\n", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expectSuiteOutcome(c.text, c.status, c.illegal);
    }
    // A mate problem whose solutions are glued to a comment and a variation is
    // solved as its spaced form is.
    write("glued.pgn", suiteGame("two mates [#1]", TWO_ROOKS, "1. Ra8#{first}(1. Rb8#{second})") +
                           suiteGame("glued NAG [#1]", BACK_RANK, "1. Ra8#$1"));
    const RunResult run = runEngine(directory, {"-t", "glued.pgn", "-d"}, "");
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(summary(run.output),
              "\nTestsuite 'glued.pgn': 2/2 solved, N nodes\nNot solved: \nMain thread terminated.\n");
}

// Deliberate: a move is read as written or refused, and a ')' that closes no
// variation is passed over. "O-O*" used to be O-O-O (then Kd7 was refused),
// zeros were skipped (so the next move was blamed), "a8=K" was a queen, the
// ambiguous "Nd2" took the knight on the highest square, and a stray ')'
// ended the movetext so that the illegal "Ke3" after it was never read.
TEST_F(CommandLineModesTest, AMoveIsReadAsWrittenOrRefused) {
    constexpr const char* CASTLINGS = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    constexpr const char* PROMOTION = "4k3/P7/8/8/8/8/8/4K3 w - - 0 1";
    constexpr const char* TWO_KNIGHTS = "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1";
    const struct {
        const char* fen;  // null for the start position
        const char* movetext;
        int status;
        const char* illegal;  // the halt's message, or null
    } cases[] = {
        {CASTLINGS, "1. O-O* Kd7 2. Kg2 *", 0, nullptr},
        {CASTLINGS, "1. OO *", 255, "### Illegal move: OO *\n"},
        {CASTLINGS, "1. O-Ox *", 255, "### Illegal move: O-Ox *\n"},
        {CASTLINGS, "1. O-O-O-O *", 255, "### Illegal move: O-O-O-O *\n"},
        {CASTLINGS, "1. O-O. *", 255, "### Illegal move: O-O. *\n"},
        {CASTLINGS, "1. O-O1-0", 255, "### Illegal move: O-O1-0\n"},
        {nullptr, "1. Nf3 Nf6 2. g3 g6 3. Bg2 Bg7 4. 0-0 0-0 5. d3 d6 6. Kh1 Kh8 *", 0, nullptr},
        {nullptr, "1. Nf3 Nf6 2. g3 g6 3. Bg2 Bg7 4. 0-0 d6 5. d3 *", 0, nullptr},
        {nullptr, "1. Nf3* e5 *", 0, nullptr},
        {PROMOTION, "1. a8=K Kd7 *", 255, "### Illegal move: a8=K Kd7 *\n"},
        {PROMOTION, "1. a8=P Kd7 *", 255, "### Illegal move: a8=P Kd7 *\n"},
        {PROMOTION, "1. a8=r Kd7 *", 0, nullptr},
        {TWO_KNIGHTS, "1. Nd2 Kd7 *", 255, "### Illegal move: Nd2 Kd7 *\n"},
        {TWO_KNIGHTS, "1. Nbd2 Kd7 *", 0, nullptr},
        {"4k3/8/8/3b4/8/5N2/8/1N5K w - - 0 1", "1. Nd2 Kd7 *", 0, nullptr},
        {nullptr, "1. e4 ) e5 2. Ke3 *", 255, "### Illegal move: Ke3 *\n"},
        {nullptr, "1. e4)e5 2. Ke3 *", 255, "### Illegal move: Ke3 *\n"},
        // Deliberate: letters after a move's marks refuse it instead of being
        // passed over, and a pawn text no longer moves the king behind it.
        {CASTLINGS, "1. O-O+Zz Kd7 *", 255, "### Illegal move: O-O+Zz Kd7 *\n"},
        {nullptr, "1. e4 e5 2. e2 *", 255, "### Illegal move: e2 *\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movetext);
        std::string text = "[Event \"s\"]\n[Result \"*\"]\n";
        if (c.fen != nullptr) text += std::string("[SetUp \"1\"]\n[FEN \"") + c.fen + "\"]\n";
        expectSuiteOutcome(text + "\n" + c.movetext + "\n", c.status, c.illegal);
    }
}

// Deliberate: a word that starts with no move letter is the move that fails,
// and a text that reads as no move shows no move line; do not let the message
// name the next move.
TEST_F(CommandLineModesTest, AnUnreadableMoveIsTheOneNamed) {
    write("book.pgn", "[White \"W\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Xy9 Nc6 1-0\n");
    write("empty.pgn", "");
    const RunResult run = runEngine(directory, {"-t", "empty.pgn", "-b", "book.pgn"}, "");
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_NE(run.output.find("### Illegal move: Xy9 Nc6 1-0\nrnbqkbnr\n"), std::string::npos) << run.output;
}

// Deliberate: a byte-order mark before the first game, and lines of blanks
// and tabs between games, hide no game.
TEST_F(CommandLineModesTest, AMarkAndBlankLookingLinesLoseNoBookGame) {
    const std::string first = "[White \"W1\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0\n";
    const std::string second = "[White \"W2\"]\n[Black \"B\"]\n[Result \"1-0\"]\n \t\n1. d4 d5 1-0\n";
    write("empty.pgn", "");
    write("book.pgn", "\xEF\xBB\xBF" + first + " \t \r\n" + second);
    const RunResult run = runEngine(directory, {"-t", "empty.pgn", "-b", "book.pgn"}, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find("\nProcessing book file 'book.pgn' [2 game(s)]\nProcessing book game #1.\n"
                              "Processing book game #2.\nMain thread terminated.\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(fs::file_size(directory / "book.mov"), 4u * 16);
}

// Fischer Random castling is not standard chess: the reader stops at it.
TEST_F(CommandLineModesTest, TheFischerRandomGameFileHaltsAtItsFirstCastling) {
    const RunResult run = runEngine(directory, {"-t", std::string(TARVOSK_TEST_DATA) + "/pgn/fischerr19.pgn"}, "");
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_NE(run.output.find("### Illegal move: O-O-O 8."), std::string::npos) << run.output;
}

TEST_F(CommandLineModesTest, ModuleTestsRunTheirSuiteFromTheWorkingDirectory) {
    fs::copy_file(TARVOSK_MODULE_TEST_SUITE, directory / "moduletest.pgn");
    const RunResult run = runEngine(directory, {"-m"}, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output.rfind(modulesUpToTablebase() + "\nProcessing file 'moduletest.pgn' [5 game(s)]\n", 0), 0u)
        << run.output;
    std::string tail = summary(run.output);
    ASSERT_GT(tail.size(), 30u);
    EXPECT_EQ(tail.substr(0, 29), "\nTestsuite 'moduletest.pgn': ");
    EXPECT_EQ(tail.substr(30),
              "/5 solved, N nodes\nNot solved: \nModule Test tested successfully.\n\n"
              "Moduletest finished successfully.\nMain thread terminated.\n");
}

TEST_F(CommandLineModesTest, ModuleTestsSolveTheirWholeSuite) {
    fs::copy_file(TARVOSK_MODULE_TEST_SUITE, directory / "moduletest.pgn");
    const RunResult run = runEngine(directory, {"-m"}, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find("\nTestsuite 'moduletest.pgn': 5/5 solved, "), std::string::npos);
}

// With tables in "-e", the tablebase module test probes KRK positions.
TEST_F(CommandLineModesTest, ModuleTestsProbeTheTablebasesOfTheCommandLine) {
    fs::copy_file(TARVOSK_MODULE_TEST_SUITE, directory / "moduletest.pgn");
    fs::create_directory(directory / "tables");
    const std::string generate =
        std::string("'") + TARVOSK_TBGEN_BINARY + "' '" + (directory / "tables").string() + "' krk > /dev/null 2>&1";
    ASSERT_EQ(std::system(generate.c_str()), 0);
    ASSERT_TRUE(fs::exists(directory / "tables" / "krk.nbw"));
    const RunResult run = runEngine(directory, {"-e", "tables", "-m"}, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output.rfind(modulesUpToTablebase() + "\nProcessing file 'moduletest.pgn'", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("\nModuletest finished successfully.\nMain thread terminated.\n"), std::string::npos);
}

TEST_F(CommandLineModesTest, ModuleTestsWithoutTheirSuiteFailWithStatus255) {
    write("suite.pgn", searchedGames());
    fs::create_directory(directory / "sub");
    // The later modes are skipped: no suite, no book.
    const RunResult run = runEngine(directory, {"-m", "-t", "suite.pgn", "-b", "suite.pgn"}, "");
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_EQ(run.output, modulesUpToTablebase() +
                              "### Could not open test suite file 'moduletest.pgn': No such file or directory. ###\n"
                              "\n##### Moduletest failed! #####\n");
    EXPECT_FALSE(fs::exists(directory / "book.idx"));
}

TEST_F(CommandLineModesTest, TheBookFilesAreBuiltInTheWorkingDirectoryAfterTheSuite) {
    write("empty.pgn", "");
    write("games.pgn",
          "[Event \"e\"]\n[White \"W\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0\n\n"
          "[Event \"e\"]\n[White \"W2\"]\n[Black \"B2\"]\n[Result \"*\"]\n\n1. d4 *\n");
    const RunResult run = runEngine(directory, {"-t", "empty.pgn", "-b", "games.pgn"}, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output,
              "\nProcessing file 'empty.pgn' [0 game(s)]\n\nTestsuite 'empty.pgn': 0/0 solved, 0 nodes\nNot solved: \n"
              "\nProcessing book file 'games.pgn' [2 game(s)]\nProcessing book game #1.\nProcessing book game #2.\n"
              "Skipping book game W2-B2.\nMain thread terminated.\n");
    EXPECT_EQ(fs::file_size(directory / "book.idx"), 10007u * 16);
    EXPECT_EQ(fs::file_size(directory / "book.mov"), 2u * 16);

    // A book PGN that cannot be opened adds nothing: the free index and an empty move file.
    // Deliberately not a silent success: the file is named and the run ends with status 1.
    const RunResult missing = runEngine(directory, {"-t", "empty.pgn", "-b", "missing.pgn"}, "");
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.output.find("### Could not open book PGN file 'missing.pgn': No such file or directory. ###\n"),
              std::string::npos)
        << missing.output;
    EXPECT_EQ(missing.output.find("Main thread terminated."), std::string::npos);
    EXPECT_EQ(fs::file_size(directory / "book.idx"), 10007u * 16);
    EXPECT_EQ(fs::file_size(directory / "book.mov"), 0u);

    // Deliberately likewise for a folder, which opens but cannot be read.
    fs::create_directory(directory / "folder");
    const RunResult folder = runEngine(directory, {"-t", "empty.pgn", "-b", "folder"}, "");
    EXPECT_EQ(folder.exitStatus, 1);
    EXPECT_NE(folder.output.find("### Could not open book PGN file 'folder': Is a directory. ###\n"), std::string::npos)
        << folder.output;
}

// Not a silent success: a book file that cannot be created is named, status 1.
TEST_F(CommandLineModesTest, ABookFileThatCannotBeCreatedEndsWithStatus1) {
    write("empty.pgn", "");
    for (const char* blocked : {"book.idx", "book.mov"}) {
        SCOPED_TRACE(blocked);
        std::error_code ignored;
        fs::remove_all(directory / "book.idx", ignored);
        fs::remove_all(directory / "book.mov", ignored);
        fs::create_directory(directory / blocked);
        const RunResult run = runEngine(directory, {"-t", "empty.pgn", "-b", "empty.pgn"}, "");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.output.find(std::string("### Could not create book file '") + blocked + "'. ###\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("Main thread terminated."), std::string::npos);
    }
}

// The committed suites are what the converter makes of the public EPD files,
// and every position of them reads with its solutions.
TEST_F(CommandLineModesTest, TheCommittedSuitesAreTheConvertedEpdFiles) {
    struct Suite {
        const char* name;
        const char* event;
        size_t positions;
    };
    for (const Suite& suite : {Suite{"wac300", "Win At Chess", 300}, Suite{"bk24", "Bratko-Kopec", 24}}) {
        SCOPED_TRACE(suite.name);
        const std::string folder = std::string(TARVOSK_TEST_DATA) + "/suites/";
        const std::string command = std::string("cd '") + directory.string() + "' && '" + TARVOSK_EPD2PGN_BINARY +
                                    "' '" + folder + suite.name + ".epd' converted.pgn '" + suite.event +
                                    "' 2> report.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << read("report.txt");
        EXPECT_EQ(read("report.txt"), std::to_string(suite.positions) + " positions written, 0 lines refused\n");
        std::ifstream committed(folder + suite.name + ".pgn");
        std::stringstream text;
        text << committed.rdbuf();
        EXPECT_EQ(read("converted.pgn"), text.str());
    }
}

}  // namespace
