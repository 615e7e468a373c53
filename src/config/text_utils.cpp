/*
 * Reduces names to comparison keys by dropping blanks, control bytes and some punctuation, and
 * keeps the running program's bare file name.
 */
#include "config/text_utils.h"

#include "core/platform.h"
#include "dos/dos.h"

namespace tq {

PString<12> ProgramFileName;

bool IsKeyCharacter(unsigned char c) {
  if (c < 33) return false;
  switch (c) {
    case '"': case '\'': case '(': case ')': case ',': case '-': case '.':
      return false;
    default:
      return true;
  }
}

// For example, "Lee-Ann (x2)" gives "LEEANNX2".
std::string NameKey(std::string_view text) {
  // Of at most 255 characters in, so at most 255 out.
  text = text.substr(0, MaxTextLength);
  std::string key;
  for (char ch : text)
    if (IsKeyCharacter(static_cast<unsigned char>(ch))) key.push_back(ch);
  UpCaseInPlace(key);
  return key;
}

void ResetProgramName() { ProgramFileName.clear(); }

void InitProgramName() {
  ResetProgramName();
  Dos* dos = Sys().dos;
  // Without a DOS layer the name stays empty, as it was cleared just before.
  if (dos == nullptr) return;
  std::string path = dos->ProgramPath();
  ProgramFileName = FileNamePart(StringFromNulTerminated(path.data(), path.size()));
}

}  // namespace tq
