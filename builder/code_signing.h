// Signing a finished self-extractor with an Authenticode signature, by the osslsigncode program.
#pragma once

#include <string>

#include "builder/file_io.h"

struct SigningRequest {
  std::string certificate;  // the publisher's certificate (PEM or DER), with any chain after it
  std::string key;          // its private key, unencrypted
  std::string description;  // the program's name in the signature; empty: none
};

// The signed file. The signature changes only the PE checksum and the certificate entry of the
// headers and appends the certificate table; anything else the signing program changed is
// refused, since the configuration block's absolute offsets would no longer hold.
// The program is signed where it is written, before it is put in place.
void sign_output(OutputFile& program, const SigningRequest& request);
