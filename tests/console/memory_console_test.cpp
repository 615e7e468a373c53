#include "console/memory_console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "core/program.h"

namespace tq {
namespace {

// Reads until the script runs out; returns the keys and how the run ended.
std::vector<int> ReadAll(MemoryConsole& con, ProgramExit& end) {
  std::vector<int> keys;
  try {
    for (;;) keys.push_back(con.ReadChar());
  } catch (const ProgramExit& e) {
    end = e;
  }
  return keys;
}

TEST(MemoryConsole, ScriptDeliversKeysAndRunsActionsWhenReached) {
  MemoryConsole con;
  std::vector<std::size_t> seenAt;
  con.Keys("ab")
      .Extended(scan::F10)
      .Then([&](MemoryConsole& c) {
        seenAt.push_back(c.KeysRead());
        c.Screen().Write("seen");
      })
      .Key(13)
      .Then([&](MemoryConsole& c) { seenAt.push_back(c.KeysRead()); });
  ProgramExit end;
  const std::vector<int> keys = ReadAll(con, end);
  EXPECT_EQ(keys, (std::vector<int>{'a', 'b', 0, 0x44, 13}));
  EXPECT_EQ(seenAt, (std::vector<std::size_t>{4, 5}));  // after the F10, after Enter
  EXPECT_EQ(con.Screen().RowText(1).substr(0, 4), "seen");
  EXPECT_TRUE(con.ScriptDone());
  // Nobody types any more: the run ends as on a hung-up terminal.
  EXPECT_EQ(end.kind, EndKind::Signal);
  EXPECT_EQ(end.errorCode, SIGHUP);
  EXPECT_EQ(end.exitCode, 128 + SIGHUP);
}

TEST(MemoryConsole, OnlyTypedAheadKeysAreWaiting) {
  MemoryConsole con;
  con.TypeAhead("xy").Keys("z").Then([](MemoryConsole& c) { c.TypeAhead("w"); });
  EXPECT_TRUE(con.KeyPressed());
  EXPECT_EQ(con.ReadChar(), 'x');
  EXPECT_EQ(con.ReadChar(), 'y');
  // The script is typed only while the program waits for a key, so
  // draining the buffer does not eat it.
  EXPECT_FALSE(con.KeyPressed());
  EXPECT_EQ(con.ReadChar(), 'z');
  EXPECT_EQ(con.ReadChar(), 'w');  // typed ahead by the action
  EXPECT_EQ(con.KeysRead(), 4u);
}

TEST(MemoryConsole, TonesOnAVirtualClock) {
  MemoryConsole con;
  con.Delay(20);  // silence before any tone counts too
  con.Sound(500);
  con.Delay(100);
  con.NoSound();
  con.Delay(100);
  con.Sound(500);
  con.Delay(60);
  con.Delay(40);  // same tone: one span
  con.Sound(800);
  con.Delay(30);
  con.Delay(0);
  con.NoSound();
  con.Sound(900);  // never sounded for any time
  con.NoSound();
  EXPECT_EQ(con.Tones(), (std::vector<ToneSpan>{
                             {0, 20}, {500, 100}, {0, 100}, {500, 100}, {800, 30}}));
  EXPECT_EQ(con.ElapsedMs(), 350u);
  EXPECT_EQ(con.CurrentHz(), 0u);
  con.Sound(440);
  EXPECT_EQ(con.CurrentHz(), 440u);  // left sounding
}

TEST(MemoryConsole, BellsAreCountedPerConsoleAndTheDumpIsReadable) {
  MemoryConsole con;
  con.Screen().Write("\xC9\xCD\xBB  \r\n\n abc\a");
  MemoryConsole copy = con;
  copy.Screen().Write("\a");
  EXPECT_EQ(con.Bells(), 1u);
  EXPECT_EQ(copy.Bells(), 2u);

  std::string expected = "╔═╗\n\n abc\n";
  for (int row = 4; row <= 25; ++row) expected += "\n";
  EXPECT_EQ(con.Dump(), expected);
}

struct LineCase {
  const char* name;
  std::string keys;
  std::size_t maxLength;
  std::string line;     // what ReadLine returns
  std::string row1;     // screen row 1 afterwards, the prompt "> " first
  std::size_t bells;
};

TEST(MemoryConsole, ReadLineEditsLikeDosBufferedInput) {
  const LineCase cases[] = {
      {"plain", "abc\r", 255, "abc", "> abc", 0},
      {"backspace erases", "ab\bc\r", 255, "ac", "> ac", 0},
      {"backspace on empty keeps the prompt", "\b\ba\b\bb\r", 255, "b", "> b", 0},
      {"extended keys ignored", std::string("a\0Kb\0\x53\r", 7), 255, "ab", "> ab", 0},
      {"control characters ignored", "a\x1b\t\x03" "b\r", 255, "ab", "> ab", 0},
      {"at most maxLength", "abcde\r", 3, "abc", "> abc", 2},
      {"room again after backspace", "abc\bxy\r", 3, "abx", "> abx", 1},
      {"code page 437 letters kept", "\x82t\x82\r", 255, "\x82t\x82", "> \x82t\x82", 0},
  };
  for (const LineCase& c : cases) {
    MemoryConsole con;
    con.Screen().Write("> ");
    con.Keys(c.keys);
    EXPECT_EQ(con.ReadLine(c.maxLength), c.line) << c.name;
    std::string row1 = con.Screen().RowText(1);
    row1.erase(row1.find_last_not_of(' ') + 1);
    EXPECT_EQ(row1, c.row1) << c.name;
    // Enter echoes a line end.
    EXPECT_EQ(con.Screen().CursorCol(), 1) << c.name;
    EXPECT_EQ(con.Screen().CursorRow(), 2) << c.name;
    EXPECT_EQ(con.Bells(), c.bells) << c.name;
    EXPECT_TRUE(con.ScriptDone()) << c.name;
  }
}

TEST(MemoryConsole, ReadLineErasesAcrossAWrappedLine) {
  MemoryConsole con;
  con.Screen().Window(1, 1, 4, 5);
  con.Keys("abcde\b\b\r");
  EXPECT_EQ(con.ReadLine(), "abc");
  EXPECT_EQ(con.Screen().RowText(1).substr(0, 5), "abc  ");
  EXPECT_EQ(con.Screen().RowText(2).substr(0, 5), "     ");
  EXPECT_EQ(con.Screen().CursorRow(), 2);  // the line end follows row 1 again
}

}  // namespace
}  // namespace tq
