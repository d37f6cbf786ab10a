// Message boxes on the simulated desktop: recorded, and answered from the test's script.
#include <deque>
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/win32.h"

namespace {

// Answers message boxes from a first-in, first-out script and keeps a record of those shown. A
// test queues answers with expect_box; MessageBoxA takes the front one unless program_answers_box
// has answered already, and boxes() gives back the record. reset_boxes empties both, complaining
// first of answers left over.
struct ScriptedBox {
  int answer;
  std::string text_part;
};

std::deque<ScriptedBox>& script() {
  static std::deque<ScriptedBox> queue;
  return queue;
}

std::vector<desktop::Box>& shown() {
  static std::vector<desktop::Box> record;
  return record;
}

}  // namespace

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  desktop::Box box{owner, caption ? caption : "", text ? text : "", type, 0};
  HWND window = desktop::open_box_window(owner, caption);
  if (desktop::program_answers_box(box, box.answer)) {
    // A tool's user answered; the script is for tests.
  } else if (script().empty()) {
    desktop::complain("unexpected message box \"" + box.caption + "\": \"" + box.text + "\"");
  } else {
    ScriptedBox next = script().front();
    script().pop_front();
    // A mismatch is only reported: the entry is used up and its answer given all the same, so
    // later boxes stay in step with the script. An empty text_part matches any text.
    if (box.text.find(next.text_part) == std::string::npos) {
      desktop::complain("message box \"" + box.text + "\" does not contain \"" + next.text_part +
                        "\"");
    }
    box.answer = next.answer;
  }
  shown().push_back(box);
  desktop::close_box_window(window);
  return box.answer;
}

namespace desktop {

void reset_boxes() {
  if (!script().empty()) {
    complain(std::to_string(script().size()) + " scripted message box(es) never shown");
  }
  script().clear();
  shown().clear();
}

void expect_box(int answer, const std::string& text_part) {
  script().push_back(ScriptedBox{answer, text_part});
}

size_t boxes_pending() {
  return script().size();
}

const std::vector<Box>& boxes() {
  return shown();
}

}  // namespace desktop
