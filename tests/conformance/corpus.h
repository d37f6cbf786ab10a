// The corpus the conformance cases archive: real files of this machine and a few made by hand.
#pragma once

#include <filesystem>

// The corpus folder, made on first use in the build tree and kept for later runs: a few
// thousand files, text and binary, some tens of megabytes, copied from /usr/share/doc, /usr/lib
// and /usr/bin (only regular files whose names Windows can hold and tell apart), beside a
// "handmade" folder of edge cases. Every file has a modification time of its own, at an odd
// second, spread over many years.
std::filesystem::path conformance_corpus();
