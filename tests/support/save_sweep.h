// What the fault and kill sweeps of a save share: copies of a site, the
// files a save changes as they stand, and the checks after an interrupted
// save (every file its old content or its new one, nothing left half-way,
// MHS's lock free, the next save right).
//
//   SiteFiles before = SiteFiles::Of(site), after = ...;    // a clean save's result
//   ... a save that failed part-way ...
//   for (const std::string& p : CheckOldOrNew(before, after, SiteFiles::Of(site))) ADD_FAILURE() << p;
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/memory_console.h"
#include "dos/dos.h"

namespace tq {

// The standard demo site (nwsim demo's "standard" layout, the simulated
// MHSUSER.EXE copied from mhsuser) made in dir, whose first F10 saves:
// FS1's David Miller is David Millar (the address book gives DMILLER to
// FS2's) and Jane Smith is Jane Smithe (JSMITH is John Smith's). The save
// registers CHER, DMILLAR, JSMITHE and MANN-LEE.
void MakeSweepSite(const std::string& dir, const std::string& mhsuser);
// Copies a site (every file with its mode and time stamp) into to, which
// must not exist yet.
void CopySite(const std::string& from, const std::string& to);

// The files of the standard site that a save writes, by their paths in the
// site: those it replaces whole (MHSUSERS.TXT, TQNETDIR.TAB, the gateway
// copies VEVODO.EXE and TR.TQS, TQPATH.TXT) and NETDIR.TAB, which the
// simulated MHSUSER.EXE replaces whole and the program edits record by
// record. nullopt: the file is missing.
struct SiteFiles {
  std::map<std::string, std::optional<std::string>> files;
  static SiteFiles Of(const std::string& site);
};
extern const char* const NetdirPath;  // its key in SiteFiles::files
extern const char* const LockPath;    // MHS.LCK in the site

// What an interrupted save may leave: each file of now its content in
// before or in after, NETDIR.TAB also made of whole records, each of them a
// record of before, after or records (those NETDIR.TAB held between the
// utility's runs and the program's edits). One line per file that is not.
std::vector<std::string> CheckOldOrNew(const SiteFiles& before, const SiteFiles& after, const SiteFiles& now,
                                       const std::set<std::string>& records = {});
// The files of now that differ from want (a clean save's result).
std::vector<std::string> CheckSame(const SiteFiles& want, const SiteFiles& now);
// The 128-byte records of a NETDIR.TAB.
std::set<std::string> NetdirRecords(const std::optional<std::string>& netdir);

// A clean save on a copy of a fresh standard site (made in
// scratch/template, run on scratch/reference): the files before and after,
// NETDIR.TAB's records as the utility's runs left them for the program's
// edits, and the DOS calls of the save from its F10.
struct SaveReference {
  std::string site;  // the site as made, never run on: copy it
  SiteFiles before, after;
  std::set<std::string> records;
  int calls = 0;
};
SaveReference MakeSaveReference(const std::string& scratch, const std::string& mhsuser);

// Files of the site's volumes named NAME.$$$ or NAME.$$~ (paths in the
// site), left by a replacement that did not end.
std::vector<std::string> StrayFiles(const std::string& site);
// Whether byte 0 of MHS.LCK can be locked from a descriptor of its own
// (an open file description lock, as the DOS layer takes).
bool LockFree(const std::string& lockFile);

// The screen shows how the program ended: a fatal error's "***** " line or
// a run-time error's report (its catalogue message or the bare report).
bool ShowsEndMessage(const std::string& screen);
// The messages by which F10 on the standard site is refused before it saves.
inline constexpr char BookRefusal[] = "ERROR: MHS Name Duplicated on another Server, Please Modify";
inline constexpr char DuplicateRefusal[] = "ERROR: Duplicate MHS Names Found, Please Resolve Conflict";
inline constexpr char PressAnyKey[] = "--Press any key to continue--";
// The save stopped for a registration MHS did not take; a key brings the
// list back for another F10.
inline constexpr char NotSaved[] = "Not saved: MHS did not take";

// A whole program run in-process on a site, its DOS layer wrapped by wrap
// (e.g. in a FaultyDos) when one is given. atEnd runs when the program has
// ended, while its DOS layer (and what it holds open) still exists. The
// exit code.
int RunOnSite(const std::string& site, MemoryConsole& console,
              const std::function<Dos&(Dos& host)>& wrap = nullptr, const std::function<void()>& atEnd = nullptr);

// Keys for a save whatever an earlier save left: F10, and on a refusal the
// edit the standard site's refusals ask for (a 1 after DMILLER, a 2 after
// JSMITH) and F10 again; a key for a fatal error's wait; after a save
// stopped by a failed registration, a key and F10 again (without
// beforeSave). beforeSave runs just before the other F10s (on a fresh sweep
// site the first one saves).
// screens gets the screen at each wait for a key after F10.
void SaveKeys(MemoryConsole& console, std::function<void()> beforeSave = nullptr,
              std::vector<std::string>* screens = nullptr);

}  // namespace tq
