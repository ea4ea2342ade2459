#include "runtime/screen/frame_pacer.h"

#include <algorithm>
#include <chrono>

namespace hinv::rt {
namespace {

int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

FramePacer::NowFn& clock_fn() {
  static FramePacer::NowFn fn = &SteadyNanos;
  return fn;
}

constexpr int64_t kReadNanos = FramePacer::kFrameNanos / 4;

}  // namespace

FramePacer::NowFn FramePacer::SetClock(NowFn now) {
  NowFn old = clock_fn();
  clock_fn() = now ? now : &SteadyNanos;
  return old;
}

FramePacer::FramePacer() {
  last_read_ = clock_fn()();
  last_frame_ = last_read_;
}

bool FramePacer::StrideDone() {
  const int64_t now = clock_fn()();
  const int64_t took = now - last_read_;
  // Aim the next stride at a quarter of a frame: at most twice as long
  // (the work may have sped up) and shorter at once when it slowed down.
  if (took <= 0) {
    stride_ = std::min(stride_ * 2, kMaxStride);
  } else {
    const double scaled = static_cast<double>(stride_) * kReadNanos / took;
    stride_ = std::clamp<int64_t>(static_cast<int64_t>(scaled), 1,
                                  std::min(stride_ * 2, kMaxStride));
  }
  left_ = stride_;
  last_read_ = now;
  if (now - last_frame_ < kFrameNanos) return false;
  last_frame_ = now;
  return true;
}

}  // namespace hinv::rt
