// Painting on the simulated desktop: device contexts, fonts with a fixed metric, and the record
// of every drawing call the program makes.
#include <strings.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/host/windows_internal.h"
#include "platform/win32.h"

namespace desktop {
namespace {

struct Font {
  LOGFONTA logical;
  bool program;  // made by the program, which must delete it; else the desktop's own or stock
};

// `window` also tells the two kinds of context apart: EndPaint releases one that has a window,
// DeleteDC one that has none.
struct DeviceContext {
  HWND window;  // the window being painted; null for a context from CreateDCA
  HGDIOBJ font;
  COLORREF background;
  COLORREF text;
  UINT alignment;
};

struct Painting {
  std::map<HGDIOBJ, Font> fonts;
  std::map<HDC, DeviceContext> contexts;
  std::vector<Drawing> drawings;
};

Painting& painting() {
  static Painting p;
  return p;
}

// Shared by fonts and contexts, so no handle value serves for both. reset_painting() leaves it
// running: a handle kept from before a reset is then unknown rather than an alias of a newer
// object. The first handle given out is 0x50004.
uintptr_t next_object = 0x50000;

template <typename Handle>
Handle new_handle() {
  return reinterpret_cast<Handle>(next_object += 4);
}

// The font every context starts with; it cannot be deleted.
HGDIOBJ system_font() {
  // The handle is made once, but its entry is looked for on each call, because reset_painting()
  // empties the map. After a reset the same handle is registered again with the same height and
  // face.
  static HGDIOBJ font = new_handle<HGDIOBJ>();
  Painting& p = painting();
  if (!p.fonts.count(font)) {
    LOGFONTA logical{};
    logical.lfHeight = 16;
    std::strcpy(logical.lfFaceName, "System");
    p.fonts[font] = Font{logical, false};
  }
  return font;
}

// Appends an entry for the caller to fill in. The window is looked up from the context, so a call
// that releases a context must record first and erase afterwards. The reference points into a
// vector: it holds until the next record() or reset, so finish one entry before making another.
Drawing& record(const char* call, HDC dc) {
  Painting& p = painting();
  Drawing drawing;
  drawing.call = call;
  drawing.dc = dc;
  auto it = p.contexts.find(dc);
  if (it != p.contexts.end()) drawing.window = it->second.window;
  p.drawings.push_back(drawing);
  return p.drawings.back();
}

// Complains under the caller's name when the handle is unknown. std::map does not move its
// elements, so the pointer stays good while other contexts come and go, until this one is erased.
DeviceContext* context(HDC dc, const char* call) {
  auto it = painting().contexts.find(dc);
  if (it == painting().contexts.end()) {
    complain(std::string(call) + " on a device context that does not exist (or was released)");
    return nullptr;
  }
  return &it->second;
}

HDC open_context(HWND window) {
  HDC dc = new_handle<HDC>();
  painting().contexts[dc] =
      DeviceContext{window, system_font(), RGB(255, 255, 255), RGB(0, 0, 0), TA_LEFT | TA_TOP};
  return dc;
}

}  // namespace

HFONT make_desktop_font(LONG height, const std::string& face) {
  LOGFONTA logical{};
  logical.lfHeight = height;
  std::strncpy(logical.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  HFONT font = new_handle<HFONT>();
  // Marked as not the program's: DeleteObject leaves it in place and live_gdi_objects() does not
  // count it. Short of a reset, release_desktop_font() is what removes it.
  painting().fonts[font] = Font{logical, false};
  return font;
}

void release_desktop_font(HFONT font) {
  auto it = painting().fonts.find(font);
  if (it != painting().fonts.end() && !it->second.program) painting().fonts.erase(it);
}

SIZE character_cell(HFONT font) {
  // Wine's "MS Sans Serif" at character heights 6 to 20: the average width of the alphabet,
  // rounded, and the line height.
  static const BYTE measured[][2] = {{4, 7},   {4, 8},   {5, 9},   {6, 10},  {6, 11},
                                     {7, 13},  {7, 14},  {8, 15},  {9, 16},  {9, 18},
                                     {10, 19}, {11, 20}, {11, 21}, {12, 22}, {12, 24}};
  auto it = painting().fonts.find(font);
  // An unknown handle is measured as the system font.
  LONG height = it != painting().fonts.end() ? it->second.logical.lfHeight
                                             : painting().fonts[system_font()].logical.lfHeight;
  // A negative height is the character height itself; a positive one is a line height, from which
  // 2 is taken; 0 means 11. So -11 and 0 both give the 7 by 13 cell, and the system font's 16
  // becomes 14, which gives 9 by 16.
  LONG character = height < 0 ? -height : height > 0 ? height - 2 : 11;
  if (character < 1) character = 1;
  if (character >= 6 && character <= 20) {
    const BYTE* cell = measured[character - 6];
    return SIZE{cell[0], cell[1]};
  }
  // Beyond the table the cell is estimated: a character height of 24 gives a width of 27 / 2 = 13
  // and a line of 24 + 4 = 28. The clamp to 1 above keeps both sides positive (2 by 1).
  return SIZE{(character + 3) / 2, character + character / 5};
}

void reset_painting() {
  Painting& p = painting();
  p.fonts.clear();
  p.contexts.clear();
  p.drawings.clear();
}

const std::vector<Drawing>& drawings() {
  return painting().drawings;
}

std::vector<Drawing> drawings_of(HWND window) {
  std::vector<Drawing> found;
  for (const Drawing& d : painting().drawings) {
    if (d.window == window) found.push_back(d);
  }
  return found;
}

// Counts what the program still has to release: its own fonts and the contexts from CreateDCA.
// Paint contexts are left out, so one still open does not show here.
size_t live_gdi_objects() {
  size_t count = 0;
  for (auto& [handle, font] : painting().fonts) count += font.program;
  for (auto& [handle, dc] : painting().contexts) count += dc.window == nullptr;
  return count;
}

}  // namespace desktop

using desktop::Drawing;

HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  desktop::WindowRecord* w = desktop::live_window(window);
  if (!w || !paint) return nullptr;
  HDC dc = desktop::open_context(window);
  // The flag is cleared before the message goes out, so painting begun again from inside the
  // WM_ERASEBKGND handler does not ask for a second erase.
  bool erase = w->erase_pending;
  w->erase_pending = false;
  BOOL still_to_erase = FALSE;
  if (erase)
    still_to_erase = SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
  // The handler can have destroyed the window, so its record is looked up anew rather than through
  // the old pointer. If it is gone, the context is still returned, with an empty paint rectangle.
  if ((w = desktop::live_window(window))) desktop::validate(*w);
  SIZE size = w ? desktop::client_size(*w) : SIZE{0, 0};
  std::memset(paint, 0, sizeof *paint);
  paint->hdc = dc;
  // Nonzero when the handler returned 0, meaning that the program still has the background to
  // erase itself. With no erase pending it is FALSE.
  paint->fErase = still_to_erase;
  paint->rcPaint = RECT{0, 0, size.cx, size.cy};
  Drawing& d = desktop::record("BeginPaint", dc);
  d.rect = paint->rcPaint;
  d.result = reinterpret_cast<intptr_t>(dc);
  return dc;
}

BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  desktop::DeviceContext* dc = desktop::context(paint->hdc, "EndPaint");
  if (!dc) return FALSE;
  if (dc->window != window) {
    desktop::complain("EndPaint for a window other than the one BeginPaint was given");
    return FALSE;
  }
  // Recorded while the context exists, since record() takes the window from it.
  Drawing& d = desktop::record("EndPaint", paint->hdc);
  d.result = TRUE;
  desktop::painting().contexts.erase(paint->hdc);
  return TRUE;
}

HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR, LPCSTR, const DEVMODEA*) {
  std::string name = driver ? driver : "";
  // Only the screen exists here.
  HDC dc = strcasecmp(name.c_str(), "DISPLAY") == 0 ? desktop::open_context(nullptr) : nullptr;
  Drawing& d = desktop::record("CreateDCA", dc);
  d.text = name;
  d.result = reinterpret_cast<intptr_t>(dc);
  return dc;
}

BOOL WINAPI DeleteDC(HDC dc) {
  desktop::DeviceContext* context = desktop::context(dc, "DeleteDC");
  if (!context) return FALSE;
  if (context->window) {
    desktop::complain("DeleteDC on a paint context; EndPaint releases it");
    return FALSE;
  }
  Drawing& d = desktop::record("DeleteDC", dc);
  d.result = TRUE;
  desktop::painting().contexts.erase(dc);
  return TRUE;
}

int WINAPI GetDeviceCaps(HDC dc, int index) {
  if (!desktop::context(dc, "GetDeviceCaps")) return 0;
  int value = 0;
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      value = desktop::dots_per_inch();
      break;
    case HORZRES:
      value = desktop::screen_width();
      break;
    case VERTRES:
      value = desktop::screen_height();
      break;
    default:
      break;
  }
  Drawing& d = desktop::record("GetDeviceCaps", dc);
  d.value = static_cast<DWORD>(index);
  d.result = value;
  return value;
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* font) {
  HFONT made = nullptr;
  if (font && !desktop::call_fails(desktop::Call::font)) {
    made = desktop::new_handle<HFONT>();
    desktop::painting().fonts[made] = desktop::Font{*font, true};
  }
  Drawing& d = desktop::record("CreateFontIndirectA", nullptr);
  if (font) {
    d.font = *font;
    // A face name that fills all LF_FACESIZE bytes has no terminator, so the length is bounded.
    d.text.assign(font->lfFaceName, strnlen(font->lfFaceName, LF_FACESIZE));
  }
  d.object = made;
  d.result = reinterpret_cast<intptr_t>(made);
  return made;
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  desktop::DeviceContext* context = desktop::context(dc, "SelectObject");
  if (!context) return nullptr;
  if (!desktop::painting().fonts.count(object)) {
    desktop::complain("SelectObject with an object that does not exist (or was deleted)");
    return nullptr;
  }
  // The old font goes back to the caller, who needs it to deselect the new one: DeleteObject
  // refuses a program font that a context still holds.
  HGDIOBJ previous = context->font;
  context->font = object;
  Drawing& d = desktop::record("SelectObject", dc);
  d.object = object;
  d.result = reinterpret_cast<intptr_t>(previous);
  return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  auto& fonts = desktop::painting().fonts;
  auto it = fonts.find(object);
  if (it == fonts.end()) {
    desktop::complain("DeleteObject on an object that does not exist (or was deleted)");
    return FALSE;
  }
  Drawing& d = desktop::record("DeleteObject", nullptr);
  d.object = object;
  // Success is assumed first. The entry is corrected below if the font turns out to be in use,
  // which works because nothing else is recorded in between.
  d.result = TRUE;
  // Stock and desktop fonts survive a delete, as stock objects do on Windows.
  if (!it->second.program) return TRUE;
  // Paint contexts are searched too. A font in use stays in the map, so the context goes on naming
  // a font that exists.
  for (auto& [handle, context] : desktop::painting().contexts) {
    if (context.font == object) {
      desktop::complain("DeleteObject on a font still selected into a device context");
      d.result = FALSE;
      return FALSE;
    }
  }
  fonts.erase(it);
  return TRUE;
}

namespace {

// A setting of a device context that a call replaces, recorded with the value it had before.
template <typename Value>
Value replace_setting(HDC dc, const char* call, Value desktop::DeviceContext::*setting, Value value,
                      Value failure) {
  // `setting` picks the member, so one body serves both colours and the alignment. An unknown
  // context changes nothing, records nothing and yields `failure`.
  desktop::DeviceContext* context = desktop::context(dc, call);
  if (!context) return failure;
  Value previous = context->*setting;
  context->*setting = value;
  Drawing& d = desktop::record(call, dc);
  d.value = value;
  d.result = previous;
  return previous;
}

}  // namespace

COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour) {
  return replace_setting(dc, "SetBkColor", &desktop::DeviceContext::background, colour,
                         static_cast<COLORREF>(CLR_INVALID));
}

COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour) {
  return replace_setting(dc, "SetTextColor", &desktop::DeviceContext::text, colour,
                         static_cast<COLORREF>(CLR_INVALID));
}

UINT WINAPI SetTextAlign(HDC dc, UINT alignment) {
  return replace_setting(dc, "SetTextAlign", &desktop::DeviceContext::alignment, alignment,
                         static_cast<UINT>(GDI_ERROR));
}

DWORD WINAPI GetSysColor(int index) {
  // Wine's default scheme.
  switch (index) {
    case COLOR_WINDOW:
      return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
      return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT:
      return RGB(0x30, 0x96, 0xFA);
    case COLOR_HIGHLIGHTTEXT:
      return RGB(255, 255, 255);
    case COLOR_BTNFACE:
      return RGB(0xF5, 0xF5, 0xF5);
    default:
      return 0;
  }
}

BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
  desktop::DeviceContext* context = desktop::context(dc, "GetTextExtentPoint32A");
  if (!context || !size || count < 0 || (count > 0 && !text)) return FALSE;
  Drawing& d = desktop::record("GetTextExtentPoint32A", dc);
  if (text) d.text.assign(text, static_cast<size_t>(count));
  // Decided after the call is recorded, so a measurement made to fail still shows in the record;
  // `size` is left untouched.
  if (desktop::call_fails(desktop::Call::text_extent)) {
    d.result = FALSE;
    return FALSE;
  }
  // Each character takes one cell, whatever it is: five characters in the system font measure 45
  // by 16.
  SIZE cell = desktop::character_cell(static_cast<HFONT>(context->font));
  *size = SIZE{cell.cx * count, cell.cy};
  d.result = TRUE;
  return TRUE;
}

BOOL WINAPI ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text,
                        UINT count, const INT*) {
  if (!desktop::context(dc, "ExtTextOutA")) return FALSE;
  Drawing& d = desktop::record("ExtTextOutA", dc);
  d.x = x;
  d.y = y;
  d.options = options;
  if (rect) d.rect = *rect;
  // `count` gives the length: the text needs no terminator, and null bytes within it are kept.
  if (text) d.text.assign(text, count);
  d.result = TRUE;
  return TRUE;
}
