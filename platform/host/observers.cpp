// A program's own hand in the simulated desktop: who answers its message boxes, and who hears of
// the files it creates, the bytes it writes to them and every look into its message queue.
#include <utility>

#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"

namespace desktop {

namespace {

// One slot for each kind of observer, so installing a second replaces the first. A slot left unset
// means nobody is listening.
struct Observers {
  BoxAnswerer answerer;
  FileWatcher file_watcher;
  PumpWatcher pump_watcher;
  SizeForecast size_forecast;
  LostWriteHandler lost_write_handler = nullptr;
  WriteCounter write_counter = nullptr;
};

// Made at first use, so that start-up code in another file can install an observer before main
// runs.
Observers& observers() {
  static Observers installed;
  return installed;
}

}  // namespace

void answer_boxes(BoxAnswerer answerer) {
  observers().answerer = std::move(answerer);
}

void watch_created_files(FileWatcher watcher) {
  observers().file_watcher = std::move(watcher);
}

void watch_message_pump(PumpWatcher watcher) {
  observers().pump_watcher = std::move(watcher);
}

void forecast_file_sizes(SizeForecast forecast) {
  observers().size_forecast = std::move(forecast);
}

void on_lost_write(LostWriteHandler handler) {
  observers().lost_write_handler = handler;
}

void count_file_writes(WriteCounter counter) {
  observers().write_counter = counter;
}

// Null until count_file_writes installs one, so the caller has to test it before calling.
WriteCounter write_counter() {
  return observers().write_counter;
}

// The handler hears of the loss before the complaint is made, and the complaint is made even when
// no handler is installed.
void lost_write(HFILE file, bool still_open, const char* call) {
  if (LostWriteHandler handler = observers().lost_write_handler) handler(file, still_open);
  complain(std::string("a held write failed at ") + call);
}

// False means that no answerer is installed, and `answer` is then left untouched.
bool program_answers_box(const Box& box, int& answer) {
  if (!observers().answerer) return false;
  answer = observers().answerer(box);
  return true;
}

void file_created(const char* windows_path, const std::string& host_path) {
  if (observers().file_watcher) observers().file_watcher(windows_path, host_path);
}

// Gives -1 when no forecast is installed.
long long forecast_size(const char* windows_path) {
  return observers().size_forecast ? observers().size_forecast(windows_path) : -1;
}

void message_queue_looked_at() {
  if (observers().pump_watcher) observers().pump_watcher();
}

// Assigning a fresh struct empties every slot at once, including any member added later.
void reset_observers() {
  observers() = Observers{};
}

}  // namespace desktop
