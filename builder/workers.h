// How many threads the tool's parallel work (compressing, checking entries) may use.
#pragma once

// The processors of the machine unless set_worker_count chose otherwise; at least 1.
unsigned worker_count();

// From --jobs N; 0 goes back to the machine's processors.
void set_worker_count(unsigned count);
