#include "runtime/base/shutdown.h"

#include <array>
#include <atomic>

namespace hinv::rt {
namespace {

// A fixed table: no allocation, so a hook can be added from a static
// initialiser and the table read from a signal handler.
constexpr int kMaxHooks = 8;
std::array<ShutdownHook, kMaxHooks> hooks{};
int hook_count = 0;
std::atomic<bool> running{false};

}  // namespace

void AddShutdownHook(ShutdownHook hook) {
  for (int i = 0; i < hook_count; ++i) {
    if (hooks[i] == hook) return;
  }
  if (hook_count < kMaxHooks) hooks[hook_count++] = hook;
}

void RunShutdownHooks() {
  if (running.exchange(true)) return;
  for (int i = 0; i < hook_count; ++i) hooks[i]();
  running = false;
}

}  // namespace hinv::rt
