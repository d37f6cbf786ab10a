// The thread's message queue on the simulated desktop: sending, posting, and taking messages in
// the order Windows hands them out (posted ones, then paints, then timer ticks).
#include <deque>
#include <string>

#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/host/windows_internal.h"
#include "platform/win32.h"

namespace desktop {
namespace {

// Hands messages to window procedures, at once or by way of a queue. Sending calls deliver
// directly; posting appends to the queue in state(), which PeekMessageA searches through
// next_message before paints and ticks are made up from the window and timer records.
// DispatchMessageA then runs a timer's procedure, paints, or calls deliver, which records the
// message on its window. When nothing matches, PeekMessageA asks take_step for more and looks
// again.
bool in_range(UINT message, UINT first, UINT last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

// A null filter takes everything, the handle value -1 only messages that have no window, and any
// other handle that window and its descendants.
bool filter_takes(HWND filter, HWND window) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return window == nullptr;
  return window == filter || is_descendant(window, filter);
}

}  // namespace

LRESULT deliver(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool posted) {
  WindowRecord* w = live_window(window);
  if (!w) return 0;
  Desktop& d = state();
  // A procedure that keeps sending itself messages would otherwise end in a stack overflow.
  if (d.send_depth > 200) {
    complain("messages sent inside messages more than 200 deep; message " +
             std::to_string(message) + " to " + w->class_name + " window dropped");
    return 0;
  }
  w->messages.push_back(Message{message, wparam, lparam, posted});
  // The procedure is read before the call and w is not touched after it, since a procedure may
  // destroy its own window.
  WNDPROC procedure = w->procedure;
  d.send_depth++;
  LRESULT result = procedure ? procedure(window, message, wparam, lparam) : 0;
  d.send_depth--;
  return result;
}

void post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Desktop& d = state();
  d.queue.push_back(MSG{window, message, wparam, lparam, d.clock, d.mouse});
}

bool next_message(MSG& message, HWND filter, UINT first, UINT last, bool remove, bool queued) {
  Desktop& d = state();
  if (queued) {
    for (auto it = d.queue.begin(); it != d.queue.end(); ++it) {
      if (filter_takes(filter, it->hwnd) && in_range(it->message, first, last)) {
        message = *it;
        if (remove) d.queue.erase(it);
        return true;
      }
    }
  }
  // With both bounds 0, paints and ticks pass too; a range of 0x100 to 0x108 leaves out WM_PAINT
  // (0x0F) and WM_TIMER (0x113), so neither is made up.
  if (in_range(WM_PAINT, first, last)) {
    for (auto& w : d.windows) {
      if (!w->destroyed && w->needs_paint && truly_visible(*w) && filter_takes(filter, w->handle)) {
        // Here remove has no effect: needs_paint stays set, so the same paint can be handed out
        // again until that flag is cleared elsewhere.
        message = MSG{w->handle, WM_PAINT, 0, 0, d.clock, d.mouse};
        return true;
      }
    }
  }
  if (in_range(WM_TIMER, first, last)) {
    for (TimerRecord& t : d.timers) {
      if (t.ticking && filter_takes(filter, t.window)) {
        message =
            MSG{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.procedure), d.clock, d.mouse};
        // A tick is a flag, not a queue entry: taking it clears the flag, while a look without
        // removal leaves it to be found again.
        if (remove) t.ticking = false;
        return true;
      }
    }
  }
  return false;
}

LRESULT dispatch(const MSG& message) {
  return DispatchMessageA(&message);
}

const std::deque<MSG>& queue() {
  return state().queue;
}

}  // namespace desktop

using desktop::live_window;
using desktop::WindowRecord;

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return desktop::deliver(window, message, wparam, lparam, false);
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window && !live_window(window)) return FALSE;
  desktop::post(window, message, wparam, lparam);
  return TRUE;
}

BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT first, UINT last, UINT remove) {
  if (!message) return FALSE;
  desktop::message_queue_looked_at();
  for (;;) {
    if (desktop::next_message(*message, window, first, last, (remove & PM_REMOVE) != 0)) {
      return TRUE;
    }
    if (!desktop::take_step(desktop::Moment::pumping)) return FALSE;
  }
}

BOOL WINAPI TranslateMessage(const MSG* message) {
  // Key input arrives with its WM_CHAR already posted, so there is nothing to add.
  return message && (message->message == WM_KEYDOWN || message->message == WM_SYSKEYDOWN);
}

LRESULT WINAPI DispatchMessageA(const MSG* message) {
  if (!message) return 0;
  // This comes before the window check, so a timer procedure runs even when hwnd is null or no
  // longer live; with lParam 0 the tick goes to the window's procedure.
  if (message->message == WM_TIMER && message->lParam) {
    reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam,
                                                 desktop::now());
    return 0;
  }
  if (!live_window(message->hwnd)) return 0;
  if (message->message == WM_PAINT) {
    desktop::paint_now(message->hwnd, true);
    return 0;
  }
  return desktop::deliver(message->hwnd, message->message, message->wParam, message->lParam, true);
}
