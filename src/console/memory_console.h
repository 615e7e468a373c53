// An in-memory console for tests: the screen is kept as cells with their
// attributes, keys come from a script, and tones are recorded with their
// durations on a virtual clock.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "console/console.h"

namespace tq {

struct ToneSpan {
  unsigned hz = 0;  // 0 = silence
  unsigned ms = 0;
  friend bool operator==(const ToneSpan&, const ToneSpan&) = default;
};

class MemoryConsole : public Console {
 public:
  using Action = std::function<void(MemoryConsole&)>;

  MemoryConsole();
  // Copies keep counting their own bells.
  MemoryConsole(const MemoryConsole& other);
  MemoryConsole& operator=(const MemoryConsole& other);

  // Keys the program will find when it next waits for a key, in order.
  MemoryConsole& Keys(std::string_view chars);
  MemoryConsole& Key(uint8_t ch);
  MemoryConsole& Extended(uint8_t scanCode);  // 0, then the scan code
  // Runs when the script reaches it, before the next key is delivered:
  // lets a test look at the screen in the middle of a run.
  MemoryConsole& Then(Action action);
  // Keys already waiting in the keyboard buffer (typed ahead).
  MemoryConsole& TypeAhead(std::string_view chars);

  uint8_t ReadChar() override;  // script exhausted: ends the run like a closed terminal
  bool KeyPressed() override;
  void Sound(unsigned hz) override;
  void NoSound() override;
  void Delay(unsigned ms) override;

  // Tones and silences in the order they sounded, merged per frequency.
  const std::vector<ToneSpan>& Tones() const { return tones_; }
  void ClearTones() { tones_.clear(); }
  // The frequency still sounding (0: silent), so a test can see a tone
  // that was never switched off.
  unsigned CurrentHz() const { return currentHz_; }
  // BEL characters written to the screen.
  std::size_t Bells() const { return bells_; }
  unsigned long ElapsedMs() const { return clockMs_; }
  // Number of keys the program has read so far.
  std::size_t KeysRead() const { return keysRead_; }
  bool ScriptDone() const { return script_.empty(); }

  // The screen as text: 25 lines, each ended by a line feed and without
  // trailing blanks, code page 437 shown as Unicode (UTF-8).
  std::string Dump() const;

 private:
  std::deque<std::variant<uint8_t, Action>> script_;
  std::deque<uint8_t> buffer_;
  std::vector<ToneSpan> tones_;
  unsigned currentHz_ = 0;
  unsigned long clockMs_ = 0;
  std::size_t keysRead_ = 0;
  std::size_t bells_ = 0;
};

}  // namespace tq
