// A test fixture that gives each test a fresh simulated desktop whose complaints fail the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host/desktop.h"

// Installs a reporter that turns every complaint of the desktop into a test failure.
void report_desktop_complaints_as_failures();

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A fresh desktop with drive C: mapped to a new folder under /tmp, removed after the test.
class DriveFolderTest : public DesktopTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path root;
};
