// The message pump that keeps the dialog alive during an extraction, and the abort question.
#pragma once

#include "platform/win32.h"

// Empties the queue; true when the user confirmed "Abort unzip operation?".
BOOL pump_messages();
