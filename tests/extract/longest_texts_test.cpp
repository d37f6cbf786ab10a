// Every text formatted into a fixed buffer fits it with the longest inputs the program can meet;
// the simulated heap's guard bytes behind each block report any write past its end when the
// block is freed.
#include <cstring>
#include <string>

#include "extract/extraction_state.h"
#include "extract/output.h"
#include "startup/program_state.h"
#include "tests/extract/engine_fixture.h"

namespace {

class LongestTexts : public EngineTest {
 protected:
  // Frees the message buffer, which checks its guard bytes, and gives the fixture a new one.
  void check_message_buffer() {
    GlobalFree(GlobalHandle(message_buffer));
    message_buffer = static_cast<char*>(
        GlobalLock(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, MESSAGE_BUFFER_SIZE)));
  }
};

TEST_F(LongestTexts, ReadErrorsNameTheLongestOwnPath) {
  std::string path = "C:\\" + std::string(257, 'p');  // 260 characters, the field's limit
  ZipLayout zip = make_zip({});
  load(Bytes(zip.bytes.begin(), zip.bytes.begin() + 2));  // a signature cut short
  std::strcpy(extraction.archive_path, path.c_str());
  desktop::expect_box(IDOK, path + ".  Possible cause: bad disk or file transfer error. <9>");
  EXPECT_EQ(extract(), 2);
  check_message_buffer();
}

TEST_F(LongestTexts, EntryMessagesNameTheLongestPaths) {
  // A target folder and a name that together reach the longest path the fields carry, 263
  // characters: Windows creates no file of that length, so the run stops naming it.
  std::string target = "C:\\" + std::string(59, 't');
  std::filesystem::create_directories(folder / std::string(59, 't'));
  ZipEntry entry;
  entry.name = std::string(200, 'n');
  entry.method = 0;
  entry.data = text_bytes("x");
  load({entry});
  std::strcpy(extraction.target_folder, target.c_str());
  desktop::expect_box(IDOK, "Can't create output file: " + target + "\\" + entry.name);
  EXPECT_EQ(extract(), 2);
  check_message_buffer();

  // The longest file path Windows creates, 259 characters, in the CRC message.
  entry.name = std::string(196, 'n');
  entry.crc = 1;
  load({entry});
  std::strcpy(extraction.target_folder, target.c_str());
  desktop::expect_box(IDOK, "(should be 00000001)");
  EXPECT_EQ(extract(), 2);
  EXPECT_NE(last_box().find(target + "\\" + entry.name), std::string::npos);
  check_message_buffer();

  // The overwrite question for the same path.
  entry.crc.reset();
  load({entry});
  std::strcpy(extraction.target_folder, target.c_str());
  // The file the damaged entry left is there now.
  desktop::expect_box(IDNO, "already exists");
  EXPECT_EQ(extract(), 0);
  check_message_buffer();
}

TEST_F(LongestTexts, FolderMessagesNameTheLongestFolder) {
  std::string target = "C:\\" + std::string(58, 't');  // with the name: 262 characters
  ZipEntry deep;
  deep.name = std::string(199, 'd') + "/";
  load({deep});
  std::strcpy(extraction.target_folder, target.c_str());
  desktop::fail_call(desktop::Call::create_directory, 1);
  desktop::expect_box(IDOK, "Could not create");
  EXPECT_EQ(extract(), 2);
  check_message_buffer();
}

}  // namespace
