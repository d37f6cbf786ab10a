// The shell's folder browser as the program reaches it through GetProcAddress: the scripted
// answer, the item list and its conversion, the allocator's bookkeeping and missing entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "tests/platform/window_test_support.h"
#include "tests/support/desktop_fixture.h"

namespace {

// The tests script the answer of the folder browser, run it, and compare what the caller gets with
// what the desktop recorded. Some go through browse_as_the_program_does(), which looks up each
// function by name; others call the shell functions directly to look at a single step. An item
// list belongs to the caller, who frees it through the shell's allocator and then releases the
// allocator. The counts of live blocks and allocator references show whether that was done.
class ShellTest : public DesktopTest {};

// GetProcAddress returns an untyped pointer, so these must match the real functions in parameters
// and calling convention.
typedef HRESULT(WINAPI* GetMallocCall)(LPMALLOC*);
typedef PIDLIST_ABSOLUTE(WINAPI* BrowseCall)(LPBROWSEINFOA);
typedef BOOL(WINAPI* PathCall)(PCIDLIST_ABSOLUTE, LPSTR);

// Loads the library and looks the name up afresh on each use. A missing entry point gives a null
// pointer, and the callers here call the result unchecked, so it suits only names that are
// present.
template <typename Call>
Call shell_call(const char* name) {
  HMODULE shell = LoadLibraryA("C:\\WINDOWS\\system32\\Shell32.dll");
  return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(shell, name)));
}

// The program's browse sequence: allocator, browse, conversion, free, release. Returns the
// folder it would show, or "" when it would leave the field alone.
std::string browse_as_the_program_does(HWND owner) {
  LPMALLOC allocator = nullptr;
  // Returns before browsing, so there is neither a list to free nor an allocator to release.
  if (!SUCCEEDED(shell_call<GetMallocCall>("SHGetMalloc")(&allocator))) return "";
  char display[MAX_PATH] = "";
  BROWSEINFOA info = {
      owner,   nullptr, display, "Unzip to Folder:", BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS,
      nullptr, 0,       0};
  std::string shown;
  // A cancelled browse gives a null list: conversion and Free are skipped, but the allocator is
  // still released below.
  if (LPITEMIDLIST list = shell_call<BrowseCall>("SHBrowseForFolder")(&info)) {
    char path[MAX_PATH] = "unchanged";
    // The path counts only if the conversion succeeds; otherwise the result stays empty and the
    // buffer's old text is not shown.
    if (shell_call<PathCall>("SHGetPathFromIDList")(list, path)) shown = path;
    // Needed whether or not the conversion worked, and before Release, as the list came from this
    // allocator.
    allocator->Free(list);
  }
  allocator->Release();
  return shown;
}

TEST_F(ShellTest, ThePickedFolderComesBackThroughItsItemList) {
  HWND owner = desktop::open_window("#32770", "Owner", kDialogStyle);
  desktop::expect_browse("D:\\Program Files\\Target");
  EXPECT_EQ(browse_as_the_program_does(owner), "D:\\Program Files\\Target");

  ASSERT_EQ(desktop::browses().size(), 1u);
  const desktop::Browse& b = desktop::browses()[0];
  EXPECT_EQ(b.owner, owner);
  EXPECT_FALSE(b.has_root);
  EXPECT_TRUE(b.has_display_buffer);
  EXPECT_EQ(b.title, "Unzip to Folder:");
  // BIF_RETURNONLYFSDIRS is 1 and BIF_RETURNFSANCESTORS is 8.
  EXPECT_EQ(b.flags, 9u);
  EXPECT_FALSE(b.has_callback);
  EXPECT_EQ(desktop::shell_blocks_live(), 0u);
  EXPECT_EQ(desktop::shell_allocator_references(), 0);
}

TEST_F(ShellTest, TheDisplayNameIsTheFolderOwnName) {
  // A trailing backslash does not count as part of the name, while a drive's root, having no name
  // of its own, is shown whole.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Temp\\Out", "Out"}, {"C:\\Temp\\Out\\", "Out"}, {"C:\\", "C:\\"}};
  for (const auto& c : cases) {
    desktop::expect_browse(c.first);
    LPMALLOC allocator = nullptr;
    ASSERT_EQ(SHGetMalloc(&allocator), S_OK);
    char display[MAX_PATH] = "";
    BROWSEINFOA info = {nullptr, nullptr, display, "", 0, nullptr, 0, 0};
    LPITEMIDLIST list = SHBrowseForFolderA(&info);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(display, c.second) << c.first;
    allocator->Free(list);
    allocator->Release();
  }
}

TEST_F(ShellTest, CancelFailedConversionAndMissingAllocatorLeaveTheFolderAlone) {
  desktop::expect_browse_cancel();
  EXPECT_EQ(browse_as_the_program_does(nullptr), "");

  desktop::expect_browse("C:\\Out");
  desktop::fail_call(desktop::Call::path_from_id_list, 1);
  EXPECT_EQ(browse_as_the_program_does(nullptr), "");

  // No allocator: the program stops before it browses, so nothing is scripted.
  desktop::fail_call(desktop::Call::shell_allocator, 1);
  EXPECT_EQ(browse_as_the_program_does(nullptr), "");

  // The cancelled browse and the one whose conversion failed; the run without an allocator never
  // got that far.
  EXPECT_EQ(desktop::browses().size(), 2u);
  EXPECT_EQ(desktop::shell_blocks_live(), 0u);
  EXPECT_EQ(desktop::shell_allocator_references(), 0);
}

TEST_F(ShellTest, AFailedConversionLeavesAnEmptyPath) {
  desktop::expect_browse("C:\\Out");
  LPMALLOC allocator = nullptr;
  ASSERT_EQ(SHGetMalloc(&allocator), S_OK);
  BROWSEINFOA info = {};
  LPITEMIDLIST list = SHBrowseForFolderA(&info);
  desktop::fail_call(desktop::Call::path_from_id_list, 1);
  char path[MAX_PATH] = "before";
  EXPECT_FALSE(SHGetPathFromIDListA(list, path));
  EXPECT_STREQ(path, "");
  // Puts text back, so that the second check cannot pass on the empty string left by the first
  // failure.
  std::strcpy(path, "before");
  EXPECT_FALSE(SHGetPathFromIDListA(nullptr, path));
  EXPECT_STREQ(path, "");
  allocator->Free(list);
  allocator->Release();
}

TEST_F(ShellTest, TheCountsShowForgottenFreesAndReleasesAndStrayBlocksComplain) {
  desktop::expect_browse("C:\\Out");
  LPMALLOC allocator = nullptr;
  ASSERT_EQ(SHGetMalloc(&allocator), S_OK);
  BROWSEINFOA info = {};
  LPITEMIDLIST list = SHBrowseForFolderA(&info);
  EXPECT_EQ(desktop::shell_blocks_live(), 1u);
  EXPECT_EQ(desktop::shell_allocator_references(), 1);
  allocator->Free(list);
  allocator->Release();

  // One Release more than SHGetMalloc handed out. The count goes below zero instead of stopping
  // there, and the simulated allocator still answers the Free further down.
  allocator->Release();
  EXPECT_EQ(desktop::shell_allocator_references(), -1) << "once too often";

  int stray = 0;
  std::vector<std::string> complaints = complaints_during([&] {
    // The address of a local variable is neither a block from this allocator nor an item list, so
    // this call and the conversion below complain once each. The third complaint comes from the
    // browse, as the only scripted answer is already used up.
    allocator->Free(&stray);
    char path[MAX_PATH];
    SHGetPathFromIDListA(reinterpret_cast<PCIDLIST_ABSOLUTE>(&stray), path);
    SHBrowseForFolderA(&info);  // nobody scripted it
  });
  EXPECT_EQ(complaints.size(), 3u);
}

TEST_F(ShellTest, EachEntryPointCanBeMissing) {
  struct Case {
    bool browse, malloc, path;
  };
  const Case cases[] = {{true, true, true},
                        {false, true, true},
                        {true, false, true},
                        {true, true, false},
                        {false, false, false}};
  for (const Case& c : cases) {
    // The plain name and the one ending in A follow the same switch. Even with all three switched
    // off the library itself still loads.
    desktop::set_shell_entry_points(c.browse, c.malloc, c.path);
    HMODULE shell = LoadLibraryA("C:\\WINDOWS\\system32\\Shell32.dll");
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(GetProcAddress(shell, "SHBrowseForFolder") != nullptr, c.browse);
    EXPECT_EQ(GetProcAddress(shell, "SHBrowseForFolderA") != nullptr, c.browse);
    EXPECT_EQ(GetProcAddress(shell, "SHGetMalloc") != nullptr, c.malloc);
    EXPECT_EQ(GetProcAddress(shell, "SHGetPathFromIDList") != nullptr, c.path);
    EXPECT_EQ(GetProcAddress(shell, "SHGetPathFromIDListA") != nullptr, c.path);
  }
  EXPECT_EQ(GetProcAddress(LoadLibraryA("Shell32.dll"), "SHBrowseForFolderW"), nullptr);
  // Now the library as a whole is missing, so a program fails at LoadLibraryA, before any lookup
  // by name.
  desktop::set_shell_library(false);
  EXPECT_EQ(LoadLibraryA("Shell32.dll"), nullptr);
}

}  // namespace
