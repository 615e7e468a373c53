// Shared set-up of the list tests: an in-memory console with one key
// scripted for the fatal error's wait.
#pragma once

#include <gtest/gtest.h>

#include "console/memory_console.h"
#include "core/platform.h"
#include "core/program.h"
#include "lists/list_reader.h"
#include "memory_dos.h"
#include "support/faulty_dos.h"
#include "support/program_end.h"

namespace tq::testing_lists {

// The list reader on an in-memory DOS layer (behind a fault-injecting one,
// for the read failures) and console, with one key scripted for a fatal
// error's wait; the previous platform comes back after each test.
class MemoryListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Sys();
    Platform p;
    p.console = &console_;
    p.dos = &faults_;
    SetPlatform(p);
    console_.Key('x');
    FieldSeparator = ',';
    RecordCount = 0;
  }
  void TearDown() override {
    CloseList();
    SetPlatform(saved_);
  }

  MemoryConsole console_;
  MemoryDos dos_;
  FaultyDos faults_{dos_};

 private:
  Platform saved_;
};

}  // namespace tq::testing_lists
