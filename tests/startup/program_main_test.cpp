// The start-up sequence as a whole: the order of its checks, what each one shows, the prompt,
// the main dialog and the teardown.
#include <cstring>
#include <string>

#include "extract/extraction_state.h"
#include "startup/catalog.h"
#include "startup/program_state.h"
#include "startup/stub_config_block.h"
#include "tests/support/program_fixture.h"
#include "ui/main_dialog.h"

namespace {

// Runs program_main from start to teardown against a simulated desktop and checks what the user
// would have seen. A test installs an image, queues the answers to the boxes and dialogs it
// expects, in the order they come up, and then calls run_program with a command tail. Afterwards
// it reads the recorded boxes, dialogs and globals. Tests that loop over cases restart the desktop
// first, so that the counts and the records at index 0 belong to the current case alone.
class ProgramMain : public ProgramTest {
 protected:
  // Puts the globals back to their state before start-up. The base class has already made the
  // three text blocks, so they are freed here before program_main overwrites the pointers with its
  // own. The block count is taken last, once these are gone, so that it can be compared with the
  // count after teardown.
  void SetUp() override {
    ProgramTest::SetUp();
    // program_main makes these itself.
    for (char** block : {&caption_text, &info_text, &message_buffer}) {
      GlobalFree(GlobalHandle(*block));
      *block = nullptr;
    }
    main_dialog = nullptr;
    new_shell = FALSE;
    shell_library = nullptr;
    shell_entry_points = ShellEntryPoints{};
    substitute_font = nullptr;
    blocks_before = desktop::live_blocks();
  }

  // The tail is kept in a member because program_main takes a writable char pointer, which a const
  // string cannot give.
  int run_program(const std::string& tail = "") {
    command_tail = tail;
    return program_main(reinterpret_cast<HINSTANCE>(0x400000), nullptr, command_tail.data(), 0);
  }

  // The main dialog shows up and the user closes it.
  void expect_main_dialog() { desktop::add_step(desktop::press(IDCANCEL)); }

  std::string command_tail;
  size_t blocks_before = 0;
};

ImageRecipe with_info(const std::string& info) {
  ImageRecipe recipe;
  recipe.header_strings = {"", "", "", "", info};
  return recipe;
}

TEST_F(ProgramMain, OpensTheMainDialogAndTearsDownAfterIt) {
  install(make_program_image(with_info("about this file")));
  expect_main_dialog();
  EXPECT_EQ(run_program(), 0);
  ASSERT_EQ(desktop::dialogs().size(), 1u);
  const desktop::Window& dialog = desktop::window(desktop::dialogs()[0]);
  EXPECT_EQ(dialog.text, "Tarvex Self-Extractor - SETUP.EXE");
  EXPECT_EQ(dialog.owner, nullptr);
  EXPECT_TRUE(desktop::boxes().empty());
  EXPECT_EQ(desktop::live_blocks(), blocks_before);
  EXPECT_EQ(desktop::open_files(), 0u);
  EXPECT_EQ(desktop::error_mode(),
            static_cast<UINT>(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
}

TEST_F(ProgramMain, LoadsShellLibraryOnlyFromTheSystemFolder) {
  install(make_program_image());
  expect_main_dialog();
  run_program();
  EXPECT_EQ(desktop::default_dll_directories(), static_cast<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32));
  ASSERT_EQ(desktop::libraries_loaded().size(), 1u);
  EXPECT_EQ(desktop::libraries_loaded()[0], "C:\\WINDOWS\\system32\\Shell32.dll");
  EXPECT_NE(shell_entry_points.browse_for_folder, nullptr);
  EXPECT_NE(shell_entry_points.get_malloc, nullptr);
  EXPECT_NE(shell_entry_points.get_path_from_id_list, nullptr);
}

TEST_F(ProgramMain, InfoRequestAnywhereInTheTail) {
  // The request is the text -info found anywhere, in these letters only. The second tail counts
  // because -information begins with -info, even inside a folder name, and the request wins over
  // /auto as well: no dialog opens. -INFO does not match, so the main dialog comes up.
  const struct {
    const char* tail;
    bool info;
  } cases[] = {
      {" -info", true},
      {" /auto C:\\setup-information", true},
      {" -INFO", false},
      {"", false},
  };
  for (const auto& c : cases) {
    restart_desktop();
    install(make_program_image(with_info("built by the test")));
    if (c.info) {
      desktop::expect_box(IDOK, "built by the test");
    } else {
      expect_main_dialog();
    }
    run_program(c.tail);
    if (c.info) {
      ASSERT_EQ(desktop::boxes().size(), 1u) << c.tail;
      EXPECT_EQ(desktop::boxes()[0].text, "built by the test");
      EXPECT_EQ(desktop::boxes()[0].type, static_cast<UINT>(MB_OK));
      EXPECT_EQ(desktop::boxes()[0].owner, nullptr);
      EXPECT_TRUE(desktop::dialogs().empty());
    }
  }
}

TEST_F(ProgramMain, TheSelfCheckComesBeforeTheInfoRequest) {
  ProgramImage image = make_program_image(with_info("info"));
  // The changed byte makes the self-check fail. Were the info request handled first, the box would
  // show the info text in place of the error.
  image.bytes[80] ^= 1;
  install(image);
  desktop::expect_box(IDOK, "header corrupt");
  run_program(" -info");
  EXPECT_TRUE(desktop::dialogs().empty());
}

TEST_F(ProgramMain, ChecksInTheirOrderEndTheProgram) {
  struct Case {
    const char* name;
    DWORD version;
    void (*change)(ImageRecipe&);
    const char* text;
    UINT type;
  };
  // Versions are laid out as GetVersion returns them: the lowest byte is the major version, the
  // next the minor, and a set top bit means a system outside the NT line. 0x0A280105 is thus NT
  // 5.1, and 0x80000A03 is version 3.10 without NT.
  const Case cases[] = {
      {"entry point recorded wrongly", 0x0A280105, nullptr,
       "Zip file is damaged, truncated, or has been changed since it was created.   If you "
       "downloaded this file, try downloading again.",
       MB_ICONERROR},
      {"Win32s on Windows 3.1", 0x80000A03, nullptr,
       "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT", MB_OK},
      {"incomplete self-extractor", 0x0A280105,
       [](ImageRecipe& recipe) { recipe.complete = false; },
       "This is an incomplete self-extractor;\nplease re-create the file and try again.",
       MB_ICONERROR},
  };
  for (const Case& c : cases) {
    restart_desktop();
    desktop::set_version(c.version);
    ImageRecipe recipe;
    if (c.change) c.change(recipe);
    ProgramImage image = make_program_image(recipe);
    install(image);
    // The image records the entry point it was made with; make the program's view differ.
    if (std::string(c.name) == "entry point recorded wrongly") {
      // This has to follow install, which would set the recorded value from the image again.
      const_cast<StubConfig&>(stub_config).entry_point_rva = 0x4321;
    }
    desktop::expect_box(IDOK, c.text);
    run_program();
    ASSERT_EQ(desktop::boxes().size(), 1u) << c.name;
    EXPECT_EQ(desktop::boxes()[0].text, c.text) << c.name;
    EXPECT_EQ(desktop::boxes()[0].type, c.type) << c.name;
    EXPECT_EQ(desktop::boxes()[0].owner, nullptr) << c.name;
    EXPECT_TRUE(desktop::dialogs().empty()) << c.name;
  }
}

TEST_F(ProgramMain, WindowsVersionsDecideTheFolderBrowser) {
  // 0x00003303 has major version 3, minor 0x33, which is 51, and a clear top bit. It gets past the
  // check that turns 0x80000A03 away, but new_shell stays FALSE. 0x80000004 is major version 4
  // with the top bit set and gets the browser.
  const struct {
    DWORD version;
    BOOL new_shell;
  } cases[] = {
      {0x80000004, TRUE},   // Windows 95
      {0x00003303, FALSE},  // NT 3.51 runs, without the browser
      {0x0A280105, TRUE},   // NT 5.1
  };
  for (const auto& c : cases) {
    restart_desktop();
    desktop::set_version(c.version);
    install(make_program_image());
    expect_main_dialog();
    run_program();
    EXPECT_EQ(new_shell, c.new_shell) << std::hex << c.version;
    EXPECT_EQ(desktop::dialogs().size(), 1u);
  }
}

TEST_F(ProgramMain, ThePromptBeforeEverythingElse) {
  struct Case {
    uint32_t options;
    UINT type;
    int answer;
    bool goes_on;
  };
  // OPT_PROMPT_CHOICE decides whether there is a second button, and OPT_PROMPT_OK_CANCEL only
  // which pair is shown: OK and Cancel when set, Yes and No when not. Cancel or No ends the run
  // before the main dialog.
  const Case cases[] = {
      {0, MB_OK, IDOK, true},
      {OPT_PROMPT_OK_CANCEL, MB_OK, IDOK, true},  // without the choice there is OK alone
      {OPT_PROMPT_CHOICE, MB_YESNO, IDNO, false},
      {OPT_PROMPT_CHOICE, MB_YESNO, IDYES, true},
      {OPT_PROMPT_CHOICE | OPT_PROMPT_OK_CANCEL, MB_OKCANCEL, IDCANCEL, false},
      {OPT_PROMPT_CHOICE | OPT_PROMPT_OK_CANCEL, MB_OKCANCEL, IDOK, true},
  };
  for (const Case& c : cases) {
    restart_desktop();
    ImageRecipe recipe;
    recipe.header_strings = {"", "", "Ready to unpack?", "", ""};
    recipe.options = c.options;
    install(make_program_image(recipe));
    desktop::expect_box(c.answer, "Ready to unpack?");
    if (c.goes_on) expect_main_dialog();
    run_program();
    ASSERT_FALSE(desktop::boxes().empty());
    const desktop::Box& box = desktop::boxes()[0];
    EXPECT_EQ(box.type, c.type | MB_TASKMODAL) << c.options;
    EXPECT_EQ(box.caption, "Tarvex Self-Extractor");
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(desktop::dialogs().size(), c.goes_on ? 1u : 0u) << c.options;
  }
}

TEST_F(ProgramMain, ThePromptTakesTheCaptionWhenTheBuilderGaveOne) {
  ImageRecipe recipe;
  recipe.header_strings = {"", "", "Go?", "My Setup", ""};
  recipe.options = OPT_CAPTION;
  install(make_program_image(recipe));
  desktop::expect_box(IDOK, "Go?");
  expect_main_dialog();
  run_program();
  EXPECT_EQ(desktop::boxes()[0].caption, "My Setup");
}

TEST_F(ProgramMain, TitlesFromTheCaption) {
  // OPT_CAPTION lets the caption be used at all, and OPT_CAPTION_TITLE puts it in the dialog's
  // title. With the second alone the title falls back to Setup; with the first alone it is the
  // standard one with the file name.
  const struct {
    uint32_t options;
    const char* caption;
    const char* title;
  } cases[] = {
      {OPT_CAPTION | OPT_CAPTION_TITLE, "My Setup", "My Setup"},
      {OPT_CAPTION_TITLE, "ignored without its option", "Setup"},
      {OPT_CAPTION, "only for the prompt", "Tarvex Self-Extractor - SETUP.EXE"},
  };
  for (const auto& c : cases) {
    restart_desktop();
    ImageRecipe recipe;
    recipe.header_strings = {"", "", "", c.caption, ""};
    recipe.options = c.options;
    install(make_program_image(recipe));
    expect_main_dialog();
    run_program();
    ASSERT_EQ(desktop::dialogs().size(), 1u);
    EXPECT_EQ(desktop::window(desktop::dialogs()[0]).text, c.title);
  }
}

TEST_F(ProgramMain, AutomaticModeFromTheOptionAndTheCommandLine) {
  // /noauto on the command line overrides the option, and -auto switches the mode on without it.
  const struct {
    uint32_t options;
    const char* tail;
    BOOL auto_mode;
  } cases[] = {
      {OPT_AUTO, "", TRUE},
      {OPT_AUTO, " /noauto", FALSE},
      {0, " -auto", TRUE},
      {0, "", FALSE},
  };
  for (const auto& c : cases) {
    restart_desktop();
    // The third case leaves TRUE behind, and the fourth expects FALSE from its own run.
    auto_mode = FALSE;
    ImageRecipe recipe;
    recipe.options = c.options;
    install(make_program_image(recipe));
    // Unattended, the dialog unzips at once; this image names no folder and the desktop has none
    // to propose.
    if (c.auto_mode) desktop::expect_box(IDOK, "No folder specified.");
    expect_main_dialog();
    run_program(c.tail);
    EXPECT_EQ(auto_mode, c.auto_mode) << c.tail;
  }
}

TEST_F(ProgramMain, OptionsPresetTheFlags) {
  ImageRecipe recipe;
  recipe.options = OPT_OVERWRITE | OPT_ENCRYPTED;
  install(make_program_image(recipe));
  expect_main_dialog();
  run_program();
  EXPECT_TRUE(extraction.overwrite_without_prompt);
  EXPECT_TRUE(extraction.entry_encrypted);
}

TEST_F(ProgramMain, TheProgramsFolderBecomesTheCurrentFolder) {
  std::filesystem::create_directories(folder / "sub");
  ProgramImage image = make_program_image();
  install(image);
  // The file moves to where the module path set next says it is; folder stands for the root of
  // drive C.
  std::filesystem::rename(program_file(), folder / "sub/SETUP.EXE");
  desktop::set_module_path("C:\\sub\\SETUP.EXE");
  expect_main_dialog();
  run_program();
  char current[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, current);
  EXPECT_STREQ(current, "C:\\sub");
  EXPECT_STREQ(extraction.archive_path, "C:\\sub\\SETUP.EXE");
}

TEST_F(ProgramMain, AProgramInTheDrivesRootLeavesTheBareDrive) {
  install(make_program_image());
  expect_main_dialog();
  run_program();
  char current[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, current);
  EXPECT_STREQ(current, "C:\\");
}

TEST_F(ProgramMain, TheOwnPathTakesTheNamesLongForm) {
  install(make_program_image());
  // The program was started by a name in other letters; the path keeps the name as stored.
  desktop::set_module_path("c:\\setup.exe");
  expect_main_dialog();
  run_program();
  // Only the last part takes the stored spelling; the drive letter stays lower case as it was
  // given.
  EXPECT_STREQ(extraction.archive_path, "c:\\SETUP.EXE");
}

TEST_F(ProgramMain, ASubstituteFontOnlyOnTheFarEastAndThaiCodePages) {
  for (UINT code_page : {874u, 932u, 936u, 949u, 950u, 1252u, 437u}) {
    restart_desktop();
    // A font left from the case before would make 1252 and 437, which come after the far eastern
    // pages, look as if they had one.
    substitute_font = nullptr;
    desktop::set_code_page(code_page);
    install(make_program_image());
    expect_main_dialog();
    run_program();
    bool far_east = code_page != 1252 && code_page != 437;
    EXPECT_EQ(substitute_font != nullptr, far_east) << code_page;
    if (!far_east) continue;
    for (const desktop::Drawing& d : desktop::drawings()) {
      // Only the call that made substitute_font is looked at. The expected values are the same for
      // all five code pages, Shift-JIS character set included.
      if (d.call != "CreateFontIndirectA" || d.object != substitute_font) continue;
      EXPECT_EQ(d.font.lfHeight, 14);
      EXPECT_EQ(d.font.lfCharSet, SHIFTJIS_CHARSET);
      EXPECT_EQ(d.font.lfClipPrecision, 18);
      EXPECT_EQ(d.font.lfQuality, PROOF_QUALITY);
      EXPECT_EQ(d.font.lfPitchAndFamily, 2);
      EXPECT_STREQ(d.font.lfFaceName, "Helv");
    }
  }
}

TEST_F(ProgramMain, FailedAllocationsEndTheProgramLikeAnyStartUpFailure) {
  for (int nth : {1, 2, 3}) {  // the three text blocks
    restart_desktop();
    install(make_program_image());
    desktop::fail_call(desktop::Call::allocation, nth);
    // Running out of memory for these blocks shows the same text as a damaged file.
    desktop::expect_box(IDOK, "header corrupt");
    EXPECT_EQ(run_program(), EXIT_FATAL);
    EXPECT_TRUE(desktop::dialogs().empty());
  }
}

TEST_F(ProgramMain, WithoutRoomForTheDialogTemplateTheTeardownFollows) {
  install(make_program_image());
  // Count what a run allocates before the dialog's block, then fail that block.
  expect_main_dialog();
  int before = desktop::calls_made(desktop::Call::allocation);
  // This run succeeds, and its last allocation is the dialog's block. With n allocations made,
  // failing number n in the second run hits that block and lets the earlier ones pass.
  run_program();
  int total = desktop::calls_made(desktop::Call::allocation) - before;
  restart_desktop();
  install(make_program_image());
  // The count is taken anew because the desktop was restarted and an image installed since SetUp.
  blocks_before = desktop::live_blocks();
  desktop::fail_call(desktop::Call::allocation, total);
  run_program();
  EXPECT_TRUE(desktop::dialogs().empty());
  EXPECT_EQ(desktop::live_blocks(), blocks_before);
}

}  // namespace
