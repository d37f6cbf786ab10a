// The layouts of the main and the password dialog, and their encoding as in-memory templates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Predefined window classes, which a template names by atom.
enum : uint16_t { CLASS_BUTTON = 0x0080, CLASS_EDIT = 0x0081, CLASS_STATIC = 0x0082 };

struct DialogItem {
  uint16_t id;
  uint16_t class_atom;     // 0 when the class is named by class_name
  const char* class_name;  // a class the program registers itself
  uint32_t style;
  int16_t x, y, cx, cy;  // dialog units
  const char* text;      // "" for none
};

struct DialogLayout {
  uint32_t style;
  int16_t x, y, cx, cy;
  const char* title;
  uint16_t point_size;  // with face: the font that DS_SETFONT asks for
  const char* face;
  const DialogItem* items;
  size_t item_count;
};

// WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK
inline constexpr uint32_t dialog_style = 0x90C800C4;

inline constexpr DialogItem main_dialog_items[] = {
    {101, CLASS_STATIC, nullptr, 0x50020080, 6, 6, 162, 24, ""},
    {105, CLASS_STATIC, nullptr, 0x50020000, 6, 32, 74, 8, "Unzip to &folder: "},
    {106, CLASS_EDIT, nullptr, 0x50810080, 6, 40, 108, 12, ""},
    {115, CLASS_BUTTON, nullptr, 0x50010000, 118, 39, 50, 14, "&Browse..."},
    {102, CLASS_BUTTON, nullptr, 0x50010003, 6, 56, 161, 10, "&Overwrite files without prompting"},
    {111, CLASS_BUTTON, nullptr, 0x50010003, 6, 70, 166, 10, ""},
    {1, CLASS_BUTTON, nullptr, 0x50010001, 174, 6, 50, 14, "&Unzip"},
    {113, CLASS_BUTTON, nullptr, 0x50010000, 174, 24, 50, 14, "Run &Tarvex"},
    {2, CLASS_BUTTON, nullptr, 0x50010000, 174, 42, 50, 14, "&Close"},
    {112, CLASS_BUTTON, nullptr, 0x50010000, 174, 60, 50, 14, "&About"},
    {104, CLASS_BUTTON, nullptr, 0x50010000, 174, 78, 50, 14, "&Help"},
    {103, CLASS_STATIC, nullptr, 0x50020080, 17, 82, 153, 8, ""},
    {109, CLASS_STATIC, nullptr, 0x50020081, 0, 101, 230, 8, ""},
    // Class names match without regard to case, so this finds the registered "Meter" class.
    {201, 0, "meter", 0x50800000, 6, 98, 218, 12, ""},
};

// The title is set when the dialog starts, from the archive's name.
inline constexpr DialogLayout main_dialog_layout = {
    dialog_style,
    94,
    23,
    230,
    114,
    "",
    8,
    "MS Sans Serif",
    main_dialog_items,
    sizeof(main_dialog_items) / sizeof(main_dialog_items[0])};

inline constexpr DialogItem password_dialog_items[] = {
    {401, CLASS_STATIC, nullptr, 0x50020000, 6, 6, 174, 24,
     "This self-extracting Zip file is password protected.\n\nPlease type the &password:"},
    {402, CLASS_EDIT, nullptr, 0x508100A0, 6, 38, 174, 12, ""},
    {1, CLASS_BUTTON, nullptr, 0x50010001, 35, 56, 50, 14, "OK"},
    {2, CLASS_BUTTON, nullptr, 0x50010000, 101, 56, 50, 14, "Cancel"},
};

inline constexpr DialogLayout password_dialog_layout = {
    dialog_style,
    71,
    71,
    186,
    76,
    "Tarvex Self-Extractor - Password",
    8,
    "MS Sans Serif",
    password_dialog_items,
    sizeof(password_dialog_items) / sizeof(password_dialog_items[0])};

// Bytes of a UTF-16 string with its terminating NUL; an empty one is the NUL alone.
constexpr size_t utf16_size(const char* text) {
  size_t n = 0;
  while (text[n]) n++;
  return 2 * (n + 1);
}

// The encoded size: the header, then each item on a 4-byte boundary; the last item is not padded.
constexpr size_t template_size(const DialogLayout& layout) {
  size_t size = 18 + 2 + 2 + utf16_size(layout.title) + 2 + utf16_size(layout.face);
  for (size_t i = 0; i < layout.item_count; i++) {
    const DialogItem& item = layout.items[i];
    size = (size + 3) & ~size_t{3};
    size += 18 + (item.class_atom ? 4 : utf16_size(item.class_name)) + utf16_size(item.text) + 2;
  }
  return size;
}

enum : size_t { MAIN_TEMPLATE_SIZE = 642, PASSWORD_TEMPLATE_SIZE = 406 };

// The main template lives in the catalog and the password template in a block of 600 bytes;
// both were laid out for exactly these sizes.
static_assert(template_size(main_dialog_layout) == MAIN_TEMPLATE_SIZE, "main dialog template");
static_assert(template_size(password_dialog_layout) == PASSWORD_TEMPLATE_SIZE,
              "password dialog template");

// The layout as a DLGTEMPLATE with its DLGITEMTEMPLATEs, little-endian, template_size bytes.
std::vector<uint8_t> build_dialog_template(const DialogLayout& layout);
