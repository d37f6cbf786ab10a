// The string calls of the simulated desktop, with the limits and quirks of their Windows forms.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/desktop.h"
#include "platform/win32.h"

namespace {

// Lead bytes of the double-byte ANSI code pages.
bool is_lead_byte(unsigned char b) {
  switch (GetACP()) {
    case 932:
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
      return b >= 0x81 && b <= 0xFE;
    default:
      return false;
  }
}

// wsprintfA never writes more than 1,024 bytes, its terminating zero included.
const size_t kFormatLimit = 1024;

void append_padded(std::string& out, const std::string& text, int width, bool left, char pad) {
  std::string padding(width > static_cast<int>(text.size()) ? width - text.size() : 0, pad);
  if (left) {
    out += text;
    out += std::string(padding.size(), ' ');
  } else if (pad == '0' && !text.empty() && text[0] == '-') {
    out += '-';
    out += padding;
    out += text.substr(1);
  } else {
    out += padding;
    out += text;
  }
}

// Capitals and small letters of code page 1252 beyond ASCII: the accented letters of 0xC0-0xFE
// (0xD7 and 0xF7 are signs, 0xDF has no capital), and four pairs in 0x8A-0xFF. On other code
// pages only ASCII letters change.
unsigned char upper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  if (GetACP() != 1252) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A:
      return 0x8A;
    case 0x9C:
      return 0x8C;
    case 0x9E:
      return 0x8E;
    case 0xFF:
      return 0x9F;
    default:
      return c;
  }
}

// The small letter of a code-page byte as the string calls fold it: on code page 1252 the ASCII
// capitals and the accented ones, elsewhere ASCII only (a double-byte code page's bytes are no
// letters).
unsigned char lower_letter(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
  if (c < 0x80 || GetACP() != 1252) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  switch (c) {
    case 0x8A:
      return 0x9A;
    case 0x8C:
      return 0x9C;
    case 0x8E:
      return 0x9E;
    case 0x9F:
      return 0xFF;
    default:
      return c;
  }
}

int compare_folded(const char* a, const char* b, bool skip_marks) {
  for (;;) {
    // The word sort passes over hyphens and apostrophes; they only decide between texts that
    // are otherwise the same.
    if (skip_marks) {
      while (*a == '-' || *a == '\'') a++;
      while (*b == '-' || *b == '\'') b++;
    }
    unsigned char x = lower_letter(static_cast<unsigned char>(*a));
    unsigned char y = lower_letter(static_cast<unsigned char>(*b));
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
    a++;
    b++;
  }
}

}  // namespace

int WINAPI lstrlenA(LPCSTR text) {
  return text ? static_cast<int>(std::strlen(text)) : 0;
}

LPSTR WINAPI lstrcpyA(LPSTR to, LPCSTR from) {
  return std::strcpy(to, from);
}

LPSTR WINAPI lstrcpynA(LPSTR to, LPCSTR from, int size) {
  if (size <= 0) return to;
  int i = 0;
  for (; i < size - 1 && from[i]; i++) to[i] = from[i];
  to[i] = 0;
  return to;
}

LPSTR WINAPI lstrcatA(LPSTR to, LPCSTR from) {
  return std::strcat(to, from);
}

// Case-blind in the code page, in small letters: that orders the punctuation below 'a' before the
// letters, as the word sort does, which is all the program compares (keywords and names).
int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
  int order = compare_folded(a, b, true);
  if (order) return order;
  // Texts alike but for their marks: the one with more marks comes later.
  auto marks = [](const char* t) {
    int n = 0;
    for (; *t; t++) n += *t == '-' || *t == '\'';
    return n;
  };
  int more = marks(a) - marks(b);
  return more ? (more > 0 ? 1 : -1) : compare_folded(a, b, false);
}

LPSTR WINAPI CharUpperA(LPSTR text) {
  for (char* p = text; *p; p++) *p = static_cast<char>(upper(static_cast<unsigned char>(*p)));
  return text;
}

LPSTR WINAPI CharNextA(LPCSTR text) {
  if (!*text) return const_cast<LPSTR>(text);
  if (is_lead_byte(static_cast<unsigned char>(*text)) && text[1])
    return const_cast<LPSTR>(text + 2);
  return const_cast<LPSTR>(text + 1);
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  std::string out;
  for (const char* p = format; *p; p++) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    p++;
    bool left = false;
    bool prefix = false;  // "0x" before a hexadecimal number
    char pad = ' ';
    for (;; p++) {
      if (*p == '-') {
        left = true;
      } else if (*p == '0') {
        pad = '0';
      } else if (*p == '#') {
        prefix = true;
      } else {
        break;
      }
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    int precision = -1;
    if (*p == '.') {
      precision = 0;
      for (p++; *p >= '0' && *p <= '9'; p++) precision = precision * 10 + (*p - '0');
    }
    // On Windows long is 32 bits, so 'l' changes nothing about the argument's size.
    while (*p == 'l' || *p == 'h') p++;
    char text[64];
    switch (*p) {
      case 'd':
      case 'i':
        std::snprintf(text, sizeof text, "%d", va_arg(args, int));
        append_padded(out, text, width, left, pad);
        break;
      case 'u':
      case 'x':
      case 'X': {
        const char conversion[] = {'%', *p, '\0'};
        std::snprintf(text, sizeof text, conversion, va_arg(args, unsigned));
        if (prefix && *p != 'u') {
          std::string with = std::string(*p == 'x' ? "0x" : "0X") + text;
          std::snprintf(text, sizeof text, "%s", with.c_str());
        }
        append_padded(out, text, width, left, pad);
        break;
      }
      case 'c':
        append_padded(out, std::string(1, static_cast<char>(va_arg(args, int))), width, left, ' ');
        break;
      case 's': {
        const char* s = va_arg(args, const char*);
        std::string value = s ? s : "(null)";
        if (precision >= 0 && value.size() > static_cast<size_t>(precision))
          value.resize(precision);
        append_padded(out, value, width, left, ' ');
        break;
      }
      case '%':
        out += '%';
        break;
      default:
        // Windows writes a character that is no conversion as it stands ("%z" gives "z").
        desktop::complain(std::string("wsprintfA format not handled: ") + format);
        if (*p) out += *p;
        break;
    }
    if (!*p) break;
  }
  va_end(args);
  // A text cut at the limit counts as the whole limit, as Wine counts it.
  bool cut = out.size() > kFormatLimit - 1;
  if (cut) out.resize(kFormatLimit - 1);
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return cut ? static_cast<int>(kFormatLimit) : static_cast<int>(out.size());
}
