// The e2e rig itself: boxes, dialogs, timeouts and the built stub, under Wine.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/e2e/subprocess.h"
#include "tests/e2e/transcript.h"
#include "tests/e2e/wine_session.h"

namespace e2e {
namespace {

const char kBoxText[] = "Unpack \"demo\" to C:\\Temp?\nCaf\xE9 files will be replaced.";

std::string start_box_program(const std::string& mode) {
  return "start \"" + win32_program("e2e_box_program.exe") + "\" " + mode;
}

struct BoxCase {
  const char* mode;     // what the box program shows
  const char* buttons;  // as the box labels them
  const char* icon;
  const char* press;  // a label, or "#id"
  int exit_code;      // the answer the box returned
};

void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << c.mode;
}

class BoxProgram : public WineTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxProgram, BoxIsReadAnsweredAndCaptured) {
  const BoxCase& c = GetParam();
  DriveResult r = drive(script({
      start_box_program(c.mode),
      "wait-box 20",
      "read",
      "controls",
      "snap " + snapshot("box"),
      "press " + std::string(c.press),
      "wait-gone 10",
      "wait-exit 10",
  }));
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();

  Observation box = r.transcript.first("box");
  EXPECT_EQ(box["caption"], "Rig Check");
  EXPECT_EQ(box["text"], kBoxText);
  EXPECT_EQ(box["buttons"], c.buttons);
  EXPECT_EQ(box["icon"], c.icon);
  EXPECT_EQ(r.transcript.control(0xFFFF)["text"], kBoxText) << "the box's text control";
  EXPECT_EQ(r.transcript.first("exit").number("code"), c.exit_code);
  EXPECT_TRUE(r.transcript.all("killed").empty());

  // The picture must be the box as drawn, not an empty or black rectangle.
  Observation snap = r.transcript.first("snapshot");
  std::filesystem::path png = keep_snapshot("box");
  ASSERT_FALSE(png.empty());
  RunResult size = run_program({"identify", "-format", "%w %h %k", png.string()});
  ASSERT_TRUE(size.succeeded()) << size.errors;
  int width = 0, height = 0, colours = 0;
  ASSERT_EQ(std::sscanf(size.output.c_str(), "%d %d %d", &width, &height, &colours), 3);
  EXPECT_EQ(width, snap.number("width"));
  EXPECT_EQ(height, snap.number("height"));
  EXPECT_GT(width, 100);
  EXPECT_GT(height, 60);
  EXPECT_GE(colours, 8) << png;
}

INSTANTIATE_TEST_SUITE_P(Answers, BoxProgram,
                         ::testing::Values(BoxCase{"question", "&Yes|&No", "question", "no", 7},
                                           BoxCase{"error", "OK", "error", "OK", 1},
                                           BoxCase{"plain", "OK|Cancel", "none", "#2", 2}),
                         [](const ::testing::TestParamInfo<BoxCase>& info) {
                           return std::string(info.param.mode);
                         });

using DialogProgram = WineTest;

// The dialog commands that the self-extractor's main dialog needs: its controls are listed
// with their state, a text is typed, a box ticked, a button pressed; the program's exit code
// says what it found in its controls at the end.
TEST_F(DialogProgram, IsListedFilledInAndPressed) {
  DriveResult r = drive(script({
      start_box_program("dialog"),
      "wait-dialog 20",
      "read",
      "controls",
      "set-text #106 Z:\\out",
      "set-check #102 1",
      "snap " + snapshot("dialog"),
      "press &done",
      "wait-exit 10",
  }));
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
  EXPECT_EQ(r.transcript.first("dialog")["title"], "Rig Dialog");

  struct Expected {
    unsigned id;
    const char* klass;
    const char* text;
    const char* enabled;
  };
  for (const Expected& e :
       {Expected{106, "Edit", "C:\\first", "1"}, Expected{102, "Button", "&Overwrite", "1"},
        Expected{1, "Button", "&Done", "1"}, Expected{3, "Button", "&Later", "0"}}) {
    Observation c = r.transcript.control(e.id);
    ASSERT_EQ(c.kind, "control") << "no control " << e.id << "\n" << r.report();
    EXPECT_EQ(c["class"], e.klass) << c.line;
    EXPECT_EQ(c["text"], e.text) << c.line;
    EXPECT_EQ(c["visible"], "1") << c.line;
    EXPECT_EQ(c["enabled"], e.enabled) << c.line;
  }
  EXPECT_EQ(r.transcript.control(102)["checked"], "0");
  EXPECT_FALSE(r.transcript.control(1).has("checked")) << "a push button has no check";
  EXPECT_EQ(r.transcript.first("text-set")["text"], "Z:\\out");
  EXPECT_EQ(r.transcript.first("check-set")["checked"], "1");
  // Ticked (100) and the six characters typed.
  EXPECT_EQ(r.transcript.first("exit").number("code"), 106);
  EXPECT_FALSE(keep_snapshot("dialog").empty());
}

// Input as a person gives it: characters typed into the field, a real click on the button.
TEST_F(DialogProgram, TakesTypedTextAndARealClick) {
  DriveResult r = drive(script({
      start_box_program("dialog"),
      "wait-dialog 20",
      "set-text #106 ",
      "type #106 Z:\\typed",
      "click &done",
      "wait-exit 10",
  }));
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
  EXPECT_EQ(r.transcript.first("typed").number("count"), 8);
  EXPECT_EQ(r.transcript.first("exit").number("code"), 8) << r.report();
}

struct FailureCase {
  const char* name;
  std::string script;
  const char* message;  // part of the driver's error line
  bool left_running;    // the driver had to terminate the program
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class DriverFailure : public WineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DriverFailure, NamesTheFaultAndLeavesNothingRunning) {
  const FailureCase& c = GetParam();
  DriveResult r = drive(c.script);
  EXPECT_FALSE(r.run.timed_out) << r.report();
  EXPECT_EQ(r.run.exit_code, 1) << r.report();
  EXPECT_NE(r.error().find(c.message), std::string::npos) << r.report();
  EXPECT_EQ(!r.transcript.all("killed").empty(), c.left_running) << r.report();
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, DriverFailure,
    ::testing::Values(
        FailureCase{"missing_program", script({"start \"Z:\\no\\such.exe\"", "wait-box 5"}),
                    "cannot start", false},
        FailureCase{"no_box_in_time", script({start_box_program("quiet"), "wait-box 1"}),
                    "no message box within 1 s", true},
        FailureCase{"still_running", script({start_box_program("quiet"), "wait-exit 1"}),
                    "still running after 1 s", true},
        // The box just answered may still be on the screen; it must not count as the next one.
        FailureCase{
            "answered_box_not_taken_again",
            script({start_box_program("question"), "wait-box 20", "press Yes", "wait-box 10"}),
            "ended with exit code 6 before a message box appeared", false},
        FailureCase{"press_without_window", script({start_box_program("quiet"), "press OK"}),
                    "no current window", true},
        FailureCase{"unknown_button",
                    script({start_box_program("plain"), "wait-box 20", "press Maybe"}),
                    "no button \"Maybe\"", true},
        FailureCase{"disabled_button",
                    script({start_box_program("dialog"), "wait-dialog 20", "press Later"}),
                    "is disabled", true},
        FailureCase{"box_without_the_button",
                    script({start_box_program("error"), "answer-boxes 20 Cancel"}),
                    "no button \"Cancel\"", true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

using HungDriver = WineTest;

// A script whose waits outlast the run's own limit: the run is cut off, and the next run finds
// the session working.
TEST_F(HungDriver, IsKilledAndTheSessionRecovers) {
  DriveOptions options;
  options.timeout_seconds = 3;
  DriveResult hung = drive(script({start_box_program("quiet"), "sleep 60"}), options);
  EXPECT_TRUE(hung.run.timed_out) << hung.report();
  EXPECT_FALSE(hung.succeeded());

  DriveResult next =
      drive(script({start_box_program("plain"), "wait-box 20", "press OK", "wait-exit 10"}));
  ASSERT_TRUE(next.succeeded()) << next.error() << "\n" << next.report();
  EXPECT_EQ(next.transcript.first("exit").number("code"), 1);
}

using Stub = WineTest;

// Whatever the stub has to say without an archive behind it, it says in boxes of its own
// caption, and it ends with code 2, that of a fatal message, once they are answered.
TEST_F(Stub, BareStubEndsWithCodeTwo) {
  DriveResult r = drive(script({"start \"" + stub_program() + "\"", "answer-boxes 30 OK"}));
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
  for (const Observation& box : r.transcript.all("box")) {
    EXPECT_EQ(box["caption"], "Tarvex Self-Extractor") << box.line;
  }
  EXPECT_FALSE(r.transcript.all("box").empty()) << r.report();
  EXPECT_EQ(r.transcript.first("exit").number("code"), 2);
}

}  // namespace
}  // namespace e2e
