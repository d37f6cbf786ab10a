// sfxtool: makes self-extracting archives from the stub and shows what they hold.
#include <cstdlib>

#include "builder/command_line.h"

int main(int argc, char** argv) {
  // Without TZ the C library looks at /etc/localtime again for every time it converts, once per
  // extracted file; naming the same zone lets it read the file once.
  if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 1);
  return run_sfxtool(argc, argv);
}
