// The demo's run under Wine: the self-extractor unzips itself unattended on the virtual display,
// its files are compared with those the host extraction wrote, and a picture of its dialog is
// kept.
//   wine_demo PROGRAM OUT_FOLDER REFERENCE_FOLDER PICTURE.png
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/e2e/archives.h"
#include "tests/e2e/subprocess.h"
#include "tests/e2e/wine_session.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

int fail(const std::string& message, const DriveResult* r = nullptr) {
  std::fprintf(stderr, "wine demo: %s\n", message.c_str());
  if (r) std::fprintf(stderr, "%s", r->report().c_str());
  WineSession::shut_down_shared();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: wine_demo PROGRAM OUT_FOLDER REFERENCE_FOLDER PICTURE.png\n");
    return 2;
  }
  const fs::path program = fs::absolute(argv[1]), out = fs::absolute(argv[2]);
  const fs::path reference = fs::absolute(argv[3]), picture = fs::absolute(argv[4]);
  fs::remove_all(out);

  std::printf("Starting Wine on a virtual display (the first run also makes a Wine prefix)...\n");
  std::fflush(stdout);
  WineSession& wine = WineSession::shared();
  if (!wine.skip_reason().empty()) return fail(wine.skip_reason());
  if (!wine.failure().empty()) return fail(wine.failure());

  const fs::path bmp = fs::path(picture).replace_extension(".bmp");
  const std::string start = "start \"" + windows_path(program) + "\"";
  // First unattended, as a setup script runs it; then once more to look at the dialog.
  DriveResult r = wine.drive(script({
      start + " -auto \"" + windows_path(out) + "\"",
      "wait-exit 120",
      start,
      "wait-dialog 30",
      "snap " + windows_path(bmp),
      "press Close",
      "wait-exit 30",
  }));
  if (!r.succeeded()) return fail("the run under Wine failed: " + r.error(), &r);
  const Observation box = r.transcript.first("box");
  if (!box.kind.empty()) return fail("the unattended run showed a box: " + box.line, &r);
  const std::vector<Observation> exits = r.transcript.all("exit");
  if (exits.empty() || exits[0].number("code") != 0) {
    return fail("the unattended run did not end with exit code 0", &r);
  }
  const std::vector<std::string> differences = tree_differences(reference, out);
  if (!differences.empty()) {
    for (const std::string& d : differences) std::fprintf(stderr, "  %s\n", d.c_str());
    return fail("the files unzipped under Wine differ from " + reference.string());
  }
  RunResult convert = run_program({"convert", bmp.string(), picture.string()});
  fs::remove(bmp);
  if (!convert.succeeded()) return fail("cannot convert the picture: " + convert.errors);
  WineSession::shut_down_shared();
  std::printf("Unzipped under Wine into %s: the same files as %s, times included.\n", out.c_str(),
              reference.c_str());
  std::printf("The dialog as Wine drew it: %s\n", picture.c_str());
  return 0;
}
