// File variables in the manner of the program's run-time library, over the
// Dos interface. Every operation returns a DOS error code (0 = success, 100
// = read past the end of a file, 101 = disk write error); code that runs
// under automatic input/output checking passes it to IoCheck.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tq {

// Error numbers of the program's input/output layer.
namespace ioerr {
constexpr int ReadPastEnd = 100;
constexpr int DiskWriteError = 101;
constexpr int FileNotOpen = 103;
constexpr int NotOpenForInput = 104;
constexpr int NotOpenForOutput = 105;
}  // namespace ioerr

// Open mode used when an existing file is opened (DOS function 3Dh mode
// byte); 2 = read/write access, compatibility sharing. A part of the program
// that must open a file for reading only sets it to 0 for that open and puts
// the old value back.
extern uint8_t FileMode;

// A file of fixed-size records (an untyped file has records of 1 byte or of
// the size given).
class BinaryFile {
 public:
  explicit BinaryFile(uint32_t recordSize = 128) : recordSize_(recordSize) {}
  ~BinaryFile();  // closes the handle if still open (no error reported)
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  int Reset(std::string_view name);    // opens an existing file with FileMode
  // Opens an existing file with the given DOS access mode; FileMode is
  // neither used nor changed.
  int Reset(std::string_view name, uint8_t mode);
  int Rewrite(std::string_view name);  // creates or truncates, read/write
  // Reads count records. With done == nullptr a short read is error 100;
  // otherwise done receives the number of whole records read.
  int Read(void* buffer, uint32_t count, uint32_t* done = nullptr);
  int Write(const void* buffer, uint32_t count);  // short write: error 101
  int Seek(uint32_t record);
  int FileSize(uint32_t& records);  // whole records
  int FilePos(uint32_t& record);
  int Close();
  bool IsOpen() const { return open_; }
  uint16_t Handle() const { return handle_; }
  uint32_t RecordSize() const { return recordSize_; }

 private:
  uint32_t recordSize_;
  uint16_t handle_ = 0;
  bool open_ = false;
};

// A text file of lines ended by CR LF (a lone CR or LF also ends a line); a
// Ctrl-Z ends the text.
class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  int Reset(std::string_view name);    // opens an existing file with FileMode, for reading
  int Rewrite(std::string_view name);  // creates or truncates, for writing
  // Reads the rest of the current line; at most maxLength characters are
  // kept and the rest of a longer line is passed over. At the end of the
  // file it gives an empty line.
  int ReadLn(std::string& line, std::size_t maxLength = 255);
  // At the end of the file or at a Ctrl-Z; also after a failed read, whose
  // error the next ReadLn returns.
  bool Eof();
  int Write(std::string_view text);
  int WriteLn(std::string_view text = {});
  int Close();
  bool IsOpen() const { return open_; }

 private:
  int Fill();
  int Flush();
  uint16_t handle_ = 0;
  bool open_ = false;
  bool writing_ = false;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  int pendingError_ = 0;  // a read that failed in Eof, for the next ReadLn
};

}  // namespace tq
