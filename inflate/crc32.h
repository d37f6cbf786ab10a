// The CRC-32 of the ZIP format: its table, built at start-up, and the running register's update.
#pragma once

#include "platform/win32.h"

extern DWORD crc_table[256];

// Fills crc_table; called once at start-up before anything reads it.
void build_crc_table();

// Folds `length` bytes, in order, into extraction.running_crc.
void crc_accumulate(const BYTE* data, DWORD length);

// One byte step of the CRC register; the key update of the traditional encryption shares it.
inline DWORD crc_step(DWORD value, BYTE b) {
  return crc_table[(value ^ b) & 0xFF] ^ (value >> 8);
}
