// A shared ring that says whether a descriptor may have become readable since it was last asked.
#pragma once

namespace desktop {

// Starts listening to `fd`'s wake-ups; false when this system cannot, or SFX_DESKTOP_NO_RING=1
// asks not to, and every question is then answered "maybe".
bool ring_watch(int fd);
bool ring_in_use();
// False only when nothing can have woken the descriptor since the last answer.
bool ring_may_have_events();

}  // namespace desktop
