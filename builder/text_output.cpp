// Standard output, standard error, and lines of input and of text files for the tool's commands.
#include "builder/text_output.h"

void put_text(std::FILE* to, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), to);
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
