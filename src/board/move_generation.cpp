/*
 * Fills a MoveList with moves for the side to move, kept sorted by ordering value. The capture
 * stage works out each piece's attack set, lists the captures in it and, in the recording variant,
 * stores the set in targetSets. The quiet stage then reuses those sets, masked to empty squares,
 * and adds pawn pushes, so it has to follow a recording capture stage on the same list.
 * Under-promotions are set aside in the deferred list, and the hash move is left out throughout.
 * Moves are not tested for leaving the own king attacked. initMoveOrderingTables must have run
 * before captures or promotions are valued.
 */
#include "board/move_generation.h"

#include "board/bitboard.h"
#include "board/history_index.h"
#include "board/position.h"

int32_t captureRank[16];
int32_t promotionBonus[16];

namespace {

constexpr Bitboard ALL_SQUARES = ~(Bitboard)0;
constexpr int32_t CHUNK_COUNT = 4;
constexpr int32_t CHUNK_BITS = 16;
constexpr Bitboard CHUNK_MASK = 0xFFFF;
constexpr int32_t BACK_RANK_SHIFT_BLACK = 56;
constexpr Bitboard BACK_RANK_BYTE = 0xFF;

// Every set a generator builds for the piece on the hash move's from-square
// loses the hash move's to-square, so the hash move never comes twice.
inline Bitboard hashExclusion(const MoveList* list, int32_t from) {
    // A hash move from 12 to 28 clears bit 28 in the set of the piece on 12; other pieces may
    // still go to 28.
    return moveFrom(list->hashMove) == from ? squareClearMask[moveTo(list->hashMove)] : ALL_SQUARES;
}

// Looks up the castling destinations by rights and by the eight occupancy bits of the back rank,
// shifted down to 0-255 for Black. The lookup knows nothing of attacked squares; an illegal
// castling only shows when makeMove returns 1.
inline Bitboard castlingSquares(const Position* position, int32_t color) {
    if ((position->castlingRights & castlingRightsOfColor[color]) == 0) return 0;
    const uint32_t backRank = color == WHITE ? (uint32_t)(position->allPieces & BACK_RANK_BYTE)
                                             : (uint32_t)(position->allPieces >> BACK_RANK_SHIFT_BLACK);
    return castlingTargets[color][position->castlingRights][backRank];
}

inline Bitboard pieceAttackSet(int32_t code, int32_t square, Bitboard occupancy) {
    switch (pieceType(code)) {
        case ROOK:
            return rookAttacks(square, occupancy);
        case BISHOP:
            return bishopAttacks(square, occupancy);
        case QUEEN:
            return queenAttacks(square, occupancy);
        default:
            return knightAttacks(square);
    }
}

// Shifts the tail down instead of swapping in the last entry, because the deferred stage plays
// this array in stored order.
void removeDeferredMove(MoveList* list, Move move) {
    for (int32_t i = 0; i < list->deferredCount; i++) {
        if (movesEqual(list->deferredMoves[i], move)) {
            for (int32_t j = i + 1; j < list->deferredCount; j++) list->deferredMoves[j - 1] = list->deferredMoves[j];
            list->deferredCount--;
            return;
        }
    }
}

// The body of insertCaptures, in line so that each generator compiles it in.
inline void insertCaptureMoves(MoveList* list, const Position* position, int32_t from, Bitboard targets) {
    const int32_t moverRank = captureRank[position->board[from]];
    Move* moves = list->moves;
    int32_t to;
    while ((to = popHighestSquare(&targets)) >= 0) {
        // The victim decides first, then the cheaper mover: pawn takes queen is 6 x 5 - 1 = 29,
        // queen takes queen 25, queen takes pawn 1. An en passant target is an empty square of
        // rank 0, which gives -1, the lowest value a capture gets.
        const int32_t value = (int16_t)(CAPTURE_RANK_SCALE * captureRank[position->board[to]] - moverRank);
        // From the end: only the lower entries are read, each moved on the way;
        // equal values keep the earlier move first.
        int32_t i = list->moveCount;
        while (i > 0 && moveSignedValue(moves[i - 1]) < value) {
            moves[i] = moves[i - 1];
            i--;
        }
        moves[i] = packMoveWithValue(from, to, 0, value);
        list->moveCount++;
    }
}

// Shared by the full and the quiescence capture stage.
// One copy per colour: the colour's offsets and directions are constants.
template <bool RECORD_TARGETS, int32_t color>
inline void generateCaptureStage(MoveList* list) {
    const Position* position = list->position;
    const Bitboard captureTargets = position->piecesOfColor[opponentColor(color)];
    Bitboard pawnTargets = captureTargets;
    // The en passant square is empty, so the enemy piece set lacks it. It is added for pawns only;
    // for another piece a move there is a quiet move.
    if (position->enPassantSquare != NO_SQUARE) pawnTargets |= squareBit[position->enPassantSquare];
    const Bitboard pawns = position->piecesByCode[PAWN | color];
    const Bitboard* pawnCaptureRow = emptyBoardAttacks[PAWN | color];

    // targetSetCount is not reset here. It counts on from the zero set when the list was
    // initialised, so a second recording run on the same list would enter every piece twice.
    list->moveCount = 0;
    list->nextIndex = 0;
    list->deferredCount = 0;

    int32_t from;
    Bitboard promoting = pawns & seventhRank[color];
    while ((from = popHighestSquare(&promoting)) >= 0) {
        const int32_t ahead = color == WHITE ? from + 8 : from - 8;
        Bitboard set = pawnCaptureRow[from] & pawnTargets;
        if (position->board[ahead] == NO_PIECE) set |= squareBit[ahead];
        if (set != 0) {
            insertPromotions(list, from, set);
            // hashExclusion would drop all four promotions on the hash move's target square.
            // Removing the exact move afterwards keeps the other three. A queen promotion sits in
            // the main list, the others in the deferred one, and a removal that finds nothing
            // changes nothing.
            if (from == moveFrom(list->hashMove)) {
                removeMoveFromList(list, list->hashMove);
                removeDeferredMove(list, list->hashMove);
            }
        }
    }

    // Finds the capturing pawns by looking back from the targets with the other colour's attacks:
    // a white pawn on 28 captures on 35 and 37, and black pawns there would attack 28. Pawns
    // without a capture never enter the loop.
    Bitboard capturers = pawns & ~seventhRank[color] &
                         (color == WHITE ? blackPawnAttacks(pawnTargets) : whitePawnAttacks(pawnTargets));
    while ((from = popHighestSquare(&capturers)) >= 0) {
        const Bitboard set = pawnCaptureRow[from] & pawnTargets & hashExclusion(list, from);
        insertCaptureMoves(list, position, from, set);
    }

    const int32_t kingSquare = position->kingSquare[color];
    Bitboard pieces = position->piecesOfColor[color] & ~pawns & squareClearMask[kingSquare];
    while ((from = popHighestSquare(&pieces)) >= 0) {
        const Bitboard set = pieceAttackSet(position->board[from], from, position->allPieces) & hashExclusion(list, from);
        if (RECORD_TARGETS) {
            PieceTargets* entry = &list->targetSets[list->targetSetCount++];
            entry->square = from;
            // Stored with captures still in it; the quiet stage masks it to empty squares. As the
            // hash move is already out, that stage need not check pieces for it again.
            entry->targets = set;
        }
        if (set & captureTargets) insertCaptureMoves(list, position, from, set & captureTargets);
    }

    Bitboard kingSet = kingAttacks(kingSquare);
    // Castling joins the king's recorded set, so the quiet stage lists it like any other king move
    // to an empty square.
    if (RECORD_TARGETS) kingSet |= castlingSquares(position, color);
    kingSet &= hashExclusion(list, kingSquare);
    if (RECORD_TARGETS) {
        PieceTargets* entry = &list->targetSets[list->targetSetCount++];
        entry->square = kingSquare;
        entry->targets = kingSet;
    }
    if (kingSet & captureTargets) insertCaptureMoves(list, position, kingSquare, kingSet & captureTargets);
}

}  // namespace

void initMoveOrderingTables() {
    // Codes that get no rank below must read as 0, since pushes, promotions without capture and en
    // passant look up the piece on an empty square.
    for (int32_t code = 0; code < 16; code++) {
        captureRank[code] = 0;
        promotionBonus[code] = 0;
    }
    for (int32_t color = WHITE; color <= BLACK; color++) {
        captureRank[PAWN | color] = 1;
        captureRank[KNIGHT | color] = 2;
        captureRank[BISHOP | color] = 3;
        captureRank[ROOK | color] = 4;
        captureRank[QUEEN | color] = 5;
        captureRank[KING | color] = 6;
        promotionBonus[QUEEN | color] = QUEEN_PROMOTION_BONUS;
        promotionBonus[ROOK | color] = ROOK_PROMOTION_BONUS;
        promotionBonus[BISHOP | color] = BISHOP_PROMOTION_BONUS;
        promotionBonus[KNIGHT | color] = KNIGHT_PROMOTION_BONUS;
    }
}

void insertCaptures(MoveList* list, const Position* position, int32_t from, Bitboard targets) {
    insertCaptureMoves(list, position, from, targets);
}

void insertPromotions(MoveList* list, int32_t from, Bitboard targets) {
    const Position* position = list->position;
    int32_t to;
    while ((to = popHighestSquare(&targets)) >= 0) {
        const int32_t victimValue = CAPTURE_RANK_SCALE * captureRank[position->board[to]];
        // A plain queen promotion is worth 4000 and one that takes a rook 6 x 4 + 4000 = 4024, so
        // both come ahead of ordinary captures such as pawn takes queen at 29.
        insertMoveByValue(list, packMoveWithValue(from, to, QUEEN, victimValue + promotionBonus[QUEEN]));
        // Appended unsorted: the deferred stage plays rook, bishop, knight for each target in this
        // order, whatever their values.
        Move* deferred = list->deferredMoves + list->deferredCount;
        deferred[0] = packMoveWithValue(from, to, ROOK, victimValue + promotionBonus[ROOK]);
        deferred[1] = packMoveWithValue(from, to, BISHOP, victimValue + promotionBonus[BISHOP]);
        deferred[2] = packMoveWithValue(from, to, KNIGHT, victimValue + promotionBonus[KNIGHT]);
        list->deferredCount += 3;
    }
}

int32_t promotionValue(const Position* position, int32_t to, int32_t promotionType) {
    return promotionBonus[promotionType] + CAPTURE_RANK_SCALE * captureRank[position->board[to]];
}

void removeMoveFromList(MoveList* list, Move move) {
    for (int32_t i = 0; i < list->moveCount; i++) {
        if (movesEqual(list->moves[i], move)) {
            // Closing the gap by shifting keeps the list sorted, which the later insertions rely
            // on.
            for (int32_t j = i + 1; j < list->moveCount; j++) list->moves[j - 1] = list->moves[j];
            list->moveCount--;
            return;
        }
    }
}

void generateCaptures(MoveList* list) {
    if (list->position->activeColor == WHITE) {
        generateCaptureStage<true, WHITE>(list);
    } else {
        generateCaptureStage<true, BLACK>(list);
    }
}

void generateQuiescenceCaptures(MoveList* list) {
    if (list->position->activeColor == WHITE) {
        generateCaptureStage<false, WHITE>(list);
    } else {
        generateCaptureStage<false, BLACK>(list);
    }
}

void generateQuietMoves(MoveList* list) {
    const Position* position = list->position;
    const int32_t color = position->activeColor;
    const Bitboard empty = ~position->allPieces;
    const Bitboard pawns = position->piecesByCode[PAWN | color];

    // Pawn pushes: the pawns whose square ahead is empty, highest first.
    Bitboard pushers = pawns & ~seventhRank[color] & (color == WHITE ? empty >> 8 : empty << 8);
    const int32_t startRank = color == WHITE ? 1 : 6;
    const int32_t step = color == WHITE ? 8 : -8;
    int32_t from;
    while ((from = popHighestSquare(&pushers)) >= 0) {
        Bitboard set = squareBit[from + step];
        // The pusher mask has already shown the first square to be empty, so only the second needs
        // a test. A white pawn on 12 gets 20, and also 28 if that is empty.
        if (rankOf(from) == startRank && (empty & squareBit[from + 2 * step])) set |= squareBit[from + 2 * step];
        PieceTargets* entry = &list->targetSets[list->targetSetCount++];
        entry->square = from;
        entry->targets = set & hashExclusion(list, from);
    }

    // The main list of the stage before is used up and its space is reused. deferredCount stays as
    // it is, because those moves are still to be played.
    list->nextIndex = 0;
    list->moveCount = 0;

    // Killers the killer stage already handed out stay out.
    int32_t killerFrom[KILLER_SLOT_COUNT];
    int32_t killerTo[KILLER_SLOT_COUNT];
    const int32_t killerCount = collectListedKillers(list, killerFrom, killerTo);

    const uint16_t* history = list->historyTable;
    for (int32_t e = 0; e < list->targetSetCount; e++) {
        const int32_t square = list->targetSets[e].square;
        // Drops the captures, which the capture stage has already listed, and squares held by own
        // pieces.
        Bitboard set = list->targetSets[e].targets & empty;
        for (int32_t k = 0; k < killerCount; k++) {
            if (killerFrom[k] == square) set &= squareClearMask[killerTo[k]];
        }
        if (set == 0) continue;
        // The index for destination 0 serves as the row start, so this relies on getHistoryIndex
        // growing by one per destination square for a fixed mover.
        const int32_t historyBase = getHistoryIndex(packMove(square, 0, 0), position);
        // Chunk order: squares 0-15 first, each chunk from its highest square down.
        for (int32_t chunk = 0; chunk < CHUNK_COUNT; chunk++) {
            // For a set holding 20 and 28, chunk 1 yields bits 4 and 12, that is 0x1010, and its
            // table entry lists 28 before 20.
            const uint32_t bits = (uint32_t)((set >> (chunk * CHUNK_BITS)) & CHUNK_MASK);
            if (bits == 0) continue;
            const ChunkSquareList& squares = chunkSquareLists[chunk][bits];
            for (int32_t i = 0; i < squares.count; i++) {
                const int32_t to = squares.squares[i];
                // A history entry of 24500 becomes 500 and an entry of 0 becomes -24000. Equal
                // values keep the order of generation.
                const int32_t value = history[historyBase + to] - HISTORY_VALUE_OFFSET;
                insertMoveByValue(list, packMoveWithValue(square, to, 0, value));
            }
        }
    }
}

// Reads the pawns straight from the position and not from targetSets. A white pawn on 42 is listed
// if 50 is empty, unless that push is the hash move.
void generateSeventhRankPushes(MoveList* list) {
    const Position* position = list->position;
    const int32_t color = position->activeColor;
    const Bitboard empty = ~position->allPieces;
    const int32_t sixthRank = color == WHITE ? 5 : 2;
    const int32_t step = color == WHITE ? 8 : -8;

    list->nextIndex = 0;
    list->moveCount = 0;

    Bitboard pushers = position->piecesByCode[PAWN | color] & rankMask[sixthRank] &
                       (color == WHITE ? empty >> 8 : empty << 8);
    int32_t from;
    while ((from = popHighestSquare(&pushers)) >= 0) {
        const Move move = packMove(from, from + step, 0);
        if (movesEqual(move, list->hashMove)) continue;
        const int32_t value = list->historyTable[getHistoryIndex(move, position)] - HISTORY_VALUE_OFFSET;
        insertMoveByValue(list, withMoveValue(move, value));
    }
}
