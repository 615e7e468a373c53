/*
 * Makes a private directory under TMPDIR or /tmp, turns relative names into host paths in it, and
 * deletes it all at the end. The helpers go through Path(), so root_ is the one state they share;
 * it stays empty if the directory could not be made. Failures are reported to the running test:
 * the void helpers return early on them, while the reading ones carry on with an empty or zero
 * result. Dos() puts a DOS layer over the same root, and ScopedDos makes such a layer the global
 * one for a scope.
 */
#include "support/temp_tree.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/platform.h"

namespace fs = std::filesystem;

namespace tq {

TempTree::TempTree() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/tq-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    ADD_FAILURE() << "cannot make a temporary directory from " << tmpl;
    return;
  }
  root_ = buf.data();
}

TempTree::~TempTree() {
  if (root_.empty()) return;
  std::error_code ec;
  // Directories without write or search bits cannot be emptied by a user
  // other than root: give them back first.
  for (auto it = fs::recursive_directory_iterator(root_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links, so without the second test a link would pass the change on to
    // its target, perhaps outside the tree. The bits are added before the iterator steps into the
    // directory.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

std::string TempTree::Path(std::string_view rel) const {
  if (rel.empty()) return root_;
  return root_ + "/" + std::string(rel);
}

void TempTree::Write(std::string_view rel, std::string_view content, mode_t mode) {
  fs::path p = Path(rel);
  std::error_code ec;
  // The error is not looked at here; a missing parent shows when the open below fails.
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out) << "cannot write " << p;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  // Set explicitly because the umask limits the mode of a new file, and last so that 0444 does not
  // get in the way of writing.
  ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

void TempTree::MakeDir(std::string_view rel) {
  std::error_code ec;
  fs::create_directories(Path(rel), ec);
  ASSERT_FALSE(ec) << "cannot make " << Path(rel) << ": " << ec.message();
}

void TempTree::Chmod(std::string_view rel, mode_t mode) {
  ASSERT_EQ(::chmod(Path(rel).c_str(), mode), 0) << Path(rel);
}

void TempTree::Symlink(std::string_view target, std::string_view rel) {
  fs::path p = Path(rel);
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  ASSERT_EQ(::symlink(std::string(target).c_str(), p.c_str()), 0) << p;
}

void TempTree::SetMTime(std::string_view rel, long seconds) {
  // The first entry is the access time, the second the modification time; both get the same value.
  timespec ts[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path(rel).c_str(), ts, 0), 0) << Path(rel);
}

bool TempTree::Exists(std::string_view rel) const {
  struct stat st;
  // lstat does not follow links, so a dangling link exists; IsDir uses stat and accepts a link to
  // a directory.
  return lstat(Path(rel).c_str(), &st) == 0;
}

bool TempTree::IsDir(std::string_view rel) const {
  struct stat st;
  return stat(Path(rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string TempTree::Read(std::string_view rel) const {
  std::ifstream in(Path(rel), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << Path(rel);
    return {};
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

mode_t TempTree::Mode(std::string_view rel) const {
  struct stat st {};
  if (stat(Path(rel).c_str(), &st) != 0) ADD_FAILURE() << "no " << Path(rel);
  return st.st_mode & 07777;
}

std::vector<std::string> TempTree::List(std::string_view rel) const {
  std::vector<std::string> names;
  std::error_code ec;
  // A directory that cannot be opened gives an empty list without failing the test. The iteration
  // order is unspecified, hence the sort.
  for (const auto& e : fs::directory_iterator(Path(rel), ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

HostDos& TempTree::Dos() {
  // Later calls return the same layer, with whatever a test changed in it.
  if (!dos_) {
    dos_ = std::make_unique<HostDos>();
    dos_->MapLocalDrive('C', root_);
    dos_->SetCurrentDriveLetter('C');
  }
  return *dos_;
}

// The old pointer is saved before it is replaced, so nested scopes unwind in order. The layer must
// outlive this object.
ScopedDos::ScopedDos(class Dos& dos) : previous_(Sys().dos) { Sys().dos = &dos; }
ScopedDos::~ScopedDos() { Sys().dos = previous_; }

}  // namespace tq
