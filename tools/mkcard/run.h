// Runs the real tools mkcard builds with (sox, sfdisk, mkfs.fat, mcopy).
#pragma once

#include <string>
#include <vector>

namespace mkcard {

struct RunResult {
  int status = -1;      // exit status; -1 when it could not start or was killed
  std::string output;   // standard output and standard error together
};

// Runs argv[0] from PATH with `input` on its standard input.
RunResult run(const std::vector<std::string>& argv, const std::string& input = {});

}  // namespace mkcard
