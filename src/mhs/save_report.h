// What a completed save changed, for the supervisor to read on the normal
// screen after the program has left its own: the short names registered
// over the whole run (an F10 stopped by a failed registration has already
// registered some), the registrations that failed on the way, the product
// files rewritten, the NETDIR.TAB records edited and the gateway files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tq {

struct SaveFacts {
  std::vector<std::string> registered;  // short names, first registration first
  std::vector<std::string> failed;      // "WHAT, exit code N" of a stopped F10
  bool saved = false;                   // the last save went through to its end
  std::string productDir;
  int usersEntries = 0;     // lines of MHSUSERS.TXT
  int tqnetdirRecords = 0;  // records of TQNETDIR.TAB
  std::string netdirDir;
  int netdirRewritten = 0;  // user records found and written back
  std::vector<std::string> netdirChanged;  // of those, the ones whose bytes changed
  std::string gatewayDir;
  std::vector<std::string> gatewayFiles;  // written there, in order
  std::vector<std::string> notShareable;  // product files left unshareable
};

// This run's facts, filled while it saves.
SaveFacts& SaveRecord();
void ResetSaveRecord();
void NoteRegistered(std::string_view shortName);

// The report of a completed save: a few lines of plain text, each ending in
// a newline and wrapped to fit 80 columns, with every name and path's
// control characters escaped. Empty when the run ended without a completed
// save.
std::string SaveReportText(const SaveFacts& facts);
std::string SaveReportText();

}  // namespace tq
