// The e2e driver's report read back: one observation a line, "KIND name=value ...".
#pragma once

#include <map>
#include <string>
#include <vector>

namespace e2e {

struct Observation {
  std::string kind;                           // "box", "control", "exit", "error", ...
  std::map<std::string, std::string> fields;  // quoted values already unescaped
  std::string detail;                         // an error line's message: everything after "error "
  std::string line;                           // as printed

  // The field's value, or empty when the line has none.
  std::string operator[](const std::string& name) const;
  bool has(const std::string& name) const { return fields.count(name) != 0; }
  // A numeric field ("exit code=3" gives 3); -1 when it is absent or not a number.
  long number(const std::string& name) const;
};

// Parses one line; a line that is not of the form above gives kind "unparsed".
Observation parse_observation(const std::string& line);

struct Transcript {
  std::vector<Observation> observations;
  std::string text;  // the whole report, for failure messages

  std::vector<Observation> all(const std::string& kind) const;
  // The first observation of the kind; an empty one (kind "") when there is none.
  Observation first(const std::string& kind) const;
  // The control with the identifier as the latest "controls" listing gave it; empty when absent.
  Observation control(unsigned id) const;
};

Transcript parse_transcript(const std::string& text);

}  // namespace e2e
