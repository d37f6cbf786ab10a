// Encoding and checking the header strings the stub reads at start-up.
#include "builder/header_strings.h"

#include "builder/tool_error.h"
#include "startup/stub_config.h"

const HeaderField header_fields[5] = {{"--folder", &HeaderStrings::folder, HEADER_FOLDER_MAX},
                                      {"--note", &HeaderStrings::note, HEADER_NOTE_MAX},
                                      {"--prompt", &HeaderStrings::prompt, HEADER_PROMPT_MAX},
                                      {"--caption", &HeaderStrings::caption, HEADER_CAPTION_MAX},
                                      {"--info", &HeaderStrings::info, HEADER_INFO_MAX}};

Bytes encode_header_strings(const HeaderStrings& strings) {
  Bytes block;
  for (const HeaderField& f : header_fields) {
    const std::string& text = strings.*f.member;
    if (text.size() > f.limit)
      throw ToolError(std::string(f.option) + " is " + std::to_string(text.size()) +
                      " bytes long; at most " + std::to_string(f.limit) + " fit");
    if (text.find('\0') != std::string::npos)
      throw ToolError(std::string(f.option) + " contains a NUL character");
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(0);
  }
  if (block.size() > HEADER_MAX_BLOCK)
    throw ToolError("the header strings take " + std::to_string(block.size()) +
                    " bytes with their terminators; at most " + std::to_string(HEADER_MAX_BLOCK) +
                    " fit");
  return block;
}

std::optional<HeaderStrings> decode_header_strings(const uint8_t* block, size_t size) {
  HeaderStrings strings;
  size_t pos = 0;
  for (const HeaderField& f : header_fields) {
    size_t end = pos;
    while (end < size && block[end] != 0) ++end;
    if (end == size) return std::nullopt;
    (strings.*f.member).assign(reinterpret_cast<const char*>(block + pos), end - pos);
    pos = end + 1;
  }
  if (pos != size) return std::nullopt;
  return strings;
}
