// A time limit for work done in this process: a run that overstays it ends the test program,
// naming the run, instead of leaving the test to hang until CTest kills it without a word.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class RunLimit {
 public:
  explicit RunLimit(std::chrono::seconds limit);
  ~RunLimit();
  RunLimit(const RunLimit&) = delete;
  RunLimit& operator=(const RunLimit&) = delete;

  // From now on the limit runs for the run named `what`, until finished() is called.
  void started(const std::string& what);
  void finished();

 private:
  void watch();

  std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  bool closing_ = false;
  std::string what_;
  std::chrono::steady_clock::time_point deadline_;
  std::thread watcher_;
};
