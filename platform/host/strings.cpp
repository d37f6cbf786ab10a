// The string calls of the simulated desktop, with the limits and quirks of their Windows forms.
#include <cctype>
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

int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
  for (;; a++, b++) {
    int x = std::tolower(static_cast<unsigned char>(*a));
    int y = std::tolower(static_cast<unsigned char>(*b));
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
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
    char pad = ' ';
    for (;; p++) {
      if (*p == '-') {
        left = true;
      } else if (*p == '0') {
        pad = '0';
      } else if (*p == '#') {
        // the hex prefix form is not used by the program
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
        desktop::complain(std::string("wsprintfA format not handled: ") + format);
        break;
    }
    if (!*p) break;
  }
  va_end(args);
  if (out.size() > kFormatLimit - 1) out.resize(kFormatLimit - 1);
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return static_cast<int>(out.size());
}
