/*
 * Checks what InstallGatewayFiles leaves in the gateway directory and does to the files of the
 * product directory. The fixture puts the two directories on different simulated servers; each
 * test lays files down through the host tree, runs the installation and compares contents,
 * directory lists, DOS times, attributes or the screen. The argument is the path of the registered
 * installation, empty for none, and decides whether TQPATH.TXT is written.
 */
#include "mhs/gateway.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/path_params.h"
#include "dos/host_dos.h"
#include "mhs_fixture.h"
#include "netware/shell_state.h"
#include "support/faulty_dos.h"
#include "support/temp_tree.h"

namespace tq {
namespace {


// The product in FS1\SYS:PUBLIC (the current directory), MHS on FS2.
class GatewayTest : public testing_mhs::MhsTest {
 protected:
  GatewayTest() {
    StartNetServices();
    ProductPath = "FS1\\SYS:PUBLIC";
    // The base fixture has set MhsRootPath already, so this is FS2\SYS:MHS\MAIL\GATES\TQ\PUBLIC,
    // the same directory that Gate names by its host path. The two spellings must stay in step.
    GatewayPublicPath = MhsRootPath.str() + "\\MAIL\\GATES\\TQ\\PUBLIC";
    net_.Tree().MakeDir(Gate(""));
  }
  std::string Gate(std::string_view name) { return MhsHost("MAIL/GATES/TQ/PUBLIC/") + std::string(name); }
  std::string Prod(std::string_view name) { return "fs1/sys/PUBLIC/" + std::string(name); }
  // Reads the time through DOS and not from the host, so both sides of a comparison are rounded
  // alike to two seconds.
  uint32_t Stamp(const std::string& dosName) {
    SearchRec rec;
    EXPECT_EQ(Sys().dos->FindFirst(dosName, 0, rec), 0) << dosName;
    return rec.time;
  }
  uint8_t Attr(const std::string& dosName) {
    uint8_t a = 0;
    EXPECT_EQ(Sys().dos->GetAttributes(dosName, a), 0);
    return a;
  }
};

TEST_F(GatewayTest, CopiesWithTheSourcesTimeRecordsTheProductAndMakesItShareable) {
  // 8292 bytes, two full blocks of 4096 and a rest of 100, so a copy that loses its tail fails the
  // comparison.
  std::string big(2 * 4096 + 100, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  net_.Tree().Write(Prod("VEVODO.EXE"), big);
  net_.Tree().Write(Prod("TR.TQS"), "");
  net_.Tree().SetMTime(Prod("VEVODO.EXE"), 1000000001);  // an odd second: DOS keeps two
  net_.Tree().SetMTime(Prod("TR.TQS"), 900000000);
  net_.Tree().Write(Gate("VEVODO.EXE"), "an older gateway");
  // Read-only at the start: the check for exactly the shareable bit at the end also proves that
  // the read-only bit is gone.
  net_.Tree().Write(Prod("RO.TXT"), "x", 0444);
  // What an older version killed in its replacements left: put right first.
  net_.Tree().Write(Gate("VEVODO.$$~"), "an even older gateway");
  // TR and TQPATH have only their leftover here, while VEVODO has a leftover beside its finished
  // copy, so both states are covered.
  net_.Tree().Write(Gate("TR.$$~"), "old messages");
  net_.Tree().Write(Gate("TQPATH.$$~"), "FS1\\SYS:PUBLIC\r\n");

  InstallGatewayFiles("");

  EXPECT_EQ(net_.Tree().Read(Gate("VEVODO.EXE")), big);
  // An empty source must still give a file, with the source's time like the other one.
  EXPECT_EQ(net_.Tree().Read(Gate("TR.TQS")), "");
  for (const char* name : {"VEVODO.EXE", "TR.TQS"})
    EXPECT_EQ(Stamp(GatewayPublicPath.str() + "\\" + name), Stamp(std::string("FS1\\SYS:PUBLIC\\") + name)) << name;
  EXPECT_EQ(net_.Tree().Read(Gate("TQPATH.TXT")), "FS1\\SYS:PUBLIC\r\n");
  // The exact list shows that no $$~ file remains and that RO.TXT, though in the product
  // directory, is not copied.
  EXPECT_EQ(net_.Tree().List(Gate("")), (std::vector<std::string>{"TQPATH.TXT", "TR.TQS", "VEVODO.EXE"}));
  // Every file of the product directory has exactly the shareable bit.
  for (const char* name : {"VEVODO.EXE", "TR.TQS", "RO.TXT"})
    EXPECT_EQ(Attr(std::string("FS1\\SYS:PUBLIC\\") + name), dosattr::Shareable) << name;
  EXPECT_EQ(Screen().find("WARNING"), std::string::npos);
}

TEST_F(GatewayTest, TqPathIsWrittenOnlyForThisOrNoRegisteredInstallation) {
  net_.Tree().Write(Prod("TR.TQS"), "messages");
  InstallGatewayFiles("FS1\\SYS:PUBLIC");
  EXPECT_EQ(net_.Tree().Read(Gate("TQPATH.TXT")), "FS1\\SYS:PUBLIC\r\n");
  // Stands for another installation's registration. The next call names FS3 while ProductPath is
  // still on FS1, so this text has to survive.
  net_.Tree().Write(Gate("TQPATH.TXT"), "FS3\\SYS:TESSIMAL\r\n");
  net_.Tree().Write(Prod("TR.TQS"), "new messages");
  InstallGatewayFiles("FS3\\SYS:TESSIMAL");
  EXPECT_EQ(net_.Tree().Read(Gate("TQPATH.TXT")), "FS3\\SYS:TESSIMAL\r\n");
  EXPECT_EQ(net_.Tree().Read(Gate("TR.TQS")), "new messages");  // still copied
}

TEST_F(GatewayTest, AFileThatCannotBeMadeShareableIsReportedAndTheRestGoOn) {
  net_.Tree().MakeDir("fs1/sys/DATA");
  net_.Tree().Write("fs1/sys/DATA/A.DAT", "a");
  net_.Tree().Write("fs1/sys/DATA/B.DAT", "b");
  ProductPath = "FS1\\SYS:DATA";
  // Set only after the files are laid down and just before the run, so that the refusal meets the
  // attribute change.
  net_.Shell().ConnectionOf(1)->loggedIn = 0x0A000002;  // JOE: read and file scan only
  InstallGatewayFiles("FS3\\SYS:OTHER");
  const std::string screen = Screen();
  // Both warnings are expected, one right after the other, so the failure on A.DAT must not end
  // the loop before B.DAT.
  EXPECT_NE(screen.find("WARNING:  Could not make file FS1\\SYS:DATA\\A.DAT shareable.\n"
                        "WARNING:  Could not make file FS1\\SYS:DATA\\B.DAT shareable."),
            std::string::npos)
      << screen;
  EXPECT_EQ(net_.Console().Bells(), 2u);
}

TEST_F(GatewayTest, AFailedCopyIsARunTimeErrorAndKeepsTheOldCopy) {
  net_.Tree().Write(Prod("VEVODO.EXE"), std::string(5000, 'n'));
  net_.Tree().Write(Gate("VEVODO.EXE"), "old");
  FaultyDos faulty(*Sys().dos);
  faulty.Fail(FaultyDos::Op::Read, "VEVODO.EXE", 2, doserr::ReadFault);
  // Declared after faulty and so destroyed before it; the layer in use must not outlive the object
  // it refers to.
  ScopedDos use(faulty);
  // The run-time error ends the program, so the call goes through RunToEnd, which hands the end
  // back for the checks below.
  auto end = RunToEnd([] { InstallGatewayFiles(""); });
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exit.kind, EndKind::RunTimeError);
  EXPECT_EQ(end.exit.errorCode, doserr::ReadFault);
  EXPECT_EQ(net_.Tree().Read(Gate("VEVODO.EXE")), "old");
  // The one name shows that no half-written copy is left and that the run ended before TQPATH.TXT,
  // which an empty argument would otherwise allow.
  EXPECT_EQ(net_.Tree().List(Gate("")), std::vector<std::string>{"VEVODO.EXE"});

  // A read-only source cannot be opened for reading and writing.
  faulty.Clear();
  // With the fault cleared, the mode alone makes this second run fail, now with AccessDenied
  // instead of ReadFault.
  net_.Tree().Chmod(Prod("VEVODO.EXE"), 0444);
  end = RunToEnd([] { InstallGatewayFiles(""); });
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exit.errorCode, doserr::AccessDenied);
  EXPECT_EQ(net_.Tree().Read(Gate("VEVODO.EXE")), "old");
}

}  // namespace
}  // namespace tq
