// The predefined controls of the simulated desktop: buttons, edit fields and static texts.
#include <string>

#include "platform/host/windows_internal.h"
#include "platform/win32.h"

namespace desktop {
namespace {

// What every predefined control does alike; false when the message is not one of these.
bool common_message(WindowRecord& w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  result = 0;
  switch (message) {
    case WM_SETFONT:
      w.font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(lparam)) mark_invalid(w, true);
      return true;
    case WM_GETFONT:
      result = reinterpret_cast<LRESULT>(w.font);
      return true;
    case WM_PAINT:
      // The system draws its own controls; nothing of it goes into the program's paint record.
      validate(w);
      return true;
    case WM_ERASEBKGND:
      result = 1;
      return true;
    default:
      return false;
  }
}

void notify_parent(const WindowRecord& w, WORD code) {
  if (w.parent) {
    SendMessageA(w.parent, WM_COMMAND, MAKEWPARAM(w.id, code), reinterpret_cast<LPARAM>(w.handle));
  }
}

// The highest check state a button of this style keeps: BM_SETCHECK cuts larger ones down to it.
int highest_check(DWORD style) {
  switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      return BST_CHECKED;
    case BS_3STATE:
    case BS_AUTO3STATE:
      return BST_INDETERMINATE;
    default:
      return BST_UNCHECKED;
  }
}

size_t selection_start(const WindowRecord& e) {
  return e.anchor < e.caret ? e.anchor : e.caret;
}

size_t selection_end(const WindowRecord& e) {
  return e.anchor < e.caret ? e.caret : e.anchor;
}

void place_caret(WindowRecord& e, size_t at) {
  e.anchor = e.caret = at;
}

// A typed character replaces the selection; a backspace removes it, or the character before the
// caret when nothing is selected.
void edit_character(WindowRecord& e, unsigned char c) {
  size_t from = selection_start(e), to = selection_end(e);
  if (c == VK_BACK) {
    if (from == to) {
      if (from == 0) return;
      from--;
    }
    e.text.erase(from, to - from);
    place_caret(e, from);
  } else {
    if (e.text.size() - (to - from) >= e.text_limit) {
      notify_parent(e, EN_MAXTEXT);
      return;
    }
    e.text.replace(from, to - from, 1, static_cast<char>(c));
    place_caret(e, from + 1);
  }
  mark_invalid(e, true);
  notify_parent(e, EN_CHANGE);
}

void button_clicked(WindowRecord& b) {
  switch (b.style & BS_TYPEMASK) {
    case BS_AUTOCHECKBOX:
      b.check = b.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      break;
    case BS_AUTO3STATE:
      b.check = (b.check + 1) % 3;
      break;
    case BS_AUTORADIOBUTTON:
      b.check = BST_CHECKED;
      break;
    default:
      break;
  }
  mark_invalid(b, true);
  notify_parent(b, BN_CLICKED);
}

}  // namespace

LRESULT CALLBACK button_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowRecord* b = live_window(window);
  if (!b) return 0;
  LRESULT result;
  if (common_message(*b, message, wparam, lparam, result)) return result;
  switch (message) {
    case WM_LBUTTONDOWN:
      // Every button but a group box takes the focus when it is pressed.
      if (b->enabled()) {
        b->pressed = true;
        if ((b->style & BS_TYPEMASK) != BS_GROUPBOX) set_focus(window);
      }
      return 0;
    case WM_LBUTTONUP:
      // Only a release that ends a press on this button is a click.
      if (b->pressed) {
        b->pressed = false;
        button_clicked(*b);
      }
      return 0;
    case BM_CLICK:
      SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
      SendMessageA(window, WM_LBUTTONUP, 0, 0);
      return 0;
    case BM_GETCHECK:
      return b->check;
    case BM_SETCHECK: {
      int highest = highest_check(b->style);
      b->check = wparam > static_cast<WPARAM>(highest) ? highest : static_cast<int>(wparam);
      mark_invalid(*b, true);
      return 0;
    }
    case BM_SETSTYLE:
      b->style = (b->style & 0xFFFF0000u) | (static_cast<DWORD>(wparam) & 0xFFFFu);
      if (LOWORD(lparam)) mark_invalid(*b, true);
      return 0;
    case WM_GETDLGCODE: {
      DWORD type = b->style & BS_TYPEMASK;
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return DLGC_BUTTON;
    }
    case WM_SETTEXT:
      mark_invalid(*b, true);
      return DefWindowProcA(window, message, wparam, lparam);
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

LRESULT CALLBACK edit_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowRecord* e = live_window(window);
  if (!e) return 0;
  LRESULT result;
  if (common_message(*e, message, wparam, lparam, result)) return result;
  switch (message) {
    case WM_CREATE:
      // What a user may type before the program sets a limit.
      e->text_limit = 30000;
      return 0;
    case WM_LBUTTONDOWN:
      // A click in a field whose text is shorter than its width puts the caret after the text.
      if (e->enabled()) {
        set_focus(window);
        place_caret(*e, e->text.size());
      }
      return 0;
    case WM_CHAR: {
      unsigned char c = static_cast<unsigned char>(wparam);
      if (e->enabled() && (c == VK_BACK || c >= 0x20)) edit_character(*e, c);
      return 0;
    }
    case EM_SETSEL: {
      size_t length = e->text.size();
      if (static_cast<int>(wparam) == -1) {
        place_caret(*e, e->caret);  // only takes the selection away
        return 0;
      }
      size_t end = static_cast<int>(lparam) < 0 ? length : static_cast<size_t>(lparam);
      e->anchor = wparam < length ? wparam : length;
      e->caret = end < length ? end : length;
      return 0;
    }
    case EM_GETSEL: {
      DWORD from = static_cast<DWORD>(selection_start(*e)),
            to = static_cast<DWORD>(selection_end(*e));
      if (wparam) *reinterpret_cast<DWORD*>(wparam) = from;
      if (lparam) *reinterpret_cast<DWORD*>(lparam) = to;
      return from > 0xFFFF || to > 0xFFFF ? -1 : MAKELONG(from, to);
    }
    case EM_LIMITTEXT:
      e->text_limit = wparam ? static_cast<UINT>(wparam) : 0x7FFFFFFEu;
      return 0;
    case EM_GETLIMITTEXT:
      return e->text_limit;
    case WM_SETTEXT: {
      // The limit binds what is typed, not what the program sets.
      LRESULT done = DefWindowProcA(window, message, wparam, lparam);
      if (WindowRecord* still = live_window(window)) {
        place_caret(*still, 0);
        mark_invalid(*still, true);
        notify_parent(*still, EN_CHANGE);
      }
      return done;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

LRESULT CALLBACK static_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowRecord* s = live_window(window);
  if (!s) return 0;
  LRESULT result;
  if (common_message(*s, message, wparam, lparam, result)) return result;
  switch (message) {
    case WM_SETTEXT:
      mark_invalid(*s, true);
      return DefWindowProcA(window, message, wparam, lparam);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace desktop
