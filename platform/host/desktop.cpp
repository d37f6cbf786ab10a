// The desktop's shared bookkeeping: the complaint channel and the failure switches.
#include "platform/host/desktop.h"

#include <cstdio>
#include <cstdlib>

#include "platform/host/desktop_internal.h"

namespace desktop {

namespace {

void complain_to_stderr(const std::string& complaint) {
  std::fprintf(stderr, "simulated desktop: %s\n", complaint.c_str());
}

Reporter reporter = complain_to_stderr;

struct Switch {
  int calls = 0;
  int fail_at = 0;  // absolute call number that fails; 0 = none
};

// Indexed by the enum's value, so a kind placed after count_ would index past the end.
Switch switches[static_cast<int>(Call::count_)];

}  // namespace

void set_reporter(Reporter r) {
  // Null brings back the stderr reporter, so complain() can call through the pointer unchecked.
  reporter = r ? r : complain_to_stderr;
}

void complain(const std::string& complaint) {
  reporter(complaint);
}

void reset() {
  // Clears count and armed failure together, since fail_at is measured against calls.
  for (Switch& s : switches) s = Switch{};
  reset_boxes();
  reset_files();
  reset_process();
  reset_windows();
  reset_observers();
  reset_registry();
  reset_keyboard();
  reset_launches();
  reset_shell();
}

void fail_call(Call kind, int nth) {
  Switch& s = switches[static_cast<int>(kind)];
  // With 5 calls made, nth = 2 stores 7: the sixth call passes and the seventh fails.
  s.fail_at = nth > 0 ? s.calls + nth : 0;
}

int calls_made(Call kind) {
  return switches[static_cast<int>(kind)].calls;
}

bool call_fails(Call kind) {
  Switch& s = switches[static_cast<int>(kind)];
  // Counted before the comparison, so nth = 1 hits the very next call; failing calls count too.
  s.calls++;
  if (s.fail_at != 0 && s.calls == s.fail_at) {
    s.fail_at = 0;
    return true;
  }
  return false;
}

}  // namespace desktop
