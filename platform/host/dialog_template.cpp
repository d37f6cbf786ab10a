// Reading the standard in-memory dialog template, byte by byte, with every bound checked.
#include <string>

#include "platform/host/windows_internal.h"
#include "platform/win32.h"

namespace desktop {
namespace {

// Takes the low 16 bits from the highest four down, at shifts 12, 8, 4 and 0, so leading zeros
// stay: 0x86 gives "0x0086".
std::string hex(unsigned value) {
  static const char digits[] = "0123456789abcdef";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
  return text;
}

const char* predefined_class_name(WORD atom) {
  switch (atom) {
    case 0x0080:
      return "Button";
    case 0x0081:
      return "Edit";
    case 0x0082:
      return "Static";
    case 0x0083:
      return "ListBox";
    case 0x0084:
      return "ScrollBar";
    case 0x0085:
      return "ComboBox";
    default:
      return nullptr;
  }
}

// A cursor over borrowed bytes. A failed read sets the shared error string and returns false, so
// callers chain reads with || and stop at the first failure. Neither the bytes nor the string is
// owned; both must outlive the reader.
class Reader {
 public:
  Reader(const BYTE* bytes, size_t limit, std::string& error)
      : bytes_(bytes), limit_(limit), error_(error) {}

  size_t at() const { return at_; }

  // Returns false so that a caller can refuse and leave in one statement. The offset reported is
  // where the cursor stands, which is just past the last field read.
  bool fail(const std::string& why) {
    error_ = "at byte " + std::to_string(at_) + ": " + why;
    return false;
  }

  bool word(WORD& value, const char* what) {
    if (at_ + 2 > limit_) return past_end(what);
    // Put together from single bytes, low byte first, so the address need not be even: 0x34 0x12
    // gives 0x1234.
    value = static_cast<WORD>(bytes_[at_] | bytes_[at_ + 1] << 8);
    at_ += 2;
    return true;
  }

  bool dword(DWORD& value, const char* what) {
    WORD low = 0, high = 0;
    if (!word(low, what) || !word(high, what)) return false;
    value = low | static_cast<DWORD>(high) << 16;
    return true;
  }

  bool coordinate(short& value, const char* what) {
    WORD raw = 0;
    if (!word(raw, what)) return false;
    // Positions are signed: 0xFFFF becomes -1.
    value = static_cast<short>(raw);
    return true;
  }

  // UTF-16 up to its NUL, narrowed to single bytes; what lies above Latin-1 becomes '?'.
  bool text(std::string& value, const char* what) {
    value.clear();
    for (;;) {
      WORD unit = 0;
      // A text with no NUL ends here with a failure at the limit instead of running on.
      if (!word(unit, what)) return false;
      if (unit == 0) return true;
      value += unit < 0x100 ? static_cast<char>(unit) : '?';
    }
  }

  // A text, or 0xFFFF and a 16-bit number in its place.
  bool text_or_number(std::string& value, bool& is_number, WORD& number, const char* what) {
    WORD first = 0;
    if (!word(first, what)) return false;
    is_number = first == 0xFFFF;
    // The string is left as it was; only the number is set.
    if (is_number) return word(number, what);
    // The word just read belongs to the text, so the cursor goes back over it. For an empty text
    // that word is the NUL itself, which text() then reads again.
    at_ -= 2;
    return text(value, what);
  }

  bool align_to_dword(const char* what) {
    // Rounds the offset from the template's start, not the address, up to a multiple of four: 21
    // becomes 24, and 24 stays.
    size_t aligned = (at_ + 3) & ~static_cast<size_t>(3);
    if (aligned > limit_) return past_end(what);
    at_ = aligned;
    return true;
  }

  bool skip(size_t count, const char* what) {
    if (at_ + count > limit_) return past_end(what);
    at_ += count;
    return true;
  }

  const BYTE* here() const { return bytes_ + at_; }

 private:
  bool past_end(const char* what) {
    error_ =
        "the template runs past the " + std::to_string(limit_) + " bytes that hold it, in " + what;
    return false;
  }

  const BYTE* bytes_;
  size_t limit_;
  size_t at_ = 0;
  std::string& error_;
};

// Reads one control in the order the template stores it: aligned fixed part, class, text, creation
// data. The index counts from 0, but messages count from 1.
bool read_control(Reader& in, ControlTemplate& control, size_t index) {
  std::string which = "control " + std::to_string(index + 1);
  std::string field = which + "'s fixed part";
  if (!in.align_to_dword(field.c_str())) return false;
  if (!in.dword(control.style, field.c_str()) || !in.dword(control.extended_style, field.c_str()) ||
      !in.coordinate(control.x, field.c_str()) || !in.coordinate(control.y, field.c_str()) ||
      !in.coordinate(control.cx, field.c_str()) || !in.coordinate(control.cy, field.c_str()) ||
      !in.word(control.id, field.c_str())) {
    return false;
  }
  // The identifier is known from here on, so later messages name the control by it as well.
  which = "control " + std::to_string(index + 1) + " (id " + std::to_string(control.id) + ")";
  field = which + "'s class";
  bool by_atom;
  WORD atom = 0;
  if (!in.text_or_number(control.class_name, by_atom, atom, field.c_str())) return false;
  if (by_atom) {
    const char* name = predefined_class_name(atom);
    // A number outside the six predefined classes is refused here, since there would be no name to
    // create the window by.
    if (!name) return in.fail(which + " names the unknown predefined class " + hex(atom));
    control.class_name = name;
  } else if (control.class_name.empty()) {
    return in.fail(which + " has no class");
  }
  field = which + "'s text";
  bool text_by_number;
  WORD resource = 0;
  if (!in.text_or_number(control.text, text_by_number, resource, field.c_str())) return false;
  if (text_by_number) return in.fail(which + " takes its text from a resource, which has none");
  field = which + "'s creation data";
  WORD creation_size = 0;
  // Taken before the size is read, so creation_data points at the size word itself, with the data
  // behind it. It points into the caller's template without a copy, and so is good only while that
  // memory lives.
  const BYTE* creation = in.here();
  if (!in.word(creation_size, field.c_str())) return false;
  if (creation_size) {
    if (!in.skip(creation_size, field.c_str())) return false;
    control.creation_data = creation;
  }
  if (!(control.style & WS_CHILD)) return in.fail(which + " is not a child window (no WS_CHILD)");
  return true;
}

}  // namespace

// The result may be used only when this returns true: a failure leaves it partly filled, with the
// reason in the error string.
bool parse_dialog_template(const BYTE* bytes, size_t limit, DialogTemplate& parsed,
                           std::string& error) {
  parsed = DialogTemplate{};
  Reader in(bytes, limit, error);
  const char* header = "the dialog's fixed part";
  WORD count = 0;
  if (!in.dword(parsed.style, header)) return false;
  // The extended form begins with version 1 and the signature 0xFFFF where the style would be.
  if (parsed.style == 0xFFFF0001u) return in.fail("extended dialog templates are not offered");
  if (!in.dword(parsed.extended_style, header) || !in.word(count, header) ||
      !in.coordinate(parsed.x, header) || !in.coordinate(parsed.y, header) ||
      !in.coordinate(parsed.cx, header) || !in.coordinate(parsed.cy, header)) {
    return false;
  }
  // The menu has no fixed length, so it must be read to find where the class begins, even though
  // only an empty one is accepted.
  std::string menu;
  bool menu_by_number;
  WORD menu_number = 0;
  if (!in.text_or_number(menu, menu_by_number, menu_number, "the menu")) return false;
  if (menu_by_number || !menu.empty()) return in.fail("the dialog asks for a menu");
  bool class_by_atom;
  WORD class_atom = 0;
  if (!in.text_or_number(parsed.class_name, class_by_atom, class_atom, "the dialog's class")) {
    return false;
  }
  // A class given by name passes here and is kept in class_name; create_dialog decides about it.
  if (class_by_atom) return in.fail("the dialog names its class by atom " + hex(class_atom));
  if (!in.text(parsed.title, "the title")) return false;
  // Size and face are present only under this style. Reading them without it would swallow the
  // first control's bytes.
  if (parsed.style & DS_SETFONT) {
    parsed.has_font = true;
    if (!in.word(parsed.point_size, "the font's size") ||
        !in.text(parsed.face, "the font's face")) {
      return false;
    }
    if (parsed.face.empty()) return in.fail("DS_SETFONT with no face name");
  }
  // The count is a 16-bit word, so at most 65535 records are made before the first control is
  // read.
  parsed.controls.resize(count);
  for (size_t i = 0; i < count; i++) {
    if (!read_control(in, parsed.controls[i], i)) return false;
  }
  // Bytes after the last control are not looked at, because the limit may be a whole heap block,
  // larger than the template.
  return true;
}

}  // namespace desktop
