// The traditional ZIP encryption: the three keys, the keystream, and the password test.
#pragma once

#include "platform/win32.h"

void init_keys(const char* password);
void update_keys(BYTE plain);
BYTE decrypt_byte();
// Decrypts a block in place, advancing the keys over each plain byte.
void decrypt_block(BYTE* data, DWORD length);
// Reads and decrypts the entry's 12-byte encryption header; true when its last byte is the
// entry's check byte. False at once when no password was given.
BOOL check_password();
