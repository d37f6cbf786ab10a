// The DEFLATE decoder: bit reader, block decoders, symbol decoding and the window's output side.
#include "extract/extraction_state.h"
#include "inflate/inflater.h"

Inflater inflater;

// ---- Input ----

int fetch_byte(WORD* slot) {
  int noted = extraction.input_avail--;
  if (noted == 0 && fill_input() == 0) return 0;
  *slot = *extraction.input_cursor++;
  return 8;
}

// The bit reader over the process-wide state, as the slow paths use it. When no byte comes,
// the slot's previous value is shifted in again; past the one byte a well-formed stream may ask
// for, the stream is marked to end as bad data.
static inline void need(unsigned n) {
  while (inflater.bit_count < n) {
    if (fetch_byte(&inflater.fetched_byte) == 0 && ++inflater.missing_bytes > 1) {
      inflater.stop = 1;
    }
    inflater.bit_buffer |= static_cast<DWORD>(inflater.fetched_byte) << inflater.bit_count;
    inflater.bit_count += 8;
  }
}

static inline unsigned peek(unsigned n) {
  return inflater.bit_buffer & low_mask[n];
}

static inline void drop(unsigned n) {
  inflater.bit_buffer >>= n;
  inflater.bit_count = static_cast<WORD>(inflater.bit_count - n);
}

static inline unsigned take(unsigned n) {
  need(n);
  unsigned v = peek(n);
  drop(n);
  return v;
}

// ---- Output ----

#if defined(__x86_64__) && !defined(_WIN32)
bool inflate_flush_from_window = true;
#endif

void emit_window(unsigned count) {
  const BYTE* from = inflater.sliding_window;
  while (count > 0) {
    unsigned piece = TRANSFER_SIZE - extraction.output_count;
    if (piece > count) piece = count;
#if defined(__x86_64__) && !defined(_WIN32)
    // A whole buffer's worth goes out where it lies; the flush sees the same bytes, count and
    // moment as after the copy, and output_buffer is only ever read up to output_count.
    if (inflate_flush_from_window && piece == TRANSFER_SIZE && !extraction.memory_mode &&
        !extraction.output_end) {
      extraction.output_data = from;
      extraction.output_count = TRANSFER_SIZE;
      flush_output();
      count -= piece;
      from += piece;
      continue;
    }
#endif
    if (extraction.output_end) {
      // Memory mode keeps to the caller's area: fill it and end the stream there.
      DWORD room = static_cast<DWORD>(extraction.output_end - extraction.output_cursor);
      if (piece > room) {
        __builtin_memcpy(extraction.output_cursor, from, room);
        extraction.output_cursor += room;
        inflater.stop = 1;
        return;
      }
    }
    __builtin_memcpy(extraction.output_cursor, from, piece);
    extraction.output_cursor += piece;
    extraction.output_count += piece;
    if (extraction.output_count == TRANSFER_SIZE) flush_output();
    count -= piece;
    from += piece;
  }
}

static inline void put_window_byte(BYTE b) {
  inflater.sliding_window[inflater.window_pos] = b;
  if (++inflater.window_pos == WINDOW_SIZE) {
    emit_window(WINDOW_SIZE);
    inflater.window_pos = 0;
  }
}

// Copies a match inside the window exactly as a front-to-back byte copy would, so that an
// overlapping match repeats its pattern. The destination ends at or before the window's end.
typedef unsigned long long BitWord;

static inline BitWord load_word(const BYTE* p) {
  BitWord w;
  __builtin_memcpy(&w, p, sizeof w);
  return w;  // little-endian on every machine this runs on
}

static inline void store_word(BYTE* p, BitWord w) {
  __builtin_memcpy(p, &w, sizeof w);
}

// A copy whose source ends at least 8 bytes before its destination begins, or lies ahead of it:
// no piece read can have been written by this copy. Nothing is written past `length`, since the
// bytes after the destination are still history.
static inline void copy_apart(BYTE* d, const BYTE* s, unsigned length) {
  if (length >= 8) {
    // Whole words, then one last word that ends exactly at the end and may overlap the one
    // before: what it writes twice it writes with the same bytes.
    unsigned done = 0;
    for (; done + 8 < length; done += 8) store_word(d + done, load_word(s + done));
    store_word(d + length - 8, load_word(s + length - 8));
  } else if (length >= 4) {
    DWORD head, tail;
    __builtin_memcpy(&head, s, 4);
    __builtin_memcpy(&tail, s + length - 4, 4);
    __builtin_memcpy(d, &head, 4);
    __builtin_memcpy(d + length - 4, &tail, 4);
  } else if (length == 3) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  } else {
    for (unsigned i = 0; i < length; i++) d[i] = s[i];
  }
}

// An overlapping copy at a distance below 8 repeats the distance's bytes: the pattern is built
// once and written a word at a time, each word starting at a whole number of periods.
static inline void copy_pattern(BYTE* d, unsigned distance, unsigned length) {
  const BYTE* period = d - distance;
  if (length < 8) {
    for (unsigned i = 0; i < length; i++)
      d[i] = d[static_cast<int>(i) - static_cast<int>(distance)];
    return;
  }
  // The period's bytes, doubled until they fill the word (the bytes read after the period lie
  // inside the window and are masked off).
  unsigned bits = distance * 8;
  BitWord w = load_word(period) & ((static_cast<BitWord>(1) << bits) - 1);
  for (; bits < 64; bits *= 2) w |= w << bits;
  unsigned step = 8 - 8 % distance;
  unsigned done = 0;
  for (; done + 8 <= length; done += step) store_word(d + done, w);
  for (; done < length; done++) d[done] = d[done - distance];
}

// Copies a match inside the window exactly as a front-to-back byte copy would, so that an
// overlapping match repeats its pattern. The destination ends at or before the window's end.
__attribute__((always_inline)) static inline void copy_in_window(BYTE* window, unsigned to,
                                                                 unsigned from, unsigned length) {
  BYTE* d = window + to;
  const BYTE* s = window + from;
  if (from < to) {
    unsigned distance = to - from;
    if (distance >= 8) {
      copy_apart(d, s, length);
    } else {
      copy_pattern(d, distance, length);
    }
  } else if (from > to) {
    // The source lies ahead: nothing it reads has been written yet.
    __builtin_memmove(d, s, length);
  }
  // from == to (distance 32768): every byte is copied onto itself.
}

// The whole match per the window's rules: pieces end where source or destination reach the
// window's end, and a full window is passed on.
static void copy_match(unsigned length, unsigned distance) {
  unsigned from = inflater.window_pos - distance;
  while (length > 0) {
    from &= WINDOW_SIZE - 1;
    unsigned top = from > inflater.window_pos ? from : inflater.window_pos;
    unsigned piece = WINDOW_SIZE - top;
    if (piece > length) piece = length;
    length -= piece;
    copy_in_window(inflater.sliding_window, inflater.window_pos, from, piece);
    inflater.window_pos = static_cast<WORD>(inflater.window_pos + piece);
    from += piece;
    if (inflater.window_pos == WINDOW_SIZE) {
      emit_window(WINDOW_SIZE);
      inflater.window_pos = 0;
    }
  }
}

// ---- Symbols ----

// Table lookup through the slow bit reader; null for an invalid code.
static const CodeEntry* look_up(const CodeEntry* table, unsigned width) {
  need(width);
  const CodeEntry* entry = &table[peek(width)];
  while (entry->operation > OP_LITERAL) {
    if (entry->operation == OP_INVALID) return nullptr;
    drop(entry->code_bits);
    unsigned n = entry->operation - OP_LINK_BASE;
    need(n);
    entry = &entry->sub_table[peek(n)];
  }
  drop(entry->code_bits);
  return entry;
}

// Room in the window for the literals a round of the fast loop may take before it meets a
// match (one in the stub's loop, three in the host's: a fourth ends the round), a longest match
// after them, and one byte more: a round never fills the window to its end, which only the
// byte-wise rules do, passing the full window on at once. Room in the input for two word loads.
#if defined(__x86_64__) && !defined(_WIN32)
enum { FAST_WINDOW_ROOM = 3 + 258 + 1, FAST_INPUT_ROOM = 16 };
#else
enum { FAST_WINDOW_ROOM = 1 + 258 + 1, FAST_INPUT_ROOM = 16 };
#endif

// Brings the wide bit buffer to 56 bits or more without a branch: the word at `in` is laid above
// the bits held, and `in` moves on by the whole bytes that fitted. Bits above the count are
// either zero or the same input bits again, so laying them twice changes nothing.
#define REFILL_BITS()               \
  do {                              \
    bits |= load_word(in) << count; \
    in += (63 - count) >> 3;        \
    count |= 56;                    \
  } while (0)

// The low n bits, computed: a table load would wait on the entry that gives n.
static inline BitWord low_bits(unsigned n) {
  return (static_cast<BitWord>(1) << n) - 1;
}

// Hands whole bytes read ahead and not used back to the input block and leaves the bits still
// held in the process-wide bit reader, for the byte-wise reader to go on from.
__attribute__((always_inline)) static inline void hand_back_input(const BYTE* in,
                                                                  const BYTE* in_start,
                                                                  BitWord bits, unsigned count) {
  unsigned read = static_cast<unsigned>(in - in_start);
  unsigned give_back = count >> 3;
  if (give_back > read) give_back = read;
  in -= give_back;
  read -= give_back;
  count -= give_back * 8;
  bits &= (static_cast<BitWord>(1) << count) - 1;
  inflater.bit_buffer = static_cast<DWORD>(bits);
  inflater.bit_count = static_cast<WORD>(count);
  extraction.input_cursor = in;
  extraction.input_avail -= static_cast<int>(read);
  if (read) inflater.fetched_byte = in[-1];
}

// Near the window's end the output goes through the window's own rules, one piece at a time;
// a full window is passed on there, which may end a memory-mode stream.
static bool put_near_end(unsigned* pos, BYTE b) {
  inflater.window_pos = static_cast<WORD>(*pos);
  put_window_byte(b);
  *pos = inflater.window_pos;
  return !inflater.stop;
}

static bool copy_near_end(unsigned* pos, unsigned length, unsigned distance) {
  inflater.window_pos = static_cast<WORD>(*pos);
  copy_match(length, distance);
  *pos = inflater.window_pos;
  return !inflater.stop;
}

// How the fast loop reads a root table. The tables themselves serve everywhere; 64-bit hosts,
// whose entries are 16 bytes because of the link pointer, read the root slots from a packed copy
// of 4 bytes each (code_bits, operation, value from the low byte up), so that the slot of the
// next code is one scaled load away from the bits and both roots fit in a few cache lines. Links
// and invalid codes are always followed through the table itself. The stub reads the tables
// themselves and keeps its loop short: the look-ahead steps (`ahead`) are the packed copy's only.
struct DirectRoot {
  const CodeEntry* table;
  typedef const CodeEntry* Slot;
  static const bool ahead = false;
  Slot at(BitWord index) const { return &table[index]; }
  // The table's own entry for a slot that holds a link or an invalid code.
  const CodeEntry* entry(Slot s, BitWord) const { return s; }
  static unsigned operation(Slot s) { return s->operation; }
  static unsigned code_bits(Slot s) { return s->code_bits; }
  static unsigned value(Slot s) { return s->value; }
};

#if defined(__x86_64__) && !defined(_WIN32)
bool inflate_packed_roots = true;

struct PackedRoot {
  const DWORD* packed;
  typedef DWORD Slot;
  static const bool ahead = true;
  const CodeEntry* table;
  unsigned width;  // the table's, narrower than the copy's
  Slot at(BitWord index) const { return packed[index]; }
  const CodeEntry* entry(Slot, BitWord index) const { return &table[index & low_bits(width)]; }
  static unsigned operation(Slot s) { return (s >> 8) & 0xFF; }
  static unsigned code_bits(Slot s) { return s & 0xFF; }
  static unsigned value(Slot s) { return s >> 16; }
};

// The packed copy is wider than the table: a slot whose code runs on into a sub-table resolves
// there in the same lookup when the slot's further bits decide it, and only longer codes go
// through the link. Widths chosen for the codes of binaries, whose literals often run to 10 or
// 11 bits; the copy costs a few microseconds a block.
enum { PACKED_LITERAL_BITS = 11, PACKED_DISTANCE_BITS = 8 };

static DWORD packed_slot(const CodeEntry& e, unsigned bits_before) {
  return (e.code_bits + bits_before) | static_cast<DWORD>(e.operation) << 8 |
         (e.operation > OP_LITERAL ? 0 : static_cast<DWORD>(e.value) << 16);
}

// Copies the table of 2^width slots into 2^wide packed slots (wide >= width): the table once,
// repeated for every value of the further bits, then the links resolved where they can be.
static void pack_root(const CodeEntry* table, unsigned width, unsigned wide, DWORD* packed) {
  unsigned size = 1u << width;
  // The links, noted on the first pass so that resolving them does not read the table again.
  WORD links[1u << literal_lookup_bits];
  unsigned link_count = 0;
  for (unsigned i = 0; i < size; i++) {
    const CodeEntry& e = table[i];
    packed[i] = packed_slot(e, 0);
    links[link_count] = static_cast<WORD>(i);
    link_count += e.operation > OP_LITERAL && e.operation != OP_INVALID;
  }
  for (unsigned at = size; at < (1u << wide); at += size) {
    __builtin_memcpy(packed + at, packed, size * sizeof *packed);
  }
  unsigned further = wide - width;
  for (unsigned n = 0; n < link_count; n++) {
    unsigned i = links[n];
    const CodeEntry& e = table[i];
    // The sub-table's slot for the further bits (zero above them) stands for every code that
    // starts so if its own code needs no more than those bits.
    unsigned t = e.operation - OP_LINK_BASE;
    for (unsigned high = 0; high < (1u << further); high++) {
      const CodeEntry& sub = e.sub_table[high & ((1u << t) - 1)];
      if (sub.code_bits <= further && (sub.operation <= OP_LITERAL || sub.operation == OP_INVALID))
        packed[i | high << width] = packed_slot(sub, width);
    }
  }
}
#endif

// The fast loop: while the current input block holds two words, bits are kept in a wide local
// buffer and refilled a word at a time. Whole bytes it read ahead and did not use are handed
// back to the input on the way out, so the bit reader and the input are exactly where the
// byte-wise reader would have left them. Until the window is nearly full its output is written
// directly; from there on, through the window's rules.
// Returns -1 when it stops for lack of input, else the result of decode_symbols.
// `lbits` and `dbits` are the widths the roots are read with; `dt` is null in a block without
// distance codes.
// The code a root slot starts, followed through its sub-tables when the slot links to one: its
// operation, the bits it takes and its value; false for an invalid code. Literal/length and
// distance codes resolve alike.
template <typename Root>
__attribute__((always_inline)) static inline bool resolve_code(
    const Root& root, typename Root::Slot s, BitWord index, BitWord& bits, unsigned& count,
    unsigned& operation, unsigned& code_bits, unsigned& value) {
  operation = Root::operation(s);
  code_bits = Root::code_bits(s);
  value = Root::value(s);
  if (operation <= OP_LITERAL) return true;
  const CodeEntry* e = root.entry(s, index);
  while (e->operation > OP_LITERAL) {
    if (e->operation == OP_INVALID) return false;
    bits >>= e->code_bits;
    count -= e->code_bits;
    e = &e->sub_table[bits & low_bits(e->operation - OP_LINK_BASE)];
  }
  operation = e->operation;
  code_bits = e->code_bits;
  value = e->value;
  return true;
}

template <typename Root>
__attribute__((always_inline)) static inline int decode_fast_with(const Root& lroot,
                                                                  const Root& droot,
                                                                  const CodeEntry* dt,
                                                                  unsigned lbits, unsigned dbits) {
  if (extraction.input_avail < FAST_INPUT_ROOM) return -1;
  const BYTE* in = extraction.input_cursor;
  const BYTE* const in_start = in;
  const BYTE* const in_last = in + (extraction.input_avail - FAST_INPUT_ROOM);
  BYTE* const window = inflater.sliding_window;
  unsigned pos = inflater.window_pos;
  BitWord bits = inflater.bit_buffer;
  unsigned count = inflater.bit_count;
  const BitWord lmask = (1u << lbits) - 1;
  const BitWord dmask = (1u << dbits) - 1;
  int result = -1;

  while (in <= in_last) {
    // The next slot is looked up before the refill when the bits held already decide it, so
    // that the lookup does not wait for the input word to arrive.
    const bool held = Root::ahead && count >= lbits;
    BitWord index = bits & lmask;
    typename Root::Slot s = lroot.at(index);
    // At least 48 bits: enough for a length code with its extra bits and a distance code with
    // its extra bits (15 + 5 + 15 + 13).
    REFILL_BITS();
    if (!held) {
      index = bits & lmask;
      s = lroot.at(index);
    }
    const bool near_end = pos > WINDOW_SIZE - FAST_WINDOW_ROOM;
    // Literals first: they are most of what a table lookup finds. A literal found in one lookup
    // has at most 11 bits, so after a refill four of them leave at least 12 bits, and each
    // lookup before them at least 23; the stub's loop takes two.
    if (Root::operation(s) == OP_LITERAL && !near_end) {
      bits >>= Root::code_bits(s);
      count -= Root::code_bits(s);
      window[pos++] = static_cast<BYTE>(Root::value(s));
      index = bits & lmask;
      s = lroot.at(index);
      if (Root::operation(s) == OP_LITERAL) {
        bits >>= Root::code_bits(s);
        count -= Root::code_bits(s);
        window[pos++] = static_cast<BYTE>(Root::value(s));
        if (!Root::ahead) continue;
        index = bits & lmask;
        s = lroot.at(index);
        if (Root::operation(s) == OP_LITERAL) {
          bits >>= Root::code_bits(s);
          count -= Root::code_bits(s);
          window[pos++] = static_cast<BYTE>(Root::value(s));
          index = bits & lmask;
          s = lroot.at(index);
          if (Root::operation(s) == OP_LITERAL) {
            bits >>= Root::code_bits(s);
            count -= Root::code_bits(s);
            window[pos++] = static_cast<BYTE>(Root::value(s));
            continue;
          }
        }
      }
      REFILL_BITS();
    }
    unsigned operation, code_bits, value;
    if (!resolve_code(lroot, s, index, bits, count, operation, code_bits, value)) {
      result = INFLATE_BAD_DATA;
      goto out;
    }
    bits >>= code_bits;
    count -= code_bits;

    if (operation == OP_LITERAL) {
      if (!near_end) {
        window[pos++] = static_cast<BYTE>(value);
      } else if (!put_near_end(&pos, static_cast<BYTE>(value))) {
        result = INFLATE_BAD_DATA;
        goto out;
      }
      continue;
    }
    if (operation == OP_END_OF_BLOCK) {
      result = INFLATE_OK;
      goto out;
    }

    unsigned length = value + static_cast<unsigned>(bits & low_bits(operation));
    bits >>= operation;
    count -= operation;
    if (!dt) {
      result = INFLATE_BAD_DATA;  // a length in a block that has no distance codes
      goto out;
    }
    index = bits & dmask;
    if (!resolve_code(droot, droot.at(index), index, bits, count, operation, code_bits, value)) {
      result = INFLATE_BAD_DATA;
      goto out;
    }
    bits >>= code_bits;
    count -= code_bits;
    unsigned distance = value + static_cast<unsigned>(bits & low_bits(operation));
    bits >>= operation;
    count -= operation;

    if (near_end) {
      if (!copy_near_end(&pos, length, distance)) {
        result = INFLATE_BAD_DATA;
        goto out;
      }
      continue;
    }
    unsigned from = (pos - distance) & (WINDOW_SIZE - 1);
    if (from < pos) {
      copy_in_window(window, pos, from, length);
    } else {
      // The source starts in the window's older part and may run on at its start.
      unsigned first = WINDOW_SIZE - from;
      if (first > length) first = length;
      copy_in_window(window, pos, from, first);
      if (length > first) copy_in_window(window, pos + first, 0, length - first);
    }
    pos += length;
  }

out:
  hand_back_input(in, in_start, bits, count);
  inflater.window_pos = static_cast<WORD>(pos);
  // A match may have filled the window to its last byte: pass it on now, as the byte-wise copy
  // does the moment the window is full.
  if (inflater.window_pos == WINDOW_SIZE) {
    emit_window(WINDOW_SIZE);
    inflater.window_pos = 0;
  }
  return result;
}

#if defined(__x86_64__) && !defined(_WIN32)
#if !defined(__clang__)
// On hosts with BMI2 a shift by a count in a register is one step that leaves the flags alone,
// and the loop is a chain of such shifts: it is built twice and the processor picks.
__attribute__((target_clones("default", "bmi2")))
#endif
static int
decode_fast(const CodeEntry* lt, const CodeEntry* dt, unsigned lw, unsigned dw,
            const DWORD* lpacked, const DWORD* dpacked) {
  if (lpacked) {
    PackedRoot lroot{lpacked, lt, lw}, droot{dpacked, dt, dw};
    return decode_fast_with(lroot, droot, dt, PACKED_LITERAL_BITS, PACKED_DISTANCE_BITS);
  }
  DirectRoot lroot{lt}, droot{dt};
  return decode_fast_with(lroot, droot, dt, lw, dw);
}
#else
static int decode_fast(const CodeEntry* lt, const CodeEntry* dt, unsigned lw, unsigned dw) {
  DirectRoot lroot{lt}, droot{dt};
  return decode_fast_with(lroot, droot, dt, lw, dw);
}
#endif

#undef REFILL_BITS

int decode_symbols(const CodeEntry* literal_table, const CodeEntry* distance_table,
                   int literal_width, int distance_width) {
#if defined(__x86_64__) && !defined(_WIN32)
  const DWORD* lpacked = nullptr;
  const DWORD* dpacked = nullptr;
  DWORD packed[(1u << PACKED_LITERAL_BITS) + (1u << PACKED_DISTANCE_BITS)];
  // The widths a block reaches here are at most the requested ones (no complete code of up to
  // 288 symbols has a shortest code above 9 bits, nor of 30 above 6 bits); anything else takes
  // the tables themselves.
  if (inflate_packed_roots && literal_width <= literal_lookup_bits &&
      distance_width <= distance_lookup_bits) {
    pack_root(literal_table, static_cast<unsigned>(literal_width), PACKED_LITERAL_BITS, packed);
    lpacked = packed;
    if (distance_table) {
      DWORD* d = packed + (1u << PACKED_LITERAL_BITS);
      pack_root(distance_table, static_cast<unsigned>(distance_width), PACKED_DISTANCE_BITS, d);
      dpacked = d;
    }
  }
#endif
  for (;;) {
#if defined(__x86_64__) && !defined(_WIN32)
    int fast =
        decode_fast(literal_table, distance_table, literal_width, distance_width, lpacked, dpacked);
#else
    int fast = decode_fast(literal_table, distance_table, literal_width, distance_width);
#endif
    if (fast >= 0) return fast;

    // One code the byte-wise way, near the end of the input or of the window.
    const CodeEntry* e = look_up(literal_table, literal_width);
    if (!e || inflater.stop) return INFLATE_BAD_DATA;
    if (e->operation == OP_LITERAL) {
      put_window_byte(static_cast<BYTE>(e->value));
      if (inflater.stop) return INFLATE_BAD_DATA;
      continue;
    }
    if (e->operation == OP_END_OF_BLOCK) return INFLATE_OK;

    unsigned length = e->value + take(e->operation);
    if (!distance_table) return INFLATE_BAD_DATA;
    const CodeEntry* d = look_up(distance_table, distance_width);
    if (!d) return INFLATE_BAD_DATA;
    unsigned distance = d->value + take(d->operation);
    if (inflater.stop) return INFLATE_BAD_DATA;
    copy_match(length, distance);
    if (inflater.stop) return INFLATE_BAD_DATA;
  }
}

// ---- Blocks ----

// The block's sets are recorded as they are built, so that an unwind can release them.
static void hold_tables(CodeEntry* literal_set, CodeEntry* distance_set) {
  inflater.block_tables[0] = literal_set;
  inflater.block_tables[1] = distance_set;
}

static void release_tables(CodeEntry* literal_set, CodeEntry* distance_set) {
  free_code_tables(literal_set);
  free_code_tables(distance_set);
  hold_tables(nullptr, nullptr);
}

// A stored block's bytes move from the input block into the window in pieces of up to 2 KiB
// that start anywhere in both. Workaround: on 64-bit hosts the library's vector copy of such
// pieces reads a stream that is not in the cache at about two thirds of the rate of the
// processor's string move, and the string move itself waits on each line in turn unless the
// piece's lines have all been asked for first; so the host asks for them, then takes the string
// move. The stub's -Os copy is a string move already.
static inline void copy_stored(BYTE* to, const BYTE* from, unsigned count) {
#if defined(__x86_64__) && !defined(_WIN32)
  for (unsigned k = 0; k < count; k += 64) __builtin_prefetch(from + k);
  unsigned long n = count;  // the string move counts in the whole register
  __asm__ volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(n) : : "memory");
#else
  __builtin_memcpy(to, from, count);
#endif
}

int decode_stored_block() {
  drop(inflater.bit_count & 7);
  unsigned length = take(16);
  need(16);
  if (length != (~inflater.bit_buffer & 0xFFFF)) return INFLATE_BAD_DATA;
  drop(16);

  while (length > 0) {
    if (inflater.bit_count >= 8 || extraction.input_avail <= 0) {
      // Bytes still in the bit buffer, or a block boundary of the input: the byte-wise way.
      need(8);
      if (inflater.stop) return INFLATE_BAD_DATA;
      BYTE b = static_cast<BYTE>(peek(8));
      drop(8);
      put_window_byte(b);
      if (inflater.stop) return INFLATE_BAD_DATA;
      length--;
      continue;
    }
    // The buffer is empty: copy straight from the input block into the window.
    unsigned piece = static_cast<unsigned>(extraction.input_avail);
    if (piece > length) piece = length;
    unsigned room = WINDOW_SIZE - inflater.window_pos;
    if (piece > room) piece = room;
    copy_stored(inflater.sliding_window + inflater.window_pos, extraction.input_cursor, piece);
    extraction.input_cursor += piece;
    extraction.input_avail -= static_cast<int>(piece);
    inflater.fetched_byte = extraction.input_cursor[-1];
    inflater.window_pos = static_cast<WORD>(inflater.window_pos + piece);
    length -= piece;
    if (inflater.window_pos == WINDOW_SIZE) {
      emit_window(WINDOW_SIZE);
      inflater.window_pos = 0;
      if (inflater.stop) return INFLATE_BAD_DATA;
    }
  }
  return INFLATE_OK;
}

int decode_fixed_block() {
  WORD lengths[288];
  unsigned i = 0;
  for (; i < 144; i++) lengths[i] = 8;
  for (; i < 256; i++) lengths[i] = 9;
  for (; i < 280; i++) lengths[i] = 7;
  for (; i < 288; i++) lengths[i] = 8;

  CodeEntry* lt;
  int lw = 7;
  int result = build_code_table(lengths, 288, 257, length_base, length_extra, &lt, &lw);
  if (result != TABLE_COMPLETE) return result;

  for (i = 0; i < 30; i++) lengths[i] = 5;
  CodeEntry* dt;
  int dw = 5;
  // Thirty five-bit codes leave two spare: distance codes 30 and 31 decode as invalid.
  hold_tables(lt, nullptr);
  result = build_code_table(lengths, 30, 0, distance_base, distance_extra, &dt, &dw);
  if (result >= TABLE_OVERSUBSCRIBED) {
    release_tables(lt, nullptr);
    return result;
  }
  hold_tables(lt, dt);

  result = decode_symbols(lt, dt, lw, dw) ? INFLATE_BAD_DATA : INFLATE_OK;
  release_tables(lt, dt);
  return result;
}

#if defined(__x86_64__) && !defined(_WIN32)
bool inflate_held_lengths = true;

// The most input that reading the code lengths can take: 316 lengths of at most 14 bits each
// (a code of 7 bits and 7 extra bits), and the 8 bytes a refill may read ahead.
enum { HELD_LENGTHS_INPUT_ROOM = 576 };

// Reads the `total` code lengths through the code-length code `ct` straight from the input
// block, with the bits held in a register instead of the process-wide bit reader, which has to
// be stored and loaded again around every byte it fetches; the block holds enough for any
// sequence. Whole bytes read ahead and not used are handed back, as the fast loop does. Returns
// false where a repeat runs past `total`.
static bool read_lengths_held(const CodeEntry* ct, unsigned cw, WORD* lengths, unsigned total) {
  const BYTE* in = extraction.input_cursor;
  const BYTE* const in_start = in;
  BitWord bits = inflater.bit_buffer;
  unsigned count = inflater.bit_count;
  const BitWord mask = (static_cast<BitWord>(1) << cw) - 1;
  unsigned last = 0;
  bool good = true;
  for (unsigned i = 0; i < total;) {
    while (count <= 56) {
      bits |= static_cast<BitWord>(*in++) << count;
      count += 8;
    }
    // A complete code-length code no longer than the table's width: every slot is a symbol.
    const CodeEntry& e = ct[bits & mask];
    bits >>= e.code_bits;
    count -= e.code_bits;
    unsigned symbol = e.value;
    if (symbol < 16) {
      lengths[i++] = static_cast<WORD>(symbol);
      last = symbol;
      continue;
    }
    unsigned repeat;
    unsigned value;
    if (symbol == 16) {
      repeat = 3 + static_cast<unsigned>(bits & 3);
      bits >>= 2;
      count -= 2;
      value = last;
    } else if (symbol == 17) {
      repeat = 3 + static_cast<unsigned>(bits & 7);
      bits >>= 3;
      count -= 3;
      value = last = 0;
    } else {
      repeat = 11 + static_cast<unsigned>(bits & 127);
      bits >>= 7;
      count -= 7;
      value = last = 0;
    }
    if (i + repeat > total) {
      good = false;
      break;
    }
    while (repeat--) lengths[i++] = static_cast<WORD>(value);
  }
  hand_back_input(in, in_start, bits, count);
  return good;
}
#endif

int decode_dynamic_block() {
  unsigned nl = 257 + take(5);
  unsigned nd = 1 + take(5);
  unsigned nc = 4 + take(4);
  if (nl > 286 || nd > 30) return INFLATE_BAD_DATA;

  WORD lengths[316];
  unsigned j = 0;
  for (; j < nc; j++) lengths[code_length_order[j]] = static_cast<WORD>(take(3));
  for (; j < 19; j++) lengths[code_length_order[j]] = 0;
  if (inflater.stop) return INFLATE_BAD_DATA;

  CodeEntry* ct;
  int cw = 7;
  int result = build_code_table(lengths, 19, 19, nullptr, nullptr, &ct, &cw);
  if (result == TABLE_INCOMPLETE) {
    free_code_tables(ct);
    return INFLATE_BAD_DATA;
  }
  if (result != TABLE_COMPLETE) return result;
  if (!ct) return INFLATE_BAD_DATA;  // no code-length codes at all: nothing to read through
  // Reading the lengths may fetch input, and a fetch may unwind (a failed read, a disk the user
  // gave up): the table is held as a block's sets are, for the unwind to release.
  hold_tables(ct, nullptr);

  // The code lengths of both codes, one sequence across the boundary between them.
  unsigned total = nl + nd;
  unsigned last = 0;
  unsigned i = 0;
#if defined(__x86_64__) && !defined(_WIN32)
  if (inflate_held_lengths && extraction.input_avail >= HELD_LENGTHS_INPUT_ROOM) {
    if (!read_lengths_held(ct, static_cast<unsigned>(cw), lengths, total)) {
      release_tables(ct, nullptr);
      return INFLATE_BAD_DATA;
    }
    i = total;
  }
#endif
  while (i < total) {
    need(cw);
    const CodeEntry& e = ct[peek(cw)];
    drop(e.code_bits);
    unsigned symbol = e.value;
    unsigned repeat;
    unsigned value;
    if (symbol < 16) {
      lengths[i++] = static_cast<WORD>(symbol);
      last = symbol;
      if (inflater.stop) {
        release_tables(ct, nullptr);
        return INFLATE_BAD_DATA;
      }
      continue;
    } else if (symbol == 16) {
      repeat = 3 + take(2);
      value = last;
    } else if (symbol == 17) {
      repeat = 3 + take(3);
      value = last = 0;
    } else {
      repeat = 11 + take(7);
      value = last = 0;
    }
    if (i + repeat > total || inflater.stop) {
      release_tables(ct, nullptr);
      return INFLATE_BAD_DATA;
    }
    while (repeat--) lengths[i++] = static_cast<WORD>(value);
  }
  release_tables(ct, nullptr);
  if (inflater.stop) return INFLATE_BAD_DATA;

  CodeEntry* lt;
  int lw = literal_lookup_bits;
  result = build_code_table(lengths, nl, 257, length_base, length_extra, &lt, &lw);
  if (result == TABLE_INCOMPLETE) {
    free_code_tables(lt);
    return INFLATE_BAD_DATA;
  }
  if (result != TABLE_COMPLETE) return result;
  if (!lt) return INFLATE_BAD_DATA;  // no literal/length codes: not even the end of the block

  CodeEntry* dt;
  int dw = distance_lookup_bits;
  hold_tables(lt, nullptr);
  result = build_code_table(lengths + nl, nd, 0, distance_base, distance_extra, &dt, &dw);
  if (result != TABLE_COMPLETE) {
    release_tables(lt, result == TABLE_INCOMPLETE ? dt : nullptr);
    return result == TABLE_INCOMPLETE ? INFLATE_BAD_DATA : result;
  }
  hold_tables(lt, dt);

  result = decode_symbols(lt, dt, lw, dw) ? INFLATE_BAD_DATA : INFLATE_OK;
  release_tables(lt, dt);
  return result;
}

int decode_block(int* last) {
  *last = static_cast<int>(take(1));
  unsigned type = take(2);
  if (inflater.stop) return INFLATE_BAD_DATA;
  switch (type) {
    case 0:
      return decode_stored_block();
    case 1:
      return decode_fixed_block();
    case 2:
      return decode_dynamic_block();
    default:
      return INFLATE_BAD_BLOCK;
  }
}

int decode_stream() {
  inflater.window_pos = 0;
  inflater.bit_count = 0;
  inflater.bit_buffer = 0;
  inflater.missing_bytes = 0;
  inflater.stop = 0;
  int last;
  do {
    int result = decode_block(&last);
    if (result != INFLATE_OK) return result;
  } while (!last);
  emit_window(inflater.window_pos);
  return inflater.stop ? INFLATE_BAD_DATA : INFLATE_OK;
}
