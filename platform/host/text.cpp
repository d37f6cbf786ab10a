// Character conversion on the simulated desktop: the OEM code page 437 to the ANSI code page 1252.
#include "platform/win32.h"

namespace {

// The 1252 form of each 437 character from 0x80 up. Characters that 1252 lacks (box drawing,
// shades, most Greek and mathematical signs) become the nearest ASCII character.
// clang-format off
const unsigned char oem_to_ansi[128] = {
    // 0x80: C cedilla, u diaeresis, e acute, a circumflex, a diaeresis, a grave, a ring,
    // c cedilla, e circumflex, e diaeresis, e grave, i diaeresis, i circumflex, i grave,
    // A diaeresis, A ring
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7,
    0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    // 0x90: E acute, ae, AE, o circumflex, o diaeresis, o grave, u circumflex, u grave,
    // y diaeresis, O diaeresis, U diaeresis, cent, pound, yen, peseta, f with hook
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9,
    0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 'P', 0x83,
    // 0xA0: a acute, i acute, o acute, u acute, n tilde, N tilde, ordinals a and o, inverted
    // question mark, reversed not sign, not sign, one half, one quarter, inverted exclamation
    // mark, guillemets
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA,
    0xBF, '-', 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    // 0xB0: three shades, then box drawing
    '#', '#', '#', '|', '+', '+', '+', '+',
    '+', '+', '|', '+', '+', '+', '+', '+',
    // 0xC0: box drawing (0xC4 and 0xCD are horizontal lines)
    '+', '+', '+', '+', '-', '+', '+', '+',
    '+', '+', '+', '+', '+', '=', '+', '+',
    // 0xD0: box drawing, then full, lower, left, right and upper blocks
    '+', '+', '+', '+', '+', '+', '+', '+',
    '+', '+', '+', '#', '#', '#', '#', '#',
    // 0xE0: alpha, sharp s, Gamma, pi, Sigma, sigma, micro, tau, Phi, Theta, Omega, delta,
    // infinity, phi, epsilon, intersection
    'a', 0xDF, 'G', 'p', 'S', 's', 0xB5, 't',
    'F', 'T', 'O', 'd', '8', 'f', 'e', 'n',
    // 0xF0: identical to, plus-minus, greater or equal, less or equal, integral halves, division,
    // almost equal, degree, bullet operator, middle dot, square root, superscript n,
    // superscript two, black square, no-break space
    '=', 0xB1, '>', '<', '|', '|', 0xF7, '~',
    0xB0, '.', 0xB7, 'v', 'n', 0xB2, '#', 0xA0,
};
// clang-format on

}  // namespace

BOOL WINAPI OemToCharBuffA(LPCSTR source, LPSTR destination, DWORD length) {
  if (!source || !destination) return FALSE;
  // Byte by byte, so the conversion may run in place.
  for (DWORD i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(source[i]);
    destination[i] = static_cast<char>(c < 0x80 ? c : oem_to_ansi[c - 0x80]);
  }
  return TRUE;
}
