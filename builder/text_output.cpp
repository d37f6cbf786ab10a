// Standard output, standard error, and lines of input and of text files for the tool's commands.
#include "builder/text_output.h"

#include "builder/progress_line.h"
#include "platform/host/code_pages.h"

namespace {

bool shown_as_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string with_commas(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t from = at;
    const char32_t c = code_pages::next_character(text, at);
    const bool not_utf8 = c == 0xFFFD && at - from == 1;
    if (!not_utf8 && !shown_as_escape(c)) {
      out.append(text, from, at - from);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char code[12];
      if (not_utf8 || c < 0x80)
        std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(text[from]));
      else
        std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
      out += code;
    }
  }
  return out;
}

std::string escaped(unsigned code_page, std::string_view bytes) {
  return escaped(code_pages::to_utf8(code_page, bytes));
}

void put_text(std::FILE* to, std::string_view text) {
  // From any thread; nothing lands in the middle of the progress line.
  const std::unique_lock<std::mutex> held = progress_line_cleared(to);
  // Standard output is buffered and standard error is not: piped into one reader, a line said
  // on standard error would otherwise come before lines written earlier to standard output.
  if (to == stderr) std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), to);
  progress_line_after_text(to, text);
}

bool read_line(std::FILE* from, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::getc(from)) != EOF) {
    any = true;
    if (c == '\n') return true;
    line += static_cast<char>(c);
  }
  return any;
}

std::string first_line_of(const std::string& path) {
  std::string line;
  if (std::FILE* f = std::fopen(path.c_str(), "r")) {
    read_line(f, line);
    std::fclose(f);
  }
  return line;
}
