// The real stub under Wine on packages that the builder refuses or never writes, changed after
// the build where the stub's CRC does not reach, and "sfxtool test" on the same file: a name
// that is a file and a folder, an encrypted entry in a package not marked as encrypted, records
// after the last entry that the walk does not read. Both stop with the same message and code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "startup/stub_config.h"
#include "tests/e2e/archives.h"
#include "tests/e2e/sfx_image.h"
#include "tests/e2e/subprocess.h"
#include "tests/e2e/wine_session.h"
#include "tests/support/zip_writer.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

const char kCaption[] = "Tarvex Self-Extractor";

void replace_all(SfxImage& file, const std::string& from, const std::string& to) {
  std::vector<unsigned char>& bytes = file.bytes;
  size_t changed = 0;
  for (auto at = bytes.begin();
       (at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end(); ++changed)
    std::copy(to.begin(), to.end(), at);
  if (changed != 2) throw std::runtime_error(from + " is not in both its headers");
}

void clear_encrypted_mark(SfxImage& file) {
  const size_t options = file.config(CONFIG_OPTIONS);
  file.set_u32(options, file.u32(options) & ~uint32_t{OPT_ENCRYPTED});
  file.refresh_stub_crc();
}

// A ZIP64 end record and its locator in front of the end record, as a writer puts them when the
// end record cannot count the entries.
void add_zip64_end_records(SfxImage& file) {
  Bytes records;
  const auto put = [&records](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) records.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  const uint32_t at = file.u32(file.config(CONFIG_END_RECORD));
  put(0x06064B50, 4);
  put(44, 8);  // the size of the rest
  put(45, 2);  // made by
  put(45, 2);  // needed
  put(0, 8);   // this disk, the directory's disk
  put(70000, 8);
  put(70000, 8);
  put(0, 16);  // the directory's size and offset
  put(0x07064B50, 4);
  put(0, 4);
  put(at, 8);
  put(1, 4);
  file.insert_before_end_record(records.size());
  std::copy(records.begin(), records.end(), file.bytes.begin() + at);
  file.set_u32(file.config(CONFIG_END_RECORD), at + static_cast<uint32_t>(records.size()));
  file.refresh_stub_crc();
}

ZipEntry entry(const std::string& name, const std::string& text) {
  ZipEntry e;
  e.name = name;
  e.data = text_bytes(text);
  e.method = 0;
  return e;
}

ZipEntry with(ZipEntry e, const std::function<void(ZipEntry&)>& change) {
  change(e);
  return e;
}

struct HostileCase {
  const char* name;
  std::vector<ZipEntry> entries;
  std::vector<std::string> build_options;
  std::function<void(SfxImage&)> change;
  const char* message;            // the box; OUT stands for the folder extracted into
  std::vector<std::string> made;  // what the run made in the folder before it stopped, folders
                                  // with a '/'

  std::vector<std::string> test_options;
};

const HostileCase kCases[] = {
    {"file_then_file_below",
     {entry("afile", "a file"), entry("qfile/y.txt", "below")},
     {},
     [](SfxImage& f) { replace_all(f, "qfile/", "afile/"); },
     "Can't create output file: OUT\\afile\\y.txt",
     {"afile"},
     {}},
    {"folder_then_file_in_another_case",
     {entry("afold/", ""), entry("afold/in.txt", "in"), entry("zfold", "a file")},
     {},
     [](SfxImage& f) { replace_all(f, "zfold", "AFOLD"); },
     "Can't create output file: OUT\\AFOLD",
     {"afold/", "afold/in.txt"},
     {}},
    {"link_then_file_below",
     {with(entry("alink", "target"), [](ZipEntry& e) { e.unix_mode = 0120777; }),
      entry("qlink/f.txt", "below")},
     {},
     [](SfxImage& f) { replace_all(f, "qlink/", "alink/"); },
     "Can't create output file: OUT\\alink\\f.txt",
     {"alink"},  // the link's target as the text of a file
     {}},
    {"encrypted_without_the_mark",
     {with(entry("secret.txt", "hidden"), [](ZipEntry& e) { e.password = "pw"; })},
     {"--password", "pw"},
     clear_encrypted_mark,
     "No password specified",
     {},
     {"--password", "pw"}},
    {"zip64_end_records_after_the_last_entry",
     {entry("a.txt", "first"), entry("b.txt", "last and whole")},
     {},
     add_zip64_end_records,
     "Invalid ZIP header.  Possible cause: file transfer error.",
     {"a.txt", "b.txt"},
     {}},
};

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

std::string with_folder(std::string text, const std::string& folder) {
  const size_t at = text.find("OUT");
  if (at != std::string::npos) text.replace(at, 3, folder);
  return text;
}

class HostilePackages : public WineTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePackages, TheStubAndSfxtoolTestStopAlike) {
  const HostileCase& c = GetParam();
  const fs::path folder = WineSession::shared().work_dir() / "hostile-packages" / c.name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path out = folder / "out", program = folder / "setup.exe";
  const std::string zip(folder / "in.zip");
  const Bytes zipped = make_zip(c.entries).bytes;
  write_file(zip, std::string(zipped.begin(), zipped.end()));
  std::vector<std::string> build = {
      SFXTOOL_PATH, "build",  "-o",          program.string(), "--zip",
      zip,          "--auto", "--overwrite", "--folder",       windows_path(out)};
  build.insert(build.end(), c.build_options.begin(), c.build_options.end());
  const RunResult made = run_program(build);
  ASSERT_TRUE(made.succeeded()) << made.errors;
  const std::string built = read_file(program);
  SfxImage file(std::vector<unsigned char>(built.begin(), built.end()));
  c.change(file);
  file.save(program);

  DriveResult r = drive(script({"start \"" + windows_path(program) + "\"", "wait-box 20", "read",
                                "press OK", "wait-exit 20"}));
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
  const Observation box = r.transcript.first("box");
  EXPECT_EQ(box["caption"], kCaption) << r.report();
  EXPECT_EQ(box["text"], with_folder(c.message, windows_path(out))) << r.report();
  EXPECT_EQ(r.transcript.first("exit").number("code"), 2) << r.report();
  std::vector<std::string> names;
  if (fs::exists(out))
    for (const auto& e : fs::recursive_directory_iterator(out))
      names.push_back(fs::relative(e.path(), out).generic_string() + (e.is_directory() ? "/" : ""));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, c.made);

  std::vector<std::string> test = {SFXTOOL_PATH, "test", program.string()};
  test.insert(test.end(), c.test_options.begin(), c.test_options.end());
  const RunResult tested = run_program(test);
  EXPECT_EQ(tested.exit_code, 2) << tested.errors;
  const std::string tested_box =
      std::string(kCaption) + ": " + with_folder(c.message, "Z:\\sfxtool-test") + "\n";
  EXPECT_NE(tested.errors.find(tested_box), std::string::npos) << tested.errors;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePackages, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
