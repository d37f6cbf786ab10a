// Encoding a dialog layout as the standard Win32 in-memory dialog template.
#include "resources/dialog_templates.h"

namespace {

void put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, static_cast<uint16_t>(value));
  put16(out, static_cast<uint16_t>(value >> 16));
}

// The texts are plain ASCII, so each character widens to one UTF-16 unit.
void put_text(std::vector<uint8_t>& out, const char* text) {
  for (; *text; text++) put16(out, static_cast<unsigned char>(*text));
  put16(out, 0);
}

void put_rectangle(std::vector<uint8_t>& out, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  for (int16_t v : {x, y, cx, cy}) put16(out, static_cast<uint16_t>(v));
}

}  // namespace

std::vector<uint8_t> build_dialog_template(const DialogLayout& layout) {
  std::vector<uint8_t> out;
  put32(out, layout.style);
  put32(out, 0);  // extended style
  put16(out, static_cast<uint16_t>(layout.item_count));
  put_rectangle(out, layout.x, layout.y, layout.cx, layout.cy);
  put16(out, 0);  // no menu
  put16(out, 0);  // the default dialog class
  put_text(out, layout.title);
  put16(out, layout.point_size);
  put_text(out, layout.face);
  for (size_t i = 0; i < layout.item_count; i++) {
    const DialogItem& item = layout.items[i];
    while (out.size() % 4) out.push_back(0);
    put32(out, item.style);
    put32(out, 0);  // extended style
    put_rectangle(out, item.x, item.y, item.cx, item.cy);
    put16(out, item.id);
    if (item.class_atom) {
      put16(out, 0xFFFF);
      put16(out, item.class_atom);
    } else {
      put_text(out, item.class_name);
    }
    put_text(out, item.text);
    put16(out, 0);  // no creation data
  }
  return out;
}
