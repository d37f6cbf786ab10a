// What the parts of the simulated desktop tell each other; not for tests.
#pragma once

namespace desktop {

void reset_boxes();

}  // namespace desktop
