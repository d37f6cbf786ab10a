// The application manifest as Windows reads it from the built file: its execution level, its
// supported versions, and an elevated build that differs from a plain one only there; disk 1 of a
// set asks for what a single file would.
#include <gtest/gtest.h>

#include <algorithm>

#include "builder/config_block.h"
#include "builder/manifest.h"
#include "builder/pe_image.h"
#include "tests/builder/test_files.h"

namespace {

// The manifest of a built program taken out by 7-Zip, which reads resources on its own, and
// parsed as XML.
std::string read_back(const std::string& program = "built.exe") {
  return "7z e -so " + program +
         " .rsrc/MANIFEST/1 > manifest.xml && python3 -c \"\n"
         "import xml.etree.ElementTree as t\n"
         "root = t.parse('manifest.xml').getroot()\n"
         "print(*[e.get('level') for e in root.iter('{urn:schemas-microsoft-com:asm.v3}"
         "requestedExecutionLevel')])\n"
         "print(*[e.get('Id') for e in root.iter('{urn:schemas-microsoft-com:compatibility.v1}"
         "supportedOS')])\n"
         "\"";
}

const char kVersions[] =
    "{e2011457-1546-43c5-a5fe-008deee3d3f0} {35138b9a-5d96-4fbd-8e2d-a2440225f93a} "
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38} {1f676c76-80e1-4239-95bb-83d0f6d0da78} "
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}";

TEST(Manifest, ReadBackFromTheBuiltFile) {
  ASSERT_TRUE(have_tool("7z") && have_tool("python3"));
  TempDir dir;
  ASSERT_EQ(run_shell("mkdir src && echo hi > src/a.txt", dir.path()).exit_code, 0);
  ASSERT_EQ(run_shell(sfxtool("build -o plain.exe src"), dir.path()).exit_code, 0);
  const Bytes plain = read_bytes(dir / "plain.exe");
  const PeImage image = read_pe_image(plain, "plain.exe");
  const std::optional<ManifestPlace> place = find_manifest(plain, image);
  ASSERT_TRUE(place);

  struct Case {
    const char* options;
    const char* level;
  } cases[] = {{"", "asInvoker"}, {"--elevate", "requireAdministrator"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(
        run_shell(sfxtool("build -o built.exe " + std::string(c.options) + " src"), dir.path())
            .exit_code,
        0);
    const CommandResult read = run_shell(read_back(), dir.path());
    EXPECT_EQ(read.out, std::string(c.level) + "\n" + kVersions + "\n") << read.err;

    const CommandResult info = run_shell(sfxtool("info built.exe"), dir.path());
    EXPECT_EQ(info.exit_code, 0) << info.out;
    EXPECT_NE(info.out.find("  execution level     " + std::string(c.level) + "\n"),
              std::string::npos);
    EXPECT_NE(info.out.find("  supported windows   Vista, 7, 8, 8.1, 10/11\n"), std::string::npos);

    // Nothing in the stub moves: only the manifest's bytes and the stub CRC differ from a
    // plain build.
    const Bytes built = read_bytes(dir / "built.exe");
    ASSERT_EQ(built.size(), plain.size());
    const size_t crc_at = locate_config_block(built_stub()) + 8;
    for (size_t i = 0; i < image.sections.back().raw_pointer; ++i) {
      const bool may_differ = (i >= place->offset && i < place->offset + place->size) ||
                              (i >= crc_at && i < crc_at + 4);
      if (!may_differ && built[i] != plain[i]) {
        ADD_FAILURE() << "byte " << i << " outside the manifest differs";
        break;
      }
    }
  }
}

// Disk 1's program of a set is the one Windows starts: it asks for what the single file would,
// whichever way the volumes are named, and still passes its own check.
TEST(Manifest, DiskOneOfAnElevatedSetAsksForAdministratorRights) {
  ASSERT_TRUE(have_tool("7z") && have_tool("python3"));
  TempDir dir;
  ASSERT_EQ(run_shell("mkdir src && head -c 100000 /dev/urandom > src/a.bin", dir.path()).exit_code,
            0);
  struct Case {
    const char* options;
    const char* level;
  } cases[] = {{"--span 64k", "asInvoker"},
               {"--span 64k --elevate", "requireAdministrator"},
               {"--span 64k --exe-volumes", "asInvoker"},
               {"--span 64k --exe-volumes --elevate", "requireAdministrator"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    fs::remove_all(dir.path() / "set");
    fs::remove_all(dir.path() / "out");
    const CommandResult built =
        run_shell(sfxtool("build -o set " + std::string(c.options) + " src"), dir.path());
    ASSERT_EQ(built.exit_code, 0) << built.err;
    ASSERT_TRUE(fs::exists(dir.path() / "set/disk2"));
    const CommandResult read = run_shell(read_back("set/disk1/SETUP.EXE"), dir.path());
    EXPECT_EQ(read.out, std::string(c.level) + "\n" + kVersions + "\n") << read.err;

    const CommandResult info = run_shell(sfxtool("info set/disk1/SETUP.EXE"), dir.path());
    EXPECT_NE(info.out.find("  execution level     " + std::string(c.level) + "\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("stub crc            ok"), std::string::npos) << info.out;
    const CommandResult extracted =
        run_shell(sfxtool("extract set/disk1/SETUP.EXE -d out") + " </dev/null", dir.path());
    EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
    EXPECT_EQ(run_shell("cmp src/a.bin out/a.bin", dir.path()).exit_code, 0);
  }
}

// A stub whose manifest cannot ask for administrator rights refuses --elevate, and nothing is
// made.
TEST(Manifest, AStubThatCannotAskForAdministratorRightsRefusesElevate) {
  TempDir dir;
  ASSERT_EQ(run_shell("mkdir src && echo hi > src/a.txt", dir.path()).exit_code, 0);
  Bytes stub = built_stub();
  const std::string level = "asInvoker";
  const auto at = std::search(stub.begin(), stub.end(), level.begin(), level.end());
  ASSERT_NE(at, stub.end());
  at[level.size() - 1] = 'X';  // no level left to replace
  write_bytes(dir / "spoiled.exe", stub);
  const CommandResult r =
      run_shell(sfxtool("build -o built.exe --stub spoiled.exe --elevate src"), dir.path());
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("the stub's manifest leaves no room to ask for administrator rights"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir / "built.exe"));
}

}  // namespace
