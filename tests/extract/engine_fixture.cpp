// The extraction fixture.
#include "tests/extract/engine_fixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "extract/extraction_state.h"
#include "extract/walker.h"
#include "startup/catalog.h"
#include "startup/prepare_archive.h"
#include "startup/program_state.h"

// Turns a test's archive into a prepared program on the simulated drive, runs the extraction on it
// and reads back what it left. load() has to come before extract(), and a test that wants another
// target folder has to set it after load(), which resets it to C:\out. extract() may be repeated
// on one loaded archive, since it clears the counters itself but leaves the output folder alone.
void EngineTest::SetUp() {
  ProgramTest::SetUp();
  // File times come out in the zone the program runs in; a fixed one keeps them comparable.
  setenv("TZ", "UTC", 1);
  tzset();
}

void EngineTest::load(const Bytes& archive, uint32_t options) {
  // A test may load several archives: each starts from what start-up leaves.
  release_archive_resources();
  release_catalog();
  std::filesystem::remove_all(out());
  ImageRecipe recipe;
  recipe.archive = archive;
  recipe.options = options;
  install(make_program_image(recipe));
  // A failed assertion returns from load() only; the calling test carries on unless it checks for
  // fatal failures.
  ASSERT_EQ(run([] { prepare_archive(); }), 0) << last_box();
  std::strcpy(extraction.target_folder, "C:\\out");
}

void EngineTest::load(const std::vector<ZipEntry>& entries, uint32_t options) {
  load(make_zip(entries).bytes, options);
}

int EngineTest::extract() {
  extraction.files_extracted = 0;
  extraction.bytes_out_total = 0;
  extraction.bytes_out_reported = 0;
  return extract_archive();
}

// A missing file reads as "", just like an empty one, so tests of absence need exists().
std::string EngineTest::read_out(const std::string& relative) const {
  std::ifstream in(out() / relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> EngineTest::strays() const {
  std::vector<std::string> found;
  for (auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::filesystem::path relative = std::filesystem::relative(entry.path(), folder);
    std::string first = relative.begin()->string();
    if (first == "out" || first == "SETUP.EXE") continue;
    found.push_back(relative.string());
  }
  // Directory iteration has no defined order.
  std::sort(found.begin(), found.end());
  return found;
}

std::string EngineTest::last_box() const {
  return desktop::boxes().empty() ? "" : desktop::boxes().back().text;
}
