// Who signed a program: the certificate table of a PE file read back, without checking it.
#pragma once

#include <string>

#include "builder/byte_io.h"
#include "builder/pe_image.h"

class FileView;

struct SignatureInfo {
  enum State { unsigned_file, signed_file, unreadable } state = unsigned_file;
  std::string problem;      // why the table cannot be read, when it cannot
  std::string signer;       // the signing certificate's subject, "CN=..., O=..."
  std::string issuer;       // and its issuer
  std::string digest;       // the digest algorithm's name, or its object identifier
  std::string description;  // the program's name in the signature; empty: none
};

// Reads the certificate entry of the headers and the first signature in its table.
SignatureInfo read_signature(const Bytes& file, const PeImage& image);
SignatureInfo read_signature(FileView& file, const PeImage& image);
