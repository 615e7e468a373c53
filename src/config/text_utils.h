// The product's own text rules, on top of core's general string helpers
// (core/text.h): the name key by which two personal or account names count
// as the same, and the running program's file name.
#pragma once

#include <string>
#include <string_view>

#include "core/pstring.h"
#include "core/text.h"

namespace tq {

// True for the bytes a name key keeps: 33 to 255 except " ' ( ) , - .
bool IsKeyCharacter(unsigned char c);
// The key characters of the text, in order, upper-cased.
std::string NameKey(std::string_view text);

// File name (with extension) of the running program, e.g. DIZERUZA.EXE;
// empty until InitProgramName has run or when no program path is known.
extern PString<12> ProgramFileName;
// Start-up: takes the program's full path from the DOS layer.
void InitProgramName();
void ResetProgramName();

}  // namespace tq
