// The progress line: one process-wide record of counts that any thread adds to, and a ticker
// thread that draws them on standard error while nothing else is being written there.
#include "builder/progress_line.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "builder/terminal_prompt.h"
#include "builder/text_output.h"
#include "builder/verbosity.h"

const char* const progress_every_change_variable = "SFX_PROGRESS_EVERY_CHANGE";

namespace {

using Clock = std::chrono::steady_clock;

const auto tick = std::chrono::milliseconds(250);
// The rate is taken over the last few seconds, so that a slow start (a folder scanned, a
// question answered) does not weigh on it for the rest of the run.
const size_t rate_samples = 24;
const double rate_needs_seconds = 1.0;

struct Sample {
  double at = 0;  // seconds since begin
  uint64_t bytes = 0;
};

struct ProgressRecord {
  std::mutex lock;
  std::condition_variable wake;
  std::thread ticker;
  bool stopping = false;
  bool showing = false;  // begun on a terminal, not ended
  std::atomic<bool> every_change{false};
  const char* doing = "";
  uint64_t total_bytes = 0, total_files = 0;
  Clock::time_point began;
  std::atomic<uint64_t> bytes{0}, files{0};
  std::atomic<bool> on_screen{false};
  // The terminal's row holds text that is not a finished line.
  bool row_open = false;
  std::string drawn;  // what the line on the screen shows

  Sample samples[rate_samples];
  size_t sample_count = 0, next_sample = 0;
};

// Never destroyed: a ticker still running when the process exits must not meet a destroyed
// record or a joinable thread's destructor.
ProgressRecord& record() {
  static ProgressRecord* const r = new ProgressRecord;
  return *r;
}

static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

bool shows_on_terminal(std::FILE* to) {
  // Asked once: put_text calls this for every text written.
  static const bool out = stdout_is_terminal();
  static const bool err = stderr_is_terminal();
  return (to == stdout && out) || (to == stderr && err);
}

void write_all(const char* text, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDERR_FILENO, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

double seconds_since(const ProgressRecord& r, Clock::time_point now) {
  return std::chrono::duration<double>(now - r.began).count();
}

void take_sample(ProgressRecord& r, Clock::time_point now) {
  r.samples[r.next_sample] = {seconds_since(r, now), r.bytes.load(std::memory_order_relaxed)};
  r.next_sample = (r.next_sample + 1) % rate_samples;
  if (r.sample_count < rate_samples) r.sample_count++;
}

// Bytes a second over the samples kept, or -1 while they span too short a time.
double rate_of(const ProgressRecord& r, Clock::time_point now, uint64_t bytes) {
  if (r.sample_count == 0) return -1;
  const Sample& oldest =
      r.samples[r.sample_count < rate_samples ? 0 : r.next_sample % rate_samples];
  const double span = seconds_since(r, now) - oldest.at;
  if (span < rate_needs_seconds || bytes < oldest.bytes) return -1;
  return static_cast<double>(bytes - oldest.bytes) / span;
}

size_t terminal_width() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

// With the lock held.
void draw(ProgressRecord& r) {
  if (!r.showing || r.row_open) return;
  const Clock::time_point now = Clock::now();
  ProgressFigures f;
  f.doing = r.doing;
  f.bytes = r.bytes.load(std::memory_order_relaxed);
  f.files = r.files.load(std::memory_order_relaxed);
  f.total_bytes = r.total_bytes;
  f.total_files = r.total_files;
  f.bytes_per_second = rate_of(r, now, f.bytes);
  if (f.bytes_per_second > 0 && f.total_bytes > 0)
    f.seconds_left = f.bytes >= f.total_bytes
                         ? 0
                         : static_cast<double>(f.total_bytes - f.bytes) / f.bytes_per_second;
  // The last column is left free: some terminals move to the next row once it is written.
  std::string text = progress_text(f, terminal_width() - 1);
  if (r.on_screen.load() && text == r.drawn) return;
  r.drawn = text;
  text = "\r" + text + "\033[K";
  write_all(text.data(), text.size());
  r.on_screen.store(true);
}

// With the lock held.
void clear(ProgressRecord& r) {
  if (!r.on_screen.load()) return;
  write_all("\r\033[K", 4);
  r.on_screen.store(false);
}

void run_ticker() {
  ProgressRecord& r = record();
  std::unique_lock<std::mutex> held(r.lock);
  Clock::time_point next = r.began + tick;
  while (!r.stopping) {
    r.wake.wait_until(held, next, [&r] { return r.stopping; });
    if (r.stopping) break;
    const Clock::time_point now = Clock::now();
    take_sample(r, now);
    draw(r);
    next += tick;
    // After a long wait for the terminal, the next tick counts from now.
    if (next < now) next = now + tick;
  }
}

// The ticker takes no signal: the tool's handlers are meant for the thread that runs the
// command, where an interrupted question gives up.
std::thread start_ticker() {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread ticker(run_ticker);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return ticker;
}

struct SizeUnit {
  double size;
  const char* name;
};

// Decimal units, as the rate is counted: KB below a megabyte, MB below a gigabyte, else GB; a
// size that would show as 1000.0 of one unit is 1.0 of the next.
SizeUnit unit_for(double bytes) {
  if (bytes < 999'950) return {1e3, "KB"};
  if (bytes < 999'950'000) return {1e6, "MB"};
  return {1e9, "GB"};
}

std::string in_unit(double bytes, const SizeUnit& unit) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", bytes / unit.size);
  return text;
}

std::string sizes_part(uint64_t bytes, uint64_t total) {
  if (total == 0) {
    const SizeUnit unit = unit_for(static_cast<double>(bytes));
    return in_unit(static_cast<double>(bytes), unit) + " " + unit.name;
  }
  const SizeUnit unit = unit_for(static_cast<double>(total));
  return in_unit(static_cast<double>(bytes < total ? bytes : total), unit) + " of " +
         in_unit(static_cast<double>(total), unit) + " " + unit.name;
}

std::string files_part(uint64_t files, uint64_t total) {
  const uint64_t counted = total ? total : files;
  const char* noun = counted == 1 ? " file" : " files";
  if (total == 0) return with_commas(files) + noun;
  return with_commas(files < total ? files : total) + " of " + with_commas(total) + noun;
}

std::string rate_part(double bytes_per_second) {
  const SizeUnit unit = unit_for(bytes_per_second);
  return in_unit(bytes_per_second, unit) + " " + unit.name + "/s";
}

std::string time_left_part(double seconds) {
  const uint64_t s = static_cast<uint64_t>(seconds + 0.999);
  if (s < 60) return std::to_string(s) + " s left";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s left";
  return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min left";
}

std::string head_part(const ProgressFigures& f) {
  uint64_t done = 0, total = 0;
  if (f.total_bytes) {
    done = f.bytes;
    total = f.total_bytes;
  } else if (f.total_files) {
    done = f.files;
    total = f.total_files;
  }
  if (total == 0) return f.doing;
  const uint64_t percent = done >= total ? 100 : done * 100 / total;
  char text[8];
  std::snprintf(text, sizeof text, "%3u%%", static_cast<unsigned>(percent));
  return std::string(f.doing) + " " + text;
}

}  // namespace

std::string progress_text(const ProgressFigures& f, size_t width) {
  // In the order shown; the number is the part's rank, the highest left out first.
  struct Part {
    std::string text;
    int dropped_at;
  };
  std::vector<Part> parts = {{head_part(f), 0}, {sizes_part(f.bytes, f.total_bytes), 3}};
  if (f.total_files || f.files) parts.push_back({files_part(f.files, f.total_files), 2});
  if (f.bytes_per_second >= 0) parts.push_back({rate_part(f.bytes_per_second), 1});
  if (f.seconds_left >= 0) parts.push_back({time_left_part(f.seconds_left), 4});
  const auto joined = [&parts] {
    std::string line;
    for (const Part& p : parts) line += (line.empty() ? "" : "  ") + p.text;
    return line;
  };
  std::string line = joined();
  for (int rank = 1; line.size() > width && rank <= 4; rank++) {
    parts.erase(std::remove_if(parts.begin(), parts.end(),
                               [rank](const Part& p) { return p.dropped_at == rank; }),
                parts.end());
    line = joined();
  }
  if (line.size() > width) line.resize(width);
  return line;
}

void progress_begin(const char* doing, uint64_t total_bytes, uint64_t total_files) {
  progress_end();
  ProgressRecord& r = record();
  const char* every = std::getenv(progress_every_change_variable);
  std::lock_guard<std::mutex> held(r.lock);
  r.doing = doing;
  r.total_bytes = total_bytes;
  r.total_files = total_files;
  r.bytes.store(0);
  r.files.store(0);
  r.began = Clock::now();
  r.sample_count = r.next_sample = 0;
  take_sample(r, r.began);
  r.showing = shows_on_terminal(stderr) && verbosity() != Verbosity::quiet;
  r.every_change.store(r.showing && every && std::strcmp(every, "1") == 0);
  if (!r.showing) return;
  r.stopping = false;
  r.ticker = start_ticker();
  if (r.every_change.load()) draw(r);
}

void progress_add(uint64_t bytes, uint64_t files) {
  ProgressRecord& r = record();
  if (bytes) r.bytes.fetch_add(bytes, std::memory_order_relaxed);
  if (files) r.files.fetch_add(files, std::memory_order_relaxed);
  if (r.every_change.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> held(r.lock);
    draw(r);
  }
}

void progress_end() {
  ProgressRecord& r = record();
  std::thread ticker;
  {
    std::lock_guard<std::mutex> held(r.lock);
    r.every_change.store(false);
    r.stopping = true;
    ticker = std::move(r.ticker);
  }
  r.wake.notify_all();
  if (ticker.joinable()) ticker.join();
  std::lock_guard<std::mutex> held(r.lock);
  clear(r);
  r.showing = false;
}

std::unique_lock<std::mutex> progress_line_cleared(std::FILE* to) {
  ProgressRecord& r = record();
  std::unique_lock<std::mutex> held(r.lock);
  if (shows_on_terminal(to)) clear(r);
  return held;
}

void progress_line_after_text(std::FILE* to, std::string_view text) {
  if (text.empty() || !shows_on_terminal(to)) return;
  record().row_open = text.back() != '\n';
}

void progress_line_after_input() {
  std::lock_guard<std::mutex> held(record().lock);
  record().row_open = false;
}

bool progress_line_on_screen() {
  return record().on_screen.load();
}
