// The save on the standard demo site with its 1st, 2nd, 3rd ... DOS call
// failing, until a save meets no fault: every run ends with a message or
// succeeds, leaves every file its old content or its new one and MHS's lock
// free, and the next save on the same site gives what a clean save gives.
// The child MHSUSER.EXE is a process of its own, which this layer does not
// reach (the kill sweep does).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

#include "support/faulty_dos.h"
#include "support/save_sweep.h"
#include "support/sweep_report.h"
#include "support/temp_tree.h"

namespace tq {
namespace {

TEST(SaveFaultSweep, EveryDosCallOfTheSaveFailingInTurn) {
  TempTree tree;
  const SaveReference ref = MakeSaveReference(tree.Root(), TQ_MHSUSER);
  ASSERT_GT(ref.calls, 0);
  ASSERT_NE(ref.before.files, ref.after.files);
  SweepReport report("fault sweep (in-process, the Nth DOS call of the save fails)");
  const auto started = std::chrono::steady_clock::now();
  std::map<int, int> ends;  // exit code: runs
  int n = 1;
  for (;; ++n) {
    const std::string site = tree.Path("run" + std::to_string(n));
    CopySite(ref.site, site);
    MemoryConsole console;
    std::unique_ptr<FaultyDos> faulty;
    std::vector<std::string> screens;
    bool lockHeld = false;
    SaveKeys(
        console,
        [&, armed = false]() mutable {
          // The first save meets the fault; one that follows it in the
          // same run (after a failed registration) does not.
          if (!armed) faulty->FailCall(n);
          armed = true;
        },
        &screens);
    const int code = RunOnSite(
        site, console,
        [&](Dos& host) -> Dos& {
          faulty = std::make_unique<FaultyDos>(host);
          return *faulty;
        },
        [&] { lockHeld = !LockFree(site + "/" + LockPath); });
    if (faulty->FailedCall() == 0) {
      // The first save that meets no fault: a clean save, and the end.
      for (const std::string& p : CheckSame(ref.after, SiteFiles::Of(site))) report.Add(n, "no fault", p);
      EXPECT_EQ(code, 0) << console.Dump();
      break;
    }
    const std::string call = faulty->CallText(n);
    report.Hit();
    ++ends[code];
    screens.push_back(console.Dump());
    const bool message = std::any_of(screens.begin(), screens.end(), ShowsEndMessage);
    if (code != 0 && code != 1)
      report.Add(n, call, "the program ended with exit code " + std::to_string(code));
    else if (code == 1 && !message)
      report.Add(n, call, "exit code 1 without a message on the screen");
    for (const std::string& p : CheckOldOrNew(ref.before, ref.after, SiteFiles::Of(site), ref.records))
      report.Add(n, call, p);
    // A lock the DOS layer itself refused to give back is freed by the
    // process's end; any other must be freed by the program.
    if (lockHeld && call.find("MHS.LCK") == std::string::npos)
      report.Add(n, call, "MHS.LCK still locked when the program had ended");
    for (const std::string& f : StrayFiles(site)) report.Add(n, call, "left " + f);

    // The next save on that site.
    MemoryConsole next;
    std::vector<std::string> nextScreens;
    SaveKeys(next, nullptr, &nextScreens);
    const int nextCode = RunOnSite(site, next);
    if (nextCode != 0)
      report.Add(n, call, "the next save ended with exit code " + std::to_string(nextCode) + ": " +
                              FirstMessageLine(nextScreens, next.Dump()));
    for (const std::string& p : CheckSame(ref.after, SiteFiles::Of(site))) report.Add(n, call, "after the next save: " + p);
    for (const std::string& f : StrayFiles(site)) report.Add(n, call, "after the next save: left " + f);
    if (!LockFree(site + "/" + LockPath)) report.Add(n, call, "after the next save: MHS.LCK locked");
    std::filesystem::remove_all(site);
    ASSERT_LT(n, 100000) << "the sweep does not end";
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::string extra = "calls of the clean save: " + std::to_string(ref.calls) + "; faulted runs ended with";
  for (const auto& [code, runs] : ends) extra += " exit code " + std::to_string(code) + ": " + std::to_string(runs);
  report.Print(std::cout, n - 1, n, seconds, extra);
  EXPECT_EQ(n - 1, ref.calls) << "the sweep did not reach every call of a clean save";
  EXPECT_GT(report.Hits(), 0);
  if (!SweepReportOnly()) {
    EXPECT_EQ(report.Findings(), 0u) << "see the list above";
  }
}

}  // namespace
}  // namespace tq
