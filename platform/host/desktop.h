// The simulated desktop's control panel: what tests script, switch and read back.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace desktop {

// Starts a fresh desktop: no boxes scripted or recorded, no failures armed, counters at zero.
// Blocks still allocated stay valid, so a test may reset between two halves of one run.
void reset();

// Every complaint of the desktop (an unexpected box, a scripted box that never came, a block
// freed twice) goes here; tests install a reporter that fails the running test.
using Reporter = void (*)(const std::string& complaint);
void set_reporter(Reporter reporter);
void complain(const std::string& complaint);

// ---- Message boxes ----
struct Box {
  HWND owner;
  std::string caption;
  std::string text;
  UINT type;
  int answer;
};

// Scripts the next box: its text must contain `text_part` (empty: any text) and the box
// returns `answer`. Boxes are matched in the order they were scripted.
void expect_box(int answer, const std::string& text_part = "");
// Boxes scripted but not shown yet.
size_t boxes_pending();
// Every box shown since reset, answered or not.
const std::vector<Box>& boxes();

// ---- Failure switches ----
// A kind of call that a test can make fail. Later subsystems add kinds here.
enum class Call {
  allocation,  // LocalAlloc, GlobalAlloc
  count_       // keep last
};

// The nth call of `kind` from now (1 = the next one) fails; 0 disarms.
void fail_call(Call kind, int nth);
// Calls of `kind` made since reset.
int calls_made(Call kind);
// True when the armed failure of `kind` has been spent; used by the implementations.
bool call_fails(Call kind);

// ---- Memory ----
// Blocks handed out by the local and global heaps and not yet freed.
size_t live_blocks();

}  // namespace desktop
