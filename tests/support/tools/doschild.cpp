// doschild: a small DOS-layer program that tests start as a real child. It
// runs on the workstation it was started on (its description and, from a
// parent, the session) and does what its arguments say through the DOS
// layer, one step after the other, reporting each on its standard output
// and a failure on its standard error:
//   doschild write PATH [TEXT]   creates PATH and writes TEXT ("written")
//   doschild cd PATH             changes the current directory
//   doschild lock PATH BYTE      tells whether another holds a lock on the
//                                byte of PATH ("free" or "locked")
// Exit code: 0 done; the DOS error of the step that failed; 100 when the
// workstation cannot be adopted; 2 for bad usage.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dos/host_dos.h"
#include "sim/workstation_run.h"

namespace {

int Write(tq::HostDos& dos, const std::string& path, const std::string& text) {
  uint16_t h = 0;
  std::size_t done = 0;
  int e = dos.Create(path, 0, h);
  if (e == 0) {
    e = dos.Write(h, text.data(), text.size(), done);
    int c = dos.Close(h);
    if (e == 0) e = c;
  }
  if (e != 0) {
    std::fprintf(stderr, "doschild: %s: DOS error %d\n", path.c_str(), e);
    return e;
  }
  std::printf("doschild: wrote %zu bytes to %s\n", done, path.c_str());
  return 0;
}

int Lock(tq::HostDos& dos, const std::string& path, const std::string& byte) {
  uint16_t h = 0;
  if (int e = dos.Open(path, 0x42, h)) {  // read/write, deny none
    std::fprintf(stderr, "doschild: %s: DOS error %d\n", path.c_str(), e);
    return e;
  }
  const int e = dos.LockRegion(h, static_cast<uint32_t>(std::stoul(byte)), 1);
  dos.Close(h);
  if (e != 0 && e != 33) {
    std::fprintf(stderr, "doschild: lock %s: DOS error %d\n", path.c_str(), e);
    return e;
  }
  std::printf("doschild: byte %s of %s is %s\n", byte.c_str(), path.c_str(), e == 0 ? "free" : "locked");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::unique_ptr<tq::sim::WorkstationRun> run;
  try {
    run = tq::sim::AdoptWorkstation();
  } catch (const tq::WorkstationError& e) {
    std::fprintf(stderr, "doschild: %s\n", e.what());
    return 100;
  }
  tq::HostDos& dos = run->Dos();
  for (std::size_t i = 0; i < args.size();) {
    if (args[i] == "write" && i + 1 < args.size()) {
      bool text = i + 2 < args.size() && args[i + 2] != "write" && args[i + 2] != "cd" &&
                args[i + 2] != "lock";
      if (int e = Write(dos, args[i + 1], text ? args[i + 2] : "written")) return e;
      i += text ? 3 : 2;
    } else if (args[i] == "cd" && i + 1 < args.size()) {
      if (int e = dos.ChangeDirectory(args[i + 1])) {
        std::fprintf(stderr, "doschild: cd %s: DOS error %d\n", args[i + 1].c_str(), e);
        return e;
      }
      std::printf("doschild: now in %s\n", args[i + 1].c_str());
      i += 2;
    } else if (args[i] == "lock" && i + 2 < args.size()) {
      if (int e = Lock(dos, args[i + 1], args[i + 2])) return e;
      i += 3;
    } else {
      std::fprintf(stderr, "usage: doschild {write PATH [TEXT] | cd PATH | lock PATH BYTE}...\n");
      return 2;
    }
  }
  std::fflush(stdout);
  return 0;
}
