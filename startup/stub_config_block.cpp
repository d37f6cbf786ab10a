// The configuration block in the stub's initialised data, as it leaves the linker: marked, and
// incomplete until the builder fills it.
#include "startup/stub_config_block.h"

__attribute__((used)) volatile StubConfig stub_config = {{'Q', 'V', 'R', 0x01, 's', 'f', 'x', 0x02},
                                                         0,
                                                         0,
                                                         0,
                                                         0,
                                                         0,
                                                         0,
                                                         0,
                                                         0,
                                                         0,
                                                         0,
                                                         RESERVED_44_VALUE,
                                                         0,
                                                         0,
                                                         0,
                                                         0};
