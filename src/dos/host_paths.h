// The host file system as the DOS layer and the simulated file servers both
// see it: the directory test, and the case-blind look-up of names below a
// root that never leads outside it.
//
// Names are found without regard to case: the exact spelling first, then
// the upper-case one, then the first match in byte order. A symbolic link
// is followed while it leads to a place inside the root. One that leads
// outside the root, or nowhere, is refused: it is there, but nothing is
// reached through it, and it is never taken for a missing name (the DOS
// layer answers access denied for it, and so does the simulated server).
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

namespace tq {

// True when path is a directory (a link to one counts).
bool IsHostDirectory(const std::string& path);
// The absolute path without links; empty when it cannot be resolved.
std::string HostRealPath(const std::string& path);

enum class HostLookup { Found, Missing, Refused };

// The entry at path, which lies in the directory whose real path is
// rootReal: st describes it, or where its link leads.
HostLookup StatHostEntry(const std::string& path, const std::string& rootReal, struct stat& st);
// Finds name in the host directory dir (inside rootReal); found is the
// host spelling of the entry (also of a refused one).
HostLookup FindHostName(const std::string& dir, std::string_view name,
                        const std::string& rootReal, std::string& found, struct stat& st);
// Finds the entry that parts name below root, part by part; every part but
// the last must be a directory (else Missing). hostPath is the entry's host
// path when it is found.
HostLookup FindHostPath(const std::string& root, const std::vector<std::string>& parts,
                        std::string& hostPath, struct stat& st);

}  // namespace tq
