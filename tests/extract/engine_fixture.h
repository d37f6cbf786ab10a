// Extraction tests: an archive of the test's making inside a program image on drive C:, prepared
// as start-up prepares it, extracted into C:\out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_fixture.h"
#include "tests/support/zip_writer.h"

class EngineTest : public ProgramTest {
 protected:
  void SetUp() override;

  // Builds the program file around the archive and runs start-up's preparation on it.
  void load(const Bytes& archive, uint32_t options = 0);
  void load(const std::vector<ZipEntry>& entries, uint32_t options = 0);
  // What the main dialog does for Unzip: counters to zero, then the run; its result.
  int extract();

  std::filesystem::path out() const { return folder / "out"; }
  std::string read_out(const std::string& relative) const;
  // Every file and folder under the test's drive outside C:\out and the program file, sorted.
  std::vector<std::string> strays() const;
  // The text of the last message box, or "" when none was shown.
  std::string last_box() const;
};
