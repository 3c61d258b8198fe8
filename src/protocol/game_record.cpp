#include "protocol/game_record.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/history_index.h"
#include "board/make_move.h"
#include "protocol/san.h"
#include "search/variation.h"
#include "util/io.h"
#include "util/tools.h"

namespace {

constexpr int EXIT_ILLEGAL_PGN_MOVE = 255;
constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr const char* SKIPPED_CHARACTERS = " \r\n0123456789.";
constexpr const char* SAN_START_CHARACTERS = "KQRBNOabcdefgh";
// Castling typed with zeros; a result such as "1-0" or "0-1" never holds it.
constexpr const char* ZERO_CASTLING_PREFIX = "0-0";

using TagField = char (GameRecord::*)[TAG_VALUE_SIZE];
// Shares its index with PGN_TAG_NAMES: entry i must be the field for name i there, or values are
// read and written under the wrong tag.
constexpr TagField TAG_FIELDS[TAG_COUNT] = {
    &GameRecord::event,      &GameRecord::site,       &GameRecord::date,     &GameRecord::round,
    &GameRecord::white,      &GameRecord::black,      &GameRecord::result,   &GameRecord::setup,
    &GameRecord::fen,        &GameRecord::whiteTitle, &GameRecord::blackTitle, &GameRecord::whiteElo,
    &GameRecord::blackElo,   &GameRecord::eco,        &GameRecord::nic,      &GameRecord::timeControl,
    &GameRecord::termination};

// The writer's check-mark test lists legal moves, and the move picker orders
// quiet moves by a history table of the shape the search threads use.
uint16_t writerHistoryValues[HISTORY_TABLE_SIZE];

// The movetext ends with one of these; a Result tag of free text ("draw
// agreed") would be read back as moves, so the writer ends such a game as one
// whose result is not known.
constexpr const char* GAME_TERMINATIONS[] = {"1-0", "0-1", "1/2-1/2", "*"};
constexpr const char* UNKNOWN_RESULT = "*";

bool isGameTermination(const char* result) {
    for (const char* termination : GAME_TERMINATIONS) {
        if (std::strcmp(result, termination) == 0) return true;
    }
    return false;
}

// The end of the token that runs on at p: a character that ends tokens, or
// the end of the text.
size_t tokenRestLength(const char* p) {
    size_t length = 0;
    while (p[length] != '\0' && !endsMoveToken(p[length])) length++;
    return length;
}

// The '0' at offset opens a token that starts as castling with zeros does:
// after white space, a move number's point or the end of another token, so
// that the zeros of a move number or a result are still passed over.
bool startsZeroCastling(const char* text, size_t offset) {
    if (std::strncmp(text + offset, ZERO_CASTLING_PREFIX, std::strlen(ZERO_CASTLING_PREFIX)) != 0) return false;
    if (offset == 0) return true;
    const char before = text[offset - 1];
    return endsMoveToken(before) || before == '.' || before == '}';
}

char* copyText(const char* first, size_t length) {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) {
        logMessage("*** Cannot allocate %lu bytes of memory\n", (unsigned long)(length + 1));
        std::exit(1);
    }
    std::memcpy(copy, first, length);
    copy[length] = '\0';
    return copy;
}

void copyBounded(char* field, const char* first, size_t length) {
    if (length > (size_t)(TAG_VALUE_SIZE - 1)) length = TAG_VALUE_SIZE - 1;
    std::memcpy(field, first, length);
    field[length] = '\0';
}

// The NAG text of the line's last move as it grows: its length and room are
// kept, so that many NAGs after one move cost time in proportion to their text.
struct NagText {
    size_t length;
    size_t capacity;
};

void appendNag(MoveNode* node, NagText* held, const char* first, size_t length) {
    const size_t separator = node->nags != nullptr ? 1 : 0;
    const size_t needed = held->length + separator + length + 1;
    if (needed > held->capacity) {
        const size_t capacity = 2 * needed;
        char* grown = static_cast<char*>(std::realloc(node->nags, capacity));
        if (grown == nullptr) {
            logMessage("*** Cannot allocate %lu bytes of memory\n", (unsigned long)capacity);
            std::exit(1);
        }
        node->nags = grown;
        held->capacity = capacity;
    }
    if (separator != 0) node->nags[held->length++] = ' ';
    std::memcpy(node->nags + held->length, first, length);
    held->length += length;
    node->nags[held->length] = '\0';
}

// The tag section opens the game: tag pairs, rest-of-line comments and
// escape lines, up to an empty line or the first other token, where the
// movetext starts. The game scanner of the PGN files cuts games by the same
// lexical rules, so that both agree on what is a comment, a value and a
// game start.
struct TagPair {
    const char* name;
    size_t nameLength;
    const char* value;  // raw: the escapes \" and \\ still in it
    size_t valueLength;
};

// Where the current line stands: text on it, only blanks since one line
// feed, or an empty line passed.
constexpr int32_t LINE_TEXT = 0;
constexpr int32_t LINE_START = 1;
constexpr int32_t LINE_EMPTY = 2;

inline bool isTagBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isLineBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
inline bool isValueEscape(const char* p) { return p[0] == '\\' && (p[1] == '"' || p[1] == '\\'); }

// A '%' in the first column makes its line an escape line; a ';' starts a
// comment to the end of the line.
inline bool startsRestOfLine(const char* text, const char* p) {
    return *p == ';' || (*p == '%' && (p == text || p[-1] == '\n'));
}

// The pair whose '[' is at p: where reading goes on (after its ']', or at
// the line feed or end that left it open), and whether it names a value.
// A value ends at the first quote that is not escaped and that ']' follows,
// blanks between allowed; other quotes are part of it. A pair that does not
// close on its line, or has no value, names nothing.
const char* readTagPair(const char* p, TagPair* pair, bool* named) {
    *named = false;
    pair->name = ++p;
    while (*p != '\0' && !isTagBlank(*p) && *p != '"' && *p != ']') p++;
    pair->nameLength = (size_t)(p - pair->name);
    while (*p != '\0' && *p != '"' && *p != ']' && *p != '\n') p++;
    if (*p != '"') return *p == ']' ? p + 1 : p;
    const char* value = ++p;
    for (;;) {
        if (*p == '\0' || *p == '\n') return p;
        if (isValueEscape(p)) {
            p += 2;
            continue;
        }
        if (*p == '"') {
            const char* close = p + 1;
            while (*close == ' ' || *close == '\t') close++;
            if (*close == ']') {
                pair->value = value;
                pair->valueLength = (size_t)(p - value);
                *named = true;
                return close + 1;
            }
        }
        p++;
    }
}

// Reads the tag section at the start of text, handing each pair that names
// a value to visit; returns the start of the movetext (the end of the text
// when there is none). A rest-of-line comment or escape line is passed over
// as if its line were not there, also after the empty line, so that the
// movetext starts at a token of its own.
template <typename Visit>
const char* readTagSection(const char* text, Visit visit) {
    const char* p = text;
    int32_t line = LINE_EMPTY;
    bool pairSeen = false;
    for (;;) {
        if (isLineBlank(*p)) {
            p++;
        } else if (*p == '\n') {
            if (line < LINE_EMPTY) line++;
            p++;
        } else if (startsRestOfLine(text, p)) {
            while (*p != '\0' && *p != '\n') p++;
            if (*p == '\0') return p;
            p++;
            if (line == LINE_TEXT) line = LINE_START;
        } else if (*p == '[' && !(pairSeen && line == LINE_EMPTY)) {
            TagPair pair;
            bool named = false;
            p = readTagPair(p, &pair, &named);
            if (named) visit(pair);
            pairSeen = true;
            line = LINE_TEXT;
        } else {
            return p;
        }
    }
}

// A tag value without its escapes, cut to the field's room.
void copyTagValue(char* field, const TagPair& pair) {
    size_t length = 0;
    for (size_t i = 0; i < pair.valueLength && length < (size_t)(TAG_VALUE_SIZE - 1); i++) {
        if (isValueEscape(pair.value + i)) i++;
        field[length++] = pair.value[i];
    }
    field[length] = '\0';
}

// The full-move number advances with each move that a line keeps; a FEN's
// number at the int32 maximum stays there instead of overflowing.
void advanceMoveNumber(Position* position) {
    if (position->activeColor == WHITE && position->moveNumber < INT32_MAX) position->moveNumber++;
}

[[noreturn]] void haltOnIllegalMove(const char* token, Move move, const Position* position) {
    logMessage("### Illegal move: %s\n", token);
    // A token that reads as no move at all has no move to show.
    if (moveLow16(move) != NO_MOVE) logMoveValue(move);
    logBoardAndHalt(position);
    std::exit(EXIT_ILLEGAL_PGN_MOVE);
}

// Reader and writer recurse once per level of variations, each level with a
// search record on the stack; the writer nests every further variation of a
// move inside the one before. A variation that would be written deeper than
// this is skipped, so that no text can run the stack out.
constexpr int32_t MAX_VARIATION_NESTING = 64;

// Variations of a move hang in one chain, and writeMovetext opens a further bracket for each link.
// parseLine adds this count to its depth: a main-line move that already has two variations gives
// the next one level 0 + 1 + 2 = 3.
int32_t alternativeCount(const MoveNode* node) {
    int32_t count = 0;
    for (const MoveNode* member = node->alternative; member != nullptr; member = member->alternative) count++;
    return count;
}

// Past a rest-of-line comment or escape line: to its line feed, or the end.
void skipRestOfLine(const char* text, size_t* offset) {
    const char* end = std::strchr(text + *offset, '\n');
    *offset = end != nullptr ? (size_t)(end - text) : *offset + std::strlen(text + *offset);
}

// Past a brace comment whose '{' has been read: after its '}', or to the end.
// Brace comments do not nest; inside one only its '}' means anything.
size_t skipBraceComment(const char* text, size_t* offset) {
    const char* body = text + *offset;
    const char* close = std::strchr(body, '}');
    const size_t length = close != nullptr ? (size_t)(close - body) : std::strlen(body);
    *offset += close != nullptr ? length + 1 : length;
    return length;
}

// Advances past a variation whose '(' has been read, up to and including its
// own ')', over nested variations and comments.
void skipVariation(const char* text, size_t* offset) {
    int32_t open = 1;
    while (text[*offset] != '\0') {
        if (startsRestOfLine(text, text + *offset)) {
            skipRestOfLine(text, offset);
            continue;
        }
        const char ch = text[(*offset)++];
        if (ch == '{') {
            skipBraceComment(text, offset);
        } else if (ch == '(') {
            open++;
        } else if (ch == ')' && --open == 0) {
            return;
        }
    }
}

MoveNode* parseLine(const char* text, size_t* offset, Position* position, int32_t nesting);

}  // namespace

const char* const PGN_TAG_NAMES[TAG_COUNT] = {
    "Event", "Site",       "Date",       "Round",    "White",    "Black", "Result",      "SetUp",      "FEN",
    "WhiteTitle", "BlackTitle", "WhiteElo", "BlackElo", "ECO", "NIC", "TimeControl", "Termination"};

char* gameTag(GameRecord* game, int32_t index) { return game->*TAG_FIELDS[index]; }

void initGame(GameRecord* game) {
    game->fen[0] = '\0';
    game->setup[0] = '\0';
    game->movetext = nullptr;
    game->firstMove = nullptr;
    game->lastMove = nullptr;
}

// Frees what the pointers hold, so the record must have been initialised before. initGame then
// also drops lastMove, which pointed into the freed tree.
void resetGame(GameRecord* game) {
    std::free(game->movetext);
    freeMoveTree(game->firstMove);
    initGame(game);
}

// Copies the position, so the caller may go on playing in its own. Only the backward link is set:
// the caller fills in the move and hooks the node into the tree.
MoveNode* newMoveNode(const Position* position, MoveNode* previous) {
    MoveNode* node = static_cast<MoveNode*>(std::malloc(sizeof(MoveNode)));
    if (node == nullptr) {
        logMessage("*** Cannot allocate %lu bytes of memory\n", (unsigned long)sizeof(MoveNode));
        std::exit(1);
    }
    node->from = -1;
    node->to = -1;
    node->promotion = 0;
    node->positionBefore = *position;
    node->previous = previous;
    node->next = nullptr;
    node->alternative = nullptr;
    node->comment = nullptr;
    node->nags = nullptr;
    return node;
}

void addAlternative(MoveNode* node, MoveNode* variation) {
    MoveNode* last = node;
    while (last->alternative != nullptr) last = last->alternative;
    last->alternative = variation;
    // The variation may carry variations of its own first move already (read
    // before it was attached): each of them replaces the same move.
    for (MoveNode* member = variation; member != nullptr; member = member->alternative) {
        member->previous = last->previous;
    }
}

void freeMoveTree(MoveNode* node) {
    // Iterative along the main line so that a long game does not recurse per move.
    while (node != nullptr) {
        MoveNode* next = node->next;
        freeMoveTree(node->alternative);
        std::free(node->comment);
        std::free(node->nags);
        std::free(node);
        node = next;
    }
}

int appendMove(GameRecord* game, Move move) {
    if (moveLow16(move) == NO_MOVE) return -1;
    Variation scratch;
    // The game is not touched until the legality check below has passed, so a refused move leaves
    // it as it was.
    if (setupFromGame(&scratch, game) != 0) return -1;
    if (!moveIsLegal(&scratch.currentPosition, move)) return -1;
    MoveNode* node = newMoveNode(&scratch.currentPosition, game->lastMove);
    node->from = moveFrom(move);
    node->to = moveTo(move);
    node->promotion = movePromotion(move);
    if (game->lastMove != nullptr) {
        game->lastMove->next = node;
    } else {
        game->firstMove = node;
    }
    game->lastMove = node;
    return 0;
}

namespace {

int32_t tagIndexOf(const TagPair& pair) {
    for (int32_t i = 0; i < TAG_COUNT; i++) {
        const char* name = PGN_TAG_NAMES[i];
        if (std::strlen(name) == pair.nameLength && std::strncmp(pair.name, name, pair.nameLength) == 0) return i;
    }
    return -1;
}

}  // namespace

void extractTag(const char* text, const char* name, char* field) {
    field[0] = '\0';
    const size_t nameLength = std::strlen(name);
    bool found = false;
    readTagSection(text, [&](const TagPair& pair) {
        // Of two pairs with one name the first counts.
        if (found || pair.nameLength != nameLength || std::strncmp(pair.name, name, nameLength) != 0) return;
        copyTagValue(field, pair);
        found = true;
    });
}

void parseGame(const char* text, GameRecord* game) {
    bool found[TAG_COUNT] = {};
    for (int32_t i = 0; i < TAG_COUNT; i++) gameTag(game, i)[0] = '\0';
    const char* start = readTagSection(text, [&](const TagPair& pair) {
        const int32_t index = tagIndexOf(pair);
        if (index < 0 || found[index]) return;
        copyTagValue(gameTag(game, index), pair);
        found[index] = true;
    });
    game->movetext = nullptr;
    game->firstMove = nullptr;
    Variation scratch;
    // A position the engine cannot hold has no moves to read.
    if (setupFromGame(&scratch, game) != 0) return;
    if (*start == '\0') return;
    // The leading white space that trimming would drop is skipped here, so
    // that an escape line it brings to the movetext's first character (after
    // a line that holds only a form feed, which ends the tag section) is
    // known by its '%' in the first column of the game text.
    const char* first = start;
    while (std::isspace((unsigned char)*first)) first++;
    game->movetext = copyText(first, std::strlen(first));
    trimString(game->movetext);
    Position position = scratch.currentPosition;
    size_t offset = 0;
    if (*first == '%' && (first == text || first[-1] == '\n')) skipRestOfLine(game->movetext, &offset);
    game->firstMove = parseMoveSequence(game->movetext, &offset, &position);
}

MoveNode* parseMovetext(const char* movetext, Position* position) {
    size_t offset = 0;
    return parseMoveSequence(movetext, &offset, position);
}

MoveNode* parseMoveSequence(const char* text, size_t* offset, Position* position) {
    return parseLine(text, offset, position, 0);
}

namespace {

MoveNode* parseLine(const char* text, size_t* offset, Position* position, int32_t nesting) {
    Variation scratch;
    setupFromPosition(&scratch, position);
    prepareVariation(&scratch);
    MoveNode* first = nullptr;
    MoveNode* last = nullptr;
    NagText lastNags = {0, 0};
    for (;;) {
        const char ch = text[*offset];
        if (ch == '\0') return first;
        // A rest-of-line comment and an escape line carry nothing for the tree.
        // An escape line that opens the movetext is the game reader's to pass
        // over: whether its '%' stood in the first column is lost in trimming.
        if (ch == ';' || (ch == '%' && *offset > 0 && text[*offset - 1] == '\n')) {
            skipRestOfLine(text, offset);
            continue;
        }
        const bool moveStart =
            charInSet(SAN_START_CHARACTERS, ch) || (ch == '0' && startsZeroCastling(text, *offset));
        (*offset)++;
        if (!moveStart && charInSet(SKIPPED_CHARACTERS, ch)) continue;
        if (ch == '{') {
            const char* body = text + *offset;
            const size_t length = skipBraceComment(text, offset);
            if (last != nullptr) {
                std::free(last->comment);
                last->comment = copyText(body, length);
            }
            continue;
        }
        if (ch == '(') {
            if (last != nullptr) {
                const int32_t level = nesting + 1 + alternativeCount(last);
                if (level > MAX_VARIATION_NESTING) {
                    skipVariation(text, offset);
                    continue;
                }
                MoveNode* variation = parseLine(text, offset, &last->positionBefore, level);
                if (variation != nullptr) addAlternative(last, variation);
            }
            continue;
        }
        if (ch == ')') {
            // Only a variation has a ')' to end it; the main line passes over a
            // stray one rather than lose every move after it.
            if (nesting > 0) return first;
            continue;
        }
        if (ch == '$') {
            // A NAG is the '$' and the digits after it, read once; a '$' without
            // digits is none. Whatever else its token holds is passed over, so
            // that it is not read as moves.
            const char* nag = text + *offset - 1;
            size_t length = 1;
            while (std::isdigit((unsigned char)nag[length])) length++;
            if (length > 1 && last != nullptr) appendNag(last, &lastNags, nag, length);
            length += tokenRestLength(nag + length);
            *offset += length - 1;
            continue;
        }
        if (moveStart) {
            const char* token = text + *offset - 1;
            const Move move = parseSanMove(token, &scratch.currentPosition);
            if (!moveIsLegal(&scratch.currentPosition, move)) haltOnIllegalMove(token, move, &scratch.currentPosition);
            MoveNode* node = newMoveNode(&scratch.currentPosition, last);
            node->from = moveFrom(move);
            node->to = moveTo(move);
            node->promotion = movePromotion(move);
            if (last != nullptr) {
                last->next = node;
            } else {
                first = node;
            }
            last = node;
            lastNags = {0, 0};
            makeMove(&scratch, move);
            advanceMoveNumber(&scratch.currentPosition);
            setupFromPosition(&scratch, &scratch.currentPosition);
            *offset += tokenRestLength(text + *offset);
            continue;
        }
        // A word that starts with any other letter is no move the reader knows;
        // passing over it would blame the next move for it.
        if (std::isalpha((unsigned char)ch)) haltOnIllegalMove(text + *offset - 1, NO_MOVE, &scratch.currentPosition);
        // Results, stray braces and detached annotation marks carry no move.
    }
}

}  // namespace

char* writeTags(GameRecord* game) {
    DynamicString text = stringCreate();
    for (int32_t i = 0; i < TAG_COUNT; i++) {
        const char* value = gameTag(game, i);
        if (value[0] == '\0') continue;
        // The reader takes \" and \\ as escapes: a value written plainly with
        // a backslash before its end would not read back.
        stringAppendFormat(&text, "[%s \"", PGN_TAG_NAMES[i]);
        for (const char* c = value; *c != '\0'; c++) {
            const char character[3] = {'\\', *c, '\0'};
            stringAppend(&text, *c == '"' || *c == '\\' ? character : character + 1);
        }
        stringAppend(&text, "\"]\n");
    }
    return text.start;
}

char* writeMovetext(MoveNode* first, const char* result) {
    Variation scratch;
    setupFromFen(&scratch, START_FEN);
    scratch.historyValue = writerHistoryValues;
    DynamicString text = stringCreate();
    bool numberNeeded = true;
    char san[SAN_TEXT_SIZE];
    for (MoveNode* node = first; node != nullptr; node = node->next) {
        const Position* before = &node->positionBefore;
        if (numberNeeded && before->activeColor == BLACK) stringAppendFormat(&text, " %d...", before->moveNumber);
        setupFromPosition(&scratch, before);
        moveToSan(&scratch, moveOfNode(node), san);
        if (before->activeColor == WHITE) {
            stringAppendFormat(&text, " %d. %s", before->moveNumber, san);
        } else {
            stringAppendFormat(&text, " %s", san);
        }
        if (node->nags != nullptr) {
            stringAppend(&text, " ");
            stringAppend(&text, node->nags);
        }
        if (node->comment != nullptr) {
            stringAppend(&text, " {");
            stringAppend(&text, node->comment);
            stringAppend(&text, "}");
        }
        if (node->alternative != nullptr) {
            char* variation = writeMovetext(node->alternative, "");
            stringAppend(&text, " (");
            stringAppend(&text, variation);
            stringAppend(&text, ")");
            std::free(variation);
            numberNeeded = true;
        } else {
            numberNeeded = false;
        }
    }
    if (result != nullptr && result[0] != '\0') {
        stringAppend(&text, " ");
        stringAppend(&text, isGameTermination(result) ? result : UNKNOWN_RESULT);
    }
    trimString(text.start);
    wrapText(text.start, PGN_LINE_WIDTH);
    return text.start;
}

char* gameToPgn(GameRecord* game) {
    char* tags = writeTags(game);
    char* moves = writeMovetext(game->firstMove, game->result);
    DynamicString text = stringCreate();
    stringAppend(&text, tags);
    // Each tag line ends with its own newline, so this one makes the empty line by which
    // findMovetextStart finds the moves.
    stringAppend(&text, "\n");
    stringAppend(&text, moves);
    std::free(tags);
    std::free(moves);
    return text.start;
}

// The FEN must be stored before the first appendMove, which sets up the start position from it. A
// move that is not legal ends the loop, and the moves before it stay.
void gameFromPv(Variation* variation, GameRecord* game) {
    resetGame(game);
    char fen[FEN_BUFFER_SIZE];
    writeFen(&variation->startPosition, fen);
    copyBounded(game->fen, fen, std::strlen(fen));
    copyBounded(game->setup, "1", 1);
    int32_t count = variation->pv.length;
    if (count > PV_GAME_MOVES) count = PV_GAME_MOVES;
    for (int32_t i = 0; i < count; i++) {
        if (appendMove(game, (Move)variation->pv.moves[i]) != 0) break;
    }
}

char* pvToSan(Variation* variation) {
    GameRecord* game = static_cast<GameRecord*>(std::calloc(1, sizeof(GameRecord)));
    if (game == nullptr) {
        logMessage("*** Cannot allocate %lu bytes of memory\n", (unsigned long)sizeof(GameRecord));
        std::exit(1);
    }
    // Must precede gameFromPv, whose resetGame frees the record's pointers; calloc has already
    // made the tags empty.
    initGame(game);
    gameFromPv(variation, game);
    char* text = writeMovetext(game->firstMove, "");
    trimString(text);
    resetGame(game);
    std::free(game);
    return text;
}

int gameStartsFromFen(const GameRecord* game) { return game->fen[0] != '\0' || game->setup[0] != '\0' ? 1 : 0; }

int setupFromGame(Variation* variation, const GameRecord* game) {
    const MoveNode* last = game->lastMove;
    if (last == nullptr) {
        // Many PGN files give a FEN without a SetUp tag: the FEN alone decides,
        // so that the test suites, the PGN reader and the book agree on a game.
        return setupFromFen(variation, gameStartsFromFen(game) ? game->fen : START_FEN);
    }
    // The stored position already contains the earlier moves, so only the last one has to be
    // played.
    setupFromPosition(variation, &last->positionBefore);
    makeMove(variation, moveOfNode(last));
    advanceMoveNumber(&variation->currentPosition);
    setupFromPosition(variation, &variation->currentPosition);
    prepareVariation(variation);
    // Old keys are cleared first, then the newest key goes into the last slot and older ones below
    // it. After three moves the top three slots hold the positions before the third, second and
    // first move, and the null previous ends the loop; a longer game stops at slot 0.
    clearGameKeyHistory(variation);
    int32_t index = GAME_KEY_HISTORY_SIZE - 1;
    for (const MoveNode* node = last; node != nullptr && index >= 0; node = node->previous, index--) {
        variation->keyHistory[index] = node->positionBefore.hashValue;
    }
    return positionIsSupported(&variation->currentPosition) ? 0 : -1;
}
