// A first-in first-out queue on one vector: taking from the front moves a
// mark, and the room is reused once the queue has run empty. The board's
// and the session's line queues take and give a byte at a time; a deque
// there allocates and frees a block every few bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace tavo::sim {

template <typename T>
class Fifo {
 public:
  bool empty() const { return head_ == items_.size(); }
  size_t size() const { return items_.size() - head_; }
  const T& front() const { return items_[head_]; }
  T& front() { return items_[head_]; }
  T& back() { return items_.back(); }
  const T& back() const { return items_.back(); }

  void push_back(T item) {
    // Taken items are dropped once they are the larger part: the vector
    // stays within twice what is queued.
    if (head_ > 0 && head_ >= items_.size() / 2) Compact();
    if (items_.capacity() == 0) items_.reserve(kFirstRoom);
    items_.push_back(std::move(item));
  }

  void pop_front() {
    if (++head_ == items_.size()) clear();
  }

  // Many at once, for a queue of bytes.
  void append(std::span<const T> more) {
    if (head_ > 0 && head_ >= items_.size() / 2) Compact();
    if (items_.capacity() == 0) items_.reserve(std::max(kFirstRoom, more.size()));
    items_.insert(items_.end(), more.begin(), more.end());
  }
  // Everything queued, oldest first, in one piece; good until the next change.
  std::span<const T> view() const { return std::span<const T>(items_).subspan(head_); }
  // Drops the oldest `n` (at most size()).
  void pop_front(size_t n) {
    head_ += n;
    if (head_ >= items_.size()) clear();
  }

  void clear() {
    items_.clear();
    head_ = 0;
  }

 private:
  // Room taken at the first item, so a short exchange does not grow the
  // vector item by item.
  static constexpr size_t kFirstRoom = 64;

  void Compact() {
    items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }

  std::vector<T> items_;
  size_t head_ = 0;
};

}  // namespace tavo::sim
