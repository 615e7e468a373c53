// Line reading with the end test's read failures reported.
#include "config/text_lines.h"

#include "core/program.h"

namespace tq {

bool NextTextLine(TextFile& file, std::string& line, std::size_t maxLength) {
  line.clear();
  if (file.Eof()) {
    // The end test cannot report a read error; a read here gives nothing at
    // a true end but does report one.
    std::string rest;
    IoCheck(file.ReadLn(rest, maxLength));
    return false;
  }
  IoCheck(file.ReadLn(line, maxLength));
  return true;
}

std::string PathIn(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '\\') path += '\\';
  return path.append(name);
}

}  // namespace tq
