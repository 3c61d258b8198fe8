// Converts an EPD test suite into the PGN form of the test-suite runner:
//
//   tarvosk-epd2pgn <suite.epd> <suite.pgn> [event]
//
// Each EPD line becomes one game: the position as its FEN tag, the first
// "bm" move as the game's first move and every further "bm" move as a
// variation of it (the runner's solutions), the "id" as the White tag. Every
// best move is read with the engine's own SAN reader and must be legal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "protocol/game_record.h"
#include "protocol/init_modules.h"
#include "protocol/san.h"
#include "search/variation.h"

namespace {

constexpr int32_t EPD_POSITION_FIELDS = 4;
// EPD leaves out the two move counters.
constexpr const char* EPD_MOVE_COUNTERS = " 0 1";
constexpr const char* DEFAULT_EVENT = "Test suite";

// Both records are reused from line to line: convertLine overwrites them, and main writes `game`
// out only after convertLine has returned true.
Variation scratch;
GameRecord game;

// Cuts at spaces only, so a tab stays inside its word. Runs of spaces and spaces at either end
// give no empty words.
std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') i++;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ') i++;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// snprintf cuts a longer value to TAG_VALUE_SIZE - 1 characters and ends it with a zero, so
// `field` needs room for TAG_VALUE_SIZE bytes.
void setTag(char* field, const std::string& value) { std::snprintf(field, TAG_VALUE_SIZE, "%s", value.c_str()); }

// One EPD line into `game`; false with a message on stderr when it cannot be used.
bool convertLine(const std::string& line, int32_t lineNumber, const char* event) {
    std::vector<std::string> words = splitWords(line.substr(0, line.find(';')));
    if (words.size() < (size_t)EPD_POSITION_FIELDS) {
        std::fprintf(stderr, "line %d: no EPD position\n", lineNumber);
        return false;
    }
    std::string fen = words[0];
    for (int32_t i = 1; i < EPD_POSITION_FIELDS; i++) fen += " " + words[(size_t)i];
    fen += EPD_MOVE_COUNTERS;

    // The operations after the position: "opcode operand ...;" each.
    size_t afterPosition = 0;
    // Steps over the same four fields in the raw line instead of joining the words again, because
    // the spacing inside a quoted id must survive.
    for (int32_t field = 0; field < EPD_POSITION_FIELDS; field++) {
        while (afterPosition < line.size() && line[afterPosition] == ' ') afterPosition++;
        while (afterPosition < line.size() && line[afterPosition] != ' ') afterPosition++;
    }
    std::string rest = line.substr(afterPosition);
    std::vector<std::string> bestMoves;
    std::string id;
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find(';', start);
        // A last operation without a semicolon runs to the end of the line; `start` then becomes
        // size + 1 and ends the loop.
        if (end == std::string::npos) end = rest.size();
        std::vector<std::string> operation = splitWords(rest.substr(start, end - start));
        if (!operation.empty() && operation[0] == "bm") {
            // A later bm replaces the moves of an earlier one, and a bm without operands leaves
            // the list empty, which refuses the line below.
            bestMoves.assign(operation.begin() + 1, operation.end());
        } else if (!operation.empty() && operation[0] == "id" && operation.size() > 1) {
            const std::string operand = rest.substr(start, end - start);
            const size_t open = operand.find('"');
            const size_t close = operand.rfind('"');
            // In `id "A 1"` the quotes stand at 3 and 7, so the 3 characters from 4 on give A 1.
            // Without two quotes the first word after id is taken.
            id = open != std::string::npos && close > open ? operand.substr(open + 1, close - open - 1) : operation[1];
        }
        start = end + 1;
    }
    if (bestMoves.empty()) {
        std::fprintf(stderr, "line %d: no best move\n", lineNumber);
        return false;
    }
    if (setupFromFen(&scratch, fen.c_str()) != 0) {
        std::fprintf(stderr, "line %d: position cannot be searched: %s\n", lineNumber, fen.c_str());
        return false;
    }

    // memset erases firstMove, so resetGame must run before it, while the previous line's moves
    // can still be reached. initGame then sets up the blank record.
    resetGame(&game);
    std::memset(&game, 0, sizeof(game));
    initGame(&game);
    setTag(game.event, event);
    if (id.empty()) id = "line " + std::to_string(lineNumber);
    setTag(game.white, id);
    std::string moves;
    for (const std::string& san : bestMoves) {
        if (!moves.empty()) moves += ' ';
        moves += san;
    }
    setTag(game.black, moves);
    setTag(game.result, "*");
    setTag(game.setup, "1");
    setTag(game.fen, fen);
    // Every move is read against the same position, since none is played on it; that makes them
    // alternatives at one ply. One illegal move refuses the whole line, even when earlier ones are
    // already linked into `game`.
    for (const std::string& san : bestMoves) {
        const Move move = parseSanMove(san.c_str(), &scratch.currentPosition);
        if (!moveIsLegal(&scratch.currentPosition, move)) {
            std::fprintf(stderr, "line %d: best move %s is not legal\n", lineNumber, san.c_str());
            return false;
        }
        MoveNode* node = newMoveNode(&scratch.currentPosition, nullptr);
        node->from = moveFrom(move);
        node->to = moveTo(move);
        node->promotion = movePromotion(move);
        if (game.firstMove == nullptr) {
            game.firstMove = node;
        } else {
            addAlternative(game.firstMove, node);
        }
    }
    return true;
}

}  // namespace

// Returns 0 only when every non-blank line was converted and the output closed without error. A
// refused line does not stop the run, but turns the status into 1.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <suite.epd> <suite.pgn> [event]\n", argv[0]);
        return 2;
    }
    const char* event = argc > 3 ? argv[3] : DEFAULT_EVENT;
    FILE* in = std::fopen(argv[1], "r");
    if (in == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        std::fclose(in);
        return 1;
    }
    initModules();
    // The first resetGame, in convertLine or at the end when no line got that far, thus meets an
    // initialised record.
    initGame(&game);
    char buffer[4096];
    int32_t lineNumber = 0;
    int32_t written = 0;
    int failures = 0;
    while (std::fgets(buffer, sizeof(buffer), in) != nullptr) {
        lineNumber++;
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // Blank lines still raise lineNumber, so messages match the suite file, but they count as
        // neither written nor refused.
        if (line.find_first_not_of(' ') == std::string::npos) continue;
        if (!convertLine(line, lineNumber, event)) {
            failures++;
            continue;
        }
        char* text = gameToPgn(&game);
        std::fprintf(out, "%s%s\n", written > 0 ? "\n" : "", text);
        std::free(text);
        written++;
    }
    resetGame(&game);
    std::fclose(in);
    // Buffered text may reach the disk only on closing, so a full disk can show up here first.
    const bool closed = std::fclose(out) == 0;
    std::fprintf(stderr, "%d positions written, %d lines refused\n", written, failures);
    return failures == 0 && closed ? 0 : 1;
}
