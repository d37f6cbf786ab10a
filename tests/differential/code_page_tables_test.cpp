// The host's code page tables read and write every byte, pair and character as Wine's own
// conversions do: code_page_conversions.exe prints what MultiByteToWideChar, WideCharToMultiByte
// (without best fit) and RtlUpcaseUnicodeChar make of them, and each line is compared with what
// code_pages gives on the host.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/code_pages.h"
#include "tests/e2e/subprocess.h"
#include "tests/e2e/wine_session.h"

namespace {

std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// UTF-8 as its UTF-16 units, written as the Win32 program writes them.
std::string units_of(const std::string& utf8) {
  std::string out;
  for (size_t at = 0; at < utf8.size();) {
    char32_t c = code_pages::next_character(utf8, at);
    if (!out.empty()) out += '.';
    if (c >= 0x10000) {
      c -= 0x10000;
      out += hex(0xD800 + (c >> 10), 4) + "." + hex(0xDC00 + (c & 0x3FF), 4);
    } else {
      out += hex(c, 4);
    }
  }
  return out;
}

std::string utf8_of(char32_t c) {
  std::string text;
  code_pages::append_utf8(text, c);
  return text;
}

// The host's line for the one that Wine's begins with ("R 932 81:", "W 1252 01:").
std::string host_line(const std::string& head) {
  char kind = 0;
  unsigned code_page = 0, number = 0;
  if (std::sscanf(head.c_str(), "%c %u %X:", &kind, &code_page, &number) != 3) return "";
  std::string line = head;
  if (kind == 'R') {
    const char byte = static_cast<char>(number);
    line += " " + units_of(code_pages::to_utf8(code_page, std::string(1, byte)));
    if (code_pages::is_lead_byte(code_page, static_cast<unsigned char>(number))) {
      for (int trail = 0x20; trail < 0x100; trail++) {
        const std::string pair{byte, static_cast<char>(trail)};
        line += " " + units_of(code_pages::to_utf8(code_page, pair));
      }
    }
    return line;
  }
  for (unsigned low = 0; low < 0x100; low++) {
    const char32_t c = number << 8 | low;
    const std::string bytes =
        c >= 0xD800 && c < 0xE000 ? "?" : code_pages::from_utf8(code_page, utf8_of(c));
    if (bytes == "?" && c != '?') {
      line += " -";
      continue;
    }
    line += " ";
    for (unsigned char b : bytes) line += hex(b, 2);
  }
  return line;
}

// The entries of a line after its head, one per byte, pair or character.
std::vector<std::string> entries_of(const std::string& line) {
  std::vector<std::string> entries;
  std::istringstream in(line.substr(line.find(':') + 1));
  for (std::string entry; in >> entry;) entries.push_back(entry);
  return entries;
}

// What each entry of a line stands for, for the messages.
std::string entry_name(const std::string& head, size_t index) {
  unsigned code_page = 0, number = 0;
  std::sscanf(head.c_str() + 2, "%u %X", &code_page, &number);
  if (head[0] == 'R') {
    return std::to_string(code_page) + " bytes " + hex(number, 2) +
           (index ? " " + hex(static_cast<unsigned>(0x20 + index - 1), 2) : "");
  }
  return std::to_string(code_page) + " U+" + hex(number << 8 | static_cast<unsigned>(index), 4);
}

class CodePageTables : public e2e::WineTest {};

TEST_F(CodePageTables, EveryByteAndCharacterConvertsAsUnderWine) {
  e2e::RunResult wine =
      e2e::WineSession::shared().run({e2e::win32_program("code_page_conversions.exe")});
  ASSERT_TRUE(wine.succeeded()) << wine.status_text() << "\n" << wine.errors;

  std::map<char, size_t> compared, differ;
  std::map<char32_t, char32_t> wine_capitals;
  std::istringstream in(wine.output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == 'U') {
      unsigned c = 0, capital = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "U %X %X", &c, &capital), 2) << line;
      wine_capitals[c] = capital;
      continue;
    }
    const std::string head = line.substr(0, line.find(':') + 1);
    const std::vector<std::string> on_wine = entries_of(line);
    const std::vector<std::string> on_host = entries_of(host_line(head));
    ASSERT_EQ(on_host.size(), on_wine.size()) << "a lead byte on one side only: " << line;
    for (size_t i = 0; i < on_wine.size(); i++) {
      compared[line[0]]++;
      if (on_host[i] == on_wine[i]) continue;
      // The first few of each kind tell the fault; the counts tell how far it goes.
      if (differ[line[0]]++ < 20) {
        ADD_FAILURE() << entry_name(head, i) << ": host " << on_host[i] << ", Wine " << on_wine[i];
      }
    }
  }
  EXPECT_EQ(compared['R'], 16u * 128 + 60 * 224 + 3 * 126 * 224) << "bytes and pairs read";
  EXPECT_EQ(compared['W'], 16u * 0x10000) << "characters written";
  EXPECT_EQ(differ['R'], 0u) << "bytes and pairs read otherwise than under Wine";
  EXPECT_EQ(differ['W'], 0u) << "characters written otherwise than under Wine";

  // Names are compared by the capitals that Wine's own file lookups use.
  ASSERT_FALSE(wine_capitals.empty()) << "no capitals from RtlUpcaseUnicodeChar";
  size_t capitals_differ = 0;
  for (char32_t c = 0; c < 0x10000; c++) {
    auto it = wine_capitals.find(c);
    const char32_t on_wine = it == wine_capitals.end() ? c : it->second;
    const char32_t on_host = code_pages::capital(c);
    if (on_host != on_wine && capitals_differ++ < 20) {
      ADD_FAILURE() << "capital of U+" << hex(c, 4) << ": host U+" << hex(on_host, 4) << ", Wine U+"
                    << hex(on_wine, 4);
    }
  }
  EXPECT_EQ(capitals_differ, 0u) << "capitals otherwise than under Wine";
  std::printf("code pages: %zu readings, %zu writings and 65,536 capitals compared with Wine's\n",
              compared['R'], compared['W']);
}

}  // namespace
