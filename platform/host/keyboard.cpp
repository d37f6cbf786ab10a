// The keyboard's state on the simulated desktop: keys that a test holds down.
#include <set>

#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/win32.h"

namespace {

std::set<int>& held_keys() {
  static std::set<int> keys;
  return keys;
}

}  // namespace

SHORT WINAPI GetKeyState(int virtual_key) {
  // Windows gives the key's state byte sign-extended: 0xFF80 while the key is down.
  return held_keys().count(virtual_key & 0xFF) ? static_cast<SHORT>(-128) : 0;
}

namespace desktop {

void reset_keyboard() {
  held_keys().clear();
}

void hold_key(UINT virtual_key, bool down) {
  if (down) {
    held_keys().insert(static_cast<int>(virtual_key & 0xFF));
  } else {
    held_keys().erase(static_cast<int>(virtual_key & 0xFF));
  }
}

}  // namespace desktop
