// Whole runs in a row on a simulated site: what one save writes, the next
// run reads back (short names, access flags), and registers only what
// changed; Shift-F10 registers everyone again.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "console/console.h"
#include "driver/entry.h"
#include "driver/tables.h"
#include "mhs_fixture.h"
#include "support/netdir_tab.h"
#include "support/site_run.h"

namespace tq {
namespace {

class ProgramSave : public ::testing::Test {
 protected:
  ProgramSave() {
    run.Product("TQUSERS.TXT",
                "\"Ann\",\"Lee\",\"FS1\\SYS:MAIL\\1B000010\"\r\n"
                "\"Bo\",\"Box\",\"FS1\\SYS:MAIL\\1B000011\"\r\n");
    // A group name with double quotes in it.
    run.Product("GROUPS.DEF", "SALES \"BIG\" TEAM = ANN;\r\n");
    // A utility that notes the argument lines it is given.
    run.Tree().Write(std::string(SiteRun::MhsDir) + "/EXE/MHSUSER.EXE",
                     "#!/bin/sh\necho \"$*\" >> calls.txt\n", 0755);
  }
  // The argument lines since the last look.
  std::string NewCalls() {
    const std::string file = std::string(SiteRun::MhsDir) + "/EXE/calls.txt";
    std::string all = run.Tree().Exists(file) ? run.Tree().Read(file) : "";
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }
  // The entries' access flags, in table order, as the list shows them.
  static std::string Access() {
    std::string s;
    for (int i = 1; i <= EntryCount; ++i)
      s += std::string(ShortNameText(Entries[i])) + "=" + std::to_string(Entries[i].MhsAccess) + " ";
    return s;
  }

  SiteRun run;
  std::size_t seen_ = 0;
};

TEST_F(ProgramSave, TheNextRunReadsBackWhatTheSaveWroteAndRegistersOnlyChanges) {
  // Run 1: without TQNETDIR.TAB every entry starts with access; ALEE's is
  // switched off. MHS is on the product's server: a user's owner is the
  // NetWare user of its ID (none here), a group's the product account.
  run.Console().Then([](MemoryConsole&) { EXPECT_EQ(Access(), "ALEE=1 BBOX=1 SALES=1 "); });
  run.Console().Keys(" ").Extended(scan::F10);
  ASSERT_EQ(run.Run(), 0) << run.Screen();
  EXPECT_EQ(NewCalls(),
            "-X01 -UALEE -ATQ -S -O -V\n"
            "-X01 -UBBOX -ATQ -S -O -V\n"
            "-X01 -USALES -ATQ -S -OTESSIMAL -V\n"
            "-X10 -ATQ -S -EThe_Tessimal -C70 -V\n"
            "-X31 -EThe_Tessimal -HTQ -S -T4 -C70 -V\n");
  EXPECT_EQ(run.ReadProduct("MHSUSERS.TXT"),
            "\"Ann\",\"Lee\",\"ALEE @ HOST1\"\r\n"
            "\"Bo\",\"Box\",\"BBOX @ HOST1\"\r\n"
            "\"SALES\",\"BIG TEAM\",\"SALES @ HOST1\"\r\n");

  // Run 2: the flags come back from TQNETDIR.TAB, the group's line reads
  // back, and only BBOX, renamed to BOX, is registered again.
  run.Console().Then([](MemoryConsole& m) {
    EXPECT_EQ(Access(), "ALEE=0 BBOX=1 SALES=1 ");
    EXPECT_EQ(m.Screen().RowText(6).substr(62, 3), "No ");
  });
  run.Console().Extended(scan::Down).Keys("\b\b\b\bBOX").Extended(scan::F10);
  ASSERT_EQ(run.Run(), 0) << run.Screen();
  EXPECT_EQ(NewCalls(),
            "-X01 -UBOX -ATQ -S -O -V\n"
            "-X10 -ATQ -S -EThe_Tessimal -C70 -V\n"
            "-X31 -EThe_Tessimal -HTQ -S -T4 -C70 -V\n");

  // Run 3: Shift-F10 registers every entry again.
  run.Console().Extended(scan::ShiftF10);
  ASSERT_EQ(run.Run(), 0) << run.Screen();
  EXPECT_EQ(NewCalls(),
            "-X01 -UALEE -ATQ -S -O -V\n"
            "-X01 -UBOX -ATQ -S -O -V\n"
            "-X01 -USALES -ATQ -S -OTESSIMAL -V\n"
            "-X10 -ATQ -S -EThe_Tessimal -C70 -V\n"
            "-X31 -EThe_Tessimal -HTQ -S -T4 -C70 -V\n");
}

// Two users of the same name, told apart by their short names and access:
// a run that changes nothing and saves writes the same files again, and
// registers no one, whichever order the table and the files have them in.
TEST_F(ProgramSave, UsersOfOneNameKeepTheirOwnShortNamesAndAccessFromSaveToSave) {
  run.Product("TQUSERS.TXT",
              "\"Ann\",\"Lee\",\"FS1\\SYS:MAIL\\1B000010\"\r\n"
              "\"Ann\",\"Lee\",\"FS1\\SYS:MAIL\\1B000011\"\r\n");
  run.Product("GROUPS.DEF", "");
  // Both start as ALEE; the first (1B000010) becomes LEEB, without access.
  run.Console().Keys("\b\b\b\bLEEB ").Extended(scan::F10);
  ASSERT_EQ(run.Run(), 0) << run.Screen();
  const std::string users = run.ReadProduct("MHSUSERS.TXT"), copy = run.ReadProduct("TQNETDIR.TAB");
  ASSERT_EQ(users, "\"Ann\",\"Lee\",\"ALEE @ HOST1\"\r\n\"Ann\",\"Lee\",\"LEEB @ HOST1\"\r\n");
  ASSERT_EQ(copy.size(), 2u * 256);
  ASSERT_EQ(copy.substr(45, 22), std::string("\x15") + "FS1\\SYS:MAIL\\1B000011");
  NewCalls();
  for (int again = 0; again < 2; ++again) {
    run.Console().Then([](MemoryConsole&) {
      for (int i = 1; i <= EntryCount; ++i) {
        const bool first = Entries[i].ObjectId[3] == 0x10;
        EXPECT_EQ(ShortNameText(Entries[i]), first ? "LEEB" : "ALEE") << i;
        EXPECT_EQ(Entries[i].MhsAccess, first ? 0 : 1) << i;
      }
    });
    run.Console().Extended(scan::F10);
    ASSERT_EQ(run.Run(), 0) << run.Screen();
    EXPECT_EQ(NewCalls(),
              "-X10 -ATQ -S -EThe_Tessimal -C70 -V\n"
              "-X31 -EThe_Tessimal -HTQ -S -T4 -C70 -V\n");
    EXPECT_EQ(run.ReadProduct("MHSUSERS.TXT"), users);
    EXPECT_EQ(run.ReadProduct("TQNETDIR.TAB"), copy);
  }
}

// MHS holds its lock while the supervisor saves: the utility cannot add
// anyone (exit code 3). The save stops before it writes anything, says who
// was not registered and why, and goes back to the list with the names as
// typed; once MHS lets go, the next F10 registers them and completes.
TEST(ProgramSaveRetry, ARegistrationRefusedUnderMhsLockIsRunAgainByTheNextF10) {
  SiteRun run;
  run.Product("TQUSERS.TXT",
              "\"Ann\",\"Lee\",\"FS1\\SYS:MAIL\\1B000010\"\r\n"
              "\"Bo\",\"Box\",\"FS1\\SYS:MAIL\\1B000011\"\r\n");
  const std::string exe = run.Tree().Path(std::string(SiteRun::MhsDir) + "/EXE/MHSUSER.EXE");
  std::filesystem::copy_file(TQ_MHSUSER, exe, std::filesystem::copy_options::overwrite_existing);
  const std::string netdir = std::string(SiteRun::MhsDir) + "/MAIL/PUBLIC/NETDIR.TAB";
  const std::string before = run.Tree().Read(netdir);
  auto mhs = std::make_unique<testing_mhs::LockHolder>(
      run.Tree().Path(std::string(SiteRun::MhsDir) + "/MAIL/PUBLIC/MHS.LCK"));
  ASSERT_TRUE(mhs->Held());

  // The supervisor names Ann Lee ANNL, then saves.
  run.Console().Keys("\b\b\b\bANNL").Extended(scan::F10);
  run.Console().Then([&](MemoryConsole&) {
    const std::string screen = run.Screen();
    EXPECT_NE(screen.find("MHSUSER: NETDIR.TAB is in use: another process holds MHS.LCK\nExit code 0/3"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Not registered with MHS: ANNL (Ann Lee), exit code 0/3\n"
                          "Not registered with MHS: BBOX (Bo Box), exit code 0/3\n"
                          "Not registered with MHS: the application TQ, exit code 0/3\n"
                          "Not registered with MHS: the gateway TQ, exit code 0/3\n\n"
                          "Not saved: MHS did not take 4 registrations. Nothing else was changed.\n"
                          "Mend what the lines above show, then F10 registers them again.\n"
                          "--Press any key to continue--"),
              std::string::npos)
        << screen;
    EXPECT_FALSE(run.ProductHas("MHSUSERS.TXT"));
    EXPECT_FALSE(run.ProductHas("TQNETDIR.TAB"));
    EXPECT_EQ(run.Tree().Read(netdir), before);
  });
  run.Console().Key('x');
  // Back in the list, drawn whole, with the name as typed; MHS lets go.
  run.Console().Then([&](MemoryConsole&) {
    EXPECT_NE(run.Row(2).find(" Tessimal MHS Configuration "), std::string::npos) << run.Screen();
    EXPECT_NE(run.Row(22).find(" F10   SAVE and Continue "), std::string::npos) << run.Screen();
    EXPECT_EQ(run.Console().Screen().RowText(6).substr(42, 4), "ANNL") << run.Screen();
    EXPECT_EQ(run.Console().Screen().RowText(7).substr(42, 4), "BBOX") << run.Screen();
    mhs.reset();
  });
  run.Console().Extended(scan::F10);
  ASSERT_EQ(run.Run(), 0) << run.Screen();

  EXPECT_EQ(run.ReadProduct("MHSUSERS.TXT"),
            "\"Ann\",\"Lee\",\"ANNL @ HOST1\"\r\n"
            "\"Bo\",\"Box\",\"BBOX @ HOST1\"\r\n");
  const std::string after = run.Tree().Read(netdir);
  EXPECT_EQ(netdir_tab::RecordAt(after, 2).at(0), 2);
  EXPECT_EQ(netdir_tab::RecordAt(after, 2), netdir_tab::UserRec("ANNL", "Ann Lee", {"TQ", "MHS"}));
  EXPECT_EQ(netdir_tab::RecordAt(after, 3), netdir_tab::UserRec("BBOX", "Bo Box", {"TQ", "MHS"}));
  // The report of the run: the registrations of the F10 that saved, and
  // those that failed before.
  EXPECT_EQ(SaveReport(),
            "Saved: 2 short names registered with MHS (ANNL, BBOX).\n"
            "Failed at an earlier F10 of this run: ANNL (Ann Lee), exit code 0/3.\n"
            "Failed at an earlier F10 of this run: BBOX (Bo Box), exit code 0/3.\n"
            "Failed at an earlier F10 of this run: the application TQ, exit code 0/3.\n"
            "Failed at an earlier F10 of this run: the gateway TQ, exit code 0/3.\n"
            "MHSUSERS.TXT 2 entries and TQNETDIR.TAB 2 records rewritten in\n"
            "  FS1\\SYS:TESSIMAL.\n"
            "NETDIR.TAB in FS1\\SYS:MHS\\MAIL\\PUBLIC: 2 user records rewritten, 2 of them\n"
            "  changed (ANNL, BBOX).\n"
            "Gateway files written to FS1\\SYS:MHS\\MAIL\\GATES\\TQ\\PUBLIC (TQPATH.TXT).\n");
}

// The save's last step fails (TQPATH.TXT cannot be replaced): the names
// are registered and the product files written, but the save did not
// complete, so there is no report.
TEST(ProgramSaveReport, NoReportWhenTheSaveDidNotComplete) {
  SiteRun run;
  run.Product("TQUSERS.TXT", "\"Ann\",\"Lee\",\"FS1\\SYS:MAIL\\1B000010\"\r\n");
  run.Fail(FaultyDos::Op::Replace, "TQPATH.TXT", 1, doserr::AccessDenied);
  run.Console().Extended(scan::F10);
  EXPECT_EQ(run.Run(), 1) << run.Screen();
  EXPECT_TRUE(run.ProductHas("TQNETDIR.TAB"));
  EXPECT_EQ(SaveReport(), "");
  // The same save once the fault is gone reports.
  SiteRun again;
  again.Product("TQUSERS.TXT", "\"Ann\",\"Lee\",\"FS1\\SYS:MAIL\\1B000010\"\r\n");
  again.Console().Extended(scan::F10);
  EXPECT_EQ(again.Run(), 0) << again.Screen();
  EXPECT_EQ(SaveReport().rfind("Saved: 1 short name registered with MHS (ALEE).\n", 0), 0u) << SaveReport();
}

}  // namespace
}  // namespace tq
