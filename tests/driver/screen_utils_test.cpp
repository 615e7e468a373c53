/*
 * Checks the text-screen helpers against an in-memory console: the error exit with its beep and
 * key wait, box drawing, the monochrome mapping of attributes, and the colours and cursor chosen
 * for a video mode. The console has to be installed as the platform before the helpers are
 * initialised, because they work through it. An error exit leaves by exception, which the fixture
 * turns into an exit code so that a test can go on to look at the screen, keys and tones.
 */
#include "driver/screen_utils.h"

#include <gtest/gtest.h>

#include "console/memory_console.h"
#include "core/platform.h"
#include "core/program.h"

namespace tq {
namespace {

class ScreenUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform p;
    p.console = &con;
    SetPlatform(p);
    InitScreenUtils();
  }
  void TearDown() override { SetPlatform(Platform{}); }

  // Runs an error exit and returns its exit code.
  int Exit(std::string_view message, bool wait) {
    try {
      ErrorExit(message, wait);
    } catch (const ProgramExit& e) {
      return e.exitCode;
    }
    // Reached only if ErrorExit comes back to its caller; -1 then also fails the caller's
    // comparison with exit code 1.
    ADD_FAILURE() << "ErrorExit returned";
    return -1;
  }

  MemoryConsole con;
};

TEST_F(ScreenUtils, FatalErrorShowsTheMessageBeepsAndWaitsForAFreshKey) {
  ErrorDelay = 501;
  con.TypeAhead("abc").Key('x');
  EXPECT_EQ(Exit("Too many records", true), 1);
  EXPECT_EQ(con.Screen().RowText(1).substr(0, 22), "***** Too many records");
  EXPECT_EQ(con.Screen().RowText(2).substr(0, 30), "--Press any key to continue-- ");
  EXPECT_EQ(con.KeysRead(), 4u);  // the three typed ahead were discarded, then x
  EXPECT_EQ(con.Tones(), (std::vector<ToneSpan>{{500, 100}, {0, 100}, {500, 100}, {0, 100}, {500, 750}}));
}

TEST_F(ScreenUtils, AnExtendedKeyIsOneKeyForTheWait) {
  // F10 is 0 and the scan code 44h ('D'): both go, the key after stays.
  con.Extended(scan::F10).Key('x');
  WaitForAnyKey();
  EXPECT_EQ(con.ReadChar(), 'x');
}

TEST_F(ScreenUtils, EmptyMessageWritesNoStarsButStillBeepsAndWaits) {
  con.Key('x');
  EXPECT_EQ(Exit("", true), 1);
  EXPECT_EQ(con.Screen().RowText(1).substr(0, 29), "--Press any key to continue--");
  // Before the run sets the long pause, the short form of the beep sounds.
  EXPECT_EQ(con.Tones(), (std::vector<ToneSpan>{{500, 100}, {0, 100}}));
}

TEST_F(ScreenUtils, NoWaitPausesForErrorDelay) {
  ErrorDelay = 501;
  EXPECT_EQ(Exit("Could not read NETDIR.TAB", false), 1);
  EXPECT_EQ(con.KeysRead(), 0u);
  // 1150 ms is the long beep, 100 + 100 + 100 + 100 + 750; the pause of ErrorDelay comes on top of
  // it.
  EXPECT_EQ(con.ElapsedMs(), 1150u + 501u);
}

TEST_F(ScreenUtils, FrameAndSeparatorUseTheBoxCharactersAndColours) {
  DrawFrame(FrameRecord{1, 1, 1, 80, 24});
  const TextScreen& s = con.Screen();
  // At takes the column first, then the row: (80, 24) is the bottom right corner.
  EXPECT_EQ(s.At(1, 1).ch, 0xC9);
  EXPECT_EQ(s.At(2, 1).ch, 0xCD);
  EXPECT_EQ(s.At(80, 1).ch, 0xBB);
  EXPECT_EQ(s.At(1, 12).ch, 0xBA);
  EXPECT_EQ(s.At(80, 24).ch, 0xBC);
  EXPECT_EQ(s.At(40, 1).attr, 0x1F);
  // Row 5 from column 1 to 80: the ends are tee pieces that join the frame's sides, and the line
  // has the normal colour, not the frame's bright one.
  DrawSeparator(5, 1, 80, 0);
  EXPECT_EQ(s.At(1, 5).ch, 0xC3);
  EXPECT_EQ(s.At(50, 5).ch, 0xC4);
  EXPECT_EQ(s.At(80, 5).ch, 0xB4);
  EXPECT_EQ(s.At(50, 5).attr, 0x17);
}

TEST(MapMonoAttribute, ConvertsColoursForMonochrome) {
  // The coloured background goes to black, while the bright bit 08h and the blink bit 80h stay:
  // 9Fh gives 8Fh. Reverse video, 70h or F0h, passes unchanged.
  struct Case {
    uint8_t in, out;
  } cases[] = {{0x17, 0x07}, {0x1F, 0x0F}, {0x70, 0x70}, {0x9F, 0x8F}, {0x6E, 0x0F}, {0xF0, 0xF0}};
  for (auto c : cases) {
    uint8_t a = c.in;
    MapMonoAttribute(a);
    EXPECT_EQ(a, c.out) << std::hex << int(c.in);
  }
}

TEST(ScreenStartUp, VideoModesAndCursorShapes) {
  struct Case {
    uint8_t mode, keptMode, normal, highlight, reverse, cursorStart;
  } cases[] = {
      {3, 3, 0x17, 0x1F, 0x70, 6},
      {1, 3, 0x17, 0x1F, 0x70, 6},   // 40 columns: switched to colour text
      {7, 7, 0x07, 0x0F, 0x70, 12},  // monochrome keeps its mode
      {2, 2, 0x07, 0x0F, 0x70, 6},   // black and white
  };
  for (auto c : cases) {
    MemoryConsole con;
    // The mode must be set before InitScreenUtils, which picks the colours from it.
    con.SetVideoMode(c.mode);
    Platform p;
    p.console = &con;
    SetPlatform(p);
    InitScreenUtils();
    NormalCursor();
    EXPECT_EQ(con.VideoMode(), c.keptMode);
    EXPECT_EQ(NormalColor, c.normal);
    EXPECT_EQ(HighlightColor, c.highlight);
    EXPECT_EQ(ReverseColor, c.reverse);
    EXPECT_EQ(con.Screen().CursorStart(), c.cursorStart);
    EXPECT_EQ(con.Screen().CursorEnd(), c.cursorStart + 1);
  }
  // The platform still points at the last case's console, which ended with the loop body.
  SetPlatform(Platform{});
}

}  // namespace
}  // namespace tq
