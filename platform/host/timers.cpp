// Timers on the simulated desktop's virtual clock: they tick when a test advances the clock, and
// the queue hands out one WM_TIMER per ticking timer.
#include <vector>

#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/host/windows_internal.h"
#include "platform/win32.h"

namespace desktop {

DWORD now() {
  return state().clock;
}

DWORD clock() {
  return state().clock;
}

void advance_clock(DWORD milliseconds) {
  Desktop& d = state();
  d.clock += milliseconds;
  for (TimerRecord& t : d.timers) {
    if (t.due > d.clock) continue;
    t.ticking = true;
    while (t.due <= d.clock) t.due += t.elapse;
  }
}

std::vector<Timer> timers() {
  std::vector<Timer> all;
  for (const TimerRecord& t : state().timers) {
    all.push_back(Timer{t.window, t.id, t.elapse, t.due, t.ticking});
  }
  return all;
}

}  // namespace desktop

using desktop::live_window;
using desktop::WindowRecord;

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
  desktop::Desktop& d = desktop::state();
  if (window && !live_window(window)) return 0;
  if (desktop::call_fails(desktop::Call::timer)) return 0;
  // Windows does not run timers faster than every 10 ms.
  if (elapse < 10) elapse = 10;
  if (!window) id = d.next_timer_id++;
  for (desktop::TimerRecord& t : d.timers) {
    if (t.window == window && t.id == id) {
      t = desktop::TimerRecord{window, id, elapse, d.clock + elapse, false, procedure};
      return window ? (id ? id : 1) : id;
    }
  }
  d.timers.push_back(desktop::TimerRecord{window, id, elapse, d.clock + elapse, false, procedure});
  return window ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
  auto& timers = desktop::state().timers;
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->window == window && it->id == id) {
      timers.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}
