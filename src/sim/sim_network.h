// The simulated network: its file servers, found by name or by address.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "sim/sim_server.h"

namespace tq::sim {

class SimNetwork {
 public:
  // Throws SimError for a duplicate name or address (file and line as given).
  SimServer& AddServer(ServerConfig config);
  SimServer* FindServer(std::string_view name) const;
  SimServer* FindByAddress(const NetAddress& address) const;
  const std::vector<std::unique_ptr<SimServer>>& Servers() const { return servers_; }
  // The ID a server's bindery gives the file server object of another one.
  static uint32_t FileServerObjectId(std::string_view name);

 private:
  std::vector<std::unique_ptr<SimServer>> servers_;
};

}  // namespace tq::sim
