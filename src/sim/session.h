// The session of a workstation: what a running program's workstation holds
// (current drive and directories, the shell's tables, connections, logins
// and network drives), written to a file in the network's state directory
// for a child program, which adopts it instead of the description's
// start-up connections and writes back what it changed. Format and rules
// in docs/network.md.
//
// A session file is trusted only when it is a regular file of this user
// that no one else may write; anything else is refused with a clear fault.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "sim/sim_shell.h"

namespace tq {
class Dos;
class HostDos;
struct Workstation;
}  // namespace tq

namespace tq::sim {

// The environment variable that names the session file to a child.
inline constexpr const char* SessionVariable = "NWSIM_SESSION";

struct Session {
  std::string workstation;  // the description's absolute path
  char currentDrive = 'C';
  std::map<char, std::string> currentDirs;  // every drive there: "TQ\DATA", "" at the root
  ShellSnapshot shell;
  // Equal sessions are written as the same file.
  bool operator==(const Session&) const = default;
};

// The session of a running workstation (shell: nullptr without a network).
Session CaptureSession(const std::string& workstation, HostDos& dos, const SimShell* shell);
std::string FormatSession(const Session& session);
// Throws SimError naming file, the line and the fault.
Session ParseSession(std::string_view text, const std::string& file);

// Reads a session file, refusing one that is not a regular file, not this
// user's, or writable by others. Throws SimError.
Session ReadSessionFile(const std::string& file);
// A new session file in dir, named for this run, made exclusively with mode
// 0600. Throws SimError.
std::string CreateSessionFile(const std::string& dir, const Session& session);
// Removes from the state directory what a process killed half-way left
// there: its session files (session-PID-N.nwsim), and the new files of a
// session or a server state it was writing (NAME.PID.new, NAME.tmpPID),
// where no process PID runs any more. Only plain files are removed; what
// a running process may still use stays.
void RemoveLeftoversOfEndedProcesses(const std::string& stateDir);
// Replaces a session file whole (a new file renamed over it), unless it
// holds that session already. Throws SimError.
void RewriteSessionFile(const std::string& file, const Session& session);

// A child adopting its parent's session (read from file) while its
// description is read: the shell takes the session's state and the
// workstation its current drive and directories. Throws SimError (a
// session of another workstation, a server, user or volume the
// description lacks); nothing of the shell is changed then.
void AdoptSession(const Session& session, Workstation& ws, SimShell* shell,
                  const std::string& file);
// The parent (of the description workstation) taking back what its child
// changed. Throws SimError as AdoptSession does.
void TakeBackSession(const Session& session, HostDos& dos, SimShell* shell,
                     const std::string& file, const std::string& workstation);

}  // namespace tq::sim
