// The local and global heaps of the simulated desktop, with bookkeeping that catches misuse.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/win32.h"

namespace {

enum class Heap { local, global };

struct Block {
  Heap heap;
  void* memory;
  size_t size;
  bool moveable;
  int locks;
};

// Keyed by the handle the caller holds: the memory itself for fixed blocks, a token otherwise.
// Hashed, because the decoder allocates and frees its tables for every block it decodes.
using Blocks = std::unordered_map<HANDLE, Block>;
Blocks& blocks() {
  static Blocks all(256);
  return all;
}

// The records of freed blocks, kept for the next allocations, so that the table's bookkeeping
// allocates nothing for the decoder's tables once it has seen a block's worth of them.
std::vector<Blocks::node_type>& spare_records() {
  static std::vector<Blocks::node_type>& records = *new std::vector<Blocks::node_type>;
  return records;
}
const size_t spare_records_kept = 256;

void remember_block(HANDLE handle, const Block& block) {
  std::vector<Blocks::node_type>& spares = spare_records();
  if (spares.empty()) {
    blocks()[handle] = block;
    return;
  }
  Blocks::node_type record = std::move(spares.back());
  spares.pop_back();
  record.key() = handle;
  record.mapped() = block;
  blocks().insert(std::move(record));
}

void forget_block(Blocks::iterator it) {
  std::vector<Blocks::node_type>& spares = spare_records();
  if (spares.size() < spare_records_kept)
    spares.push_back(blocks().extract(it));
  else
    blocks().erase(it);
}

uintptr_t next_token = 0x10000;

// Bytes kept behind every block in a pattern that freeing checks, so that a write past the end
// of a block is reported; they also keep zero-size blocks distinct.
const size_t tail_size = 16;
const unsigned char tail_pattern = 0xFD;

// Released memory of small blocks, kept for the next allocation of the same size: the decoder
// allocates and frees tables of a few sizes for every block it decodes (a fixed block's set is
// over a hundred small tables), and the C library's bookkeeping for them was a measurable part
// of decoding. A block taken from here is filled exactly as a fresh one is, so no caller can
// tell the two apart. What is kept is capped, so that it never adds to a run's peak by much.
struct SpareList {
  size_t bytes;
  std::vector<void*> memory;
};
const size_t spare_largest = 8224;  // a 9-bit lookup table with its front entry is 8,208 here
#if defined(__SANITIZE_ADDRESS__)
const size_t spare_cap = 0;  // the checked builds hand every block back, for use-after-free
#else
const size_t spare_cap = 64 * 1024;
#endif
// Made at first use, as blocks() is, so that an allocation from another file's start-up code
// finds it; never destroyed, so that what it keeps stays reachable until the process ends.
std::vector<SpareList>& spare_lists() {
  static std::vector<SpareList>& lists = *new std::vector<SpareList>;
  return lists;
}
size_t spare_total = 0;

void* reuse_memory(size_t bytes) {
  for (SpareList& list : spare_lists()) {
    if (list.bytes == bytes && !list.memory.empty()) {
      void* memory = list.memory.back();
      list.memory.pop_back();
      spare_total -= bytes;
      return memory;
    }
  }
  return nullptr;
}

void give_back_memory(void* memory, size_t bytes) {
  if (bytes <= spare_largest && spare_total + bytes <= spare_cap) {
    std::vector<SpareList>& spares = spare_lists();
    for (SpareList& list : spares) {
      if (list.bytes == bytes) {
        list.memory.push_back(memory);
        spare_total += bytes;
        return;
      }
    }
    if (spares.size() < 16) {
      spares.push_back(SpareList{bytes, {memory}});
      spare_total += bytes;
      return;
    }
  }
  std::free(memory);
}

// No 32-bit process gets a block this large: its own part of the address space is the 2 GiB
// below 0x80000000 less 64 KiB at each end, and its program and libraries lie in it too. A
// configuration block that names a huge archive start made the tool fill gigabytes where the
// program under Windows is refused at once.
const SIZE_T largest_block = 0x7FFE0000;
// Blocks from this size on that are to be zero come from the system already zero: its pages are
// then only touched where the program writes.
const SIZE_T zeroed_by_the_system = 1 << 20;

void* take_memory(UINT flags, SIZE_T bytes, UINT zero_flag) {
  if (bytes >= largest_block) return nullptr;
  const bool zero = (flags & zero_flag) != 0;
  if (zero && bytes >= zeroed_by_the_system) {
    void* memory = std::calloc(1, bytes + tail_size);
    if (memory) std::memset(static_cast<char*>(memory) + bytes, tail_pattern, tail_size);
    return memory;
  }
  // Fill with a pattern where zero was not asked for, so that code relying on a zero fill it
  // did not request shows up.
  void* memory = reuse_memory(bytes);
  if (!memory) memory = std::malloc(bytes + tail_size);
  if (!memory) return nullptr;
  std::memset(memory, zero ? 0 : 0xCD, bytes);
  std::memset(static_cast<char*>(memory) + bytes, tail_pattern, tail_size);
  return memory;
}

HANDLE allocate(Heap heap, UINT flags, SIZE_T bytes, bool moveable, UINT zero_flag) {
  if (desktop::call_fails(desktop::Call::allocation)) return nullptr;
  void* memory = take_memory(flags, bytes, zero_flag);
  if (!memory) return nullptr;
  HANDLE handle = memory;
  if (moveable) handle = reinterpret_cast<HANDLE>(next_token += 16);
  remember_block(handle, Block{heap, memory, bytes, moveable, 0});
  return handle;
}

Blocks::iterator find_record(HANDLE handle, Heap heap, const char* call) {
  auto it = blocks().find(handle);
  if (it == blocks().end() || it->second.heap != heap) {
    desktop::complain(std::string(call) + " on a handle that is not a live block");
    return blocks().end();
  }
  return it;
}

Block* find(HANDLE handle, Heap heap, const char* call) {
  auto it = find_record(handle, heap, call);
  return it == blocks().end() ? nullptr : &it->second;
}

HANDLE release(HANDLE handle, Heap heap, const char* call) {
  if (!handle) return nullptr;
  auto record = find_record(handle, heap, call);
  if (record == blocks().end()) return handle;
  const Block* block = &record->second;
  static const unsigned char intact[tail_size] = {
      tail_pattern, tail_pattern, tail_pattern, tail_pattern, tail_pattern, tail_pattern,
      tail_pattern, tail_pattern, tail_pattern, tail_pattern, tail_pattern, tail_pattern,
      tail_pattern, tail_pattern, tail_pattern, tail_pattern};
  if (std::memcmp(static_cast<unsigned char*>(block->memory) + block->size, intact, tail_size)) {
    desktop::complain(std::string(call) + " on a block that was written past its end");
  }
  give_back_memory(block->memory, block->size);
  forget_block(record);
  return nullptr;
}

}  // namespace

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
  return allocate(Heap::local, flags, bytes, false, LMEM_ZEROINIT);
}

HLOCAL WINAPI LocalFree(HLOCAL block) {
  return release(block, Heap::local, "LocalFree");
}

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  return allocate(Heap::global, flags, bytes, (flags & GMEM_MOVEABLE) != 0, GMEM_ZEROINIT);
}

LPVOID WINAPI GlobalLock(HGLOBAL handle) {
  Block* block = find(handle, Heap::global, "GlobalLock");
  if (!block) return nullptr;
  block->locks++;
  return block->memory;
}

BOOL WINAPI GlobalUnlock(HGLOBAL handle) {
  Block* block = find(handle, Heap::global, "GlobalUnlock");
  if (!block) return FALSE;
  if (block->moveable && block->locks > 0) block->locks--;
  // As on Windows: TRUE while the block stays locked.
  return block->locks > 0;
}

HGLOBAL WINAPI GlobalHandle(LPCVOID memory) {
  for (auto& [handle, block] : blocks()) {
    if (block.heap == Heap::global && block.memory == memory) return handle;
  }
  return nullptr;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL block) {
  return release(block, Heap::global, "GlobalFree");
}

namespace desktop {

size_t live_blocks() {
  return blocks().size();
}

size_t bytes_left_in_block(const void* memory) {
  const char* at = static_cast<const char*>(memory);
  for (auto& [handle, block] : blocks()) {
    const char* start = static_cast<const char*>(block.memory);
    if (at >= start && at < start + block.size) return static_cast<size_t>(start + block.size - at);
  }
  return 0;
}

}  // namespace desktop
