// Paces work that shows its progress on the screen: counts units of work
// and says when a screen frame (about 1/30 s) is due, reading the clock only
// once per stride of units. The stride adapts so that it takes about a
// quarter of a frame, so a frame is late by at most that much.
#ifndef HINV_RUNTIME_SCREEN_FRAME_PACER_H_
#define HINV_RUNTIME_SCREEN_FRAME_PACER_H_

#include <cstdint>

namespace hinv::rt {

class FramePacer {
 public:
  static constexpr int64_t kFrameNanos = 33'000'000;
  static constexpr int64_t kMaxStride = int64_t{1} << 20;

  FramePacer();
  // Counts one unit of work; true when a frame is due.
  bool Tick() { return --left_ > 0 ? false : StrideDone(); }
  // The units between two clock readings now.
  int64_t stride() const { return stride_; }

  // A monotonic clock in nanoseconds; tests put a stand-in in its place
  // (nullptr: the real one). Returns the one before.
  using NowFn = int64_t (*)();
  static NowFn SetClock(NowFn now);

 private:
  bool StrideDone();

  int64_t stride_ = 1;
  int64_t left_ = 1;
  int64_t last_read_ = 0;
  int64_t last_frame_ = 0;
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_SCREEN_FRAME_PACER_H_
