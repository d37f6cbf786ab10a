// A signed self-extractor under Wine: it starts, answers "-info" and unzips like any other, and
// a changed stub byte still stops it at its own check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/sfx_image.h"
#include "tests/e2e/subprocess.h"
#include "tests/e2e/wine_session.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Both given to the builder and expected as the text of the "-info" box.
const char kInfo[] = "Signed demo 1.0";
const char kHeaderCorrupt[] =
    "Tarvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

// A throwaway certificate and key in `folder`.
void make_certificate(const fs::path& folder) {
  fs::create_directories(folder);
  RunOptions in_folder;
  in_folder.directory = folder.string();
  // "-nodes" leaves the key without a passphrase, so nothing has to be typed when it is used. The
  // relative output names land in `folder` because the command runs there.
  const RunResult made =
      run_program({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                   "-keyout", "key.pem", "-out", "cert.pem", "-subj", "/CN=Wine Signing Test"},
                  in_folder);
  if (!made.succeeded()) throw std::runtime_error("openssl failed: " + made.errors);
}

// A signed self-extractor of the rig's small archive, saved as `name` in `folder`.
SfxImage signed_sfx(const fs::path& folder) {
  // Clears what an earlier run left, unzipped files included. The certificate must be made after
  // this and before the build, which is given both .pem files. The image is only returned; the
  // caller saves it.
  fs::remove_all(folder);
  make_certificate(folder);
  return build_sfx(folder, {"--info", kInfo, "--sign", (folder / "cert.pem").string(), "--key",
                            (folder / "key.pem").string()});
}

// `tail` is the command line after the program's name, empty for none. A null `box_text` selects
// the script that waits for the main dialog and closes it.
struct SignedCase {
  const char* name;
  bool change_stub;
  const char* tail;
  const char* box_text;  // the box it shows, or none: the main dialog
};

class Signed : public WineTest, public ::testing::WithParamInterface<SignedCase> {};

TEST_P(Signed, StartsLikeAnyOther) {
  const SignedCase& c = GetParam();
  const fs::path folder = WineSession::shared().work_dir() / "signed" / c.name;
  SfxImage file = signed_sfx(folder);
  // Changed after signing, and the stub CRC is not stored again, so the stub's own check has to
  // notice it.
  if (c.change_stub) file.bytes[file.stub_padding_byte()] = 'Z';
  // The main dialog's title contains this file name, so the title expected below must change with
  // it.
  file.save(folder / "SIGNED.EXE");

  const std::string start =
      "start \"" + windows_path(folder / "SIGNED.EXE") + "\"" + (*c.tail ? " " : "") + c.tail;
  DriveResult r =
      c.box_text ? drive(script({start, "wait-box 20", "read", "press OK", "wait-exit 20"}))
                 : drive(script({start, "wait-dialog 20", "read", "press Close", "wait-exit 20"}));
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
  if (c.box_text)
    EXPECT_EQ(r.transcript.first("box")["text"], c.box_text) << r.report();
  else
    EXPECT_EQ(r.transcript.first("dialog")["title"], "Tarvex Self-Extractor - SIGNED.EXE");
  // The changed stub ends with a fatal message instead, whose exit code the start-up tests check.
  if (!c.change_stub) {
    EXPECT_EQ(r.transcript.first("exit").number("code"), 0) << r.report();
  }
}

// Each name becomes both a folder and part of a test name, so names must be unique and use only
// letters, digits and underscores.
const SignedCase kCases[] = {
    {"dialog", false, "", nullptr},
    {"info", false, "-info", kInfo},
    {"stub_changed", true, "", kHeaderCorrupt},
};

INSTANTIATE_TEST_SUITE_P(Cases, Signed, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SignedCase>& info) {
                           return std::string(info.param.name);
                         });

using SignedUnzip = WineTest;

// The script presses nothing, so a box waiting for an answer would hold the program until
// wait-exit gives up after 60 seconds.
TEST_F(SignedUnzip, UnzipsUnattended) {
  const fs::path folder = WineSession::shared().work_dir() / "signed" / "unzip";
  signed_sfx(folder).save(folder / "SIGNED.EXE");
  const fs::path target = folder / "out";
  DriveResult r = drive(script({"start \"" + windows_path(folder / "SIGNED.EXE") + "\" -auto \"" +
                                    windows_path(target) + "\"",
                                "wait-exit 60"}));
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
  EXPECT_TRUE(r.transcript.all("box").empty()) << r.report();
  EXPECT_EQ(r.transcript.first("exit").number("code"), 0) << r.report();
  // Binary mode keeps the line ending as unzipped. If the file is missing, the text stays empty
  // and the comparison fails.
  std::ifstream in(target / "readme.txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "A file to unzip.\r\n");
}

}  // namespace
}  // namespace e2e
