// The PC console the program runs on: the text screen, the keyboard, the
// tone generator with millisecond delays, and the video BIOS state.
#pragma once

#include <cstdint>
#include <string>

#include "console/text_screen.h"

namespace tq {

class Console {
 public:
  virtual ~Console() = default;

  TextScreen& Screen() { return screen_; }
  const TextScreen& Screen() const { return screen_; }

  // Keyboard, as DOS delivers it: one character per call; an extended key
  // arrives as 0 followed by its scan code on the next call. Blocks until a
  // key is there (a stop request ends the program from inside the wait).
  virtual uint8_t ReadChar() = 0;
  // True when a key is waiting in the keyboard buffer.
  virtual bool KeyPressed() = 0;

  // Tone generator: Sound starts a tone, NoSound ends it; Delay waits.
  virtual void Sound(unsigned hz) = 0;
  virtual void NoSound() = 0;
  virtual void Delay(unsigned ms) = 0;

  // Shows the screen's current content on the device, where there is one.
  virtual void Refresh() {}

  // The BIOS video mode byte (0040:0049) and the mode switch.
  uint8_t VideoMode() const { return videoMode_; }
  virtual void SetVideoMode(uint8_t mode) { videoMode_ = mode; }

  // Reads one line from the keyboard with echo, as DOS buffered input does:
  // Backspace erases, Enter ends the line (a line end is echoed); at most
  // maxLength characters are kept (a further one sounds the bell). Extended
  // keys and control characters are ignored.
  std::string ReadLine(std::size_t maxLength = 255);

 protected:
  TextScreen screen_;
  uint8_t videoMode_ = 3;

 private:
  void EraseLastEcho();
};

// Well-known scan codes of the extended keys the program uses.
namespace scan {
constexpr uint8_t Home = 0x47, Up = 0x48, PgUp = 0x49, End = 0x4F, Down = 0x50, PgDn = 0x51,
                  F1 = 0x3B, F10 = 0x44, ShiftF10 = 0x5D, Left = 0x4B, Right = 0x4D, Ins = 0x52, Del = 0x53;
}

}  // namespace tq
