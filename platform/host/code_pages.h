// Windows' ANSI and OEM code pages on the host: texts between a code page's bytes and UTF-8,
// converted as Windows (and Wine) convert them, and names compared without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace code_pages {

// 437, 850, 874, 932, 936, 949, 950 and 1250-1258.
bool known(unsigned code_page);
// A byte that starts a pair in the double-byte code pages (932, 936, 949, 950).
bool is_lead_byte(unsigned code_page, unsigned char byte);

// Bytes of the code page as UTF-8, as MultiByteToWideChar reads them: a byte or pair without a
// character, and a lead byte at the end, read as the code page's default character ('?', or
// U+30FB in code page 932), the pair taking its trail byte with it. An unknown code page reads
// as 1252.
std::string to_utf8(unsigned code_page, std::string_view bytes);
// UTF-8 in the code page as WideCharToMultiByte writes it without best fit: a character that
// the code page lacks, and a byte that is not UTF-8, become '?'.
std::string from_utf8(unsigned code_page, std::string_view utf8);

// The code page's bytes for `utf8` when every character has them: false otherwise, with the
// first character that has none in `missing` (or U+FFFD when the text is not UTF-8).
bool encode_exact(unsigned code_page, std::string_view utf8, std::string& bytes, char32_t& missing);

// ---- UTF-8 ----

bool is_utf8(std::string_view text);
// The character at `at`, which moves past it; a byte that starts no character reads as U+FFFD
// and moves one byte on.
char32_t next_character(std::string_view text, size_t& at);
void append_utf8(std::string& text, char32_t c);
// "U+00E9 'é'" for messages.
std::string describe(char32_t c);

// ---- Case ----

// The capital that names are compared by: Windows' file systems take a small letter and its
// capital as the same name.
char32_t capital(char32_t c);
// The UTF-8 text with every letter in capitals; bytes that are not UTF-8 stay as they are.
std::string capitals_of(std::string_view utf8);

}  // namespace code_pages
