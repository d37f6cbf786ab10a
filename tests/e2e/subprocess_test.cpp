// Host program runs, on which every Wine run rests: environment, deadline, lingering helpers.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/e2e/subprocess.h"

namespace e2e {
namespace {

TEST(RunProgram, EnvironmentDeadlineAndLingeringHelpers) {
  RunOptions env;
  env.environment = {"SFX_E2E_PROBE=first", "SFX_E2E_PROBE=second"};
  RunResult later_wins = run_program({"sh", "-c", "echo $SFX_E2E_PROBE"}, env);
  EXPECT_EQ(later_wins.output, "second\n");

  RunOptions short_limit;
  short_limit.timeout_seconds = 0.5;
  RunResult hung = run_program({"sleep", "30"}, short_limit);
  EXPECT_TRUE(hung.timed_out);
  EXPECT_FALSE(hung.succeeded());

  // Wine leaves helper processes that hold the output pipe: the run ends with its program.
  const auto started = std::chrono::steady_clock::now();
  RunResult lingering = run_program({"sh", "-c", "sleep 30 & echo $!; exit 3"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(lingering.exit_code, 3);
  const int helper = std::atoi(lingering.output.c_str());
  ASSERT_GT(helper, 0) << lingering.output;
  kill(helper, SIGTERM);
}

}  // namespace
}  // namespace e2e
