// The tool's texts on standard output and standard error, through C stdio: the C++ stream
// library and the locales it brings would be most of the tool's code and of its memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

// The one way the tool shows a name, a path or any text it did not write itself (header
// strings, the stub's messages): printable UTF-8 as it is, backslashes and quotes included, and
// as an escape everything a terminal would act on or that would hide or reorder the text: \n,
// \r and \t; \xNN for any other control character below 0x80 (NUL, BEL, ESC, DEL, ...) and for
// a byte that is not UTF-8; \uNNNN for the C1 control characters (U+0080 to U+009F), the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and the
// line and paragraph separators (U+2028, U+2029). The result is one line.
std::string escaped(std::string_view text);
// Bytes of a Windows ANSI code page, as the stub holds a name or a message, read as UTF-8 and
// escaped().
std::string escaped(unsigned code_page, std::string_view bytes);

// A whole number with its thousands marked: "1,234,567".
std::string with_commas(uint64_t n);

// Writes `text` as it stands; standard error is unbuffered, standard output buffered by stdio,
// and what went to standard output is flushed before anything goes to standard error, so that
// the two in one pipe keep the order the tool wrote them in. While the progress line shows, it is
// cleared first (progress_line.h).
void put_text(std::FILE* to, std::string_view text);

// Reads one line without its newline; false at the end of the file when nothing was read.
bool read_line(std::FILE* from, std::string& line);

// The first line of a text file; empty when there is none or the file cannot be read.
std::string first_line_of(const std::string& path);

inline void append_part(std::string& text, std::string_view part) {
  text += part;
}
inline void append_part(std::string& text, char part) {
  text += part;
}
template <class Number,
          std::enable_if_t<std::is_integral_v<Number> && !std::is_same_v<Number, char> &&
                               !std::is_same_v<Number, bool>,
                           int> = 0>
void append_part(std::string& text, Number part) {
  text += std::to_string(part);
}

// Texts, characters and whole numbers one after another in one write, so that a message on
// the unbuffered standard error goes out whole.
template <class... Parts>
void say(std::FILE* to, const Parts&... parts) {
  std::string text;
  (append_part(text, parts), ...);
  put_text(to, text);
}
