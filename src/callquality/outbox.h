#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace quality {

/// What the server has not accepted yet, oldest first. An upload carries all of it; when the answer comes, more may
/// have been added, and other uploads may have been answered.
template <typename Item>
class Outbox {
public:
    /// Stands for everything that had been added at some moment.
    using Mark = size_t;

    void add(Item item) { items_.push_back(std::move(item)); }
    const std::vector<Item>& items() const { return items_; }
    Mark mark() const { return removed_ + items_.size(); }

    void removeUpTo(Mark mark) {
        if (mark <= removed_) return;
        items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(mark - removed_));
        removed_ = mark;
    }
    void clear() { removeUpTo(mark()); }

private:
    std::vector<Item> items_;
    size_t removed_ = 0;
};

}  // namespace quality
