// The fields of NETDIR.TAB's records that the program reads and edits: the
// MHS host name and administrator at start-up, and the in-place edit of
// each product user's record during the save (TQ made the first
// application where allowed, an empty full name filled in).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/pstring.h"
#include "mhs/netdir.h"

namespace tq {

extern PString<8> MhsHostName;    // from the host setup record
extern PString<8> MhsAdminValue;  // offset 35 of the administrator's record

// The text of a fixed field: cut before its first NUL and upper-cased, or
// all bytes exactly as stored when it holds no NUL.
std::string NetdirFieldText(std::span<const uint8_t> field);
// Start-up: the host name and the administrator's value; silent when
// NETDIR.TAB cannot be opened.
void LoadMhsHostInfo();

// The stored name (from the field's first byte) equals name, letter case
// aside, and ends there.
bool FieldMatchesName(std::span<const uint8_t> field, std::string_view name);
void PromoteTqApplication(NetdirRecord& rec);
// Finds the user's record forward from the current position and rewrites
// it in place. A search that reaches the end without a match lets the next
// one resume after the last record that matched.
enum class RecordEdit { NotFound, Unchanged, Changed };
RecordEdit UpdateUserRecord(std::string_view shortName, std::string_view fullName);

// The names the searches of an update are going to ask for: what a failed
// search keeps of the records it passed is then limited to them, so that
// it does not grow with NETDIR.TAB. Another name is searched for by
// reading the records. Until this is called, every name is kept.
void ExpectNetdirUsers(const std::vector<std::string>& shortNames);
// How many names the searches of the update keep now (what the limit holds).
std::size_t NetdirSearchKeptNames();

void ResetNetdirRecords();

}  // namespace tq
