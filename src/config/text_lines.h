// Reading a text file line by line under automatic input/output checking,
// and naming a file in a directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dos/files.h"

namespace tq {

// The next line (at most maxLength characters kept); false at the end of
// the file. A read failure, also one met while testing for the end, ends
// the program as a run-time error.
bool NextTextLine(TextFile& file, std::string& line, std::size_t maxLength);

// directory + "\" + name, without doubling a backslash the directory ends
// in; nothing is trimmed.
std::string PathIn(std::string_view directory, std::string_view name);

}  // namespace tq
