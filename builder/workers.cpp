// The one worker count of the process, so that every parallel step agrees on it.
#include "builder/workers.h"

#include <thread>

namespace {
unsigned chosen = 0;
}

unsigned worker_count() {
  if (chosen != 0) return chosen;
  const unsigned machine = std::thread::hardware_concurrency();
  return machine == 0 ? 1 : machine;
}

void set_worker_count(unsigned count) {
  chosen = count;
}
