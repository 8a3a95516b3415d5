// mkcard's outside tools in the page. mkcard runs sox, sfdisk, mkfs.fat and
// mcopy; a page cannot start programs, so the worker's JavaScript does each
// job (the audio was decoded by the browser before, the FAT volume is made
// and filled by FatFs) and answers as the program would: a status and its
// output. mkcard's own code around them is the same as on the command line.
#include <emscripten.h>

#include <cstdlib>
#include <string>

#include "tools/mkcard/run.h"
#include "web/core/json_text.h"

namespace {

// The answer is "STATUS\nOUTPUT", in memory the caller frees.
EM_JS(char*, webRunTool, (const char* argvJson, const char* input), {
  const answer = Module.cardTools.run(JSON.parse(UTF8ToString(argvJson)), UTF8ToString(input));
  return allocateUTF8(answer.status + "\n" + answer.output);
});

}  // namespace

namespace mkcard {

RunResult run(const std::vector<std::string>& argv, const std::string& input) {
  std::string json = "[";
  for (size_t i = 0; i < argv.size(); ++i) json += (i ? "," : "") + web::jsonString(argv[i]);
  json += "]";
  char* answer = webRunTool(json.c_str(), input.c_str());
  RunResult r;
  const std::string text = answer;
  std::free(answer);
  const size_t nl = text.find('\n');
  r.status = std::atoi(text.substr(0, nl).c_str());
  r.output = nl == std::string::npos ? "" : text.substr(nl + 1);
  return r;
}

}  // namespace mkcard
