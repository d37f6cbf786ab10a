// The program's names between its ANSI code page and the host's UTF-8, converted as Wine converts
// them on every call that takes or gives a name. Nearly every name is ASCII, the same in both, and
// is taken as it stands.
#include <string>
#include <string_view>

#include "platform/host/code_pages.h"
#include "platform/host/desktop_internal.h"
#include "platform/win32.h"

namespace desktop {

namespace {

// True when the text ends in a lead byte without its trail byte.
bool ends_in_lone_lead_byte(unsigned code_page, std::string_view text) {
  if (!code_pages::is_lead_byte(code_page, static_cast<unsigned char>(text.back()))) return false;
  size_t at = 0;
  while (at + 1 < text.size())
    at += code_pages::is_lead_byte(code_page, static_cast<unsigned char>(text[at])) ? 2 : 1;
  return at + 1 == text.size();
}

}  // namespace

std::string_view utf8_of_non_ascii(std::string_view ansi, std::string& room) {
  const unsigned code_page = GetACP();
  // The file calls read a lead byte at the end as nothing, where MultiByteToWideChar reads the
  // default character (measured under Wine).
  if (ends_in_lone_lead_byte(code_page, ansi)) ansi.remove_suffix(1);
  room = code_pages::to_utf8(code_page, ansi);
  return room;
}

std::string_view ansi_of_non_ascii(std::string_view utf8, std::string& room) {
  room = code_pages::from_utf8(GetACP(), utf8);
  return room;
}

std::string utf8_text(std::string_view ansi) {
  std::string room;
  return std::string(utf8_of_ansi(ansi, room));
}

}  // namespace desktop
