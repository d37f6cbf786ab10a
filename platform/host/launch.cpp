// Starting other programs on the simulated desktop: WinExec records what it was asked to start and
// answers as a test decides.
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/win32.h"

namespace {

// What WinExec gives for a program that started; any value above 31 means that.
const UINT kStarted = 33;

struct Launcher {
  UINT result = kStarted;
  std::vector<desktop::Launch> launches;
};

Launcher& launcher() {
  static Launcher state;
  return state;
}

}  // namespace

UINT WINAPI WinExec(LPCSTR command_line, UINT show) {
  Launcher& l = launcher();
  l.launches.push_back(desktop::Launch{command_line ? command_line : "", show, l.result});
  return l.result;
}

namespace desktop {

void reset_launches() {
  launcher() = Launcher{};
}

void set_launch_result(UINT result) {
  launcher().result = result;
}

const std::vector<Launch>& launches() {
  return launcher().launches;
}

}  // namespace desktop
