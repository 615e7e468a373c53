// Runs code that must not block on a FIFO: when it has not returned after
// two seconds, the FIFO's writing end is opened and closed, so that a
// blocked open or read can go on and the test ends with a failure instead
// of hanging.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace tq {

inline bool ReturnsWithoutBlocking(const std::string& fifo, const std::function<void()>& body) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread worker([&] {
    body();
    done.set_value();
  });
  const bool inTime = finished.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  if (!inTime) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  worker.join();
  return inTime;
}

}  // namespace tq
