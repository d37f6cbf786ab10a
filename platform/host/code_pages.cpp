// Conversions between Windows' code pages and UTF-8 over the tables made at build time.
#include "platform/host/code_pages.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/host/code_page_tables.h"

namespace code_pages {

namespace {

using code_page_tables::Page;

const Page* find_page(unsigned code_page) {
  for (size_t i = 0; i < code_page_tables::page_count; i++) {
    if (code_page_tables::pages[i].number == code_page) return &code_page_tables::pages[i];
  }
  return nullptr;
}

// An unknown number falls back to 1252. That second lookup is dereferenced unchecked, so the built
// tables must hold page 1252.
const Page& page_or_1252(unsigned code_page) {
  const Page* page = find_page(code_page);
  return page ? *page : *find_page(1252);
}

// What each character of the Basic Multilingual Plane is written as: 0 none, else the byte or
// the pair (lead byte high). Made on first use, since a run uses one or two code pages.
struct Writing {
  std::vector<uint16_t> of = std::vector<uint16_t>(0x10000, 0);
};

// Builds the reverse table for a page once and keeps it for the rest of the run, so the returned
// reference stays valid after the lock is released. The page must be an element of
// code_page_tables::pages, because its distance from the start picks the slot; the 32 slots bound
// how many pages can be served.
const Writing& writing_of(const Page& page) {
  static std::mutex lock;
  static std::array<std::unique_ptr<Writing>, 32> made;
  const size_t index = static_cast<size_t>(&page - code_page_tables::pages);
  std::lock_guard<std::mutex> hold(lock);
  if (made[index]) return *made[index];
  auto w = std::make_unique<Writing>();
  for (unsigned b = 0; b < 256; b++) {
    const uint16_t c = page.bytes[b];
    // The first byte that reads as a character keeps it, and the pairs below fill only characters
    // still at 0, so a single byte wins over a pair.
    if (c && !w->of[c]) w->of[c] = static_cast<uint16_t>(b);
  }
  if (page.rows) {
    // Code page 932 reads some characters from rows ED and EE as well as from others; Windows
    // writes the others.
    for (int pass = 0; pass < 2; pass++) {
      // Pass 0 takes the ordinary rows and pass 1 rows ED and EE of page 932. As the first writer
      // wins, the late rows supply only characters found nowhere else.
      for (unsigned lead = 0x81; lead < 256; lead++) {
        if (!page.row_of[lead]) continue;
        const bool late_row = page.number == 932 && (lead == 0xED || lead == 0xEE);
        if (late_row != (pass == 1)) continue;
        const uint16_t* row = page.rows[page.row_of[lead] - 1];
        for (unsigned trail = 0; trail < 256; trail++) {
          if (row[trail] && !w->of[row[trail]])
            w->of[row[trail]] = static_cast<uint16_t>(lead << 8 | trail);
        }
      }
    }
    // These entries overwrite what the first-wins loops chose, so they have to come after them.
    if (page.number == 950) {
      for (size_t i = 0; i < code_page_tables::preferred_count; i++)
        w->of[code_page_tables::preferred[i][0]] = code_page_tables::preferred[i][1];
    }
  }
  made[index] = std::move(w);
  return *made[index];
}

// A value above 0xFF is a pair and goes out lead byte first: 0x8140 becomes 81 40.
void append_written(std::string& out, uint16_t written) {
  if (written > 0xFF) out += static_cast<char>(written >> 8);
  out += static_cast<char>(written & 0xFF);
}

}  // namespace

bool known(unsigned code_page) {
  return find_page(code_page) != nullptr;
}

// False for an unknown page and for a single-byte page, which has no row_of. Unlike the
// conversions, it does not fall back to 1252.
bool is_lead_byte(unsigned code_page, unsigned char byte) {
  const Page* page = find_page(code_page);
  return page && page->row_of && page->row_of[byte];
}

std::string to_utf8(unsigned code_page, std::string_view bytes) {
  const Page& page = page_or_1252(code_page);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (size_t i = 0; i < bytes.size(); i++) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      continue;
    }
    uint16_t c = page.bytes[b];
    // A lead byte uses up the byte after it even when the pair has no character, so the two give
    // one default character. A lead byte at the very end gives one as well.
    if (page.row_of && page.row_of[b]) {
      c = 0;
      if (i + 1 < bytes.size()) {
        c = page.rows[page.row_of[b] - 1][static_cast<unsigned char>(bytes[++i])];
      }
    }
    append_utf8(out, c ? c : page.default_character);
  }
  return out;
}

// Characters the page cannot write become '?'. A malformed sequence gives one '?' for each byte
// that next_character skips singly.
std::string from_utf8(unsigned code_page, std::string_view utf8) {
  const Page& page = page_or_1252(code_page);
  std::string out;
  out.reserve(utf8.size());
  const Writing* w = nullptr;
  for (size_t at = 0; at < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[at]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      at++;
      continue;
    }
    const char32_t c = next_character(utf8, at);
    // The reverse table is fetched at the first non-ASCII character, so plain ASCII text never
    // takes the lock or builds it.
    if (!w) w = &writing_of(page);
    const uint16_t written = c < 0x10000 && c != 0xFFFD ? w->of[c] : 0;
    if (written) {
      append_written(out, written);
    } else {
      out += '?';
    }
  }
  return out;
}

// The strict counterpart of from_utf8: it stops at the first character the page cannot write and
// reports it in missing. On failure bytes keeps what was converted before that point; on success
// missing is left untouched.
bool encode_exact(unsigned code_page, std::string_view utf8, std::string& bytes,
                  char32_t& missing) {
  const Page* page = find_page(code_page);
  bytes.clear();
  if (!page) {
    missing = 0xFFFD;
    return false;
  }
  const Writing* w = nullptr;
  for (size_t at = 0; at < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[at]);
    if (b < 0x80) {
      bytes += static_cast<char>(b);
      at++;
      continue;
    }
    const size_t from = at;
    const char32_t c = next_character(utf8, at);
    // U+FFFD written out in the text is a character too; only a byte that starts none is not.
    if (c == 0xFFFD && !(at - from == 3 && static_cast<unsigned char>(utf8[from]) == 0xEF)) {
      missing = 0xFFFD;
      return false;
    }
    if (!w) w = &writing_of(*page);
    const uint16_t written = c < 0x10000 ? w->of[c] : 0;
    if (!written) {
      missing = c;
      return false;
    }
    append_written(bytes, written);
  }
  return true;
}

bool is_utf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t from = at;
    if (next_character(text, at) == 0xFFFD &&
        !(at - from == 3 && static_cast<unsigned char>(text[from]) == 0xEF))
      return false;
  }
  return true;
}

// Reads the character at `at`, which must be below text.size(), and moves past it. Malformed input
// returns U+FFFD and moves one byte only, so callers always progress and can tell it from a real
// U+FFFD, which takes three bytes (EF BF BD).
char32_t next_character(std::string_view text, size_t& at) {
  const unsigned char b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) {
    at++;
    return b;
  }
  // Continuation bytes 80..BF and the leads C0 and C1, which could only start overlong forms, get
  // length 0. F5 and above match the three-byte case here and are reset below.
  size_t length = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (b >= 0xF5) length = 0;
  if (length == 0 || at + length > text.size()) {
    at++;
    return 0xFFFD;
  }
  // Keeps the payload bits of the lead: 5, 4 or 3 for lengths 2, 3 and 4. E2 82 AC goes 0x2, 0x82,
  // 0x20AC.
  char32_t c = b & (0x7F >> length);
  for (size_t k = 1; k < length; k++) {
    const unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) {
      // Skipping only the lead lets the byte that broke the sequence be read afresh: C3 41 gives
      // U+FFFD, then 'A'.
      at++;
      return 0xFFFD;
    }
    c = c << 6 | (next & 0x3F);
  }
  // Overlong forms, surrogates and what lies beyond U+10FFFF are not characters.
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
    at++;
    return 0xFFFD;
  }
  at += length;
  return c;
}

void append_utf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | c >> 6);
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | c >> 12);
    text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | c >> 18);
    text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Gives the code and, for a printable character, the character itself: U+0041 'A'. Control
// characters and U+FFFD get the code alone.
std::string describe(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  std::string text = code;
  if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c != 0xFFFD) {
    text += " '";
    append_utf8(text, c);
    text += "'";
  }
  return text;
}

char32_t capital(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
  if (c >= 0x10000) return c;
  const auto* first = code_page_tables::capitals;
  const auto* last = first + code_page_tables::capitals_count;
  // The binary search needs the table sorted by its small letters. A character without an entry is
  // returned unchanged.
  const auto* found = std::lower_bound(
      first, last, c, [](const uint16_t(&pair)[2], char32_t key) { return pair[0] < key; });
  return found != last && (*found)[0] == c ? (*found)[1] : c;
}

std::string capitals_of(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[at]);
    if (b < 0x80) {
      out += static_cast<char>(b >= 'a' && b <= 'z' ? b - 0x20 : b);
      at++;
      continue;
    }
    const size_t from = at;
    const char32_t c = next_character(utf8, at);
    // A single-byte step marks a malformed byte, which is copied as it stands so that text that is
    // not valid UTF-8 keeps its bytes.
    if (c == 0xFFFD && at - from == 1) {
      out += static_cast<char>(b);
    } else {
      append_utf8(out, capital(c));
    }
  }
  return out;
}

}  // namespace code_pages
