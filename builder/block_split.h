// Where a run of tokens is best cut into deflate blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "builder/deflate_tokens.h"

// The ends of the blocks (token indices, ascending, the last `n`) that make the `n` tokens take
// the fewest bits by an estimate of each block's size; `plain` is the plain data where the first
// token stands. Blocks end only where about a thousand symbols have gone since the last place
// looked at, or at one of `hints` (where the tokens' own encoder ended its blocks).
std::vector<size_t> choose_block_ends(const DeflateToken* tokens, size_t n, const uint8_t* plain,
                                      const std::vector<size_t>& hints);
