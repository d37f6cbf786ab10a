// Which stub: "sfxtool --version" names the tool's version and the stub it builds from, and
// "info" names the stub a self-extractor was made from, whatever the build wrote into it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <utility>

#include "builder/pe_image.h"
#include "tests/builder/test_files.h"

namespace {

// "28160 bytes, CRC-32 0x1234abcd" for these bytes.
std::string size_and_crc(const Bytes& stub) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "0x%08x",
                static_cast<unsigned>(crc32(0, stub.data(), static_cast<uInt>(stub.size()))));
  return std::to_string(stub.size()) + " bytes, CRC-32 " + crc;
}

// Another stub that is still a sound one: one 16-bit word of its DOS program one up and the next
// one down, so that the checksum the linker wrote still holds.
Bytes other_stub() {
  Bytes stub = built_stub();
  put16(&stub[0x4E], static_cast<uint16_t>(get16(&stub[0x4E]) + 1));
  put16(&stub[0x50], static_cast<uint16_t>(get16(&stub[0x50]) - 1));
  return stub;
}

// The line of info's report that names the stub.
std::string stub_line(const std::string& report) {
  const size_t at = report.find("\nstub: ");
  if (at == std::string::npos) return "(no stub line)";
  return report.substr(at + 1, report.find('\n', at + 1) - at - 1);
}

const std::string builtin_line =
    "stub: " + size_and_crc(built_stub()) + ", the built-in one of this sfxtool";

class WhichStub : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "src/docs");
    // Incompressible, so that a set of disks of about 100 KB has several.
    std::mt19937 random(7);
    Bytes noise(250000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    write_bytes(dir / "src/noise.bin", noise);
    write_bytes(dir / "src/docs/readme.txt", text_bytes("read me\n"));
    write_bytes(dir / "stub.exe", built_stub());
    write_bytes(dir / "other.exe", other_stub());
  }
  CommandResult run(const std::string& arguments) {
    return run_shell(sfxtool(arguments), dir.path());
  }
  TempDir dir;
};

TEST_F(WhichStub, VersionNamesTheToolAndTheStub) {
  const std::string version = "sfxtool " SFX_PROJECT_VERSION "\n";
  const std::pair<const char*, std::string> cases[] = {
      // The built-in stub is the build's stub as it is now: the copy followed every change.
      {"--version", "stub: built in, " + size_and_crc(built_stub())},
      {"--version --stub stub.exe",
       "stub: stub.exe, " + size_and_crc(built_stub()) + ", the built-in one"},
      {"--version --stub other.exe",
       "stub: other.exe, " + size_and_crc(other_stub()) + ", not the built-in one"},
  };
  for (const auto& [arguments, stub] : cases) {
    SCOPED_TRACE(arguments);
    const CommandResult r = run(arguments);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, version + stub + "\n");
    EXPECT_EQ(r.err, "");
  }
  const CommandResult help = run("--version --help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("usage: sfxtool --version [--stub FILE]\n", 0), 0u) << help.out;
}

TEST_F(WhichStub, VersionAndBuildRefuseWhatIsNoStub) {
  const struct {
    const char* arguments;
    int exit_code;
    const char* message;
  } mistakes[] = {
      {"--version --stub missing.exe", 2,
       "sfxtool: cannot read stub 'missing.exe': No such file or directory"},
      {"--version --stub src/docs/readme.txt", 2,
       "sfxtool: the stub is not a 32-bit Windows program: no MZ header"},
      {"--version extra", 64,
       "sfxtool: unexpected argument 'extra' (see 'sfxtool --version --help')"},
      {"--version --stub", 64,
       "sfxtool: option '--stub' needs a value (FILE) (see 'sfxtool --version --help')"},
      {"build -o out.exe --stub '' src", 64,
       "sfxtool: --stub needs a file name (see 'sfxtool build --help')"},
  };
  for (const auto& m : mistakes) {
    SCOPED_TRACE(m.arguments);
    const CommandResult r = run(m.arguments);
    EXPECT_EQ(r.exit_code, m.exit_code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(m.message) + "\n");
  }
}

// Every place the builder or the signer writes into the stub, undone: the section's header and
// the sizes, the checksum, the configuration block, the manifest's level, the certificate entry,
// and the shortened section of a program on .EXE volumes.
TEST_F(WhichStub, InfoNamesTheBuiltInStubWhateverTheBuildWrote) {
  for (const char* tool : {"openssl", "osslsigncode"}) ASSERT_TRUE(have_tool(tool));
  ASSERT_EQ(run_shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout key.pem -out "
                      "cert.pem -subj '/CN=Stub Test' 2>/dev/null",
                      dir.path())
                .exit_code,
            0);
  const std::pair<const char*, const char*> builds[] = {
      {"-o out.exe src", "out.exe"},
      {"-o out.exe --elevate --auto --caption C --prompt P --prompt-ok-cancel src", "out.exe"},
      {"-o out.exe --no-crc --password secret --level 0 src", "out.exe"},
      {"-o out.exe --crc-from-sections --codepage 932 src", "out.exe"},
      {"-o out.exe --sign cert.pem --key key.pem --elevate src", "out.exe"},
      {"-o set --span 100k src", "set/disk1/SETUP.EXE"},
      // Off the 512-byte blocks, so that the section records less than was appended.
      {"-o set --span 100001 --exe-volumes src", "set/disk1/SETUP.EXE"},
  };
  for (const auto& [arguments, made] : builds) {
    SCOPED_TRACE(arguments);
    fs::remove_all(dir.path() / "set");
    const CommandResult build = run(std::string("build ") + arguments);
    ASSERT_EQ(build.exit_code, 0) << build.err;
    const CommandResult info = run(std::string("info ") + made);
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_EQ(stub_line(info.out), builtin_line);
  }
  // The stub itself, with nothing appended (whose checks fail: it holds no archive).
  EXPECT_EQ(stub_line(run("info stub.exe").out), builtin_line);
}

TEST_F(WhichStub, InfoTellsAnotherStubApart) {
  ASSERT_EQ(run("build -o other-stub.exe --stub other.exe --elevate src").exit_code, 0);
  EXPECT_EQ(stub_line(run("info other-stub.exe").out),
            "stub: " + size_and_crc(other_stub()) + ", not the built-in one of this sfxtool");

  // A byte of the stub's code changed after the build.
  ASSERT_EQ(run("build -o out.exe src").exit_code, 0);
  Bytes changed = read_bytes(dir / "out.exe");
  const PeImage image = read_pe_image(changed, "out.exe");
  changed[image.sections[0].raw_pointer + 16] ^= 0x40;
  write_bytes(dir / "changed.exe", changed);
  const std::string line = stub_line(run("info changed.exe").out);
  EXPECT_EQ(line.substr(0, line.find(',')),
            "stub: " + std::to_string(built_stub().size()) + " bytes");
  EXPECT_NE(line, builtin_line);
  EXPECT_NE(line.find(", not the built-in one of this sfxtool"), std::string::npos) << line;

  // The archive's section moved in front of the last one: not as the builder lays a file out.
  Bytes moved = read_bytes(dir / "out.exe");
  const uint64_t last = image.section_table + 40 * uint64_t{image.sections.size() - 1};
  std::swap_ranges(&moved[last], &moved[last + 40], &moved[last - 40]);
  write_bytes(dir / "moved.exe", moved);
  EXPECT_EQ(stub_line(run("info moved.exe").out),
            "stub: unknown (the file is not laid out as sfxtool lays out a self-extractor)");
}

}  // namespace
