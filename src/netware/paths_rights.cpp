/*
 * Brings paths into one canonical form, then asks DOS about a drive path or the file server about
 * a network path. NormalizePath turns a mapped drive into its server and volume with the shell's
 * drive tables. EffectiveRights and AddTrustee normalise a path if it needs it, split off the
 * server and choose the request form by the server's version. The shell state must have been set
 * up first, since NetworkPresent and the drive tables decide which way a path goes.
 */
#include "netware/paths_rights.h"

#include <algorithm>

#include "core/platform.h"
#include "core/text.h"
#include "dos/dos.h"
#include "netware/bindery.h"
#include "netware/ncp_buffer.h"
#include "netware/shell_state.h"

namespace tq {

namespace {

// 1-based position of the first c, 0 when there is none.
std::size_t Pos(std::string_view s, char c) {
  std::size_t p = s.find(c);
  return p == std::string_view::npos ? 0 : p + 1;
}

void Cut255(std::string& s) {
  if (s.size() > MaxTextLength) s.resize(MaxTextLength);
}

// The current directory of a drive (1 = A:) as X:\DIR.
std::string DriveCurrentDirectory(char letter) {
  std::string dir;
  if (Sys().dos->GetCurrentDirectory(static_cast<uint8_t>(letter - 'A' + 1), dir) != 0) dir.clear();
  return std::string(1, letter) + ":\\" + dir;
}

// Splits SERVER\VOLUME:DIR; a path without a server before its volume gets
// an empty server name, which the default server answers.
void SplitServerPath(std::string_view path, std::string& server, std::string& volumePath) {
  // Pos gives 0 for a missing character, so SYS:PUBLIC and SYS:A\B both keep an empty server,
  // while SERVER\SYS:A splits into SERVER and SYS:A.
  std::size_t slash = Pos(path, '\\'), colon = Pos(path, ':');
  if (slash != 0 && (colon == 0 || slash < colon)) {
    server = path.substr(0, slash - 1);
    volumePath = path.substr(slash);
  } else {
    server.clear();
    volumePath = path;
  }
}

}  // namespace

// The steps build on each other: a drive is supplied first, then the current directory, and only a
// full X:\DIR path can be mapped to a server. An empty path stays empty.
void NormalizePath(std::string& path) {
  path = Trim(path, ' ');
  UpCaseInPlace(path);
  std::replace(path.begin(), path.end(), '/', '\\');
  if (path.empty()) return;

  Dos& dos = *Sys().dos;
  if (path.find(':') == std::string::npos)
    path.insert(0, std::string(1, static_cast<char>('A' + dos.CurrentDrive())) + ":");

  bool drivePath = path.find(':') == 1;
  if (drivePath && (path.size() == 2 || path[2] != '\\'))
    path = JoinPath(DriveCurrentDirectory(path[0]), path.substr(2));

  // The closing backslash is there while the path is rebuilt, so that the text after the colon
  // starts with one even for a root. It comes off again at the end.
  if (path.back() != '\\') path += '\\';
  Cut255(path);

  char letter = path[0];
  if (drivePath && NetworkPresent && letter >= 'A' && letter <= 'Z') {
    int d = letter - 'A';
    uint8_t id = DriveConnectionIdTable ? DriveConnectionIdTable[d] : 0;
    // Connection 0 means the drive belongs to no server, and the path stays in its X:\DIR form.
    if (id != 0) {
      std::string server(SlotServerName(id).view());
      // The drive's directory handle points at its current directory;
      // taking that directory's length off again leaves the mapping's root.
      ncp::Request req(ncp::Request::Kind::Service, 0x01);
      req.Byte(DriveHandleTable ? DriveHandleTable[d] : 0);
      std::vector<uint8_t> reply = ncp::ServiceReply(256);
      std::string root;
      if (ServerRequest(nwshell::DirectoryServices, server, req.Span(), reply) == 0) {
        std::size_t n = std::min<std::size_t>(reply[2], reply.size() - 3);
        root.assign(reinterpret_cast<const char*>(reply.data() + 3), n);
        if (root.size() > 64) root.resize(64);
      }
      // Counts the characters after X:\. With F:\DATA\NEW current and the handle at
      // SYS:APPS/DATA/NEW, 8 of 17 characters go, leaving SYS:APPS/, and the next step drops the
      // separator. A mapping to the volume root leaves SYS: with no separator to drop.
      std::size_t below = DriveCurrentDirectory(letter).size() - 3;
      root.resize(root.size() > below ? root.size() - below : 0);
      if (!root.empty() && (root.back() == '/' || root.back() == '\\')) root.pop_back();
      path = server + "\\" + root + path.substr(2);
      std::replace(path.begin(), path.end(), '/', '\\');
      Cut255(path);
    }
  }

  std::size_t colon = path.find(':');
  // A mapping to a volume root gives SERVER\SYS:\DATA at this point, which becomes
  // SERVER\SYS:DATA. A colon at index 1 is a drive letter's, and there the backslash has to stay.
  if (colon != std::string::npos && colon > 1 && NetworkPresent && colon + 1 < path.size() &&
      path[colon + 1] == '\\' && colon + 2 < path.size())
    path.erase(colon + 1, 1);

  // A drive root ends up as X: alone, so code that searches there has to put the backslash back,
  // as EffectiveRights does.
  if (!path.empty() && path.back() == '\\') path.pop_back();
}

void NormalizePath(String255& path) {
  std::string s(path.view());
  NormalizePath(s);
  path = s;
}

uint8_t EffectiveRights(std::string_view pathIn) {
  std::string path(pathIn);
  // SERVER\SYS:DIR is taken as already canonical. So is SYS:PUBLIC, because its missing backslash
  // counts as position 0, and the default server then answers for it.
  if (!(Pos(path, '\\') < Pos(path, ':'))) NormalizePath(path);

  if (path.find(':') == 1 || !NetworkPresent) {
    if (path.empty() || path.back() != '\\') path += '\\';
    SearchRec rec;
    int err = Sys().dos->FindFirst(path + "*.*", 0, rec);
    // On a drive path the only question is whether the directory exists. An empty directory gives
    // a different error from a missing path and still counts as full rights.
    return err == doserr::PathNotFound ? 0 : 255;
  }

  std::string server, volumePath;
  SplitServerPath(path, server, volumePath);
  uint8_t code;
  uint8_t rights = 0;
  if (IsNetWare3(server)) {
    uint8_t handle = AllocTempHandle(server, volumePath);
    ncp::Request req(ncp::Request::Kind::Ncp, 0x2A);
    req.Byte(handle).Text(volumePath);
    uint8_t reply[2] = {};
    code = ServerNcpRequest(0x16, server, req.Span(), reply);
    // Freed before the code is tested, so that a failed request does not leave the handle
    // allocated on the server.
    FreeTempHandle(server, handle);
    if (code != 0) return 0;
    rights = reply[0];  // low byte of a low-byte-first word; 100h is dropped
    // Read and search, 41h, are returned as 45h. Search alone stays 40h.
    if (rights & (nwrights::Read | nwrights::Write | nwrights::Create)) rights |= nwrights::Open;
  } else {
    ncp::Request req(ncp::Request::Kind::Service, 0x03);
    req.Byte(0).Text(volumePath);
    std::vector<uint8_t> reply = ncp::ServiceReply(1);
    code = ServerRequest(nwshell::DirectoryServices, server, req.Span(), reply);
    if (code != 0) return 0;
    rights = reply[2];
  }
  return rights;
}

bool AddTrustee(std::string_view objectName, uint16_t objectType, std::string_view pathIn,
                uint8_t rights) {
  // Without a network there are no trustees to set, and callers see this as success.
  if (!NetworkPresent) return true;
  std::string path(pathIn);
  std::size_t slash = Pos(path, '\\'), colon = Pos(path, ':');
  // Stricter than the test in EffectiveRights: a path without any backslash is normalised here
  // too.
  if (slash == 0 || colon == 0 || slash > colon) NormalizePath(path);

  std::string server, volumePath;
  SplitServerPath(path, server, volumePath);
  if (IsNetWare3(server)) {
    uint8_t handle = AllocTempHandle(server, volumePath);
    ObjectId id = GetObjectId(server, objectName, objectType);
    ncp::Request req(ncp::Request::Kind::Ncp, 0x27);
    // The open bit is taken out and the mask widened to a word, so FFh is sent as FB 00. The older
    // request below takes the mask as one byte with the open bit kept.
    req.Byte(handle).Bytes(id).WordLoHi(rights & ~nwrights::Open).Text(volumePath);
    uint8_t code = ServerNcpRequest(0x16, server, req.Span(), {});
    FreeTempHandle(server, handle);
    return code == 0;
  }
  ObjectId id = GetObjectId(server, objectName, objectType);
  ncp::Request req(ncp::Request::Kind::Service, 0x0D);
  req.Byte(0).Bytes(id).Byte(rights).Text(volumePath);
  std::vector<uint8_t> reply = ncp::ServiceReply(0);
  return ServerRequest(nwshell::DirectoryServices, server, req.Span(), reply) == 0;
}

int MakeShareable(std::string_view fileName) {
  return Sys().dos->SetAttributes(fileName, dosattr::Shareable);
}

bool IsNetWare3(std::string_view serverName) {
  ncp::Request req(ncp::Request::Kind::Service, 0x11);
  std::vector<uint8_t> reply = ncp::ServiceReply(128);
  if (ServerRequest(nwshell::BinderyServices, serverName, req.Span(), reply) != 0) return false;
  // The offsets count from behind the reply's length word. Version 3 revision 11 gives 779, which
  // passes the limit of 768; version 2 revision 15 gives 527. A server that does not answer is
  // treated as an older one.
  unsigned version = reply[2 + 48], revision = reply[2 + 49];
  return version * 256 + revision >= 0x0300;
}

uint8_t AllocTempHandle(std::string_view serverName, std::string_view path) {
  ncp::Request req(ncp::Request::Kind::Service, 0x13);
  // In ASCII "[" follows Z, so the handle is tied to no real drive letter.
  req.Byte(0).Byte('[').Text(path);
  std::vector<uint8_t> reply = ncp::ServiceReply(2);
  if (ServerRequest(nwshell::DirectoryServices, serverName, req.Span(), reply) != 0) return 0;
  return reply[2];
}

void FreeTempHandle(std::string_view serverName, uint8_t handle) {
  // 0 is what AllocTempHandle returns on failure, so callers can pass its result here without
  // testing it.
  if (handle == 0) return;
  ncp::Request req(ncp::Request::Kind::Service, 0x14);
  req.Byte(handle);
  std::vector<uint8_t> reply = ncp::ServiceReply(0);
  ServerRequest(nwshell::DirectoryServices, serverName, req.Span(), reply);
}

}  // namespace tq
