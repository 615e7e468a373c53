// The gateway file installation: copies with their time stamps, TQPATH.TXT
// and the shareable attribute on the product's files.
#include "mhs/gateway.h"

#include <array>
#include <string>
#include <vector>

#include "config/path_params.h"
#include "core/escape.h"
#include "config/text_utils.h"
#include "core/platform.h"
#include "core/program.h"
#include "dos/dos.h"
#include "driver/screen_utils.h"
#include "mhs/save_report.h"
#include "netware/paths_rights.h"

namespace tq {
namespace {

constexpr int32_t CopyBufferSize = 4096;
constexpr uint8_t NormalFiles = 0;

Dos& D() { return *Sys().dos; }

}  // namespace

void CopyBlocks(BinaryFile& source, FileReplacement& dest, int32_t count) {
  std::array<char, CopyBufferSize> buffer;
  while (count > 0) {
    const int32_t n = count > CopyBufferSize ? CopyBufferSize : count;
    IoCheck(source.Read(buffer.data(), static_cast<uint32_t>(n)));
    IoCheck(dest.Write(std::string_view(buffer.data(), static_cast<std::size_t>(n))));
    count -= n;
  }
}

std::vector<std::string> CopyFilesKeepTime(std::string_view pattern, std::string_view destDir) {
  std::vector<std::string> copied;
  const std::string sourceDir = DirectoryPart(pattern);
  SearchRec rec;
  for (int found = D().FindFirst(pattern, NormalFiles, rec); found == 0; found = D().FindNext(rec)) {
    const std::string source = JoinPath(sourceDir, rec.name);
    const std::string dest = JoinPath(destDir, rec.name);
    (void)RecoverReplacedFile(D(), dest);  // a failure: the replacement below meets it
    BinaryFile in(1);
    IoCheck(in.Reset(source));
    // The copy is made beside the old one and takes its place only when
    // complete, with the source's stamp already on it.
    FileReplacement out(D());
    IoCheck(out.Begin(dest));
    CopyBlocks(in, out, static_cast<int32_t>(rec.size));
    IoCheck(in.Close());
    // The copy is whole without its stamp: a stamp the server refuses is
    // not worth stopping the installation for.
    (void)D().SetFileTime(out.Handle(), rec.time);
    IoCheck(out.Finish());
    copied.push_back(rec.name);
  }
  return copied;
}

void InstallGatewayFiles(std::string_view registeredProductPath) {
  SaveFacts& facts = SaveRecord();
  facts.gatewayDir = GatewayPublicPath.str();
  facts.gatewayFiles.clear();
  facts.notShareable.clear();
  for (std::string_view source : {"VEVODO.EXE", "TR.TQS"})
    for (std::string& name : CopyFilesKeepTime(source, GatewayPublicPath)) facts.gatewayFiles.push_back(std::move(name));

  if (registeredProductPath == ProductPath.view() || registeredProductPath.empty()) {
    const std::string tqPath = GatewayPublicPath.str() + "\\TQPATH.TXT";
    (void)RecoverReplacedFile(D(), tqPath);  // a failure: the replacement below meets it
    IoCheck(ReplaceFile(D(), tqPath, ProductPath.str() + "\r\n"));
    facts.gatewayFiles.push_back("TQPATH.TXT");
  }

  SearchRec rec;
  for (int found = D().FindFirst(ProductPath.str() + "\\*.*", NormalFiles, rec); found == 0;
       found = D().FindNext(rec)) {
    const std::string name = ProductPath.str() + "\\" + rec.name;
    if (MakeShareable(name) != 0) {
      Out("\a");
      OutLn("WARNING:  Could not make file " + Shown(name) + " shareable.");
      facts.notShareable.push_back(rec.name);
    }
  }
}

}  // namespace tq
