// Traditional ZIP encryption: three keys stirred by each plain byte, a key stream from the third.
#include "builder/zip_encryption.h"

#include <sys/random.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "builder/tool_error.h"

namespace {

uint32_t crc_step(uint32_t key, uint8_t byte) {
  // zlib's CRC-32 table is fetched once and kept, since update comes here twice for every byte.
  static const z_crc_t* table = get_crc_table();
  return static_cast<uint32_t>(table[(key ^ byte) & 0xFF]) ^ (key >> 8);
}

}  // namespace

// The keys run on from call to call, so an entry's header and data must pass through one object,
// in that order.
TraditionalCipher::TraditionalCipher(const std::string& password)
    : keys_{0x12345678, 0x23456789, 0x34567890} {
  for (unsigned char c : password) update(c);
}

void TraditionalCipher::update(uint8_t plain) {
  keys_[0] = crc_step(keys_[0], plain);
  // The order of the three updates matters: each key takes in the one changed just before it.
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = crc_step(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

void TraditionalCipher::encrypt(uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    // From the starting keys, 0x34567890 gives t = 0x7892, and 0x7892 * 0x7893 has 0xAB in bits 8
    // to 15, the stream byte.
    const uint32_t t = (keys_[2] | 2) & 0xFFFF;
    const uint8_t stream = static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    // Kept because the keys are stirred by the plain byte, which the next line overwrites; decrypt
    // stirs after restoring it.
    const uint8_t plain = data[i];
    data[i] = plain ^ stream;
    update(plain);
  }
}

void TraditionalCipher::decrypt(uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const uint32_t t = (keys_[2] | 2) & 0xFFFF;
    data[i] ^= static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    update(data[i]);
  }
}

Bytes encryption_header(uint8_t check_byte) {
  Bytes header(ENCRYPTION_HEADER_BYTES);
  size_t filled = 0;
  while (filled < ENCRYPTION_HEADER_BYTES - 1) {
    const ssize_t got = getrandom(header.data() + filled, ENCRYPTION_HEADER_BYTES - 1 - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ToolError(std::string("no random bytes for the encryption header: ") +
                      std::strerror(errno));
    }
    // getrandom may return fewer bytes than asked for, so the loop goes on from here.
    filled += static_cast<size_t>(got);
  }
  header[ENCRYPTION_HEADER_BYTES - 1] = check_byte;
  return header;
}
