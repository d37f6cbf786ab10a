// Helpers for the tests of the desktop's windows.
#include "tests/platform/window_test_support.h"

#include <cstring>

#include "tests/support/desktop_fixture.h"

namespace {

// Turns a DialogLayout into template bytes, holds such bytes in a global block, and collects
// complaints or drains the queue for the window tests. The put helpers append the low byte first,
// and everything in the template goes through them except the padding. The reporter is a plain
// function that cannot capture, so complaints travel through one file-wide pointer, and one
// complaints_during must not run inside another.
void put16(std::vector<BYTE>& out, unsigned value) {
  out.push_back(static_cast<BYTE>(value));
  out.push_back(static_cast<BYTE>(value >> 8));
}

void put32(std::vector<BYTE>& out, DWORD value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

void put_text(std::vector<BYTE>& out, const std::string& text) {
  // unsigned char keeps a byte such as 0xE9 from being sign-extended to 0xFFE9.
  for (unsigned char c : text) put16(out, c);
  put16(out, 0);
}

void put_rectangle(std::vector<BYTE>& out, short x, short y, short cx, short cy) {
  for (short v : {x, y, cx, cy}) put16(out, static_cast<uint16_t>(v));
}

std::vector<std::string>* collected = nullptr;

void collect(const std::string& complaint) {
  collected->push_back(complaint);
}

}  // namespace

std::vector<BYTE> build_template(const DialogLayout& layout) {
  std::vector<BYTE> out;
  put32(out, layout.style);
  put32(out, 0);
  put16(out, static_cast<unsigned>(layout.controls.size()));
  put_rectangle(out, layout.x, layout.y, layout.cx, layout.cy);
  put16(out, 0);  // no menu
  put16(out, 0);  // the dialog class
  put_text(out, layout.title);
  if (layout.style & DS_SETFONT) {
    put16(out, layout.point_size);
    put_text(out, layout.face);
  }
  for (const ControlSpec& c : layout.controls) {
    while (out.size() % 4) out.push_back(0);
    put32(out, c.style);
    put32(out, 0);
    put_rectangle(out, c.x, c.y, c.cx, c.cy);
    put16(out, c.id);
    if (c.atom) {
      // 0xFFFF marks a class given by ordinal; any other first word starts a name.
      put16(out, 0xFFFF);
      put16(out, c.atom);
    } else {
      put_text(out, c.class_name);
    }
    put_text(out, c.text);
    put16(out, 0);  // no creation data
  }
  return out;
}

// block_ must stay declared before memory_, since members are initialised in that order and the
// lock needs the handle.
TemplateBlock::TemplateBlock(const std::vector<BYTE>& bytes)
    : block_(GlobalAlloc(GMEM_MOVEABLE, bytes.size())), memory_(GlobalLock(block_)) {
  std::memcpy(memory_, bytes.data(), bytes.size());
}

TemplateBlock::~TemplateBlock() {
  GlobalUnlock(block_);
  GlobalFree(block_);
}

std::vector<std::string> complaints_during(const std::function<void()>& body) {
  std::vector<std::string> complaints;
  collected = &complaints;
  desktop::set_reporter(collect);
  body();
  // The reporter is switched back before collected is cleared, since collect writes through that
  // pointer unchecked.
  report_desktop_complaints_as_failures();
  collected = nullptr;
  return complaints;
}

std::vector<MSG> take_queued_messages() {
  std::vector<MSG> taken;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_PAINT) {
      DispatchMessageA(&message);
    } else {
      taken.push_back(message);
    }
  }
  return taken;
}

void dispatch_queued_messages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}
