// What Windows' own conversions make of every byte, pair and character of the code pages that the
// simulated desktop knows, printed for the host's tables to be checked against (a Win32 program,
// run under Wine). Each code page is passed to the calls by number, so no locale is needed.
//
// Lines, all numbers in hex:
//   R <code page> <byte>: <text>              MultiByteToWideChar of one byte 0x80-0xFF
//   R <code page> <lead>: <text> <text> ...   of the lead byte and each trail byte 0x20-0xFF
//   W <code page> <high>: <bytes> ...         WideCharToMultiByte (no best fit, default '?') of
//                                             the 256 characters <high>00-<high>FF
//   U <character> <capital>                   RtlUpcaseUnicodeChar, where it changes the character
// A <text> is its UTF-16 units joined by '.'; <bytes> is what was written, '-' for the default
// character alone. Surrogates are left out of the W lines ('-').
#include <windows.h>

#include <cstdio>

namespace {

const UINT kCodePages[] = {437,  850,  874,  932,  936,  949,  950,  1250,
                           1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

void put_text(UINT code_page, const char* bytes, int length) {
  WCHAR text[8];
  const int n = MultiByteToWideChar(code_page, 0, bytes, length, text, 8);
  if (n <= 0) {
    std::printf(" !");
    return;
  }
  for (int i = 0; i < n; i++) std::printf("%s%04X", i ? "." : " ", text[i]);
}

void readings(UINT code_page) {
  CPINFO info;
  GetCPInfo(code_page, &info);
  for (int b = 0x80; b < 0x100; b++) {
    const char one = static_cast<char>(b);
    std::printf("R %u %02X:", code_page, b);
    put_text(code_page, &one, 1);
    if (IsDBCSLeadByteEx(code_page, static_cast<BYTE>(b))) {
      for (int trail = 0x20; trail < 0x100; trail++) {
        const char pair[2] = {one, static_cast<char>(trail)};
        put_text(code_page, pair, 2);
      }
    }
    std::printf("\n");
  }
}

void writings(UINT code_page) {
  for (int high = 0; high < 0x100; high++) {
    std::printf("W %u %02X:", code_page, high);
    for (int low = 0; low < 0x100; low++) {
      const WCHAR c = static_cast<WCHAR>(high << 8 | low);
      char bytes[8];
      BOOL defaulted = FALSE;
      const bool surrogate = c >= 0xD800 && c < 0xE000;
      const int n = surrogate ? 0
                              : WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, &c, 1, bytes,
                                                    sizeof bytes, "?", &defaulted);
      if (n <= 0 || (defaulted && c != '?')) {
        std::printf(" -");
        continue;
      }
      std::printf(" ");
      for (int i = 0; i < n; i++) std::printf("%02X", static_cast<unsigned char>(bytes[i]));
    }
    std::printf("\n");
  }
}

void capitals() {
  typedef WCHAR(WINAPI * Upcase)(WCHAR);
  const Upcase upcase = reinterpret_cast<Upcase>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlUpcaseUnicodeChar")));
  if (!upcase) {
    std::printf("U none\n");
    return;
  }
  for (int c = 0; c < 0x10000; c++) {
    const WCHAR capital = upcase(static_cast<WCHAR>(c));
    if (capital != c) std::printf("U %04X %04X\n", c, capital);
  }
}

}  // namespace

int main() {
  static char buffer[1 << 20];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  for (UINT code_page : kCodePages) readings(code_page);
  for (UINT code_page : kCodePages) writings(code_page);
  capitals();
  std::fflush(stdout);
  return 0;
}
