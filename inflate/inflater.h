// The DEFLATE decoder: table layout, process-wide state and the operations that walk them.
#pragma once

#include "platform/win32.h"

// One slot of a lookup table. A table is one zero-filled allocation whose first slot stands in
// front of the table proper: its sub_table chains to the next allocation of the same set.
struct CodeEntry {
  BYTE operation;  // see the OP_ values
  BYTE code_bits;  // bits dropped when the entry is taken
  union {
    WORD value;            // literal byte, symbol, or base length or distance
    CodeEntry* sub_table;  // links, and the chain in front entries
  };
};

enum {
  OP_EXTRA_BITS_MAX = 13,  // 0..13: a length or distance base with that many extra bits
  OP_END_OF_BLOCK = 15,
  OP_LITERAL = 16,    // also every symbol of the code-length code
  OP_LINK_BASE = 16,  // 17..31: a link to a sub-table of (operation - 16) bits
  OP_INVALID = 99     // a filler code, or length symbols 286 and 287
};

// Results of decode_stream, decode_block and the block decoders.
enum {
  INFLATE_OK = 0,
  INFLATE_BAD_DATA = 1,
  INFLATE_BAD_BLOCK = 2,  // block type 3 or an over-subscribed code
  INFLATE_NO_MEMORY = 3   // formal only: the failure is a fatal message
};

// Results of build_code_table.
enum { TABLE_COMPLETE = 0, TABLE_INCOMPLETE = 1, TABLE_OVERSUBSCRIBED = 2, TABLE_NO_MEMORY = 3 };

enum { WINDOW_SIZE = 32768, WINDOW_BLOCK_SIZE = 32776 };

struct Inflater {
  DWORD bit_buffer;      // input bits not yet used; the next bit is bit 0
  WORD bit_count;        // valid bits in bit_buffer
  WORD window_pos;       // next write position in the window
  WORD fetched_byte;     // the slot fetch_byte fills; it keeps its value when no byte comes
  BYTE* sliding_window;  // WINDOW_SIZE used of WINDOW_BLOCK_SIZE; allocated at start-up
  // Bytes the decoder had to invent because the input had ended. A well-formed stream asks for
  // at most one; more ends the stream as bad data.
  WORD missing_bytes;
  // Set when the stream must end as bad data at the next point the decoder looks: too many
  // invented bytes, or memory-mode output that would leave the caller's area.
  BYTE stop;
  // The literal/length and distance sets of the block being decoded, or a dynamic block's
  // code-length table while its lengths are read. A decode that ends by an unwind (a failed
  // table allocation, a failed read or a disk given up inside fill_input, a failed write or abort
  // inside flush_output) leaves them here for release_block_tables.
  CodeEntry* block_tables[2];
};

extern Inflater inflater;

extern const WORD length_base[31];
extern const WORD length_extra[31];
extern const WORD distance_base[30];
extern const WORD distance_extra[30];
extern const BYTE code_length_order[19];
extern const WORD low_mask[17];
const int literal_lookup_bits = 9;
const int distance_lookup_bits = 6;

// Decodes one whole stream from fetch_byte's input into the window and on through emit_window.
int decode_stream();
int decode_block(int* last);
int decode_stored_block();
int decode_fixed_block();
int decode_dynamic_block();
#if defined(__x86_64__) && !defined(_WIN32)
// The fast loop reads root slots from a packed copy (on by default); tests turn it off to run
// the path the stub takes.
extern bool inflate_packed_roots;
// The table builder counts and sorts the code lengths in two halves side by side (on by
// default); tests turn it off with the packed roots to run the stub's way.
extern bool inflate_paired_counts;
// A dynamic block's code lengths are read with the bits held in a register when the input block
// holds enough for them (on by default); tests turn it off with the packed roots.
extern bool inflate_held_lengths;
// A full output buffer's worth of the window is flushed from the window itself (on by default);
// tests turn it off with the packed roots.
extern bool inflate_flush_from_window;
#endif
// Decodes codes until the end-of-block code (0) or an invalid code (1).
int decode_symbols(const CodeEntry* literal_table, const CodeEntry* distance_table,
                   int literal_width, int distance_width);

// Builds the table set for `n` code lengths; symbols below `simple_count` are literals or the
// end-of-block code, the others take base and extra from `base`/`extra` at symbol - simple_count.
// `width` is the requested lookup width on entry and the actual one on return. An allocation
// failure releases the set and is a fatal message.
int build_code_table(const WORD* lengths, unsigned n, unsigned simple_count, const WORD* base,
                     const WORD* extra, CodeEntry** root, int* width);
void free_code_tables(CodeEntry* root);
// Releases the sets of the block being decoded, if any: for whoever catches an unwind that left
// a decode in the middle of a block.
void release_block_tables();

// Passes `count` bytes from the window's start into the output buffer.
void emit_window(unsigned count);
// Stores the next input byte in `slot` and returns 8, or returns 0 at the end of the input.
int fetch_byte(WORD* slot);

// Supplied by the extraction engine: the next block of the entry's data, and the output sink.
int fill_input();
void flush_output();

// Decodes a stream held in memory into the caller's area of `area_size` bytes (memory mode);
// output that does not fit ends the decode with INFLATE_BAD_DATA after filling the area.
int decode_into_memory(const BYTE* stream, DWORD length, BYTE* area, DWORD area_size);
