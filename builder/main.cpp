// sfxtool: makes self-extracting archives from the stub and shows what they hold.
#include "builder/command_line.h"

int main(int argc, char** argv) {
  return run_sfxtool(argc, argv);
}
