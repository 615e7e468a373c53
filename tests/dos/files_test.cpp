#include "dos/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/host_dos.h"
#include "support/faulty_dos.h"
#include "support/temp_tree.h"

namespace tq {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  TempTree tree;
  ScopedDos use{tree.Dos()};

  std::vector<std::string> Lines(std::string_view name, std::size_t maxLength = 255) {
    TextFile f;
    EXPECT_EQ(f.Reset(name), 0);
    std::vector<std::string> out;
    std::string line;
    for (int guard = 0; !f.Eof() && guard < 10000; ++guard) {
      EXPECT_EQ(f.ReadLn(line, maxLength), 0);
      out.push_back(line);
    }
    EXPECT_EQ(f.Close(), 0);
    return out;
  }
};

using Lines_ = std::vector<std::string>;

TEST_F(FilesTest, TextLinesEndAtCrLfCrOrLfAndTextEndsAtCtrlZ) {
  tree.Write("A.TXT", "abc\r\ndef\rghi\njkl");
  EXPECT_EQ(Lines("A.TXT"), (Lines_{"abc", "def", "ghi", "jkl"}));
  tree.Write("B.TXT", "one\r\n\r\ntwo\r\n");
  EXPECT_EQ(Lines("B.TXT"), (Lines_{"one", "", "two"}));
  tree.Write("Z.TXT", "one\r\ntw\x1Ao\r\nthree\r\n");
  EXPECT_EQ(Lines("Z.TXT"), (Lines_{"one", "tw"}));
  tree.Write("EMPTY.TXT", "");
  EXPECT_EQ(Lines("EMPTY.TXT"), Lines_{});

  // A CR LF split by the block boundary is still one line end.
  std::string big(511, 'x');
  tree.Write("BIG.TXT", big + "\r\nnext\r\n");
  EXPECT_EQ(Lines("BIG.TXT", 1000), (Lines_{big, "next"}));

  // At most maxLength characters are kept; the rest of the line is passed over.
  tree.Write("LONG.TXT", std::string(300, 'a') + "b\r\nshort\r\n");
  EXPECT_EQ(Lines("LONG.TXT"), (Lines_{std::string(255, 'a'), "short"}));
  EXPECT_EQ(Lines("LONG.TXT", 3), (Lines_{"aaa", "sho"}));

  // Reading on at the end gives empty lines.
  TextFile f;
  ASSERT_EQ(f.Reset("Z.TXT"), 0);
  std::string line;
  f.ReadLn(line);
  f.ReadLn(line);
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(f.ReadLn(line), 0);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(f.Eof());
}

TEST_F(FilesTest, ResetUsesFileModeSoReadOnlyFilesCountAsMissing) {
  tree.Write("RO.TXT", "line\r\n", 0444);
  TextFile t;
  EXPECT_EQ(t.Reset("RO.TXT"), 5);
  EXPECT_FALSE(t.IsOpen());
  BinaryFile b(1);
  EXPECT_EQ(b.Reset("RO.TXT"), 5);
  EXPECT_EQ(t.Reset("NONE.TXT"), 2);

  uint8_t saved = FileMode;
  FileMode = 0;
  EXPECT_EQ(t.Reset("RO.TXT"), 0);
  EXPECT_EQ(b.Reset("RO.TXT"), 0);
  EXPECT_EQ(b.Write("x", 1), 5);  // opened for reading only
  FileMode = saved;
  std::string line;
  EXPECT_EQ(t.ReadLn(line), 0);
  EXPECT_EQ(line, "line");
  EXPECT_EQ(t.Write("x"), 105);
}

TEST_F(FilesTest, AReadThatFailsInTheEndTestIsReportedByTheNextReadLn) {
  tree.Write("A.TXT", std::string(510, 'a') + "\r\nmore\r\n");  // the second block starts a line
  for (int nth : {1, 2}) {
    FaultyDos faulty(tree.Dos());
    faulty.Fail(FaultyDos::Op::Read, "A.TXT", nth, doserr::ReadFault);
    ScopedDos useFaulty(faulty);
    TextFile f;
    ASSERT_EQ(f.Reset("A.TXT"), 0);
    std::string line;
    if (nth == 2) {
      ASSERT_EQ(f.ReadLn(line), 0);  // the first block
    }
    EXPECT_TRUE(f.Eof()) << nth;
    EXPECT_EQ(f.ReadLn(line), doserr::ReadFault) << nth;
    // The fault was once: reading goes on where it stopped.
    EXPECT_FALSE(f.Eof()) << nth;
    EXPECT_EQ(f.Close(), 0);
  }
}

TEST_F(FilesTest, TextWritesAreBufferedAndKept) {
  {
    TextFile f;
    ASSERT_EQ(f.Rewrite("out.txt"), 0);
    EXPECT_EQ(f.WriteLn("first"), 0);
    EXPECT_EQ(f.Write("sec"), 0);
    EXPECT_EQ(f.WriteLn("ond"), 0);
    EXPECT_EQ(tree.Read("OUT.TXT"), "");  // still in the buffer
    ASSERT_EQ(f.Close(), 0);
    EXPECT_EQ(tree.Read("OUT.TXT"), "first\r\nsecond\r\n");
    std::string line;
    EXPECT_EQ(f.ReadLn(line), 103);
    EXPECT_EQ(f.Close(), 103);
  }
  std::string big(2000, 'q');
  {
    TextFile f;
    ASSERT_EQ(f.Rewrite("BIG.TXT"), 0);
    EXPECT_EQ(f.WriteLn(big), 0);
    EXPECT_EQ(f.Write("tail"), 0);
    // No Close: the destructor still writes what was buffered.
  }
  EXPECT_EQ(tree.Read("BIG.TXT"), big + "\r\ntail");
}

// A disk that takes only half of every write.
class HalfFullDos : public HostDos {
 public:
  int Write(uint16_t handle, const void* buffer, std::size_t count, std::size_t& done) override {
    int e = HostDos::Write(handle, buffer, count / 2, done);
    return e;
  }
};

TEST_F(FilesTest, ShortWritesAreDiskWriteErrors) {
  HalfFullDos half;
  half.MapLocalDrive('C', tree.Root());
  ScopedDos useHalf(half);
  TextFile t;
  ASSERT_EQ(t.Rewrite("T.TXT"), 0);
  EXPECT_EQ(t.WriteLn("abcd"), 0);
  EXPECT_EQ(t.Close(), 101);
  EXPECT_FALSE(t.IsOpen());
  BinaryFile b(4);
  ASSERT_EQ(b.Rewrite("B.DAT"), 0);
  EXPECT_EQ(b.Write("abcdefgh", 2), 101);
  EXPECT_EQ(b.Close(), 0);
}

TEST_F(FilesTest, BinaryRecords) {
  BinaryFile f(4);
  EXPECT_EQ(f.Write("x", 1), 103);  // not open
  ASSERT_EQ(f.Rewrite("rec.dat"), 0);
  ASSERT_EQ(f.Write("AAAABBBBCCCC", 3), 0);
  ASSERT_EQ(f.Seek(1), 0);
  ASSERT_EQ(f.Write("DD", 0), 0);  // nothing, and the file is not cut there
  ASSERT_EQ(f.Seek(3), 0);
  uint32_t n = 0;
  ASSERT_EQ(f.FileSize(n), 0);
  EXPECT_EQ(n, 3u);
  ASSERT_EQ(f.FilePos(n), 0);
  EXPECT_EQ(n, 3u);
  ASSERT_EQ(f.Seek(1), 0);
  char buf[16] = {};
  ASSERT_EQ(f.Read(buf, 1), 0);
  EXPECT_EQ(std::string(buf, 4), "BBBB");
  ASSERT_EQ(f.FileSize(n), 0);  // leaves the position alone
  ASSERT_EQ(f.FilePos(n), 0);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(f.Read(buf, 2), 100);  // only one record left
  ASSERT_EQ(f.Seek(2), 0);
  uint32_t done = 99;
  ASSERT_EQ(f.Read(buf, 4, &done), 0);
  EXPECT_EQ(done, 1u);
  ASSERT_EQ(f.Close(), 0);
  EXPECT_EQ(tree.Read("REC.DAT"), "AAAABBBBCCCC");

  // A partial last record is no whole record.
  tree.Write("ODD.DAT", "123456");
  ASSERT_EQ(f.Reset("ODD.DAT"), 0);
  ASSERT_EQ(f.FileSize(n), 0);
  EXPECT_EQ(n, 1u);
  ASSERT_EQ(f.Read(buf, 2, &done), 0);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(f.Close(), 0);
}

}  // namespace
}  // namespace tq
