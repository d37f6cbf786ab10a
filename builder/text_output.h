// The tool's texts on standard output and standard error, through C stdio: the C++ stream
// library and the locales it brings would be most of the tool's code and of its memory.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

// Writes `text` as it stands; standard error is unbuffered, standard output buffered by stdio.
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
