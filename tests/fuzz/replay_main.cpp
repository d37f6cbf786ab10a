// Replays a fuzz target over corpus folders or files with the normal compiler.
// CTest runs it over the seeds, which include every input that once found a fault.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// Prepared before each input, so that the crash handler only has to write it out.
char crash_note[4096];
size_t crash_note_length;

void report_crash(int signal_number) {
  ssize_t ignored = write(STDERR_FILENO, crash_note, crash_note_length);
  (void)ignored;
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void note_input(const fs::path& path) {
  int n = std::snprintf(crash_note, sizeof crash_note, "replay: crashed on %s\n", path.c_str());
  crash_note_length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof crash_note - 1);
}

bool run_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  note_input(path);
  // Like libFuzzer, hand over a block of exactly the input's size, so that reads past its end
  // show up under the address sanitizer.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s corpus-folder-or-file...\n", argv[0]);
    return 2;
  }
  for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) signal(s, report_crash);

  size_t inputs = 0;
  bool ok = true;
  for (int i = 1; i < argc; i++) {
    fs::path arg(argv[i]);
    std::error_code error;
    if (!fs::is_directory(arg, error)) {
      ok = run_file(arg) && ok;
      inputs++;
      continue;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(arg, error)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    if (error) {
      std::fprintf(stderr, "replay: cannot list %s\n", arg.c_str());
      ok = false;
    }
    if (files.empty()) {
      std::fprintf(stderr, "replay: no inputs in %s\n", arg.c_str());
      ok = false;
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      ok = run_file(file) && ok;
      inputs++;
    }
  }
  std::printf("replay: %zu input(s) run\n", inputs);
  return ok ? 0 : 1;
}
