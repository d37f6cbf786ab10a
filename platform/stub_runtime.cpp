// The few C runtime routines the compiler itself may call, for a stub linked without one.
#include "platform/win32.h"

// The compiler turns structure copies and clears into calls to these names. String instructions
// keep them tiny, and no loop here can be turned back into a call to itself.
extern "C" void* memcpy(void* to, const void* from, size_t count) {
  void* result = to;
  __asm__ volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
  return result;
}

extern "C" void* memmove(void* to, const void* from, size_t count) {
  BYTE* t = static_cast<BYTE*>(to);
  const BYTE* f = static_cast<const BYTE*>(from);
  if (t <= f || t >= f + count) return memcpy(to, from, count);
  // Overlapping with the destination above the source: copy back to front.
  t += count - 1;
  f += count - 1;
  __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(t), "+S"(f), "+c"(count) : : "memory");
  return to;
}

extern "C" void* memset(void* to, int value, size_t count) {
  void* result = to;
  __asm__ volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
  return result;
}

extern "C" int memcmp(const void* a, const void* b, size_t count) {
  const BYTE* x = static_cast<const BYTE*>(a);
  const BYTE* y = static_cast<const BYTE*>(b);
  for (; count; count--, x++, y++) {
    if (*x != *y) return *x - *y;
  }
  return 0;
}
