#include "sim/sim_network.h"

#include "sim/sim_error.h"

namespace tq::sim {

SimServer& SimNetwork::AddServer(ServerConfig config) {
  if (FindServer(config.name)) throw SimError("", 0, "duplicate server " + config.name);
  if (SimServer* other = FindByAddress(config.address))
    throw SimError("", 0, "server " + config.name + " has the address of " + other->Name());
  servers_.push_back(std::make_unique<SimServer>(std::move(config), this));
  return *servers_.back();
}

SimServer* SimNetwork::FindServer(std::string_view name) const {
  std::string u = Upper(name);
  for (const auto& s : servers_)
    if (s->Name() == u) return s.get();
  return nullptr;
}

SimServer* SimNetwork::FindByAddress(const NetAddress& address) const {
  for (const auto& s : servers_)
    if (s->Config().address == address) return s.get();
  return nullptr;
}

uint32_t SimNetwork::FileServerObjectId(std::string_view name) {
  // FNV-1a of the name, in a range of its own, so that it stays the same
  // whatever else the network holds.
  uint32_t h = 2166136261u;
  for (char c : Upper(name)) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return 0x0F000000u | (h & 0x00FFFFFFu);
}

}  // namespace tq::sim
