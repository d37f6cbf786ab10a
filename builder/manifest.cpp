// Walking the resource directory to the manifest, and the one edit the builder makes in it.
#include "builder/manifest.h"

#include "builder/file_io.h"
#include "builder/tool_error.h"

namespace {

// Positions and identifiers for the walk from the optional header to the manifest.
// DIRECTORY_RESOURCES is an index into the data directories, each 8 bytes: an address, then a
// size.
enum : uint32_t {
  OPT_DIRECTORIES = 96,
  DIRECTORY_RESOURCES = 2,
  RESOURCE_MANIFEST = 24,
  MANIFEST_FOR_PROCESS = 1,
  DIRECTORY_HEADER = 16,  // characteristics, time, version, named and numbered entry counts
  // The top bit of an entry's offset field: set, the other 31 bits lead to a further directory;
  // clear, to a data entry.
  SUBDIRECTORY = 0x80000000u,
};

const char kAsInvoker[] = "level=\"asInvoker\"";
const char kRequireAdministrator[] = "level=\"requireAdministrator\"";

// Turns an address in the loaded image into a file offset, provided all size bytes lie in one
// section's raw data. With a section at 0x5000, raw pointer 0x3000 and raw size 0x800, address
// 0x5120 gives 0x3120 and at most 0x6E0 bytes. Comparing differences instead of sums keeps large
// values from wrapping.
std::optional<size_t> file_offset(const PeImage& image, uint32_t rva, size_t size) {
  for (const PeSection& s : image.sections)
    if (rva >= s.virtual_address && rva - s.virtual_address < s.raw_size &&
        size <= s.raw_size - (rva - s.virtual_address))
      return size_t{s.raw_pointer} + (rva - s.virtual_address);
  return std::nullopt;
}

// The entry with this identifier in the directory at `directory` (an offset from the start of
// the resources), or, with `any`, the first; its offset field.
std::optional<uint32_t> find_entry(FileView& file, uint64_t base, size_t limit, uint32_t directory,
                                   uint32_t id, bool any) {
  if (!fits(directory, DIRECTORY_HEADER, limit)) return std::nullopt;
  const uint8_t* d = file.bytes(base + directory, DIRECTORY_HEADER);
  if (!d) return std::nullopt;
  // Named entries come first, then numbered ones. A named entry has the top bit set in its first
  // word, so it cannot match the small identifiers searched for here.
  const uint32_t count = uint32_t{get16(d + 12)} + get16(d + 14);
  if (!fits(directory + DIRECTORY_HEADER, uint64_t{count} * 8, limit)) return std::nullopt;
  const uint8_t* entries = file.bytes(base + directory + DIRECTORY_HEADER, size_t{count} * 8);
  if (!entries) return std::nullopt;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries + 8 * i;
    // The field is returned with its top bit, which the caller must test and mask off.
    if (any || get32(e) == id) return get32(e + 4);
  }
  return std::nullopt;
}

}  // namespace

// Wraps the bytes in a view, so that one walk serves both a file in memory and one read in
// windows.
std::optional<ManifestPlace> find_manifest(const Bytes& file, const PeImage& image) {
  FileView view(file);
  return find_manifest(view, image);
}

std::optional<ManifestPlace> find_manifest(FileView& file, const PeImage& image) {
  // 96 + 8 * 2 = 112, so an optional header shorter than 120 bytes has no resource entry.
  const uint32_t entry = OPT_DIRECTORIES + 8 * DIRECTORY_RESOURCES;
  if (image.optional_header_size < entry + 8) return std::nullopt;
  const uint8_t* directory = file.bytes(image.optional_header + entry, 8);
  if (!directory) return std::nullopt;
  const uint32_t rva = get32(directory);
  const uint32_t size = get32(directory + 4);
  if (rva == 0 || size == 0) return std::nullopt;
  // The whole resource directory must lie in one section; size then bounds each offset followed
  // below.
  const std::optional<size_t> base = file_offset(image, rva, size);
  if (!base) return std::nullopt;

  // Type, name, language: two subdirectories, then a data entry.
  const std::optional<uint32_t> type = find_entry(file, *base, size, 0, RESOURCE_MANIFEST, false);
  if (!type || !(*type & SUBDIRECTORY)) return std::nullopt;
  const std::optional<uint32_t> name =
      find_entry(file, *base, size, *type & ~SUBDIRECTORY, MANIFEST_FOR_PROCESS, false);
  if (!name || !(*name & SUBDIRECTORY)) return std::nullopt;
  const std::optional<uint32_t> language =
      find_entry(file, *base, size, *name & ~SUBDIRECTORY, 0, true);
  if (!language || (*language & SUBDIRECTORY) || !fits(*language, 16, size)) return std::nullopt;
  const uint8_t* data = file.bytes(*base + *language, 16);
  if (!data) return std::nullopt;
  // A data entry holds an image address, unlike the directory offsets, which count from the start
  // of the resources; it therefore goes through file_offset again.
  const std::optional<size_t> at = file_offset(image, get32(data), get32(data + 4));
  if (!at) return std::nullopt;
  return ManifestPlace{*at, get32(data + 4)};
}

std::string read_manifest(const Bytes& file, const PeImage& image) {
  FileView view(file);
  return read_manifest(view, image);
}

std::string read_manifest(FileView& file, const PeImage& image) {
  const std::optional<ManifestPlace> place = find_manifest(file, image);
  if (!place) return "";
  const uint8_t* text = file.bytes(place->offset, place->size);
  return text ? std::string(reinterpret_cast<const char*>(text), place->size) : "";
}

// Searches the text without parsing XML. The 7 added below is the length of level=" and without a
// closing quote the rest of the manifest is returned, since substr clips the count.
std::string execution_level(const std::string& manifest) {
  const size_t element = manifest.find("<requestedExecutionLevel");
  if (element == std::string::npos) return "";
  const size_t value = manifest.find("level=\"", element);
  if (value == std::string::npos) return "";
  const size_t start = value + 7;
  return manifest.substr(start, manifest.find('"', start) - start);
}

std::string supported_windows(const std::string& manifest) {
  static const struct {
    const char* id;
    const char* name;
  } versions[] = {
      {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "Vista"},
      {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "7"},
      {"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "8"},
      {"{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "8.1"},
      {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "10/11"},
  };
  std::string names;
  for (size_t at = manifest.find("<supportedOS Id=\""); at != std::string::npos;
       at = manifest.find("<supportedOS Id=\"", at + 1)) {
    // 17 is the length of the text searched for, up to and including the opening quote.
    const size_t start = at + 17;
    const std::string id = manifest.substr(start, manifest.find('"', start) - start);
    // An identifier missing from the table is shown as it stands; the comparison is exact, letter
    // case included.
    std::string name = id;
    for (const auto& v : versions)
      if (id == v.id) name = v.name;
    names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}

// Overwrites in memory only, and only after every check has passed, so a throw leaves the file
// unchanged.
void require_administrator(Bytes& file, const PeImage& image) {
  const std::optional<ManifestPlace> place = find_manifest(file, image);
  if (!place)
    throw ToolError("the stub has no application manifest to ask for administrator rights");
  const std::string text = read_manifest(file, image);
  // The values are 17 and 28 characters long, so 11 blanks must follow the shorter one. The size
  // test is needed because find_first_not_of returns npos, which passes the comparison, when the
  // text ends in too few blanks.
  const size_t wanted = sizeof kRequireAdministrator - 1;
  const size_t at = text.find(kAsInvoker);
  // The longer value takes the blanks behind the shorter one.
  if (at == std::string::npos || text.size() < at + wanted ||
      text.find_first_not_of(' ', at + sizeof kAsInvoker - 1) < at + wanted)
    throw ToolError("the stub's manifest leaves no room to ask for administrator rights");
  // read_manifest copies byte for byte, so a position in the text is also an offset from the
  // manifest's start.
  for (size_t i = 0; i < wanted; ++i)
    file[place->offset + at + i] = static_cast<uint8_t>(kRequireAdministrator[i]);
}

std::optional<ManifestEdit> administrator_edit(FileView& file, const PeImage& image) {
  const std::optional<ManifestPlace> place = find_manifest(file, image);
  if (!place) return std::nullopt;
  const size_t at = read_manifest(file, image).find(kRequireAdministrator);
  if (at == std::string::npos) return std::nullopt;
  std::string original = kAsInvoker;
  original.resize(sizeof kRequireAdministrator - 1, ' ');
  return ManifestEdit{place->offset + at, original};
}
