// A fresh temporary directory per test, with helpers to lay out files by
// relative path and to look at them afterwards, and a DOS layer over it.
//
//   TempTree tree;                            // e.g. /tmp/tq-test-Ab12Cd
//   tree.Write("TQ/DATA/TQUSERS.TXT", "...");  // parent directories made too
//   tree.Write("TQ/RO.TXT", "x", 0444);        // with a host mode
//   HostDos& dos = tree.Dos();                 // drive C: is the tree's root
//   ScopedDos use(dos);                        // Sys().dos = &dos until the end of scope
//   EXPECT_EQ(tree.Read("TQ/OUT.TXT"), "...");
//
// Relative paths use "/" and must stay inside the tree. The directory and
// everything in it is removed when the TempTree is destroyed (read-only
// files and directories included).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/host_dos.h"

namespace tq {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The host path of the tree's root (no trailing "/"), or of a path in it.
  const std::string& Root() const { return root_; }
  std::string Path(std::string_view rel) const;

  // Writes a file (bytes as given), making its parent directories.
  void Write(std::string_view rel, std::string_view content, mode_t mode = 0644);
  void MakeDir(std::string_view rel);
  void Chmod(std::string_view rel, mode_t mode);
  // A symbolic link at rel pointing at target (taken literally).
  void Symlink(std::string_view target, std::string_view rel);
  // Sets the host modification time (seconds since the epoch).
  void SetMTime(std::string_view rel, long seconds);

  bool Exists(std::string_view rel) const;
  bool IsDir(std::string_view rel) const;
  std::string Read(std::string_view rel) const;  // fails the test when missing
  mode_t Mode(std::string_view rel) const;       // permission bits
  // Entry names of a directory, sorted (without "." and "..").
  std::vector<std::string> List(std::string_view rel = "") const;

  // A DOS layer (made on first use) whose drive C: is the tree's root and
  // the current drive, its current directory the root, no environment.
  HostDos& Dos();

 private:
  std::string root_;
  std::unique_ptr<HostDos> dos_;
};

// Makes a DOS layer Sys().dos for the lifetime of the object and puts the
// previous one back afterwards.
class ScopedDos {
 public:
  explicit ScopedDos(class Dos& dos);
  ~ScopedDos();
  ScopedDos(const ScopedDos&) = delete;
  ScopedDos& operator=(const ScopedDos&) = delete;

 private:
  class Dos* previous_;
};

}  // namespace tq
