// Spanned disk sets: the label rules, the two disk prompts, the volume files' names, and whole
// runs over sets whose archive is cut at the places that matter.
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "extract/extraction_state.h"
#include "extract/spanned_disks.h"
#include "startup/catalog.h"
#include "startup/prepare_archive.h"
#include "startup/stub_config_block.h"
#include "tests/extract/engine_fixture.h"

namespace fs = std::filesystem;

namespace {

void write_bytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void write_text(const fs::path& path, const std::string& text) {
  write_bytes(path, text_bytes(text));
}

std::string label_of(int disk) {
  char label[32];
  std::snprintf(label, sizeof label, "PKBACK# %03d", disk);
  return label;
}

// The number a disk prompt asks for: the first run of digits in its text.
int number_asked(const std::string& text) {
  size_t at = text.find_first_of("0123456789");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at);
}

bool is_wrong_disk_prompt(const desktop::Box& box) {
  return box.text.find("Please insert disk") != std::string::npos;
}

bool is_missing_label_prompt(const desktop::Box& box) {
  return box.text.find("missing or has an incorrect label") != std::string::npos;
}

class Spanned : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The set's disks go into drive A:, which starts out holding disk 1.
    std::strcpy(extraction.archive_path, "A:\\SETUP.EXE");
    desktop::set_module_path("A:\\SETUP.EXE");
    // The disks lie beside drive C:'s folder, so that everything under it is the run's doing.
    media = folder.string() + "-disks";
    fs::create_directories(media);
    // The prompts' texts come from the catalog, which start-up loads before any disk is asked
    // for: a plain program on C: is prepared first.
    load(make_zip({}).bytes);
    std::strcpy(extraction.archive_path, "A:\\SETUP.EXE");
  }

  void TearDown() override {
    EngineTest::TearDown();
    fs::remove_all(media);
  }

  fs::path disk_folder(int disk) const { return media / ("disk" + std::to_string(disk)); }

  // Puts disk `disk` into drive A: (0: an empty drive), labelled as the set labels it unless
  // `label` says otherwise.
  void insert(int disk, const std::string& label = "") {
    if (disk) {
      desktop::insert_medium('A', disk_folder(disk).string(), label);
    } else {
      desktop::eject_medium('A');
    }
    inserted = disk;
  }

  // A set of volume files cut out of `archive` at `cuts` (offsets into the archive), each on a
  // disk of its own and labelled with its number. With .ZIP volumes disk 1 also holds the program
  // with no archive of its own; with .EXE volumes the program file on disk 1 is the first volume.
  void make_set(const Bytes& archive, const std::vector<size_t>& cuts, bool exe_volumes = false) {
    std::vector<Bytes> volumes;
    size_t from = 0;
    for (size_t cut : cuts) {
      volumes.emplace_back(archive.begin() + static_cast<std::ptrdiff_t>(from),
                           archive.begin() + static_cast<std::ptrdiff_t>(cut));
      from = cut;
    }
    volumes.emplace_back(archive.begin() + static_cast<std::ptrdiff_t>(from), archive.end());
    disks = static_cast<int>(volumes.size());

    ImageRecipe recipe;
    recipe.options = OPT_SPANNED | (exe_volumes ? OPT_EXE_VOLUMES : 0);
    if (exe_volumes) recipe.archive = volumes[0];
    ProgramImage image = make_program_image(recipe);
    configure(image);
    for (int disk = 1; disk <= disks; disk++) {
      const Bytes& volume = volumes[static_cast<size_t>(disk - 1)];
      if (disk == 1) write_bytes(disk_folder(1) / "SETUP.EXE", image.bytes);
      if (disk > 1 || !exe_volumes)
        write_bytes(disk_folder(disk) / (exe_volumes ? "SETUP.EXE" : "SETUP.ZIP"), volume);
      write_text(disk_folder(disk) / ".windows-label", label_of(disk));
    }
    insert(1);
  }

  // Answers every disk prompt as a user with the whole set at hand: the disk asked for goes in,
  // then OK or Retry. A disk the set does not have is refused with Cancel or Abort. Other boxes
  // get `other_answer`.
  void answer_as_user(int other_answer = IDOK) {
    desktop::answer_boxes([this, other_answer](const desktop::Box& box) {
      bool wrong = is_wrong_disk_prompt(box), missing = is_missing_label_prompt(box);
      if (!wrong && !missing) return other_answer;
      int disk = number_asked(box.text);
      asked.push_back(disk);
      if (disk < 1 || disk > disks || (missing && disk == inserted)) {
        // Asked again for the disk just put in: a user takes it as it is.
        if (missing && disk == inserted) return IDIGNORE;
        return wrong ? IDCANCEL : IDABORT;
      }
      insert(disk);
      return wrong ? IDOK : IDRETRY;
    });
  }

  int start_up() {
    release_archive_resources();
    release_catalog();
    return run([] { prepare_archive(); });
  }

  // Start-up, then one run into C:\out.
  int start_and_extract() {
    int code = start_up();
    if (code != 0) return -code;
    std::strcpy(extraction.target_folder, "C:\\out");
    return extract();
  }

  // The first bytes of the volume file that archive_file is open on.
  std::string opened_volume() {
    char text[32] = {};
    _llseek(extraction.archive_file, 0, FILE_BEGIN);
    _lread(extraction.archive_file, text, sizeof text - 1);
    return text;
  }

  fs::path media;
  int disks = 0;
  int inserted = 0;
  std::vector<int> asked;  // the disk numbers the prompts asked for, in order
};

ZipEntry entry(const std::string& name, const Bytes& data, uint16_t method) {
  ZipEntry e;
  e.name = name;
  e.data = data;
  e.method = method;
  return e;
}

// Text that deflate shrinks but not to nothing, so that its data is long enough to cut.
Bytes long_text(size_t length, unsigned seed) {
  Bytes text(length);
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < length; i++) {
    state = state * 1103515245u + 12345u;
    text[i] = static_cast<uint8_t>("abcdefgh \n"[(state >> 16) % 10]);
  }
  return text;
}

TEST(DiskLabels, TheNumberFollowsThePrefixAndABlankOrDot) {
  struct Case {
    const char* label;
    WORD number;
  };
  const Case cases[] = {
      {"PKBACK# 003", 3},
      {"PKBACK#.003", 3},
      {"PKBACK# 1", 1},
      {"PKBACK#  12", 12},              // the first digit after the separator starts the number
      {"PKBACK# 7 of 9", 7},            // what ends the digits does not matter
      {"PKBACK# 65537", 1},             // taken as 16 bits
      {"PKBACK#003", NO_DISK_NUMBER},   // no blank or dot
      {"pkback# 001", NO_DISK_NUMBER},  // the prefix is upper case
      {"PKBACK", NO_DISK_NUMBER},
      {"", NO_DISK_NUMBER},
      {"DATA 001", NO_DISK_NUMBER},
      {"PKBACK# ", NO_DISK_NUMBER},  // a separator with no digit after it names no disk
      {"PKBACK#.disk", NO_DISK_NUMBER},
      {"PKBACK# 013", 13},
  };
  char pattern[] = "/tmp/sfx-labels-XXXXXX";
  fs::path medium = mkdtemp(pattern);
  for (const Case& c : cases) {
    desktop::reset();
    // From the desktop's table, and as Wine reads it from a folder's label file.
    desktop::map_drive('A', medium.string(), DRIVE_REMOVABLE, c.label);
    if (c.label[0]) {
      EXPECT_EQ(read_disk_number("A:\\"), c.number) << c.label;
    }
    write_text(medium / ".windows-label", c.label);
    desktop::map_drive('A', medium.string(), DRIVE_REMOVABLE);
    EXPECT_EQ(read_disk_number("A:\\"), c.number) << c.label << " in the label file";
  }
  write_text(medium / "SETUP.ZIP", "volume");
  desktop::insert_medium('A', medium.string());
  EXPECT_EQ(read_disk_number("A:\\"), 13);  // the last case's label file
  desktop::eject_medium('A');
  EXPECT_EQ(read_disk_number("A:\\"), NO_DISK_NUMBER) << "a drive without its disk";
  EXPECT_EQ(GetDriveTypeA("A:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
  EXPECT_EQ(_lopen("A:\\SETUP.ZIP", OF_READ), HFILE_ERROR);
  desktop::reset();
  EXPECT_EQ(read_disk_number("A:\\"), NO_DISK_NUMBER) << "a drive that does not exist";
  fs::remove_all(medium);
}

// One call of request_disk in a given situation: what it asks, what it opens.
TEST_F(Spanned, RequestDiskAsksUntilTheWantedDiskIsIn) {
  struct Prompt {
    const char* text;  // part of the box's text
    UINT type;
    int answer;
    int insert;  // the disk put in while the box is up; -1: none
  };
  struct Case {
    const char* name;
    int in_drive;       // the disk in the drive at first; 0: an empty drive
    std::string label;  // overrides the disk's own label
    WORD wanted;
    BOOL exe_volume;
    std::vector<Prompt> prompts;
    int code;            // of the unwind, 0 when it returned
    const char* opened;  // the volume file open afterwards
  };
  const UINT question = MB_ICONQUESTION | MB_ABORTRETRYIGNORE;
  const Case cases[] = {
      {"the right disk already in", 3, "", 3, FALSE, {}, 0, "volume 3 .ZIP"},
      {".EXE volumes", 3, "", 3, TRUE, {}, 0, "volume 3 .EXE"},
      {"the label read from PKBACK#.003", 3, "PKBACK#.003", 3, FALSE, {}, 0, "volume 3 .ZIP"},
      {"another disk: OK after the right one is in",
       2,
       "",
       3,
       FALSE,
       {{"Please insert disk 3 in drive A:.", MB_OKCANCEL, IDOK, 3}},
       0,
       "volume 3 .ZIP"},
      {"another disk: OK without changing it asks again",
       2,
       "",
       3,
       FALSE,
       {{"Please insert disk 3 in drive A:.", MB_OKCANCEL, IDOK, -1},
        {"Please insert disk 3 in drive A:.", MB_OKCANCEL, IDOK, 3}},
       0,
       "volume 3 .ZIP"},
      {"another disk: Cancel",
       2,
       "",
       3,
       FALSE,
       {{"Please insert disk 3", MB_OKCANCEL, IDCANCEL, -1}},
       UNWIND_FATAL,
       nullptr},
      {"no label: Retry once the disk is in",
       0,
       "",
       3,
       FALSE,
       {{"missing or has an incorrect label.\nInsert disk number 3.", question, IDRETRY, 3}},
       0,
       "volume 3 .ZIP"},
      {"no label: Abort",
       0,
       "",
       3,
       FALSE,
       {{"Insert disk number 3.", question, IDABORT, -1}},
       UNWIND_FATAL,
       nullptr},
      {"a label without a separator: Ignore takes the disk as it is",
       3,
       "PKBACK#003",
       3,
       FALSE,
       {{"Insert disk number 3.", question, IDIGNORE, -1}},
       0,
       "volume 3 .ZIP"},
      {"lower-case prefix: Ignore",
       3,
       "pkback# 003",
       3,
       FALSE,
       {{"Insert disk number 3.", question, IDIGNORE, -1}},
       0,
       "volume 3 .ZIP"},
      {"Ignore with the volume file missing",
       0,
       "",
       3,
       FALSE,
       {{"Insert disk number 3.", question, IDIGNORE, -1},
        {"header corrupt", MB_ICONERROR, IDOK, -1}},
       UNWIND_FATAL,
       nullptr},
      {"Ignore opens the volume on whatever disk is in",
       2,
       "PKBACK#",
       3,
       FALSE,
       {{"Insert disk number 3.", question, IDIGNORE, -1}},
       0,
       "volume 2 .ZIP"},
  };
  for (const Case& c : cases) {
    restart_desktop();
    std::vector<Bytes> no_data;
    disks = 3;
    for (int disk = 1; disk <= disks; disk++) {
      write_text(disk_folder(disk) / "SETUP.ZIP", "volume " + std::to_string(disk) + " .ZIP");
      write_text(disk_folder(disk) / "SETUP.EXE", "volume " + std::to_string(disk) + " .EXE");
      write_text(disk_folder(disk) / ".windows-label", label_of(disk));
    }
    insert(c.in_drive, c.label);
    // The user at each box: the disk put in while it is up, then the answer.
    size_t shown = 0;
    desktop::answer_boxes([this, &c, &shown](const desktop::Box&) {
      if (shown >= c.prompts.size()) return IDCANCEL;
      const Prompt& p = c.prompts[shown++];
      if (p.insert >= 0) insert(p.insert);
      return p.answer;
    });
    WORD wanted = c.wanted;
    BOOL exe = c.exe_volume;
    int code = run([wanted, exe] { request_disk(wanted, exe); });
    EXPECT_EQ(code, c.code) << c.name;
    ASSERT_EQ(desktop::boxes().size(), c.prompts.size()) << c.name;
    for (size_t i = 0; i < c.prompts.size(); i++) {
      const desktop::Box& box = desktop::boxes()[i];
      EXPECT_NE(box.text.find(c.prompts[i].text), std::string::npos) << c.name << ": " << box.text;
      EXPECT_EQ(box.type, c.prompts[i].type) << c.name << ", box " << i;
      EXPECT_EQ(box.caption, "Tarvex Self-Extractor") << c.name;
    }
    if (c.opened) {
      EXPECT_EQ(extraction.current_disk, c.wanted) << c.name;
      ASSERT_NE(extraction.archive_file, 0) << c.name;
      EXPECT_EQ(opened_volume(), c.opened) << c.name;
    } else {
      EXPECT_EQ(extraction.archive_file, 0) << c.name << ": an abandoned prompt leaves it closed";
    }
  }
}

TEST_F(Spanned, TheVolumeFileIsNamedAfterTheProgram) {
  struct Case {
    const char* program;  // archive_path
    BOOL exe_volume;
    const char* volume;  // the file that must be opened, on the disk's folder
  };
  const Case cases[] = {
      {"A:\\SETUP.EXE", FALSE, "SETUP.ZIP"},
      {"A:\\SETUP.EXE", TRUE, "SETUP.EXE"},
      {"A:\\setup.exe", FALSE, "setup.ZIP"},                // the new extension is upper case
      {"A:\\INSTALL.1.EXE", FALSE, "INSTALL.1.ZIP"},        // from the last dot on
      {"A:\\SETUP", FALSE, "SETUP.ZIP"},                    // no dot: the extension is added
      {"A:\\SET.UP\\INSTALL", TRUE, "SET.UP/INSTALL.EXE"},  // a folder's dot does not count
  };
  for (const Case& c : cases) {
    restart_desktop();
    fs::remove_all(disk_folder(1));
    write_text(disk_folder(1) / c.volume, std::string("this is ") + c.volume);
    write_text(disk_folder(1) / ".windows-label", label_of(1));
    insert(1);
    std::strcpy(extraction.archive_path, c.program);
    BOOL exe = c.exe_volume;
    ASSERT_EQ(run([exe] { request_disk(1, exe); }), 0) << c.program << ": " << last_box();
    // The host file system tells case apart: the name was opened exactly as written.
    EXPECT_EQ(opened_volume(), std::string("this is ") + c.volume) << c.program;
  }
}

TEST_F(Spanned, AProgramStartedFromAUncPathHasNoLabelToRead) {
  fs::path share = media / "unc" / "server" / "share";
  write_text(share / "SETUP.ZIP", "volume on the share");
  desktop::map_unc_root((media / "unc").string());
  std::strcpy(extraction.archive_path, "\\\\server\\share\\SETUP.EXE");
  desktop::expect_box(IDRETRY, "Insert disk number 2.");
  desktop::expect_box(IDIGNORE, "Insert disk number 2.");
  ASSERT_EQ(run([] { request_disk(2, FALSE); }), 0) << last_box();
  EXPECT_EQ(opened_volume(), "volume on the share");
  EXPECT_EQ(extraction.current_disk, 2);
}

// The set's archive: a stored, a deflated and an encrypted entry, then a small one at the end.
struct SampleArchive {
  ZipLayout layout;
  std::vector<ZipEntry> entries;
  // Where each entry's data starts in the archive.
  size_t data_at(size_t i) const {
    return layout.local_offsets[i] + 30 + entries[i].name.size() + entries[i].extra.size();
  }
};

SampleArchive sample_archive() {
  SampleArchive s;
  s.entries = {entry("stored.bin", long_text(5000, 1), 0),
               entry("dir/deflated.txt", long_text(20000, 2), 8),
               entry("secret.txt", long_text(3000, 3), 8), entry("last.txt", text_bytes("end"), 0)};
  s.entries[2].password = "pass";
  s.layout = make_zip(s.entries);
  return s;
}

class SpannedRun : public Spanned {
 protected:
  void expect_sample_extracted(const SampleArchive& s, const std::string& what) {
    for (const ZipEntry& e : s.entries) {
      std::string got = read_out(e.name);
      EXPECT_TRUE(got == std::string(e.data.begin(), e.data.end())) << what << ": " << e.name;
    }
    EXPECT_EQ(extraction.files_extracted, static_cast<int>(s.entries.size())) << what;
    EXPECT_TRUE(strays().empty()) << what;
  }

  void start_with_password() {
    static char password[] = "pass";
    extraction.password = password;
  }
};

TEST_F(SpannedRun, EntriesGoOnAcrossDisksWhereverTheirDataIsCut) {
  const SampleArchive s = sample_archive();
  struct Case {
    const char* name;
    std::vector<size_t> cuts;
  };
  const size_t stored = s.data_at(0), deflated = s.data_at(1), secret = s.data_at(2);
  const Case cases[] = {
      {"at a record's first byte", {s.layout.local_offsets[1]}},
      {"inside a signature", {s.layout.local_offsets[1] + 2}},
      {"between a signature and its header block", {s.layout.local_offsets[1] + 4}},
      {"inside a local header block", {s.layout.local_offsets[1] + 17}},
      {"just inside a stored entry's data", {stored + 1}},
      {"a stored entry on three disks, one block's length apart", {stored + 700, stored + 2748}},
      {"inside a deflated entry's data", {deflated + 1234}},
      {"a deflated entry's last byte alone", {s.layout.local_offsets[2] - 1}},
      {"right after an encryption header", {secret + 12}},
      {"inside encrypted data", {secret + 100}},
      {"before the central directory", {s.layout.central_offset}},
      {"inside the first central header's signature", {s.layout.central_offset + 1}},
      {"every entry on a disk of its own",
       {s.layout.local_offsets[1], s.layout.local_offsets[2], s.layout.local_offsets[3]}},
  };
  for (bool exe_volumes : {false, true}) {
    for (const Case& c : cases) {
      std::string what = std::string(c.name) + (exe_volumes ? ", .EXE volumes" : ", .ZIP volumes");
      restart_desktop();
      fs::remove_all(out());
      for (int disk = 1; disk <= 5; disk++) fs::remove_all(disk_folder(disk));
      asked.clear();
      std::strcpy(extraction.archive_path, "A:\\SETUP.EXE");
      make_set(s.layout.bytes, c.cuts, exe_volumes);
      answer_as_user();
      start_with_password();
      EXPECT_EQ(start_and_extract(), 0) << what << ": " << last_box();
      expect_sample_extracted(s, what);
      // One prompt per disk change, each for the next disk, and none for the disk that holds
      // only the central directory's rest.
      std::vector<int> expected;
      for (int disk = 2; disk <= disks; disk++) expected.push_back(disk);
      EXPECT_EQ(asked, expected) << what;
    }
  }
}

// Past a record's fixed part, what a volume's end cuts is not read on from the next disk: the
// name and the encryption header come up short, which ends the run with its read error.
TEST_F(SpannedRun, ANameOrEncryptionHeaderCutByAVolumesEndIsAReadError) {
  const SampleArchive s = sample_archive();
  struct Case {
    const char* name;
    size_t cut;
    const char* error;
  };
  const Case cases[] = {
      {"inside an entry's name", s.layout.local_offsets[1] + 33, "<1>"},
      {"inside an encryption header", s.data_at(2) + 5, "<14>"},
  };
  for (const Case& c : cases) {
    restart_desktop();
    fs::remove_all(out());
    for (int disk = 1; disk <= 2; disk++) fs::remove_all(disk_folder(disk));
    std::strcpy(extraction.archive_path, "A:\\SETUP.EXE");
    make_set(s.layout.bytes, {c.cut});
    answer_as_user();
    start_with_password();
    EXPECT_EQ(start_and_extract(), UNWIND_FATAL) << c.name;
    EXPECT_NE(last_box().find(std::string("Error reading A:\\SETUP.EXE.  Possible cause: bad disk "
                                          "or file transfer error. ") +
                              c.error),
              std::string::npos)
        << c.name << ": " << last_box();
    EXPECT_TRUE(strays().empty()) << c.name;
    // What lies wholly before the cut is there as it was.
    EXPECT_EQ(read_out("stored.bin"),
              std::string(s.entries[0].data.begin(), s.entries[0].data.end()))
        << c.name;
  }
}

TEST_F(SpannedRun, AbortAndCancelAtADiskPromptKeepTheFilesDoneSoFar) {
  const SampleArchive s = sample_archive();
  // Disk 3 starts inside the deflated entry: the stored one is done, the deflated one partly.
  std::vector<size_t> cuts = {s.data_at(1), s.data_at(1) + 2000};
  for (bool cancel : {true, false}) {
    restart_desktop();
    fs::remove_all(out());
    std::strcpy(extraction.archive_path, "A:\\SETUP.EXE");
    make_set(s.layout.bytes, cuts);
    if (!cancel) fs::remove(disk_folder(2) / ".windows-label");
    // Disk 2 goes in when asked; the prompt for disk 3 is given up.
    desktop::answer_boxes([this, cancel](const desktop::Box& box) {
      int disk = number_asked(box.text);
      if (disk == 2) {
        insert(2);
        return is_wrong_disk_prompt(box) ? IDOK : IDIGNORE;
      }
      return cancel ? IDCANCEL : IDABORT;
    });
    exit_status = EXIT_DONE;
    EXPECT_EQ(start_and_extract(), UNWIND_FATAL) << (cancel ? "Cancel" : "Abort");
    EXPECT_EQ(exit_status, EXIT_GAVE_UP) << "the user gave the run up";
    EXPECT_EQ(number_asked(desktop::boxes().back().text), 3);
    EXPECT_EQ(read_out("stored.bin"),
              std::string(s.entries[0].data.begin(), s.entries[0].data.end()));
    // The entry in progress stays as far as it got, closed.
    EXPECT_TRUE(fs::exists(out() / "dir/deflated.txt"));
    EXPECT_LT(fs::file_size(out() / "dir/deflated.txt"), s.entries[1].data.size());
    EXPECT_FALSE(fs::exists(out() / "secret.txt"));
    EXPECT_EQ(extraction.archive_file, 0);
    EXPECT_EQ(desktop::open_files(), 0u);
  }
}

TEST_F(SpannedRun, AnEntryPassedOverGoesOnToTheNextDisksWithoutReadingPastAVolume) {
  const SampleArchive s = sample_archive();
  // The deflated entry runs over disks 1 to 3; the user keeps the existing copy of it.
  make_set(s.layout.bytes, {s.data_at(1) + 100, s.data_at(1) + 300});
  write_text(out() / "dir/deflated.txt", "kept");
  answer_as_user(IDNO);
  start_with_password();
  EXPECT_EQ(start_and_extract(), 0) << last_box();
  EXPECT_EQ(read_out("dir/deflated.txt"), "kept");
  EXPECT_EQ(read_out("secret.txt"),
            std::string(s.entries[2].data.begin(), s.entries[2].data.end()));
  EXPECT_EQ(read_out("last.txt"), "end");
  EXPECT_EQ(asked, (std::vector<int>{2, 3}));
}

TEST_F(SpannedRun, StartUpAsksForDiskOneAndLeavesTheEndRecordAlone) {
  const SampleArchive s = sample_archive();
  make_set(s.layout.bytes, {s.data_at(1)});
  // The end record lies on another disk: start-up does not look for it.
  const_cast<StubConfig&>(stub_config).end_record_offset = 12345;
  EXPECT_EQ(start_up(), 0) << last_box();
  EXPECT_TRUE(desktop::boxes().empty());
  EXPECT_EQ(extraction.current_disk, 1);

  // A disk 1 without its label is asked for, before and again for the header; Ignore goes on.
  restart_desktop();
  insert(1, "NO NAME");
  desktop::expect_box(IDIGNORE, "Insert disk number 1.");
  desktop::expect_box(IDIGNORE, "Insert disk number 1.");
  EXPECT_EQ(start_up(), 0) << last_box();
  release_archive_resources();

  // Giving the first disk up ends start-up.
  restart_desktop();
  insert(1, "NO NAME");
  desktop::expect_box(IDABORT, "Insert disk number 1.");
  EXPECT_EQ(start_up(), UNWIND_FATAL);
  EXPECT_EQ(extraction.archive_file, 0);
}

TEST_F(SpannedRun, ADiskWithTheWrongDataEndsWithAMessage) {
  const SampleArchive s = sample_archive();
  const SampleArchive other = [] {
    SampleArchive o;
    o.entries = {entry("other.txt", long_text(30000, 9), 8)};
    o.layout = make_zip(o.entries);
    return o;
  }();
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  size_t cut = s.data_at(1) + 1000;
  const Case cases[] = {
      {"a volume of another set",
       [&] {
         Bytes volume(other.layout.bytes.begin() + 500, other.layout.bytes.end());
         write_bytes(disk_folder(2) / "SETUP.ZIP", volume);
       }},
      {"a truncated volume", [&] { fs::resize_file(disk_folder(1) / "SETUP.ZIP", cut - 300); }},
      {"an empty volume", [&] { fs::resize_file(disk_folder(2) / "SETUP.ZIP", 0); }},
  };
  for (const Case& c : cases) {
    restart_desktop();
    fs::remove_all(out());
    std::strcpy(extraction.archive_path, "A:\\SETUP.EXE");
    make_set(s.layout.bytes, {cut});
    c.spoil();
    answer_as_user();
    start_with_password();
    exit_status = EXIT_DONE;
    EXPECT_EQ(start_and_extract(), UNWIND_FATAL) << c.name;
    ASSERT_FALSE(desktop::boxes().empty()) << c.name;
    EXPECT_TRUE(strays().empty()) << c.name;
    EXPECT_EQ(read_out("stored.bin"),
              std::string(s.entries[0].data.begin(), s.entries[0].data.end()))
        << c.name;
  }
}

// The deflated entry's first block is a dynamic one: disk 1 ends after its code-length code,
// disk 2 is empty, so the lengths are read on from disk 3. Given up there, the run unwinds from
// inside the decoder with the code-length table built, and leaves no block of it behind.
TEST_F(SpannedRun, ADiskGivenUpWhileABlocksCodeLengthsAreReadLeavesNoTable) {
  const SampleArchive s = sample_archive();
  const size_t cut = s.data_at(1) + 20;
  for (bool give_up : {true, false}) {
    SCOPED_TRACE(give_up ? "disk 3 given up" : "disk 3 given");
    restart_desktop();
    fs::remove_all(out());
    for (int disk = 1; disk <= 3; disk++) fs::remove_all(disk_folder(disk));
    std::strcpy(extraction.archive_path, "A:\\SETUP.EXE");
    make_set(s.layout.bytes, {cut, cut});
    if (give_up) disks = 2;  // the user has no disk 3 to give
    answer_as_user();
    start_with_password();
    ASSERT_EQ(start_up(), 0) << last_box();
    const size_t blocks = desktop::live_blocks();
    std::strcpy(extraction.target_folder, "C:\\out");
    EXPECT_EQ(extract(), give_up ? UNWIND_FATAL : 0) << last_box();
    EXPECT_EQ(desktop::live_blocks(), blocks);
    EXPECT_EQ(asked, (std::vector<int>{2, 3}));
    asked.clear();
  }
}

}  // namespace
