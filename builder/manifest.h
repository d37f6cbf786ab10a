// The application manifest in a program's resources: found, read back, and its requested
// execution level rewritten in place.
#pragma once

#include <optional>
#include <string>

#include "builder/byte_io.h"
#include "builder/pe_image.h"

class FileView;

struct ManifestPlace {
  size_t offset = 0;  // in the file
  size_t size = 0;
};

// The manifest resource that the loader reads (type 24, identifier 1, its first language), or
// none.
std::optional<ManifestPlace> find_manifest(const Bytes& file, const PeImage& image);
std::optional<ManifestPlace> find_manifest(FileView& file, const PeImage& image);

// Its text; empty when there is none.
std::string read_manifest(const Bytes& file, const PeImage& image);
std::string read_manifest(FileView& file, const PeImage& image);

// The value of requestedExecutionLevel's level attribute, or empty.
std::string execution_level(const std::string& manifest);

// The names of the Windows versions the manifest declares support for, in its order.
std::string supported_windows(const std::string& manifest);

// Changes the stub's level="asInvoker" into level="requireAdministrator", in the room the stub
// leaves after it, so that no size or offset moves. Throws when the stub has no such place.
void require_administrator(Bytes& file, const PeImage& image);

// Where require_administrator wrote, and the bytes the stub had there; none when the manifest
// does not ask for administrator rights.
struct ManifestEdit {
  size_t offset = 0;  // in the file
  std::string original;
};
std::optional<ManifestEdit> administrator_edit(FileView& file, const PeImage& image);
