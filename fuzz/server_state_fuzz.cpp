// A server's state file: read it; when it is accepted, write it and read
// that back. Nothing may be lost on the way, and a second rewrite must give
// the same bytes as the first. The line-by-line reader of written states
// takes only what the TOML reader takes, and reads it the same.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "sim/server_state.h"
#include "sim/sim_error.h"

namespace {

using tq::sim::BinderyObject;
using tq::sim::ServerState;

bool SameObject(const BinderyObject& a, const BinderyObject& b) {
  return a.id == b.id && a.type == b.type && a.name == b.name && a.passwordHash == b.passwordHash &&
         a.groups == b.groups && a.supervisorEquivalent == b.supervisorEquivalent &&
         a.accessLevel == b.accessLevel;
}

// Everything the state holds; a directory with no trustees holds nothing.
bool SameState(const ServerState& a, const ServerState& b) {
  if (a.objects.size() != b.objects.size()) return false;
  for (const BinderyObject& o : a.objects) {
    const BinderyObject* other = b.Find(o.id);
    if (!other || !SameObject(o, *other)) return false;
  }
  if (a.attributes != b.attributes) return false;
  if (a.fileServers.size() != b.fileServers.size()) return false;
  for (const auto& [name, ks] : a.fileServers) {
    auto it = b.fileServers.find(name);
    if (it == b.fileServers.end() || it->second.known != ks.known ||
        it->second.addressReadable != ks.addressReadable)
      return false;
  }
  auto trustees = [](const ServerState& s) {
    auto t = s.trustees;
    std::erase_if(t, [](const auto& entry) { return entry.second.empty(); });
    return t;
  };
  return trustees(a) == trustees(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tq;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (std::optional<ServerState> fast = sim::ParseFormattedState(bytes)) {
    try {
      if (!(sim::ParseServerState(bytes, "IN.toml") == *fast))
        fuzz::Finding("the line reader reads a state other than the TOML reader does");
    } catch (const sim::SimError& e) {
      __builtin_printf("%s\n", e.what());
      fuzz::Finding("the line reader takes a state file the TOML reader refuses");
    }
  }
  const std::string in = fuzz::WriteScratch("IN.toml", bytes);
  ServerState first;
  try {
    first = sim::LoadServerState(in);
  } catch (const sim::SimError&) {
    return 0;  // refused with file, line and fault
  }
  const std::string out = fuzz::ScratchDir() + "/OUT.toml";
  const std::string text = sim::FormatServerState(first, "FS1");
  sim::SaveServerState(out, first, "FS1");
  ServerState second;
  try {
    second = sim::LoadServerState(out);
  } catch (const sim::SimError& e) {
    __builtin_printf("%s\n%s\n", e.what(), text.c_str());
    fuzz::Finding("a state as written cannot be read back");
  }
  if (!SameState(first, second)) fuzz::Finding("the state read back differs from the one written");
  if (!sim::ParseFormattedState(text)) fuzz::Finding("a state as written is not read line by line");
  if (sim::FormatServerState(second, "FS1") != text) fuzz::Finding("a second rewrite changes the file");
  return 0;
}
