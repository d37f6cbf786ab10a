// Painting the meter: two opaque draws of the same centred text, the filled part in highlight
// colours and the rest inverted, so that no background brush is needed.
#include "extract/output.h"
#include "ui/meter.h"

static const char meter_face[] = "MS Sans Serif";
static const char display_driver[] = "DISPLAY";
static const char measured_text[] = "X";

enum { METER_POINTS = 6, POINTS_PER_INCH = 72, METER_CHARSET = 128 };

HGDIOBJ select_meter_font(HDC dc, HGDIOBJ restore, BOOL create) {
  if (!create) {
    // Nothing to put back when the font could not be made.
    if (restore) DeleteObject(SelectObject(dc, restore));
    return nullptr;
  }
  HDC display = CreateDCA(display_driver, nullptr, nullptr, nullptr);
  LOGFONTA logical;
  __builtin_memset(&logical, 0, sizeof logical);
  lstrcpyA(logical.lfFaceName, meter_face);
  logical.lfHeight = GetDeviceCaps(display, LOGPIXELSY) * -METER_POINTS / POINTS_PER_INCH;
  logical.lfCharSet = METER_CHARSET;
  HFONT font = CreateFontIndirectA(&logical);
  DeleteDC(display);
  return font ? SelectObject(dc, font) : nullptr;
}

static void set_colours(HDC dc, int background, int text) {
  SetBkColor(dc, GetSysColor(background));
  SetTextColor(dc, GetSysColor(text));
}

LRESULT paint_meter(HWND window) {
  int range = static_cast<int>(SendMessageA(window, METER_GETRANGE, 0, 0));
  int position = static_cast<int>(SendMessageA(window, METER_GETPOS, 0, 0));
  if (!range) {
    range = 1;
    position = 0;
  }
  char text[STATUS_TEXT_SIZE];
  format_unzip_status(text);
  UINT length = static_cast<UINT>(lstrlenA(text));

  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  HGDIOBJ old_font = select_meter_font(dc, nullptr, TRUE);
  set_colours(dc, COLOR_HIGHLIGHTTEXT, COLOR_HIGHLIGHT);
  SetTextAlign(dc, TA_CENTER | TA_TOP);
  set_colours(dc, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT);

  RECT part;
  GetClientRect(window, &part);
  int width = part.right;
  int height = part.bottom;
  part.right = position * width / range;
  int x = width / 2;
  // Without a measured height the text goes to the top, where it is still drawn whole.
  int y = 0;
  SIZE extent;
  if (GetTextExtentPoint32A(dc, measured_text, 1, &extent)) {
    y = (height - extent.cy) >> 2;
    ExtTextOutA(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &part, text, length, nullptr);
  }
  part.left = part.right;
  part.right = width;
  set_colours(dc, COLOR_HIGHLIGHTTEXT, COLOR_HIGHLIGHT);
  ExtTextOutA(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &part, text, length, nullptr);

  select_meter_font(dc, old_font, FALSE);
  EndPaint(window, &paint);
  return 0;
}
