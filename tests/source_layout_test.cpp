// The source folders include one another in one direction only:
// util < board < evaluation, tablebase < search < protocol, and evaluation
// and tablebase not each other. Read from the source tree itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_directory.h"

namespace {

// Walks a source tree, pulls the quoted path out of each include line and reports the includes
// that leave the including file's folder without reaching one of lower rank. checkIncludes does
// the walk, with includedPath to read a line and rankOfFolder to place a folder, and returns its
// findings in a LayoutReport. The first test applies it to the real tree, the second to a small
// tree written into a scratch directory with known violations.
struct FolderRank {
    const char* name;
    int32_t rank;
};

// Equal ranks keep two folders apart: checkIncludes accepts only a strictly smaller rank, so
// evaluation and tablebase, both 2, can't include each other.
constexpr FolderRank FOLDER_RANKS[] = {
    {"util", 0}, {"board", 1}, {"evaluation", 2}, {"tablebase", 2}, {"search", 3}, {"protocol", 4},
};
// Smaller than every real rank, so a plain comparison would take an unknown folder for the lowest
// one; checkIncludes therefore tests for it separately.
constexpr int32_t UNKNOWN_FOLDER = -1;

int32_t rankOfFolder(const std::string& folder) {
    for (const FolderRank& f : FOLDER_RANKS) {
        if (folder == f.name) return f.rank;
    }
    return UNKNOWN_FOLDER;
}

// The quoted path of an include line ("" for any other line).
std::string includedPath(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    // A commented-out include starts with a slash and is dropped here. The npos test must come
    // first, since compare throws on a position past the end.
    if (at == std::string::npos || line.compare(at, 1, "#") != 0) return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
    const size_t open = line.find('"', at + 7);
    if (open == std::string::npos) return "";
    const size_t close = line.find('"', open + 1);
    if (close == std::string::npos) return "";
    return line.substr(open + 1, close - open - 1);
}

struct LayoutReport {
    int32_t filesRead = 0;
    std::vector<std::string> complaints;  // "folder/file:line: includes path"
};

// Every include line of a file under root that names a folder other than the
// file's own and not below it, or no folder of the layout at all.
LayoutReport checkIncludes(const std::filesystem::path& root) {
    LayoutReport report;
    // The iteration order is unspecified, which is why the complaints are sorted before they are
    // returned.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::filesystem::path& file = entry.path();
        if (!entry.is_regular_file() || (file.extension() != ".h" && file.extension() != ".cpp")) continue;
        const std::filesystem::path relative = std::filesystem::relative(file, root);
        // The first path component: board/x/y.h belongs to board. A file directly under root gets
        // its own name here, which has no rank.
        const std::string ownFolder = relative.begin()->string();
        const int32_t ownRank = rankOfFolder(ownFolder);
        report.filesRead++;
        std::ifstream in(file);
        std::string line;
        for (int32_t number = 1; std::getline(in, line); number++) {
            const std::string path = includedPath(line);
            if (path.empty()) continue;
            const size_t slash = path.find('/');
            // A path without a slash gets the empty folder, which has no rank, so "local.h" is
            // reported even if it lies beside the including file.
            const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
            if (folder == ownFolder) continue;
            const int32_t rank = rankOfFolder(folder);
            // For example, search (3) may include board (1), while board including search fails 3
            // < 1 and is reported.
            if (ownRank != UNKNOWN_FOLDER && rank != UNKNOWN_FOLDER && rank < ownRank) continue;
            report.complaints.push_back(relative.string() + ":" + std::to_string(number) + ": includes " + path);
        }
    }
    std::sort(report.complaints.begin(), report.complaints.end());
    return report;
}

TEST(SourceLayout, IncludesReachOnlyTheFolderItselfAndLowerOnes) {
    const LayoutReport report = checkIncludes(TARVOSK_SOURCE_DIR);
    // Without this floor, a wrong root holding few sources would pass with no complaints.
    EXPECT_GT(report.filesRead, 100) << "the source tree was not found at " << TARVOSK_SOURCE_DIR;
    for (const std::string& complaint : report.complaints) ADD_FAILURE() << complaint;
}

TEST(SourceLayout, ComplaintsNameTheFileAndTheLine) {
    ScratchDirectory scratch(false);
    struct File {
        const char* path;
        const char* text;
    };
    const File files[] = {
        {"board/moves.cpp", "#include \"board/moves.h\"\n\n#include \"search/variation.h\"\n#include \"util/io.h\"\n"},
        {"evaluation/terms.h", "#pragma once\n  #  include \"tablebase/catalog.h\"\n"},
        {"tablebase/probe.cpp", "#include <cstdio>\n#include \"evaluation/evaluation.h\"\n"},
        {"util/text.cpp", "// #include \"protocol/uci.h\" is a comment\n#include \"protocol/uci.h\"\n"},
        {"search/node.cpp", "#include \"board/position.h\"\n#include \"evaluation/terms.h\"\n#include \"local.h\"\n"},
        {"protocol/loop.cpp", "#include \"search/node.h\"\n#include \"tablebase/probe.h\"\n#include \"util/io.h\"\n"},
    };
    for (const File& f : files) {
        const std::filesystem::path path = scratch.path / f.path;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // checkIncludes reads it.
        std::ofstream(path) << f.text;
    }
    const LayoutReport report = checkIncludes(scratch.path);
    EXPECT_EQ(report.filesRead, 6);
    // In sorted order, as checkIncludes returns them. protocol/loop.cpp has no entry because its
    // three includes all go to lower ranks.
    const std::vector<std::string> expected = {
        "board/moves.cpp:3: includes search/variation.h",
        "evaluation/terms.h:2: includes tablebase/catalog.h",
        "search/node.cpp:3: includes local.h",
        "tablebase/probe.cpp:2: includes evaluation/evaluation.h",
        "util/text.cpp:2: includes protocol/uci.h",
    };
    EXPECT_EQ(report.complaints, expected);
}

}  // namespace
