// The sources of the MHS directory in their order, the rights notice and the
// access loop, the version stamp search, and the registered installation.
#include "config/mhs_location.h"

#include <algorithm>
#include <array>

#include "config/path_params.h"
#include "core/escape.h"
#include "config/text_lines.h"
#include "config/text_utils.h"
#include "console/console.h"
#include "contracts/mhs_interface.h"
#include "core/platform.h"
#include "core/program.h"
#include "dos/dos.h"
#include "dos/files.h"
#include "dos/whole_file.h"
#include "driver/screen_utils.h"
#include "netware/access.h"
#include "netware/attach_login.h"
#include "netware/bindery.h"
#include "netware/paths_rights.h"
#include "netware/shell_state.h"

namespace tq {

// Decides which MHS directory the program works with and gains access to it. EstablishMhsLocation
// drives the rest: LocateMhs picks a path, a connection to another server with too few rights is
// given up after a notice, and without a logged-in user Access is repeated with newly typed paths
// until it is granted. The root, mail and gateway paths are stored after that. DetectMhsVersion
// reads MhsRootPath, so it has to follow the store, and its result decides whether the MV setting
// is compulsory.
uint16_t MhsVersion = 0;
PString<4> MhsVersionText;

namespace {

constexpr std::string_view GatewayTail = "MHS\\MAIL\\GATES\\TQ\\PUBLIC";
constexpr std::size_t ChunkSize = 255;
constexpr char Prompt[] = "Please type in where MHS is located (for example, FS1\\SYS:MHS):";

// FS1\SYS:MHS gives FS1; a path without a backslash comes back whole.
std::string ServerOf(std::string_view path) { return std::string(path.substr(0, path.find('\\'))); }

std::string Normalized(std::string path) {
  NormalizePath(path);
  return path;
}

std::string EnvValue(std::string_view name) {
  std::optional<std::string> v = Sys().dos->GetEnv(name);
  return v ? *v : std::string();
}

// ProgramFileName up to its first full stop.
std::string ProgramName() {
  const std::string& file = ProgramFileName.str();
  const std::size_t dot = file.find('.');
  return dot == std::string::npos ? std::string() : file.substr(0, dot);
}

void RightsNotice(const std::string& server) {
  const std::string user = Shown(UserOnServer(server).view());
  OutLn();
  OutLn("Your current connection to " + Shown(server) + " has insufficient");
  OutLn("rights to update MHS.  You will be logged out as user");
  OutLn(user + " and logged in as user TESSIMAL.  When " + Shown(ProgramName()));
  OutLn("is finished, you will be logged out from " + Shown(server) + ".");
  OutLn();
  WaitForAnyKey();
}

void AccessFailure(const std::string& mhs) {
  OutLn();
  OutLn("Could not access path " + Shown(mhs) + ".");
  OutLn("  Possible causes:  misspelled path, invalid directory, down server");
  OutLn("  or insufficient rights.  Please ensure that you have run DODUVIVU");
  OutLn("  on the server where MHS is located before running it here.");
}

// These search attributes add directories to the ordinary files a DOS search finds, so a match may
// still be a plain file and its own attribute has to decide.
bool IsDirectory(const std::string& path) {
  SearchRec rec;
  if (Sys().dos->FindFirst(path, dosattr::Directory | dosattr::Hidden | dosattr::System, rec) != 0)
    return false;
  return (rec.attr & dosattr::Directory) != 0;
}

}  // namespace

void ResetMhsLocation() {
  MhsVersion = 0;
  MhsVersionText.clear();
}

// A file that cannot be opened and a failed read both give an empty text, which LocateMhs takes as
// no entry.
std::string ReadFirstLine(std::string_view fileName) {
  TextFile file;
  if (file.Reset(fileName) != 0) return {};
  std::string line;
  if (file.ReadLn(line, 255) != 0) line.clear();
  file.Close();
  return line;
}

void EnsureMhsSuffix(std::string& path) {
  if (path.size() >= 3 && path.compare(path.size() - 3, 3, "MHS") == 0) return;
  if (!path.empty() && path.back() == '\\') path.pop_back();
  if (path.empty() || path.back() != ':') path += '\\';
  path += "MHS";
  if (path.size() > MaxTextLength) path.resize(MaxTextLength);
}

bool MhsDirectoryExists(std::string_view path) {
  std::string p(path);
  EnsureMhsSuffix(p);
  return IsDirectory(p);
}

// Asks again while the answer normalizes to nothing. Whether the directory exists is left to the
// caller.
std::string PromptForMhsPath() {
  std::string answer;
  while (answer.empty()) {
    OutLn();
    OutLn(Prompt);
    Con().Refresh();
    answer = Con().ReadLine(255);
    NormalizePath(answer);
    if (!answer.empty()) EnsureMhsSuffix(answer);
  }
  return answer;
}

// Each source is tried only while mhs is still empty, so their order is their precedence. The SYS:
// volume and CustomPath must hold an MHS directory to be chosen; a path from MHSPATH.TXT or MV is
// taken untested, and EstablishMhsLocation finds out whether it works.
std::string LocateMhs() {
  std::string mhs = ReadFirstLine(ResolveName("MHSPATH.TXT"));
  // The line may name the gateway's public directory: FS1\SYS:MHS\MAIL\GATES\TQ\PUBLIC is cut to
  // FS1\SYS:, and EnsureMhsSuffix puts MHS back at the end.
  const std::size_t tail = mhs.find(GatewayTail);
  if (tail != std::string::npos) mhs.resize(tail);
  // A line of blanks names no directory.
  if (Normalized(mhs).empty()) mhs.clear();
  if (mhs.empty()) mhs = Normalized(EnvValue("MV"));
  if (mhs.empty() && MhsDirectoryExists(CurrentServer.str() + "\\SYS:\\")) mhs = CurrentServer.str() + "\\SYS:\\";
  if (mhs.empty() && MhsDirectoryExists(CustomPath.view())) mhs = CustomPath.str();
  if (mhs.empty()) mhs = PromptForMhsPath();
  NormalizePath(mhs);
  EnsureMhsSuffix(mhs);
  return mhs;
}

void DetectMhsVersion() {
  BinaryFile file(1);
  const int opened = file.Reset(MhsRootPath.str() + "\\" + std::string(mhs::VersionUtility), dosmode::Read);
  if (opened != 0) {
    MhsVersionText = "0.0";
    MhsVersion = 0;
    return;
  }
  uint32_t size = 0;
  IoCheck(file.FileSize(size));
  // Chunks of 255 bytes overlapping by the stamp's length, so that a stamp
  // across two chunks is found; the search ends with the file.
  std::array<char, ChunkSize> chunk{};
  uint32_t start = 0;
  std::optional<uint32_t> after;  // position just after the stamp
  while (start < size && !after) {
    const uint32_t n = std::min<uint32_t>(ChunkSize, size - start);
    IoCheck(file.Seek(start));
    IoCheck(file.Read(chunk.data(), n));
    const std::string_view text(chunk.data(), n);
    const std::size_t at = text.find(mhs::VersionStamp);
    if (at != std::string_view::npos) {
      after = start + static_cast<uint32_t>(at + mhs::VersionStamp.size());
    } else {
      // Without this break start would come to rest one stamp's length before the end of the file,
      // and the loop would never finish.
      if (start + n >= size) break;
      start += n - static_cast<uint32_t>(mhs::VersionStamp.size());
    }
  }
  // Stands when the utility has no usable stamp.
  std::string version = "1.1";
  if (after && *after < size) {
    const uint32_t n = std::min<uint32_t>(ChunkSize, size - *after);
    IoCheck(file.Seek(*after));
    IoCheck(file.Read(chunk.data(), n));
    std::string_view rest(chunk.data(), n);
    const std::size_t first = rest.find_first_not_of(' ');
    // A stamp without a digit after the full stop holds no usable version.
    if (first != std::string_view::npos && first + 2 < rest.size() && rest[first + 1] == '.')
      version = std::string(rest.substr(first, 4));
  }
  IoCheck(file.Close());
  MhsVersionText = version;
  const auto code = [&](std::size_t i) { return static_cast<unsigned char>(version[i]) - 48; };
  // The digits around the full stop make one number: 1.5 gives 1 * 10 + 5 = 15. A second decimal
  // stays in the text only, so 1.52 gives 15 too.
  MhsVersion = static_cast<uint16_t>(code(0) * 10 + code(2));
}

void EstablishMhsLocation() {
  std::string mhs = LocateMhs();
  std::string server = ServerOf(mhs);
  if (server != CurrentServer.view() && !UserOnServer(server).empty() && EffectiveRights(mhs) != 255) {
    RightsNotice(server);
    DetachServer(server);
  }
  // The user is looked up afresh, so a connection ended just above goes on to Access. A user still
  // logged in only needs the directory to exist.
  if (UserOnServer(server).empty()) {
    InitAccess(CustomPath.view());
    bool granted = false;
    Access(mhs, granted);
    while (!granted) {
      AccessFailure(mhs);
      mhs = PromptForMhsPath();
      Access(mhs, granted);
    }
  } else if (!MhsDirectoryExists(mhs)) {
    FatalError("Path " + Shown(mhs) +
               " does not exist!\r\n  possible cause:  invalid MV setting; MHS deleted or renamed");
  }
  // The access loop may have replaced mhs with a typed path on another server, and the TQPATH.TXT
  // check below needs the final one.
  server = ServerOf(mhs);
  MhsRootPath = mhs;
  MhsMailPath = mhs + "\\" + std::string(mhs::MailDir);
  GatewayPublicPath = mhs + "\\" + std::string(mhs::GatewayPublicDir);

  DetectMhsVersion();
  // A missing utility gives 0 and a missing stamp 11, so both need MV; 1.5 gives 15 and passes
  // without it.
  if (MhsVersion < 15 && EnvValue("MV").empty()) FatalError("MHS versions before 1.5 require MV setting.");

  const std::string tqPath = GatewayPublicPath.str() + "\\TQPATH.TXT";
  (void)RecoverReplacedFile(*Sys().dos, tqPath);  // a failure: read what is there
  ProductPath = ReadFirstLine(tqPath);
  if (ProductPath.empty() && server != CurrentServer.view())
    FatalError("First run DIZERUZA on server " + Shown(server));
}

}  // namespace tq
