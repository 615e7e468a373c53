// The start-up road through the whole program on simulated networks: where
// MHS is found and how access to it is secured, and every refusal on the
// way with its message and exit code.
#include "driver/startup_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/mhs_location.h"
#include "config/path_params.h"
#include "console/console.h"
#include "driver/tables.h"
#include "netware/shell_state.h"
#include "sim/sim_server.h"
#include "support/site_run.h"

namespace tq {
namespace {

const std::vector<ToneSpan> kErrorBeep = {{500, 100}, {0, 100}, {500, 100}, {0, 100}, {500, 750}};
const char kUsers[] = "\"Ann\",\"Lee\",\"FS1\\SYS:MAIL\\1B000010\"\r\n\"John\",\"Smith\",\"FS1\\SYS:MAIL\\1B000025\"\r\n";

// Each test starts from a simulated site with the product in FS1\SYS:TESSIMAL and MHS in
// FS1\SYS:MHS, changes it, queues keys and callbacks, and then runs the whole program once. The
// console plays the queue in order, so whatever the start-up will ask for has to be queued before
// RunToList or RunToFatal adds its own key. The paths and names are checked afterwards in the
// program's globals, which keep their values when the run ends.
class StartupRoad : public ::testing::Test {
 protected:
  StartupRoad() { run.Product("TQUSERS.TXT", kUsers); }
  // Runs to the list, notes what the start-up left, and saves.
  int RunToList(std::vector<std::string> args = {}) {
    // Queued ahead of F10, so it runs while the list is on the screen. The login on FS2 must be
    // noted here because the program may end it before Run returns.
    run.Console().Then([this](MemoryConsole& m) {
      listShown = m.Screen().RowText(2).find("Tessimal MHS Configuration") != std::string::npos;
      loggedInOnFs2 = run.LoggedIn("FS2");
    });
    run.Console().Extended(scan::F10);
    return run.Run(std::move(args));
  }
  // Runs to a fatal error (one key for its wait); the screen's text.
  int RunToFatal(std::vector<std::string> args = {}) {
    run.Console().Key('x');
    return run.Run(std::move(args));
  }
  std::string Line(int row) const {
    std::string s = run.Row(row);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // The last row holding text, and the rows before it.
  std::vector<std::string> LastLines(int n) const {
    int last = 25;
    while (last > 1 && Line(last).empty()) --last;
    std::vector<std::string> lines;
    // Blank rows inside the block are kept, which is why expected texts hold empty strings. With
    // the last text on row 12 and n = 7 the rows are 6 to 12.
    for (int r = last - n + 1; r <= last; ++r) lines.push_back(Line(r));
    return lines;
  }
  // The rights mask that the object with this id has as a trustee of the directory. The result is
  // 0 both when the directory has no trustees at all and when this object is not among them.
  uint16_t Trustee(std::string_view server, const std::string& dir, uint32_t id) {
    const auto& t = run.Server(server).State().Get().trustees;
    auto it = t.find(dir);
    if (it == t.end()) return 0;
    auto r = it->second.find(id);
    return r == it->second.end() ? 0 : r->second;
  }
  // Puts an MHS on FS2 and points MHSPATH.TXT at it. TQPATH.TXT there names the product directory
  // the MHS is registered to; pass an empty string to leave the file out, and the start-up then
  // refuses with "First run DIZERUZA on server FS2" unless the test supplies it in another way.
  void MhsOnFs2(std::string_view registered = "FS1\\SYS:TESSIMAL") {
    run.MakeMhs("fs2/sys/MHS");
    if (!registered.empty())
      run.Tree().Write("fs2/sys/MHS/MAIL/GATES/TQ/PUBLIC/TQPATH.TXT", std::string(registered) + "\r\n");
    run.Product("MHSPATH.TXT", "FS2\\SYS:MHS\r\n");
  }

  SiteRun run;
  // Both members describe the moment the list was shown, not the end of the run, and keep these
  // defaults if the list is never reached.
  bool listShown = false;
  std::string loggedInOnFs2;
};

TEST_F(StartupRoad, MhsAtTheRootOfSysOnTheCurrentServer) {
  EXPECT_EQ(RunToList(), 0);
  EXPECT_TRUE(listShown);
  EXPECT_EQ(MhsRootPath.str(), "FS1\\SYS:MHS");
  EXPECT_EQ(MhsMailPath.str(), "FS1\\SYS:MHS\\MAIL");
  EXPECT_EQ(GatewayPublicPath.str(), "FS1\\SYS:MHS\\MAIL\\GATES\\TQ\\PUBLIC");
  // The version in tenths: 15 is 1.5, as 11 is 1.1 in the test of the old MHS.
  EXPECT_EQ(MhsVersion, 15);
  // Not registered yet: accepted on the current server.
  EXPECT_EQ(RegisteredProductPath.str(), "");
  EXPECT_EQ(ProductPath.str(), "FS1\\SYS:TESSIMAL");
  // Without a server list the name falls back to this one.
  EXPECT_EQ(ListedServerName.str(), "Everyone");
  // No trustee entry is made for TESSIMAL here, unlike for an MHS on another volume of the same
  // server.
  EXPECT_EQ(Trustee("FS1", "SYS:MHS", 0x1A000001), 0);
  EXPECT_EQ(loggedInOnFs2, "");
}

TEST_F(StartupRoad, MhsSourcesInTheirOrder) {
  // An empty mhsPath or mv leaves that source out. With mhsInProduct a second MHS lies below the
  // product directory, so that a source taken out of turn shows as a different root.
  struct Case {
    std::string what, mhsPath, mv;
    bool mhsInProduct;
    std::string root;
  };
  // In the first case MV names a place without an MHS, so success proves that MHSPATH.TXT goes
  // first. In the third, "fs1/sys:tessimal" gets its slash and case normalised and \MHS added,
  // which gives FS1\SYS:TESSIMAL\MHS although FS1\SYS:MHS exists as well. In the last, a file of
  // blanks counts as no file, and the root of SYS wins over the product directory.
  const std::vector<Case> cases = {
      {"MHSPATH.TXT cut before the gateway directory", "fs1/sys:/MHS\\MAIL\\GATES\\TQ\\PUBLIC", "FS1\\VOL1:X",
       true, "FS1\\SYS:MHS"},
      {"MHSPATH.TXT naming the volume", "FS1\\SYS:", "", false, "FS1\\SYS:MHS"},
      {"MV before the root of SYS", "", "fs1/sys:tessimal", true, "FS1\\SYS:TESSIMAL\\MHS"},
      {"a blank MHSPATH.TXT, then the root of SYS", "   ", "", true, "FS1\\SYS:MHS"},
  };
  for (const Case& c : cases) {
    // A new site for each case, since files and settings of one case would decide the next.
    SiteRun site;
    site.Product("TQUSERS.TXT", kUsers);
    if (!c.mhsPath.empty()) site.Product("MHSPATH.TXT", c.mhsPath + "\r\n");
    if (!c.mv.empty()) site.Env("MV", c.mv);
    if (c.mhsInProduct) site.MakeMhs("fs1/sys/TESSIMAL/MHS");
    site.Console().Extended(scan::F10);
    EXPECT_EQ(site.Run(), 0) << c.what << "\n" << site.Screen();
    EXPECT_EQ(MhsRootPath.str(), c.root) << c.what;
  }
  // The product directory comes before the prompt.
  SiteRun site;
  site.Product("TQUSERS.TXT", kUsers);
  std::filesystem::remove_all(site.Tree().Path("fs1/sys/MHS"));
  site.MakeMhs("fs1/sys/TESSIMAL/MHS");
  site.Console().Extended(scan::F10);
  EXPECT_EQ(site.Run(), 0) << site.Screen();
  EXPECT_EQ(MhsRootPath.str(), "FS1\\SYS:TESSIMAL\\MHS");
}

TEST_F(StartupRoad, MhsNowhereIsAskedFor) {
  std::filesystem::remove_all(run.Tree().Path("fs1/sys/MHS"));
  run.MakeMhs("fs1/vol1/MAILER/MHS");
  // Answers the prompt, so it must be queued before the F10 of RunToList. The typed path gets the
  // same treatment as one from a file: "fs1/vol1:mailer" becomes FS1\VOL1:MAILER\MHS.
  run.Console().Keys("fs1/vol1:mailer\r");
  EXPECT_EQ(RunToList(), 0);
  EXPECT_TRUE(listShown);
  EXPECT_EQ(MhsRootPath.str(), "FS1\\VOL1:MAILER\\MHS");
}

TEST_F(StartupRoad, MhsOnAnotherVolumeMakesTessimalATrusteeThere) {
  std::filesystem::remove_all(run.Tree().Path("fs1/sys/MHS"));
  run.MakeMhs("fs1/vol1/MHS");
  // A volume alone is enough: MHS is added straight after the colon.
  run.Product("MHSPATH.TXT", "FS1\\VOL1:\r\n");
  EXPECT_EQ(RunToList(), 0);
  EXPECT_EQ(MhsRootPath.str(), "FS1\\VOL1:MHS");
  // Every right of the older mask FFh: on a 3.x server all but supervisory.
  EXPECT_EQ(Trustee("FS1", "VOL1:MHS", 0x1A000001), 0xFB);
}

TEST_F(StartupRoad, MhsOnASecondServerThroughTheProductAccount) {
  MhsOnFs2();
  EXPECT_EQ(RunToList(), 0);
  EXPECT_TRUE(listShown);
  // Seen while the list was up; the check after the run finds FS2 without a login again.
  EXPECT_EQ(loggedInOnFs2, "TESSIMAL");
  EXPECT_EQ(MhsRootPath.str(), "FS2\\SYS:MHS");
  EXPECT_EQ(RegisteredProductPath.str(), "FS1\\SYS:TESSIMAL");
  EXPECT_EQ(ProductPath.str(), "FS1\\SYS:TESSIMAL");
  // No trustee on another server, and the login ends with the program.
  EXPECT_TRUE(run.Server("FS2").State().Get().trustees.at("SYS:MHS").count(0x2A000001));
  EXPECT_EQ(run.LoggedIn("FS2"), "");
}

TEST_F(StartupRoad, ATqPathLeftUnderItsOldFileNameIsPutBackBeforeItIsRead) {
  // An older version killed between the two renames of its replacement.
  MhsOnFs2("");
  // Only the old name holds the registration, because MhsOnFs2 was told to write no TQPATH.TXT. If
  // the file were not renamed back before it is read, the run would end with the request to run
  // DIZERUZA on FS2 first.
  run.Tree().Write("fs2/sys/MHS/MAIL/GATES/TQ/PUBLIC/TQPATH.$$~", "FS1\\SYS:TESSIMAL\r\n");
  EXPECT_EQ(RunToList(), 0);
  EXPECT_TRUE(listShown);
  EXPECT_EQ(RegisteredProductPath.str(), "FS1\\SYS:TESSIMAL");
  EXPECT_EQ(run.Tree().Read("fs2/sys/MHS/MAIL/GATES/TQ/PUBLIC/TQPATH.TXT"), "FS1\\SYS:TESSIMAL\r\n");
  EXPECT_FALSE(run.Tree().Exists("fs2/sys/MHS/MAIL/GATES/TQ/PUBLIC/TQPATH.$$~"));
}

TEST_F(StartupRoad, ALoginWithoutRightsIsReplacedAfterTheNotice) {
  MhsOnFs2();
  run.Describe("[[connections]]\nserver = \"FS2\"\nuser = \"ADMIN\"\n");
  run.Console().TypeAhead("zz");  // keys typed before the notice do not end its wait
  std::vector<std::string> notice;
  // Runs between the typed-ahead keys and the space, while the notice waits for its key. Seven
  // rows take in the blank ones above the text and above the prompt.
  run.Console().Then([&](MemoryConsole&) { notice = LastLines(7); });
  run.Console().Key(' ');
  EXPECT_EQ(RunToList(), 0);
  EXPECT_EQ(notice, (std::vector<std::string>{
                        "",
                        "Your current connection to FS2 has insufficient",
                        "rights to update MHS.  You will be logged out as user",
                        "ADMIN and logged in as user TESSIMAL.  When DIZERUZA",
                        "is finished, you will be logged out from FS2.",
                        "",
                        "--Press any key to continue--",
                    }));
  EXPECT_EQ(loggedInOnFs2, "TESSIMAL");
  // ADMIN's login is not restored: FS2 is left without one, as the notice says.
  EXPECT_EQ(run.LoggedIn("FS2"), "");
}

TEST_F(StartupRoad, ALoginWithSomeRightsButNotAllIsReplacedToo) {
  MhsOnFs2();
  run.State("FS2", "ADMIN = \"RWOCEF\"\n");  // a trustee of SYS:MHS, without A and M
  run.Describe("[[connections]]\nserver = \"FS2\"\nuser = \"ADMIN\"\n");
  // Ends the wait of the notice. Without it the F10 meant for the list would be used up there.
  run.Console().Key(' ');
  EXPECT_EQ(RunToList(), 0);
  EXPECT_EQ(loggedInOnFs2, "TESSIMAL");
}

TEST_F(StartupRoad, ALoginWithAllRightsIsKept) {
  MhsOnFs2();
  run.Describe("[[connections]]\nserver = \"FS2\"\nuser = \"SUPERVISOR\"\n");
  // No key is queued for a notice. Should one appear, it would swallow the F10 and the run would
  // not end with 0.
  EXPECT_EQ(RunToList(), 0);
  EXPECT_EQ(loggedInOnFs2, "SUPERVISOR");
  // This login was there before the program started, so its end leaves it alone.
  EXPECT_EQ(run.LoggedIn("FS2"), "SUPERVISOR");
}

TEST_F(StartupRoad, AnInaccessiblePathAsksForAnotherUntilAccessIsGranted) {
  MhsOnFs2();
  run.Product("MHSPATH.TXT", "FS2\\SYS:MSH\r\n");
  std::vector<std::string> failure;
  // Taken before the first answer is typed, so it shows the failure of the path from MHSPATH.TXT:
  // FS2\SYS:MSH with \MHS added.
  run.Console().Then([&](MemoryConsole&) { failure = LastLines(7); });
  // The first answer leads to no MHS and brings the prompt back; the second, a bare volume, gives
  // FS2\SYS:MHS.
  run.Console().Keys("fs2/sys:nothere\r");
  run.Console().Keys("fs2/sys:\r");
  EXPECT_EQ(RunToList(), 0);
  EXPECT_EQ(failure, (std::vector<std::string>{
                         "",
                         "Could not access path FS2\\SYS:MSH\\MHS.",
                         "  Possible causes:  misspelled path, invalid directory, down server",
                         "  or insufficient rights.  Please ensure that you have run DODUVIVU",
                         "  on the server where MHS is located before running it here.",
                         "",
                         "Please type in where MHS is located (for example, FS1\\SYS:MHS):",
                     }));
  EXPECT_EQ(MhsRootPath.str(), "FS2\\SYS:MHS");
  EXPECT_EQ(loggedInOnFs2, "TESSIMAL");
}

TEST_F(StartupRoad, AClosedKeyboardAtThePromptEndsTheRunAndItsLogin) {
  MhsOnFs2();
  run.Product("MHSPATH.TXT", "FS2\\SYS:NONE\r\n");
  // No Enter follows, so the script runs out in the middle of the answer, which the program takes
  // as its keyboard being closed.
  run.Console().Keys("fs2/sys:");
  EXPECT_EQ(run.Run(), 128 + 1);  // SIGHUP
  EXPECT_EQ(run.LoggedIn("FS2"), "");
  EXPECT_EQ(run.Console().Screen().CursorStart(), 6);
}

TEST_F(StartupRoad, FatalRefusals) {
  struct Case {
    std::string what;
    std::function<void(SiteRun&)> site;
    std::vector<std::string> message;
  };
  // Each function spoils one thing in a site that would otherwise reach the list, and message is
  // the complete text expected apart from the key prompt. Version 1.49 is refused like 1.1: it
  // must not be rounded up to 1.5.
  const std::vector<Case> cases = {
      {"no NetWare shell", [](SiteRun& s) { s.WithoutShell(); },
       {"***** Must be on a Novell Network to run DIZERUZA"}},
      {"not SUPERVISOR",
       [](SiteRun& s) {
         std::string ws = s.Tree().Read("ws.toml");
         // Replaces the last SUPERVISOR in the workstation description; 10 is the length of that
         // name. If the name were not there, rfind would give npos and replace would throw.
         ws.replace(ws.rfind("SUPERVISOR"), 10, "GUEST");
         s.Tree().Write("ws.toml", ws);
       },
       {"***** You must be logged in as SUPERVISOR on FS1", "in order to run this program."}},
      {"product not installed", [](SiteRun& s) { std::remove(s.Tree().Path("fs1/sys/TESSIMAL/BOOK.IDX").c_str()); },
       {"***** Tessimal not installed in FS1\\SYS:TESSIMAL"}},
      {"MHS directory missing on the current server",
       [](SiteRun& s) { s.Product("MHSPATH.TXT", "FS1\\SYS:GONE\r\n"); },
       {"***** Path FS1\\SYS:GONE\\MHS does not exist!",
        "  possible cause:  invalid MV setting; MHS deleted or renamed"}},
      // The gateway directory is cut off only where it is written exactly so.
      {"MHSPATH.TXT with the gateway directory in lower case",
       [](SiteRun& s) { s.Product("MHSPATH.TXT", "FS1\\SYS:mhs\\mail\\gates\\tq\\public\r\n"); },
       {"***** Path FS1\\SYS:MHS\\MAIL\\GATES\\TQ\\PUBLIC\\MHS does not exist!",
        "  possible cause:  invalid MV setting; MHS deleted or renamed"}},
      {"old MHS without MV", [](SiteRun& s) { s.MakeMhs(SiteRun::MhsDir, "1.1"); },
       {"***** MHS versions before 1.5 require MV setting."}},
      {"MHS 1.4 without MV", [](SiteRun& s) { s.MakeMhs(SiteRun::MhsDir, "1.49"); },
       {"***** MHS versions before 1.5 require MV setting."}},
      {"no version utility without MV",
       [](SiteRun& s) { std::remove(s.Tree().Path("fs1/sys/MHS/EXE/MHSVER.COM").c_str()); },
       {"***** MHS versions before 1.5 require MV setting."}},
      {"no TQPATH.TXT on another server",
       [](SiteRun& s) {
         s.MakeMhs("fs2/sys/MHS");
         s.Product("MHSPATH.TXT", "FS2\\SYS:MHS\r\n");
       },
       {"***** First run DIZERUZA on server FS2"}},
      {"not listed in a list of two",
       [](SiteRun& s) { s.Product("MHSSRVRS.TXT", "A = FS3\\SYS:TQ\r\nB = FS4\\SYS:TQ\r\n"); },
       {"***** FS1\\SYS:TESSIMAL is not listed in FS1\\SYS:TESSIMAL\\MHSSRVRS.TXT"}},
      {"registered elsewhere and not listed there",
       [](SiteRun& s) {
         // The MHS is registered to MAIN, not to the directory the program runs from. The server
         // list is then looked up in MAIN, and as neither of its entries is FS1\SYS:TESSIMAL the
         // run is refused.
         s.Tree().Write("fs1/sys/MHS/MAIL/GATES/TQ/PUBLIC/TQPATH.TXT", "FS1\\SYS:MAIN\r\n");
         s.Tree().Write("fs1/sys/MAIN/XSERVERS.TXT", "A = FS1\\SYS:MAIN\r\nB = FS2\\SYS:TQ\r\n");
       },
       {"***** FS1\\SYS:TESSIMAL is not listed in FS1\\SYS:MAIN\\XSERVERS.TXT"}},
  };
  for (const Case& c : cases) {
    SiteRun site;
    site.Product("TQUSERS.TXT", kUsers);
    c.site(site);
    site.Console().Key('x');
    EXPECT_EQ(site.Run(), 1) << c.what;
    std::vector<std::string> expected = c.message;
    expected.push_back("--Press any key to continue--");
    std::vector<std::string> got;
    // Collects every row with text, so anything on the screen besides the message and the prompt
    // fails the case. Blank rows are dropped and their number is not checked.
    for (int r = 1; r <= 25; ++r) {
      std::string line = site.Row(r);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty()) got.push_back(line);
    }
    EXPECT_EQ(got, expected) << c.what;
    // The long form of the beep, even for the earliest refusals: the long pause must be set before
    // the first check is made.
    EXPECT_EQ(site.Console().Tones(), kErrorBeep) << c.what;
  }
}

// The short name the EVERYONE group takes from the listed server name.
std::string EveryoneShortName() {
  // Entries counts from 1 to EntryCount. The table is the one the last run left behind, so call
  // this after Run.
  for (int i = 1; i <= EntryCount; ++i)
    if (Entries[static_cast<std::size_t>(i)].FirstName == "EVERYONE")
      return std::string(ShortNameText(Entries[static_cast<std::size_t>(i)]));
  return "(no EVERYONE group)";
}

TEST_F(StartupRoad, OldMhsWithMvAndAListedServer) {
  run.MakeMhs(SiteRun::MhsDir, "1.1");
  run.Env("MV", "FS1\\SYS:MHS");
  // The first entry has to match FS1\SYS:TESSIMAL in spite of its slashes, lower case and trailing
  // slash; the word after the blanks is a tag and not part of the path.
  run.Product("MHSSRVRS.TXT", "MAIN = fs1/sys:/tessimal/  xusers\r\nB = FS2\\SYS:TQ\r\n");
  run.Product("GROUPS.DEF", "EVERYONE AT MAIN = ANN LEE;\r\n");
  EXPECT_EQ(RunToList(), 0);
  // A version below 1.5 is accepted here because MV is set; without MV the same MHS is a fatal
  // refusal.
  EXPECT_EQ(MhsVersion, 11);
  EXPECT_EQ(ListedServerName.str(), "MAIN");
  EXPECT_EQ(EveryoneShortName(), "MAIN");
}

TEST_F(StartupRoad, AListedNameWithBlanksGivesEveryoneAShortNameWithout) {
  run.Product("XSERVERS.TXT", "Main  Site X = FS1\\SYS:TESSIMAL\r\n");
  run.Product("GROUPS.DEF", "EVERYONE HERE = ANN LEE;\r\n");
  EXPECT_EQ(RunToList(), 0);
  // The listed name is put in capitals and its double blank becomes a single one.
  EXPECT_EQ(ListedServerName.str(), "MAIN SITE X");
  // The blanks go and eight characters are kept: MAIN SITE X gives MAINSITEX, then MAINSITE.
  EXPECT_EQ(EveryoneShortName(), "MAINSITE");
}

TEST_F(StartupRoad, AServerListTagErrorEndsWithExitCode100) {
  // XUSERS is a known tag, LOCAL is not; the message shows the tag in capitals although the file
  // has it in lower case.
  run.Product("MHSSRVRS.TXT", "FS1\\SYS:TESSIMAL xusers local\r\n");
  EXPECT_EQ(run.Run(), 100);
  EXPECT_EQ(LastLines(2), (std::vector<std::string>{"Fatal error reading file FS1\\SYS:TESSIMAL\\MHSSRVRS.TXT",
                                                    "Unknown tag: LOCAL"}));
  // This exit does not wait for a key, so none is queued, unlike for the refusals with exit code
  // 1.
  EXPECT_EQ(run.Console().KeysRead(), 0u);
}

// Adds a second product directory on FS2 with a user, an address book and an MHS of its own. Bea
// Branch exists only there, so her name in the list tells which directory a run has used.
class CommandLineServer : public StartupRoad {
 protected:
  CommandLineServer() {
    run.Product("XSERVERS.TXT", "MAIN = FS1\\SYS:TESSIMAL\r\nBRANCH = FS2\\SYS:TQ\r\n");
    run.Tree().Write("fs2/sys/TQ/TQUSERS.TXT", "\"Bea\",\"Branch\",\"FS2\\SYS:MAIL\\2B000001\"\r\n");
    // Empty, but it has to exist: a product directory without BOOK.IDX is refused as not
    // installed.
    run.Tree().Write("fs2/sys/TQ/BOOK.IDX", "");
    run.Tree().Write("fs2/sys/TQ/TQBOOK.IDX", std::string(92, '\0'));
    run.Tree().Write("fs2/sys/TQ/TQBOOK.TXT", "");
    run.MakeMhs("fs2/sys/MHS");
  }
};

TEST_F(CommandLineServer, SelectsThatServersProductDirectory) {
  // Gives the run its access to FS2. Without this connection the same argument is refused.
  run.Describe("[[connections]]\nserver = \"FS2\"\nuser = \"SUPERVISOR\"\n");
  std::string firstRow;
  // Row 6 of the screen is the list's first row. This callback and the one RunToList adds both run
  // before the F10.
  run.Console().Then([&](MemoryConsole& m) { firstRow = m.Screen().RowText(6); });
  EXPECT_EQ(RunToList({"BRANCH"}), 0);
  EXPECT_EQ(firstRow.substr(5, 3), "Bea");
  EXPECT_EQ(CustomPath.str(), "FS2\\SYS:TQ");
  EXPECT_EQ(ProductPath.str(), "FS2\\SYS:TQ");
  // The current server changes along with the directory, so MHS is looked for at the root of SYS
  // on FS2 with no MHSPATH.TXT naming it.
  EXPECT_EQ(CurrentServer.str(), "FS2");
  EXPECT_EQ(MhsRootPath.str(), "FS2\\SYS:MHS");
}

TEST_F(CommandLineServer, ANameNotInTheListChangesNothing) {
  // The second name differs from the listed BRANCH only in case: the argument is compared as
  // typed.
  for (const char* arg : {"NOWHERE", "branch"}) {
    SiteRun site;
    site.Product("TQUSERS.TXT", kUsers);
    // The single entry is for another directory, and the run still goes through; a list of two
    // that leaves out the product directory is refused.
    site.Product("XSERVERS.TXT", "BRANCH = FS2\\SYS:TQ\r\n");
    site.Console().Extended(scan::F10);
    EXPECT_EQ(site.Run({arg}), 0) << arg;
    EXPECT_EQ(CustomPath.str(), "FS1\\SYS:TESSIMAL") << arg;
    EXPECT_EQ(CurrentServer.str(), "FS1") << arg;
  }
}

TEST_F(CommandLineServer, Refusals) {
  EXPECT_EQ(RunToFatal({"BRANCH"}), 1);  // not logged in on FS2, TESSIMAL has no rights there
  EXPECT_EQ(Line(1), "***** Could not access requested path FS2\\SYS:TQ");
  // The refused attempt leaves no login behind on FS2.
  EXPECT_EQ(run.LoggedIn("FS2"), "");

  // A site without the two-server list of the fixture, so the argument has nothing to be looked up
  // in.
  SiteRun site;
  site.Console().Key('x');
  EXPECT_EQ(site.Run({"BRANCH"}), 1);
  std::string row = site.Row(1);
  EXPECT_EQ(row.substr(0, 44), "***** No XSERVERS.TXT for requested server! ");
}

}  // namespace
}  // namespace tq
