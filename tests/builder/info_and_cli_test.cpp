// The sfxtool program as users meet it: flags, info's checks, mistakes and failed builds.
#include <gtest/gtest.h>

#include "startup/stub_config.h"
#include "tests/builder/stub_view.h"
#include "tests/builder/test_files.h"
#include "tests/builder/zip_fixture.h"

namespace {

// A folder with in.zip: one plain entry and, as locked.zip, one that is encrypted.
class Tool : public ::testing::Test {
 protected:
  // Both archives come from the same FixtureArchive: in.zip is written before the entry list is
  // replaced, so locked.zip holds only locked.txt. MistakesGetOneLineAndNoOutput counts the files
  // in the folder, so another file written here changes its total.
  void SetUp() override {
    FixtureArchive a;
    a.entries = {stored_entry("hello.txt", "hello\n")};
    write_bytes(dir / "in.zip", make_zip(a));
    FixtureEntry locked = stored_entry("locked.txt", std::string(20, 'l'));
    // Bit 0 of a ZIP entry's flags marks it as encrypted. The build takes OPT_ENCRYPTED from it,
    // without any option on the command line.
    locked.flags = 1;
    // The 20 stored bytes are 12 of encryption header and 8 of content, so the two sizes of this
    // stored entry differ.
    locked.uncompressed_size = 20 - 12;  // the data holds the encryption header
    a.entries = {locked};
    write_bytes(dir / "locked.zip", make_zip(a));
  }
  CommandResult run(const std::string& arguments) {
    return run_shell(sfxtool(arguments), dir.path());
  }
  // The value printed after a label in a part of the report, up to the end of its line.
  static std::string field(const std::string& text, const std::string& part,
                           const std::string& label) {
    // A part counts only at the start of a line, either the first line of the text or one after a
    // newline, so the same word inside a value is not taken for a heading.
    const size_t from = text.rfind(part, 0) == 0 ? 0 : text.find("\n" + part);
    if (from == std::string::npos) return "(no " + part + ")";
    // The search starts at the heading because a label can occur in several parts: "stub crc"
    // stands under both "configuration" and "checks". It takes the first match from there on.
    const size_t at = text.find("  " + label + " ", from);
    if (at == std::string::npos) return "(no " + label + ")";
    // Skips the padding that lines up the values; at + 2 + label.size() is the first space after
    // the label.
    const size_t start = text.find_first_not_of(' ', at + 2 + label.size());
    // On a last line without a newline, find gives npos and the length becomes huge, which substr
    // cuts to the end of the text.
    return text.substr(start, text.find('\n', start) - start);
  }
  TempDir dir;
};

// One build: the arguments after "build -o out.exe", the complete option word expected in the
// file, and the text info prints for it.
struct OptionCase {
  const char* arguments;
  uint32_t options;
  const char* shown;
};

TEST_F(Tool, OptionsBecomeFlagsThatInfoReports) {
  // The whole word is compared, so a stray bit fails too. --prompt-ok-cancel sets two bits,
  // 0x00080000 for the choice and 0x00100000 for its kind, which gives 0x00180000; --prompt-yes-no
  // sets just the first.
  const OptionCase cases[] = {
      {"--zip in.zip", 0, "0x00000000"},
      {"--zip in.zip --overwrite --auto", OPT_OVERWRITE | OPT_AUTO, "0x00000202 overwrite auto"},
      {"--zip in.zip --caption Hi --caption-title", OPT_CAPTION | OPT_CAPTION_TITLE,
       "0x00040010 caption caption-title"},
      {"--zip in.zip --caption-title", OPT_CAPTION_TITLE, "0x00040000 caption-title"},
      {"--zip in.zip --prompt Go? --prompt-yes-no", OPT_PROMPT_CHOICE, "0x00080000 prompt-choice"},
      {"--zip in.zip --prompt Go? --prompt-ok-cancel", OPT_PROMPT_CHOICE | OPT_PROMPT_OK_CANCEL,
       "0x00180000 prompt-choice prompt-ok-cancel"},
      {"--zip in.zip --crc-from-sections", OPT_CRC_FROM_SECTIONS, "0x00000800 crc-from-sections"},
      {"--zip locked.zip", OPT_ENCRYPTED, "0x00000100 encrypted"},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Each case overwrites the out.exe of the one before, so a failed build must end the test, or
    // the checks below could read the previous case's file.
    ASSERT_EQ(run(std::string("build -o out.exe ") + c.arguments).exit_code, 0);
    // The word is read from the file's bytes first, apart from info, so a mistake in the build and
    // one in the report show up separately.
    EXPECT_EQ(view_like_stub(read_bytes(dir / "out.exe")).options, c.options);
    const CommandResult info = run("info out.exe");
    EXPECT_EQ(info.exit_code, 0) << info.out << info.err;
    EXPECT_EQ(field(info.out, "configuration", "options"), c.shown);
    EXPECT_EQ(field(info.out, "checks", "stub crc").substr(0, 3), "ok ");
  }
}

TEST_F(Tool, InfoShowsLayoutStringsAndEntries) {
  // The shell's printf turns \n into a real line break inside the prompt. info must print it
  // escaped again, which keeps the value on one line for field() to read, while the folder's
  // backslashes are shown undoubled.
  ASSERT_EQ(run("build -o out.exe --zip in.zip --folder 'C:\\Apps\\Demo' --note n --prompt "
                "\"$(printf 'Go\\non?')\" "
                "--caption Demo --info 'About this'")
                .exit_code,
            0);
  const Bytes file = read_bytes(dir / "out.exe");
  const StubView v = view_like_stub(file);
  const CommandResult info = run("info out.exe");
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_EQ(field(info.out, "layout", "stub length"), std::to_string(built_stub().size()));
  EXPECT_EQ(field(info.out, "layout", "archive start"), std::to_string(v.archive_start));
  EXPECT_EQ(field(info.out, "layout", "end record offset"), std::to_string(v.end_record));
  EXPECT_EQ(field(info.out, "layout", "file length"), std::to_string(file.size()));
  EXPECT_EQ(field(info.out, "configuration", "completion mark"), "0xffff");
  EXPECT_EQ(field(info.out, "header", "folder"), "\"C:\\Apps\\Demo\"");
  EXPECT_EQ(field(info.out, "header", "prompt"), "\"Go\\non?\"");
  EXPECT_EQ(field(info.out, "header", "caption"), "\"Demo\"");
  EXPECT_EQ(field(info.out, "header", "info"), "\"About this\"");
  EXPECT_EQ(field(info.out, "checks", "stub crc"),
            "ok (bytes 0 to " + std::to_string(v.archive_start) + ")");
  EXPECT_EQ(field(info.out, "checks", "record walk"), "ok (1 entry)");
  // "hello\n" is 6 bytes and the entry is stored, so both sizes are 6. The exact spacing pins the
  // column widths.
  EXPECT_NE(info.out.find("  stored                6            6 no         hello.txt\n"),
            std::string::npos)
      << info.out;
  // A stored CRC of 0 means that there is none to check, so info has to report it as not used
  // rather than as failed.
  ASSERT_EQ(run("build -o plain.exe --zip in.zip --no-crc").exit_code, 0);
  const std::string plain = run("info plain.exe").out;
  EXPECT_EQ(field(plain, "configuration", "stub crc"), "0x00000000");
  EXPECT_EQ(field(plain, "checks", "stub crc"), "not used (stored as 0)");
}

// Each start-up check of the stub, failed on purpose; info names it and exits with 1.
TEST_F(Tool, InfoFindsWhatTheStubWouldRefuse) {
  // Two builds of one archive: damage below the archive start would also break the CRC, so the
  // cases for the other checks use the build without one. The offsets in v come from the first
  // build and are applied to both, so their layouts must match.
  ASSERT_EQ(run("build -o out.exe --zip in.zip").exit_code, 0);
  ASSERT_EQ(run("build -o nocrc.exe --zip in.zip --no-crc").exit_code, 0);
  const Bytes good = read_bytes(dir / "out.exe"), unchecked = read_bytes(dir / "nocrc.exe");
  const StubView v = view_like_stub(good);
  // A damage edits a copy of the chosen build, and check is the label that must then read FAILED.
  // XOR with a nonzero value is sure to change the byte. In the local header, offset 18 is the low
  // byte of the compressed size: 6 becomes 7, and the walk looks for the next record one byte too
  // late.
  struct Damage {
    const char* label;
    bool without_crc;
    std::function<void(Bytes&)> apply;
    const char* check;
  } damages[] = {
      {"stub byte", false, [](Bytes& f) { f[0x300] ^= 0x55; }, "stub crc"},
      {"header string", false, [&](Bytes& f) { f[v.header_offset] = 'X'; }, "stub crc"},
      {"entry point", true, [](Bytes& f) { f[get32(&f[60]) + 40] ^= 1; }, "entry point"},
      {"end record", true, [&](Bytes& f) { f[v.end_record] = 0; }, "end record"},
      {"completion mark", true,
       [&](Bytes& f) { put16(&f[v.block_at + CONFIG_COMPLETION_MARK], 0); }, "completion mark"},
      {"local header", true, [&](Bytes& f) { f[v.archive_start + 18] ^= 1; }, "record walk"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.label);
    Bytes f = d.without_crc ? unchecked : good;
    d.apply(f);
    write_bytes(dir / "damaged.exe", f);
    const CommandResult info = run("info damaged.exe");
    // Exit code 1 means that info could read the file but a check failed; a file it cannot take as
    // a program gives 2, as MistakesGetOneLineAndNoOutput shows.
    EXPECT_EQ(info.exit_code, 1);
    EXPECT_EQ(field(info.out, "checks", d.check).substr(0, 6), "FAILED") << info.out;
    EXPECT_EQ(info.err, "sfxtool: damaged.exe fails the stub's checks\n");
  }
}

TEST_F(Tool, HelpDescribesCommandsAndOptions) {
  const CommandResult top = run("--help");
  EXPECT_EQ(top.exit_code, 0);
  EXPECT_NE(top.out.find("  build"), std::string::npos);
  EXPECT_NE(top.out.find("  info"), std::string::npos);
  const CommandResult build = run("build --help");
  EXPECT_EQ(build.exit_code, 0);
  // Options that take a value are looked up together with its placeholder, so help that drops the
  // placeholder fails as well.
  for (const char* option :
       {"--zip ARCHIVE", "--stub FILE", "--folder TEXT", "--note TEXT", "--prompt TEXT",
        "--caption TEXT", "--info TEXT", "--overwrite", "--auto", "--caption-title",
        "--prompt-yes-no", "--prompt-ok-cancel", "--crc-from-sections", "--no-crc"})
    EXPECT_NE(build.out.find(option), std::string::npos) << option;
  EXPECT_EQ(run("help info").out, run("info --help").out);
}

TEST_F(Tool, MistakesGetOneLineAndNoOutput) {
  write_bytes(dir / "text.zip", text_bytes("not an archive"));
  // Exit code 64 stands for a command line that is wrong in itself, 2 for a well-formed one whose
  // input, text length or output path fails. A null message leaves the wording open, and only the
  // start of the line is checked.
  struct Mistake {
    const char* arguments;
    int exit_code;
    const char* message;
  } mistakes[] = {
      {"", 64, nullptr},
      {"frobnicate", 64, "sfxtool: unknown command 'frobnicate' (see 'sfxtool --help')"},
      {"build --zip in.zip", 64,
       "sfxtool: no output file given (-o FILE) (see 'sfxtool build --help')"},
      {"build -o out.exe", 64,
       "sfxtool: no archive given (--zip ARCHIVE or FOLDER...) (see 'sfxtool build --help')"},
      {"build -o out.exe --zip in.zip --shiny", 64,
       "sfxtool: unknown option '--shiny' (see 'sfxtool build --help')"},
      {"build -o out.exe --zip", 64,
       "sfxtool: option '--zip' needs a value (ARCHIVE) (see 'sfxtool build --help')"},
      {"build -o out.exe --zip in.zip --auto=yes", 64,
       "sfxtool: option '--auto' takes no value (see 'sfxtool build --help')"},
      {"build -o out.exe --zip in.zip extra", 64,
       "sfxtool: give --zip ARCHIVE or FOLDERs, not both (see 'sfxtool build --help')"},
      {"build -o out.exe --zip in.zip --prompt-yes-no", 64,
       "sfxtool: --prompt-yes-no needs a --prompt (see 'sfxtool build --help')"},
      {"build -o out.exe --zip in.zip --prompt q --prompt-yes-no --prompt-ok-cancel", 64,
       "sfxtool: --prompt-yes-no and --prompt-ok-cancel exclude each other (see 'sfxtool build "
       "--help')"},
      {"build -o out.exe --zip in.zip --no-crc --crc-from-sections", 64,
       "sfxtool: --crc-from-sections and --no-crc exclude each other (see 'sfxtool build --help')"},
      {"build -o out.exe --zip missing.zip", 2,
       "sfxtool: cannot read archive 'missing.zip': No such file or directory"},
      {"build -o out.exe --zip in.zip --stub missing.exe", 2,
       "sfxtool: cannot read stub 'missing.exe': No such file or directory"},
      {"build -o out.exe --zip text.zip", 2,
       "sfxtool: not a ZIP archive (no end of central directory record)"},
      {"build -o out.exe --zip in.zip --stub in.zip", 2,
       "sfxtool: the stub is not a 32-bit Windows program: no MZ header"},
      {"build -o out.exe --zip in.zip --caption "
       "12345678901234567890123456789012345678901234567890123456789012345",
       2, "sfxtool: --caption is 65 bytes long; at most 64 fit"},
      {"build -o no/such/folder/out.exe --zip in.zip", 2, nullptr},
      {"info in.zip", 2, "sfxtool: the file is not a 32-bit Windows program: no MZ header"},
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.arguments);
    const CommandResult r = run(m.arguments);
    EXPECT_EQ(r.exit_code, m.exit_code);
    if (m.message) {
      EXPECT_EQ(r.err, std::string(m.message) + "\n");
    } else {
      EXPECT_EQ(r.err.rfind("sfxtool: ", 0) == 0 || r.err.rfind("usage: ", 0) == 0, true) << r.err;
    }
    EXPECT_EQ(r.out, "");
    // Checked after each case, as no case here may succeed in building; a leftover would otherwise
    // be blamed on a later one.
    EXPECT_FALSE(fs::exists(dir / "out.exe"));
  }
  // Only the inputs are left: no temporary file either.
  size_t files = 0;
  // The iterator does not descend into subfolders, and each regular file adds 1. The three are
  // in.zip and locked.zip from SetUp and text.zip from this test.
  for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 3u);
}

// A build that fails leaves an earlier file of the same name as it was.
TEST_F(Tool, FailedBuildKeepsTheEarlierOutput) {
  ASSERT_EQ(run("build -o out.exe --zip in.zip").exit_code, 0);
  const Bytes before = read_bytes(dir / "out.exe");
  EXPECT_TRUE((fs::status(dir / "out.exe").permissions() & fs::perms::owner_exec) !=
              fs::perms::none);
  // The output path is valid and only the archive is bad, so the failure must come before anything
  // of the existing out.exe is replaced or truncated.
  write_bytes(dir / "bad.zip", text_bytes("nothing"));
  EXPECT_EQ(run("build -o out.exe --zip bad.zip").exit_code, 2);
  EXPECT_EQ(read_bytes(dir / "out.exe"), before);
}

}  // namespace
