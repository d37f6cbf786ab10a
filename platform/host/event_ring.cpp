// Tells without a system call whether a descriptor may have become readable: the kernel notes
// each wake-up of the descriptor in a completion ring shared with this process.
#include "platform/host/event_ring.h"

#include <linux/io_uring.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace desktop {

namespace {

// An empty read of the folder-change queue costs 0.6 us here, and an extraction asks before
// nearly every lookup: 100,000 times for 13,000 files. The ring answers "nothing came" with
// two loads. A wake-up is noted, or flagged as about to be noted, before the system call that
// caused it returns (in this process) or before any later system call of this process returns
// (in another), so nothing queued can be missed; an answer of "maybe" costs one read, as before.
struct Ring {
  int fd = -1;
  int watched = -1;
  bool failed = false;
  unsigned entries = 0;
  char* rings = nullptr;
  size_t rings_size = 0;
  io_uring_sqe* sqes = nullptr;
  size_t sqes_size = 0;
  unsigned* sq_tail = nullptr;
  unsigned* sq_array = nullptr;
  unsigned sq_mask = 0;
  unsigned* sq_flags = nullptr;
  unsigned* cq_head = nullptr;
  unsigned* cq_tail = nullptr;
  unsigned cq_mask = 0;
  io_uring_cqe* cqes = nullptr;
};

Ring ring;

unsigned load_acquire(const unsigned* p) {
  return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

void store_release(unsigned* p, unsigned v) {
  __atomic_store_n(p, v, __ATOMIC_RELEASE);
}

int ring_enter(unsigned submit, unsigned flags) {
  return static_cast<int>(syscall(__NR_io_uring_enter, ring.fd, submit, 0, flags, nullptr, 0));
}

void close_ring() {
  if (ring.sqes) munmap(ring.sqes, ring.sqes_size);
  if (ring.rings) munmap(ring.rings, ring.rings_size);
  if (ring.fd >= 0) close(ring.fd);
  ring = Ring{};
  ring.failed = true;
}

bool open_ring() {
  io_uring_params p;
  std::memset(&p, 0, sizeof p);
  // Completions are posted when this process next enters the kernel, without interrupting it;
  // the flag says when one is waiting to be posted.
  p.flags = IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG | IORING_SETUP_CQSIZE;
  p.cq_entries = 64;
  ring.fd = static_cast<int>(syscall(__NR_io_uring_setup, 1, &p));
  if (ring.fd < 0) return false;
  if (!(p.features & IORING_FEAT_SINGLE_MMAP) || !(p.features & IORING_FEAT_NODROP)) return false;
  size_t sq_size = p.sq_off.array + p.sq_entries * sizeof(unsigned);
  size_t cq_size = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
  ring.rings_size = sq_size > cq_size ? sq_size : cq_size;
  void* rings = mmap(nullptr, ring.rings_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                     ring.fd, IORING_OFF_SQ_RING);
  if (rings == MAP_FAILED) return false;
  ring.rings = static_cast<char*>(rings);
  ring.sqes_size = p.sq_entries * sizeof(io_uring_sqe);
  void* sqes = mmap(nullptr, ring.sqes_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                    ring.fd, IORING_OFF_SQES);
  if (sqes == MAP_FAILED) return false;
  ring.sqes = static_cast<io_uring_sqe*>(sqes);
  ring.sq_tail = reinterpret_cast<unsigned*>(ring.rings + p.sq_off.tail);
  ring.sq_array = reinterpret_cast<unsigned*>(ring.rings + p.sq_off.array);
  ring.sq_mask = *reinterpret_cast<unsigned*>(ring.rings + p.sq_off.ring_mask);
  ring.sq_flags = reinterpret_cast<unsigned*>(ring.rings + p.sq_off.flags);
  ring.cq_head = reinterpret_cast<unsigned*>(ring.rings + p.cq_off.head);
  ring.cq_tail = reinterpret_cast<unsigned*>(ring.rings + p.cq_off.tail);
  ring.cq_mask = *reinterpret_cast<unsigned*>(ring.rings + p.cq_off.ring_mask);
  ring.cqes = reinterpret_cast<io_uring_cqe*>(ring.rings + p.cq_off.cqes);
  return true;
}

// One poll that stays armed and posts a completion at every wake-up of the descriptor.
bool arm_poll() {
  unsigned tail = *ring.sq_tail;
  unsigned slot = tail & ring.sq_mask;
  io_uring_sqe* sqe = &ring.sqes[slot];
  std::memset(sqe, 0, sizeof *sqe);
  sqe->opcode = IORING_OP_POLL_ADD;
  sqe->fd = ring.watched;
  sqe->poll32_events = POLLIN;
  sqe->len = IORING_POLL_ADD_MULTI;
  ring.sq_array[slot] = slot;
  store_release(ring.sq_tail, tail + 1);
  return ring_enter(1, 0) == 1;
}

// Takes every completion posted; false when the poll has ended and must be armed again.
bool take_completions() {
  bool armed = true;
  unsigned head = *ring.cq_head;
  unsigned tail = load_acquire(ring.cq_tail);
  for (; head != tail; head++) {
    const io_uring_cqe& cqe = ring.cqes[head & ring.cq_mask];
    if (!(cqe.flags & IORING_CQE_F_MORE)) armed = false;
  }
  store_release(ring.cq_head, head);
  return armed;
}

// A forked child (a test's death case) shares the ring's memory with its parent: what it took
// from the ring the parent would never see. It asks the queue itself.
void forget_ring_in_child() {
  ring = Ring{};
  ring.failed = true;
}

}  // namespace

bool ring_watch(int fd) {
  if (ring.fd >= 0 || ring.failed) return false;
  const char* off = std::getenv("SFX_DESKTOP_NO_RING");
  static bool fork_handled = pthread_atfork(nullptr, nullptr, forget_ring_in_child) == 0;
  if ((off && off[0] == '1') || !fork_handled || !open_ring()) {
    close_ring();
    return false;
  }
  ring.watched = fd;
  if (!arm_poll()) {
    close_ring();
    return false;
  }
  return true;
}

bool ring_in_use() {
  return ring.fd >= 0;
}

bool ring_may_have_events() {
  if (ring.fd < 0) return true;
  unsigned flags = load_acquire(ring.sq_flags);
  if (load_acquire(ring.cq_tail) == *ring.cq_head &&
      !(flags & (IORING_SQ_TASKRUN | IORING_SQ_CQ_OVERFLOW)))
    return false;
  // Completions held back for want of room, or waiting to be posted, are brought in first, so
  // that the ring is empty again after this answer unless something new wakes the descriptor.
  if (flags & (IORING_SQ_TASKRUN | IORING_SQ_CQ_OVERFLOW)) ring_enter(0, IORING_ENTER_GETEVENTS);
  bool armed = take_completions();
  if (!armed && !arm_poll()) close_ring();
  return true;
}

}  // namespace desktop
