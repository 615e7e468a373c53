// The NetWare workstation shell as the program reaches it through DOS
// interrupt 21h. A real shell or a simulated one stands behind this
// interface; the program only builds request buffers and parses replies.
//
// Buffers follow the published layouts:
// - E2h (directory services) and E3h (connection and bindery services):
//   the request starts with a length word (low byte first) counting the
//   bytes after it, then the subfunction byte, then the fields; the reply
//   starts with a length word (low byte first) giving the room for the reply
//   fields that follow it.
// - F2h (raw NCP request): AL is the NCP function; the request is the bytes
//   after the function code (for functions 16h and 17h: a length word high
//   byte first, the subfunction, the fields), the reply the bytes after the
//   reply header, of the lengths the caller passes (CX and DX).
// Multi-byte fields inside the buffers are high byte first unless a request
// says otherwise. Every request returns the completion code of AL: 0 is
// success.
#pragma once

#include <cstdint>
#include <span>

namespace tq {

namespace nwshell {
constexpr int Slots = 8;                  // connection IDs 1 to 8
constexpr int ConnectionEntrySize = 32;   // Connection ID Table entry
constexpr int NameEntrySize = 48;         // File Server Name Table entry
constexpr int DriveTableSize = 32;        // one byte per drive, A = 0

// Fields of a Connection ID Table entry.
constexpr int InUseOffset = 0;            // 0 = free, FFh = in use
constexpr int OrderOffset = 1;            // server order number 1 to 8
constexpr int AddressOffset = 2;          // network 4, node 6, socket 2 bytes
constexpr int AddressSize = 12;
constexpr int ConnectionNumberOffset = 23;  // workstation's number on the server

constexpr uint8_t DirectoryServices = 0xE2;
constexpr uint8_t BinderyServices = 0xE3;
}  // namespace nwshell

using ConnectionTableSpan = std::span<uint8_t, nwshell::Slots * nwshell::ConnectionEntrySize>;
using NameTableSpan = std::span<uint8_t, nwshell::Slots * nwshell::NameEntrySize>;
using DriveTableSpan = std::span<uint8_t, nwshell::DriveTableSize>;

class NetWareShell {
 public:
  virtual ~NetWareShell() = default;

  // DCh Get Connection Number: the workstation's connection number on the
  // default server; 0 under plain DOS.
  virtual uint8_t GetConnectionNumber() = 0;

  // EF00h, EF02h, EF03h, EF04h: the shell's own tables, which the program
  // reads and, for the last two, writes directly.
  virtual DriveTableSpan GetDriveHandleTable() = 0;
  virtual DriveTableSpan GetDriveConnectionIdTable() = 0;
  virtual ConnectionTableSpan GetConnectionIdTable() = 0;
  virtual NameTableSpan GetFileServerNameTable() = 0;

  // F000h, F001h: the connection that later requests go to (0 = none, then
  // they go to the default server).
  virtual void SetPreferredConnectionId(uint8_t id) = 0;
  virtual uint8_t GetPreferredConnectionId() = 0;

  // F100h: attaches through a filled-in Connection ID Table entry.
  // F101h: ends the connection and any login on it, and frees its entry.
  virtual uint8_t AttachToFileServer(uint8_t connectionId) = 0;
  virtual uint8_t DetachFromFileServer(uint8_t connectionId) = 0;

  // E2h or E3h request.
  virtual uint8_t Request(uint8_t function, std::span<const uint8_t> request,
                          std::span<uint8_t> reply) = 0;
  // F2h raw NCP request.
  virtual uint8_t NcpRequest(uint8_t function, std::span<const uint8_t> request,
                             std::span<uint8_t> reply) = 0;
};

}  // namespace tq
