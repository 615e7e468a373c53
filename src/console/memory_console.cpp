/*
 * Simulates the keyboard, clock and tone generator in memory, so a run needs no device and no real
 * waiting. Keys come from two queues, buffer_ and script_, and script_ can also hold actions that
 * run between keys and may refill either queue. Tones are recorded by Delay, not by Sound, because
 * only a delay gives them a length.
 */
#include "console/memory_console.h"

#include <csignal>

#include "core/program.h"

namespace tq {

MemoryConsole::MemoryConsole() {
  screen_.SetBell([this] { ++bells_; });
}

MemoryConsole::MemoryConsole(const MemoryConsole& other)
    : Console(other),
      script_(other.script_),
      buffer_(other.buffer_),
      tones_(other.tones_),
      currentHz_(other.currentHz_),
      clockMs_(other.clockMs_),
      keysRead_(other.keysRead_),
      bells_(other.bells_) {
  // The callback captures this, so a bell taken over with the other console's screen would count
  // there; each object has to install its own.
  screen_.SetBell([this] { ++bells_; });
}

MemoryConsole& MemoryConsole::operator=(const MemoryConsole& other) {
  if (this == &other) return *this;
  Console::operator=(other);
  script_ = other.script_;
  buffer_ = other.buffer_;
  tones_ = other.tones_;
  currentHz_ = other.currentHz_;
  clockMs_ = other.clockMs_;
  keysRead_ = other.keysRead_;
  bells_ = other.bells_;
  screen_.SetBell([this] { ++bells_; });
  return *this;
}

MemoryConsole& MemoryConsole::Keys(std::string_view chars) {
  for (char c : chars) script_.emplace_back(static_cast<uint8_t>(c));
  return *this;
}

MemoryConsole& MemoryConsole::Key(uint8_t ch) {
  script_.emplace_back(ch);
  return *this;
}

MemoryConsole& MemoryConsole::Extended(uint8_t scanCode) {
  script_.emplace_back(uint8_t{0});
  script_.emplace_back(scanCode);
  return *this;
}

MemoryConsole& MemoryConsole::Then(Action action) {
  script_.emplace_back(std::move(action));
  return *this;
}

MemoryConsole& MemoryConsole::TypeAhead(std::string_view chars) {
  for (char c : chars) buffer_.push_back(static_cast<uint8_t>(c));
  return *this;
}

uint8_t MemoryConsole::ReadChar() {
  // Keys already in the buffer come first; the script is what gets typed
  // while the program waits.
  if (!buffer_.empty()) {
    uint8_t ch = buffer_.front();
    buffer_.pop_front();
    ++keysRead_;
    return ch;
  }
  while (!script_.empty()) {
    auto item = std::move(script_.front());
    // The item leaves the queue before its action runs, so an action that reads a key does not
    // meet itself again.
    script_.pop_front();
    if (auto* action = std::get_if<Action>(&item)) {
      (*action)(*this);
      // The action may have typed ahead.
      if (!buffer_.empty()) return ReadChar();
      continue;
    }
    ++keysRead_;
    return std::get<uint8_t>(item);
  }
  // Nobody will ever type again: end the run as a hung-up terminal does.
  SignalExit(SIGHUP);
}

// Scripted keys do not count here: a program that polls before reading sees only what TypeAhead
// put in the buffer.
bool MemoryConsole::KeyPressed() { return !buffer_.empty(); }

void MemoryConsole::Sound(unsigned hz) { currentHz_ = hz; }

void MemoryConsole::NoSound() { currentHz_ = 0; }

void MemoryConsole::Delay(unsigned ms) {
  if (ms == 0) return;
  clockMs_ += ms;
  // Sound(440), Delay(100), Delay(50) gives one span of 440 Hz and 150 ms; a delay while silent
  // makes a span with 0 Hz.
  if (!tones_.empty() && tones_.back().hz == currentHz_)
    tones_.back().ms += ms;
  else
    tones_.push_back(ToneSpan{currentHz_, ms});
}

std::string MemoryConsole::Dump() const {
  std::string out;
  for (int row = 1; row <= TextScreen::Rows; ++row) {
    std::string text = screen_.RowText(row);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    out += Cp437ToUtf8(text);
    out.push_back('\n');
  }
  return out;
}

}  // namespace tq
