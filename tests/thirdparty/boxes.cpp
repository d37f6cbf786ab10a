// Program texts matched against their catalog formats.
#include "tests/thirdparty/boxes.h"

#include <cstdlib>
#include <cstring>

#include "resources/catalog_texts.h"
#include "resources/plain_texts.h"

namespace {

// Searches by the entry's own index, not by its place in the array. An index without an entry
// gives the empty text, which as a format matches the empty text alone.
const char* catalog_format(int index) {
  for (const CatalogText& entry : catalog_texts)
    if (entry.index == index) return entry.text;
  return "";
}

// Where a wsprintf placeholder that starts at `at` (on its '%') ends.
size_t placeholder_end(const std::string& format, size_t at) {
  size_t i = at + 1;
  while (i < format.size() && std::strchr("-#0123456789.lh", format[i])) ++i;
  return i < format.size() ? i + 1 : i;
}

// Backtracking match of `text` from `t` on against `format` from `f`. Literal characters must
// agree one by one; at a placeholder the function calls itself for each possible end of the
// filled-in part, so "%s" on "ab" tries "", "a" and "ab". Both strings have to run out together.
bool match_from(const std::string& text, size_t t, const std::string& format, size_t f) {
  while (f < format.size()) {
    if (format[f] == '%') {
      const size_t after = placeholder_end(format, f);
      // A placeholder takes anything, the empty text included; try every split.
      for (size_t end = t; end <= text.size(); ++end)
        if (match_from(text, end, format, after)) return true;
      return false;
    }
    if (t >= text.size() || text[t] != format[f]) return false;
    ++t;
    ++f;
  }
  return t == text.size();
}

}  // namespace

bool matches_format(const std::string& text, const std::string& format) {
  return match_from(text, 0, format, 0);
}

int read_error_code(const std::string& text) {
  const size_t open = text.rfind(" <");
  if (open == std::string::npos || text.empty() || text.back() != '>') return 0;
  // For "... <12>" `open` is the place of the space: two characters skip " <", and the length
  // leaves out those two and the closing ">", giving "12".
  const std::string digits = text.substr(open + 2, text.size() - open - 3);
  // At most two digits, so atoi cannot overflow; "07" passes as 7.
  if (digits.empty() || digits.size() > 2 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const int code = std::atoi(digits.c_str());
  if (code < 1 || code > 14) return 0;
  return matches_format(text.substr(0, open), catalog_format(READ_ERROR)) ? code : 0;
}

int program_text_of(const std::string& text) {
  // Fixed texts are compared whole, before a format's placeholder can take them.
  if (text == header_corrupt_text) return HEADER_CORRUPT;
  if (text == no_table_memory_text) return NO_TABLE_MEMORY;
  if (read_error_code(text) != 0) return READ_ERROR;
  for (const CatalogText& entry : catalog_texts) {
    // Message 36 is never shown without its code, and the empty entries show nothing.
    if (entry.index == READ_ERROR || entry.text[0] == 0) continue;
    // The first matching entry wins, so the order of `catalog_texts` decides between formats that
    // both fit.
    if (matches_format(text, entry.text)) return entry.index;
  }
  return NOT_A_PROGRAM_TEXT;
}

std::string describe_program_text(int which) {
  switch (which) {
    case NOT_A_PROGRAM_TEXT:
      return "no text of the program's";
    case HEADER_CORRUPT:
      return "the header-corrupt text";
    case NO_TABLE_MEMORY:
      return "the decoder's memory text";
    default:
      return "message " + std::to_string(which) + " (" + catalog_format(which) + ")";
  }
}
