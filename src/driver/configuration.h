// The main procedure: the configuration run from the product directory on
// the command line to the key loop that ends with a completed save.
#pragma once

#include <cstdint>

namespace tq {

extern uint8_t SavedTextAttr;  // text attribute when the run started
extern uint8_t LastKey;        // the last character the key loop read
extern bool SaveDone;          // a save has completed; the key loop ends

void RunConfiguration();
// The loading phase of the run: the users of TQUSERS.TXT, the groups, the
// saved short names, the sort and the access flags of TQNETDIR.TAB.
void LoadEntryTable();
// Shift-F10: every entry that has a saved short name gets a single blank
// there, so that the save run registers every entry again.
void MarkAllChanged();

// One pass of the key loop's action for a key already in LastKey (an
// extended key reads its scan code from the keyboard).
void HandleKey();

void ResetConfiguration();

}  // namespace tq
