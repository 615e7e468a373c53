#include "lists/list_reader.h"

#include "core/platform.h"
#include "core/program.h"
#include "dos/dos.h"
#include "driver/screen_utils.h"

namespace tq {

uint16_t ListFile = 0;
int64_t ListFileSize = 0;
std::array<uint8_t, ListBufferSize> ListBuffer{};
int64_t BlockStart = 0;
unsigned BufferIndex = ListBufferSize;
String255 ListToken;
std::array<String255, 4> ListField;
int RecordCount = 0;
char FieldSeparator = ',';

namespace {

constexpr int ShortReadError = 100;  // read past the end of the file

bool listOpen = false;
int recordLimit = MaxEntries;
// A record ended directly by the end of the list was delivered; the next
// request reports the end.
bool endPending = false;

CharSet Range(unsigned from, unsigned to) {
  CharSet set;
  for (unsigned c = from; c <= to; ++c) set.set(c);
  return set;
}

CharSet AllBut(std::initializer_list<unsigned> excluded) {
  CharSet set;
  set.set();
  for (unsigned c : excluded) set.reset(c);
  return set;
}

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20; }

// A read failure ends the program as a run-time error; the handle is
// closed first so that nothing stays open.
void ReadFailed(int error) {
  CloseList();
  IoCheck(error);
}

// Format errors end the program; the list is closed first so that no
// handle stays open behind the end.
[[noreturn]] void Fail(std::string_view message) {
  CloseList();
  FatalError(message);
}

// Reads one field starting at current; leaves current at the character
// after it.
void ReadField(int i, char& current) {
  if (current == '"') {
    char closing = ReadUntil(QuoteEndSet);
    if (closing != '"') Fail("Unbalanced quotes");
    ListField[static_cast<std::size_t>(i)] = ListToken;
    current = ReadUntil(NonTabSet);
  } else if (current == FieldSeparator) {
    // An unquoted empty field stays empty, whatever the scan passed over.
    ListField[static_cast<std::size_t>(i)].clear();
  } else if (static_cast<unsigned char>(current) > 0x20) {
    // Unquoted text: only its first character is passed over; a longer
    // text then fails the separator or record-end check.
    current = ReadUntil(NonTabSet);
  }
  // A blank or a control character is left for the checks that follow.
}

}  // namespace

const CharSet RecordStartSet = Range(0x20, 0xFF) | Range(0x1A, 0x1A) | Range(0x1F, 0x1F);
const CharSet QuoteEndSet = Range(0x00, 0x08) | Range(0x0A, 0x1F) | Range('"', '"');
const CharSet NonTabSet = AllBut({0x09});
const CharSet NonBlankSet = AllBut({0x09, 0x20});

bool OpenList(std::string_view fileName, int limit) {
  Dos& dos = *Sys().dos;
  uint16_t handle = 0;
  if (dos.Open(fileName, dosmode::ReadWrite | dosmode::Compat, handle) != 0) return false;
  ListFile = handle;
  listOpen = true;
  uint32_t size = 0, start = 0;
  int error = dos.Seek(handle, 0, 2, size);
  if (error == 0) error = dos.Seek(handle, 0, 0, start);
  if (error != 0) ReadFailed(error);
  ListFileSize = size;
  BlockStart = -static_cast<int64_t>(ListBufferSize);
  BufferIndex = ListBufferSize - 1;
  recordLimit = limit;
  endPending = false;
  ListToken.clear();
  return true;
}

void ResetListReader() {
  // A list an earlier run left open belonged to that run's DOS layer.
  listOpen = false;
  endPending = false;
  recordLimit = MaxEntries;
  ListFile = 0;
  ListFileSize = 0;
  ListBuffer.fill(0);
  BlockStart = 0;
  BufferIndex = ListBufferSize;
  ListToken.clear();
  for (auto& f : ListField) f.clear();
  RecordCount = 0;
  FieldSeparator = ',';
}

void CloseList() {
  if (!listOpen) return;
  listOpen = false;
  endPending = false;
  // Only read: a close that fails loses nothing, and the handle is given up.
  (void)Sys().dos->Close(ListFile);
}

char ReadUntil(const CharSet& stopSet) {
  ListToken.clear();
  for (;;) {
    ++BufferIndex;
    if (BufferIndex >= ListBufferSize) {
      BlockStart += BufferIndex;
      int64_t n = static_cast<int64_t>(ListBufferSize);
      if (BlockStart + n > ListFileSize) n = ListFileSize - BlockStart;
      if (n <= 0 || !listOpen) {
        // Stay just before the end, so that a further scan ends here again
        // instead of running past the buffer.
        BlockStart -= static_cast<int64_t>(ListBufferSize);
        BufferIndex = ListBufferSize - 1;
        ListToken.clear();
        return CtrlZ;
      }
      BufferIndex = static_cast<unsigned>(static_cast<int64_t>(ListBufferSize) - n);
      BlockStart -= BufferIndex;
      std::size_t done = 0;
      int error = Sys().dos->Read(ListFile, ListBuffer.data() + BufferIndex,
                                  static_cast<std::size_t>(n), done);
      if (error == 0 && done != static_cast<std::size_t>(n)) error = ShortReadError;
      if (error != 0) ReadFailed(error);
    }
    char c = static_cast<char>(ListBuffer[BufferIndex]);
    if (InSet(stopSet, c)) return c;
    ListToken += c;
  }
}

char ReadRecord(int fieldCount) {
  for (std::size_t i = 1; i <= 3; ++i) ListField[i].clear();
  // A caller asking for more fields than there are slots is refused before
  // anything is read.
  if (fieldCount > 3) Fail(" too many tokens");
  if (endPending) return CtrlZ;
  // A stop signal acts at the next record, however long the file; the list
  // is closed first.
  if (PendingStop()) CloseList();
  CheckStop();
  if (fieldCount < 1) fieldCount = 1;
  char current = ReadUntil(RecordStartSet);
  if (current == CtrlZ) {
    endPending = true;  // a Ctrl-Z ends the list even if bytes follow it
    return CtrlZ;
  }
  ++RecordCount;
  if (recordLimit != NoRecordLimit && RecordCount > recordLimit) Fail("Too many records");
  for (int i = 1; i < fieldCount; ++i) {
    ReadField(i, current);
    if (current != FieldSeparator) Fail("Missing fields");
    current = ReadUntil(NonBlankSet);
  }
  ReadField(fieldCount, current);
  if (!IsControl(current)) Fail("Too many fields");
  if (current == CtrlZ) {
    // The record's end is also the list's end: deliver the record now and
    // report the end on the next call, so that no counted record is lost.
    endPending = true;
    return '\r';
  }
  return current;
}

}  // namespace tq
