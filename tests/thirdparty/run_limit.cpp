// The watcher thread of RunLimit.
#include "tests/thirdparty/run_limit.h"

#include <cstdio>
#include <cstdlib>

// Enforces the time limit with one thread that lasts as long as the object and waits on changed_
// for state the other methods set under mutex_. Without a run it sleeps untimed; with one it
// sleeps until deadline_. The thread starts as the last member, once everything watch() reads is
// built.
RunLimit::RunLimit(std::chrono::seconds limit) : limit_(limit), watcher_([this] { watch(); }) {}

RunLimit::~RunLimit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  watcher_.join();
}

void RunLimit::started(const std::string& what) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
    what_ = what;
    deadline_ = std::chrono::steady_clock::now() + limit_;
  }
  changed_.notify_all();
}

void RunLimit::finished() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  changed_.notify_all();
}

void RunLimit::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!closing_) {
    if (!running_) {
      changed_.wait(lock);
      continue;
    }
    // The wait gives up the lock, so finished() and a new started() can come in between; a moved
    // deadline_ then shows that the timeout belongs to an earlier run.
    const auto deadline = deadline_;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && running_ &&
        deadline_ == deadline) {
      // The run cannot be stopped from outside; all that is left is to say which it was.
      std::fprintf(stderr, "hung: %s did not end within %lld seconds\n", what_.c_str(),
                   static_cast<long long>(limit_.count()));
      std::fflush(stderr);
      std::abort();
    }
  }
}
