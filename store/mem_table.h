// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quern {

// A small in-memory table of plain row structs. A row with an `int64_t pkey` member gets
// its key from the table's auto-increment counter. Rows keep insertion order; named
// indexes are sorted views over row positions, rebuilt lazily after a change.
template <class Row>
class TMemTable {
 public:
  using Less = std::function<bool(const Row&, const Row&)>;

  std::size_t RecordCount() const { return rows_.size(); }
  bool IsEmpty() const { return rows_.empty(); }
  const std::vector<Row>& Rows() const { return rows_; }
  const Row& operator[](std::size_t pos) const { return rows_.at(pos); }

  // Appends a row with the next key and makes it the current row; returns its position.
  std::size_t Append(Row row) {
    if constexpr (requires { row.pkey; }) row.pkey = ++lastKey_;
    rows_.push_back(std::move(row));
    Changed();
    current_ = rows_.size() - 1;
    return current_;
  }

  // Replaces the row at pos; its key stays.
  void Edit(std::size_t pos, Row row) {
    if constexpr (requires { row.pkey; }) row.pkey = rows_.at(pos).pkey;
    rows_.at(pos) = std::move(row);
    Changed();
    current_ = pos;
  }

  void Delete(std::size_t pos) {
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(rangeChecked(pos)));
    Changed();
    if (current_ >= rows_.size()) current_ = rows_.empty() ? 0 : rows_.size() - 1;
  }

  // Drops every row; the key counter goes on (see ResetAutoInc).
  void Empty() {
    rows_.clear();
    current_ = 0;
    Changed();
  }

  // The next appended row gets the key last + 1.
  void ResetAutoInc(std::int64_t last = -1) { lastKey_ = last; }

  // First row (in insertion order) that satisfies pred; it becomes the current row.
  template <class Pred>
  std::optional<std::size_t> Locate(Pred pred) {
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (pred(rows_[i])) {
        current_ = i;
        return i;
      }
    return std::nullopt;
  }

  // The current row: the last appended, edited or located one, or the one moved to.
  bool HasCurrent() const { return current_ < rows_.size(); }
  const Row& Current() const { return rows_.at(current_); }
  std::size_t CurrentPos() const { return current_; }
  void MoveTo(std::size_t pos) { current_ = rangeChecked(pos); }

  void AddIndex(const std::string& name, Less less) {
    indexes_[name] = Index{std::move(less), {}, true};
  }
  void DropIndex(const std::string& name) { indexes_.erase(name); }
  bool HasIndex(const std::string& name) const { return indexes_.count(name) != 0; }

  // Row positions in the order of the named index (stable for equal keys).
  const std::vector<std::size_t>& IndexView(const std::string& name) const {
    auto it = indexes_.find(name);
    if (it == indexes_.end()) throw std::out_of_range("No index " + name);
    Index& index = it->second;
    if (index.dirty) {
      index.order.resize(rows_.size());
      for (std::size_t i = 0; i < rows_.size(); ++i) index.order[i] = i;
      std::stable_sort(index.order.begin(), index.order.end(),
                       [&](std::size_t a, std::size_t b) { return index.less(rows_[a], rows_[b]); });
      index.dirty = false;
    }
    return index.order;
  }

 private:
  struct Index {
    Less less;
    std::vector<std::size_t> order;
    bool dirty = true;
  };

  std::size_t rangeChecked(std::size_t pos) const {
    if (pos >= rows_.size()) throw std::out_of_range("Row position out of range");
    return pos;
  }
  void Changed() {
    for (auto& [name, index] : indexes_) index.dirty = true;
  }

  std::vector<Row> rows_;
  std::int64_t lastKey_ = -1;
  std::size_t current_ = 0;
  mutable std::map<std::string, Index> indexes_;
};

}  // namespace quern
