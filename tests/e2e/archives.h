// Self-extractors of chosen files for the dialog cases, and the reference that unzip makes of
// the same ZIP.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// A file of the archive ("sub/name.txt"); a name ending in '/' is a folder of its own.
struct ArchiveFile {
  std::string name;
  std::string content;
  // When not 0, the file holds that many zero bytes instead of the content; it is made sparse, so
  // that an archive that unzips into much costs little to make.
  std::uintmax_t zeros = 0;
};

struct Archive {
  std::filesystem::path program;  // the self-extractor
  std::filesystem::path zip;      // the ZIP inside it, as zip made it
  std::string password;           // empty when not encrypted
};

// Writes the files into FOLDER/content, zips them (with -X: no extra fields, so that unzip takes
// the same DOS times the program does) and builds FOLDER/NAME from that ZIP with `sfxtool build`
// and the given options. Throws when a tool fails.
Archive make_archive(const std::filesystem::path& folder, const std::vector<ArchiveFile>& files,
                     const std::vector<std::string>& build_options = {},
                     const std::string& password = "", const std::string& name = "DEMO.EXE",
                     const std::string& zip_options = "-9");

// The self-extractor made again from the ZIP of an archive, by the stub this build made: an
// archive whose ZIP was kept from an earlier run runs today's stub all the same.
void rebuild_program(const Archive& archive, const std::vector<std::string>& build_options = {});

// COUNT files of SIZE bytes each that do not compress, named big/partNN.bin.
std::vector<ArchiveFile> incompressible_files(int count, std::size_t size);

// The archive unzipped by `unzip` into FOLDER (emptied first).
void unzip_reference(const Archive& archive, const std::filesystem::path& folder);

// How two folder trees differ in names, kinds, contents and the files' modification times, one
// line a difference; empty when they are the same.
std::vector<std::string> tree_differences(const std::filesystem::path& expected,
                                          const std::filesystem::path& actual);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace e2e
