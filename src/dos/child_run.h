// What the DOS layer offers around a child program: a hook that prepares the
// child's start (environment entries, descriptors) and takes back what the
// child changed once it has ended, and the sink that gets what the child
// writes to its standard output and standard error. The DOS layer knows
// nothing of what stands behind either; the simulated network implements
// the hook so that a child runs on the same workstation as its parent.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tq {

struct ChildStart {
  std::string program;            // the DOS name the program was started by
  std::string hostPath;           // its host file
  std::vector<std::string> args;  // the arguments, the host file first
  // The child's whole environment: the DOS environment, in order.
  std::vector<std::pair<std::string, std::string>> environment;
  // Descriptors the child gets besides its standard ones: an open
  // descriptor of this process and the number it has in the child (3 or
  // more).
  std::vector<std::pair<int, int>> descriptors;

  // Sets a variable of the child's environment; an entry of the same name
  // in another case keeps its name and takes the value.
  void SetEnv(std::string_view name, std::string_view value);
};

class ChildRunHook {
 public:
  virtual ~ChildRunHook() = default;
  // Before the child starts. A DOS error other than 0 stops the start:
  // Exec returns it and Finish is not called.
  virtual int Prepare(ChildStart& start) = 0;
  // Once for every Prepare that returned 0: after the child has ended
  // (status as the host's wait gives it) or when it could not be started
  // (status -1). What it returns is shown after the child's output (empty:
  // nothing).
  virtual std::string Finish(const ChildStart& start, int status) = 0;
  // Around a series of child runs (they nest): between its runs the hook
  // may keep what it prepared for one child and give it to the next, as
  // long as that is still what a fresh Prepare would make.
  virtual void BeginSeries() {}
  virtual void EndSeries() {}
};

// Gets the bytes a child writes to its standard output and standard error,
// as they come.
using ChildOutputSink = std::function<void(std::string_view bytes)>;

// Told, with the DOS name the child was started by, that the program has
// been asked to stop and waits for the child to end first.
using ChildStopNotice = std::function<void(std::string_view program)>;

}  // namespace tq
