// Pixels of other processes' windows, read from the screen: snapshots and box icons.
#include "tests/e2e/driver/snapshot.h"

#include <cstdio>
#include <stdexcept>

namespace {

BITMAPINFOHEADER header_for(int width, int height) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;  // positive: bottom-up rows
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = ((width * 3 + 3) & ~3) * height;
  return header;
}

// Runs a drawing step on a fresh 24-bit bitmap and returns what it drew.
template <typename Draw>
Pixels draw_into_bitmap(int width, int height, Draw draw) {
  BITMAPINFOHEADER header = header_for(width, height);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                    &bits, nullptr, 0);
  Pixels pixels;
  bool drawn = false;
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    drawn = draw(memory, screen);
    GdiFlush();
    if (drawn) {
      const unsigned char* p = static_cast<const unsigned char*>(bits);
      pixels.width = width;
      pixels.height = height;
      pixels.bytes.assign(p, p + header.biSizeImage);
    }
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (!drawn) throw std::runtime_error("cannot read the screen");
  return pixels;
}

COLORREF pixel_at(const Pixels& p, int x, int y) {
  const int stride = (p.width * 3 + 3) & ~3;
  const unsigned char* at = &p.bytes[(p.height - 1 - y) * stride + x * 3];
  return RGB(at[2], at[1], at[0]);
}

}  // namespace

// Device contexts of another process's windows cannot be used here, so the pixels come from
// the screen; the window has to be in front, which the dialogs and boxes under test are.
Pixels copy_screen(const RECT& r) {
  return draw_into_bitmap(r.right - r.left, r.bottom - r.top, [&](HDC memory, HDC screen) {
    return BitBlt(memory, 0, 0, r.right - r.left, r.bottom - r.top, screen, r.left, r.top,
                  SRCCOPY | CAPTUREBLT) != FALSE;
  });
}

namespace {

void write_bmp(const Pixels& pixels, const std::string& path) {
  BITMAPINFOHEADER header = header_for(pixels.width, pixels.height);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.bytes.size());

  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot create " + path);
  bool written =
      std::fwrite(&file, sizeof file, 1, out) == 1 &&
      std::fwrite(&header, sizeof header, 1, out) == 1 &&
      std::fwrite(pixels.bytes.data(), 1, pixels.bytes.size(), out) == pixels.bytes.size();
  if (std::fclose(out) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

RECT screen_rect() {
  return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

}  // namespace

Pixels snapshot_window(HWND window, const std::string& path) {
  RECT r;
  if (!GetWindowRect(window, &r)) throw std::runtime_error("the window is gone");
  // Only what lies on the screen can be copied.
  RECT screen = screen_rect();
  if (!IntersectRect(&r, &r, &screen)) throw std::runtime_error("the window is off the screen");
  Pixels pixels = copy_screen(r);
  write_bmp(pixels, path);
  return pixels;
}

Pixels snapshot_screen(const std::string& path) {
  Pixels pixels = copy_screen(screen_rect());
  write_bmp(pixels, path);
  return pixels;
}

// Icon handles belong to the process that loaded them, so the box's icon cannot be compared by
// handle: each system icon is drawn here over the same background and compared pixel by pixel.
LPCSTR system_icon_shown(const RECT& r) {
  const Pixels shown = copy_screen(r);
  if (shown.width <= 0 || shown.height <= 0) return nullptr;
  const COLORREF background = pixel_at(shown, 0, 0);  // an icon's corners are transparent
  static const LPCSTR icons[] = {IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK};
  for (LPCSTR id : icons) {
    HICON icon = LoadIconA(nullptr, id);
    if (!icon) continue;
    Pixels drawn = draw_into_bitmap(shown.width, shown.height, [&](HDC memory, HDC) {
      HBRUSH brush = CreateSolidBrush(background);
      RECT all = {0, 0, shown.width, shown.height};
      FillRect(memory, &all, brush);
      DeleteObject(brush);
      return DrawIconEx(memory, 0, 0, icon, shown.width, shown.height, 0, nullptr, DI_NORMAL) !=
             FALSE;
    });
    if (drawn.bytes == shown.bytes) return id;
  }
  return nullptr;
}
