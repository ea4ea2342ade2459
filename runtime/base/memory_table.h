// Memory tables: a small ordered list of entries of one type, as the page
// tables of the browses use them.
#ifndef HINV_RUNTIME_BASE_MEMORY_TABLE_H_
#define HINV_RUNTIME_BASE_MEMORY_TABLE_H_

#include <algorithm>
#include <cstddef>
#include <deque>

namespace hinv::rt {

template <typename Entry>
class MemoryTable {
 public:
  void Free() { entries_.clear(); }
  int Records() const { return static_cast<int>(entries_.size()); }
  // Entry n, counted from 1; it becomes the entry read.
  const Entry& Get(int n) {
    read_ = n;
    return entries_[n - 1];
  }
  Entry& at(int n) { return entries_[n - 1]; }
  void AddLast(const Entry& e) { entries_.push_back(e); }
  void AddFirst(const Entry& e) { entries_.push_front(e); }
  // Deletes the entry read last.
  void DeleteRead() {
    if (read_ >= 1 && read_ <= Records()) entries_.erase(entries_.begin() + (read_ - 1));
    read_ = 0;
  }
  void Delete(int n) { entries_.erase(entries_.begin() + (n - 1)); }
  template <typename Less>
  void Sort(Less less) {
    std::stable_sort(entries_.begin(), entries_.end(), less);
  }

 private:
  std::deque<Entry> entries_;
  int read_ = 0;
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_BASE_MEMORY_TABLE_H_
