// The e2e driver's report read back: one observation a line, "KIND name=value ...".
#include "tests/e2e/transcript.h"

#include <cstdlib>

#include "tests/e2e/line_format.h"

namespace e2e {

// Turns the report's text into observations and answers lookups on them. The text is cut into
// lines, each line into a kind and a map of fields, and the queries then scan the observations in
// report order. Lookups do not fail on missing data: they give an empty string, -1 or an empty
// observation, so calls can be chained.
std::string Observation::operator[](const std::string& name) const {
  auto it = fields.find(name);
  return it == fields.end() ? "" : it->second;
}

long Observation::number(const std::string& name) const {
  auto it = fields.find(name);
  if (it == fields.end() || it->second.empty()) return -1;
  char* end = nullptr;
  // Base 0 lets the prefix choose: "0x10" gives 16 and "010" gives 8. Trailing text, as in "12px",
  // gives -1.
  long value = std::strtol(it->second.c_str(), &end, 0);
  return *end == '\0' ? value : -1;
}

Observation parse_observation(const std::string& line) {
  Observation o;
  o.line = line;
  size_t pos = line.find(' ');
  o.kind = line.substr(0, pos);
  // An error's message is free text that may hold spaces or '=', so it is kept whole and not split
  // into fields.
  if (o.kind == "error") {
    o.detail = pos == std::string::npos ? "" : line.substr(pos + 1);
    return o;
  }
  while (pos != std::string::npos && pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    size_t equals = line.find('=', pos);
    if (equals == std::string::npos) {
      // Fields read before the bad spot stay in the map; only the kind tells that the line failed.
      o.kind = "unparsed";
      return o;
    }
    std::string name = line.substr(pos, equals - pos);
    pos = equals + 1;
    std::string value;
    if (pos < line.size() && line[pos] == '"') {
      if (!unquote(line, pos, value)) {
        o.kind = "unparsed";
        return o;
      }
    } else {
      size_t end = line.find(' ', pos);
      value = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      // At the last value this is npos, which ends the loop. For "exit code=3", the name is "code"
      // and the value "3".
      pos = end;
    }
    o.fields[name] = value;
  }
  return o;
}

Transcript parse_transcript(const std::string& text) {
  Transcript t;
  t.text = text;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Accepts CRLF line ends as well; otherwise the '\r' would stick to the last value and number
    // would give -1.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) t.observations.push_back(parse_observation(line));
    start = end + 1;
  }
  return t;
}

std::vector<Observation> Transcript::all(const std::string& kind) const {
  std::vector<Observation> list;
  for (const Observation& o : observations) {
    if (o.kind == kind) list.push_back(o);
  }
  return list;
}

Observation Transcript::first(const std::string& kind) const {
  for (const Observation& o : observations) {
    if (o.kind == kind) return o;
  }
  return {};
}

Observation Transcript::control(unsigned id) const {
  Observation found;
  for (const Observation& o : observations) {
    // No early return: each match replaces the one before, so a control listed again is reported
    // in its latest state.
    if (o.kind == "control" && o.number("id") == static_cast<long>(id)) found = o;
  }
  return found;
}

}  // namespace e2e
