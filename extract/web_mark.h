// The download's mark: the zone stream Windows puts on a downloaded program, passed on to every
// file the program writes, so that unpacking cannot strip the warning from what it held.
#pragma once

// Reads the program's own zone stream, once per run, when the target folder's volume keeps
// named streams; elsewhere (FAT, or Wine on a host folder, where "name:stream" is an ordinary
// file of that name) nothing is passed on.
void read_web_mark();

// Gives the file just created at the entry's output path the same stream; a failure is not
// reported, since the file itself is written as before.
void pass_on_web_mark();
