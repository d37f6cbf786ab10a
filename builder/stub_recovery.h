// The stub a self-extractor was made from, recovered by undoing what the builder and the signer
// wrote into it.
#pragma once

#include <optional>

#include "builder/builtin_stub.h"
#include "builder/pe_image.h"

class FileView;

// The size and CRC-32 of the stub as `build` took it in (the numbers `sfxtool --version` shows
// for it) and whether it is the built-in one: the stub part of the file with the appended
// section's header, the headers' sizes, the certificate entry, the configuration block and the
// manifest's execution level put back, and the checksum the linker writes. Nothing when the file
// is not laid out as the builder lays one out. `image` is the file's, `config_at` where its
// configuration block lies.
std::optional<StubIdentity> recover_stub(FileView& file, const PeImage& image, uint64_t config_at);
