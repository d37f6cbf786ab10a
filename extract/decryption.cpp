// Traditional ZIP encryption: keys stepped with the CRC table, one keystream byte per data byte.
#include "extract/decryption.h"

#include "extract/extraction_state.h"
#include "extract/output.h"
#include "inflate/crc32.h"

void update_keys(BYTE plain) {
  DWORD* key = extraction.keys.key;
  key[0] = crc_step(key[0], plain);
  key[1] = (key[1] + (key[0] & 0xFF)) * 134775813u + 1;
  key[2] = crc_step(key[2], static_cast<BYTE>(key[1] >> 24));
}

void init_keys(const char* password) {
  DWORD* key = extraction.keys.key;
  key[0] = 0x12345678u;
  key[1] = 0x23456789u;
  key[2] = 0x34567890u;
  for (; *password; password++) update_keys(static_cast<BYTE>(*password));
}

BYTE decrypt_byte() {
  WORD t = static_cast<WORD>(extraction.keys.key[2] | 2);
  return static_cast<BYTE>((static_cast<DWORD>(t) * (t ^ 1)) >> 8);
}

void decrypt_block(BYTE* data, DWORD length) {
  for (DWORD i = 0; i < length; i++) {
    BYTE plain = static_cast<BYTE>(data[i] ^ decrypt_byte());
    data[i] = plain;
    update_keys(plain);
  }
}

BOOL check_password() {
  if (!extraction.password) return FALSE;
  LocalHeader& header = extraction.entry_header;
  // Too short to hold its own encryption header: a damaged entry, and the count of bytes still
  // to come must not go below zero.
  if (header.compressed_left < ENCRYPTION_HEADER_SIZE)
    report_read_error(READ_ERROR_ENCRYPTION_HEADER);
  BYTE encryption_header[ENCRYPTION_HEADER_SIZE];
  if (_lread(extraction.archive_file, encryption_header, ENCRYPTION_HEADER_SIZE) !=
      ENCRYPTION_HEADER_SIZE)
    report_read_error(READ_ERROR_ENCRYPTION_HEADER);
  header.compressed_left -= ENCRYPTION_HEADER_SIZE;
  init_keys(extraction.password);
  decrypt_block(encryption_header, ENCRYPTION_HEADER_SIZE);
  // With a data descriptor the CRC was not known when the header was made: the time stands in.
  BYTE check = (header.flags & FLAG_DATA_DESCRIPTOR) ? static_cast<BYTE>(header.mod_time >> 8)
                                                     : static_cast<BYTE>(header.crc32 >> 24);
  return encryption_header[ENCRYPTION_HEADER_SIZE - 1] == check;
}
