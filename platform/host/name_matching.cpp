// Names compared as Windows' file systems compare them: character by character in Unicode (the
// host's names are UTF-8), without regard to case whatever the code page, and against the
// wildcards of FindFirstFileA.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/host/code_pages.h"
#include "platform/host/files_internal.h"

namespace desktop {

namespace {

// A character's place in the case-blind order past ASCII: its capital. A byte that starts no
// UTF-8 character (a name the host holds in another encoding) has a place of its own after
// every character, so that two such names are never taken for one another.
uint32_t key_beyond_ascii(const char*& at) {
  const std::string_view rest(at, strnlen(at, 4));
  size_t length = 0;
  const char32_t c = code_pages::next_character(rest, length);
  if (c == 0xFFFD && length == 1) return 0x110000u + static_cast<unsigned char>(*at++);
  at += length;
  return code_pages::capital(c);
}

// The next character's place in the case-blind order; `at` moves past it.
inline uint32_t next_key(const char*& at) {
  const unsigned char b = static_cast<unsigned char>(*at);
  if (b < 0x80) {
    at++;
    return kAsciiCapitals.of[b];
  }
  return key_beyond_ascii(at);
}

}  // namespace

int compare_case_blind_from(const char* a_start, const char* a, const char* b) {
  // The bytes before are the same on both sides, ASCII letters aside; the characters are
  // compared from the start of the run of bytes beyond ASCII that the difference lies in, where
  // a character starts.
  while (a > a_start && static_cast<unsigned char>(a[-1]) >= 0x80) {
    a--;
    b--;
  }
  for (;;) {
    // A terminating zero on one side ends the comparison here, before it is passed.
    const uint32_t ka = next_key(a), kb = next_key(b);
    if (ka != kb) return ka < kb ? -1 : 1;
    if (!ka) return 0;
  }
}

bool matches_wildcards(const char* pattern, const char* name) {
  const char* after_star = nullptr;  // the pattern after the last '*' passed
  const char* star_took = nullptr;   // the name up to where that '*' has taken it
  while (*name) {
    if (*pattern == '*') {
      after_star = ++pattern;
      star_took = name;
      continue;
    }
    if (*pattern) {
      const char* p = pattern;
      const char* n = name;
      const bool any = *p == '?';
      if (any) p++;
      const uint32_t wanted = any ? 0 : next_key(p);
      const uint32_t found = next_key(n);
      if (any || wanted == found) {
        pattern = p;
        name = n;
        continue;
      }
    }
    if (!after_star) return false;
    // The '*' takes one more character and the rest of the pattern is tried from there.
    next_key(star_took);
    pattern = after_star;
    name = star_took;
  }
  while (*pattern == '*') pattern++;
  return !*pattern;
}

std::string folded(std::string_view name) {
  std::string text = code_pages::capitals_of(name);
  // Small ASCII letters, which no other letter's capital is.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return text;
}

}  // namespace desktop
