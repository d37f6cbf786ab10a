// The five header strings between the stub and the archive.
#pragma once

// Reads the header block at header_offset and hands its strings out; every failure is the
// header-corrupt message.
void read_sfx_header();
