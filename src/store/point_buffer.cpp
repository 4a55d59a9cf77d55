/*
 * Holds unsent lines as a first-in, first-out queue over mapped blocks: keep writes to the last
 * block, oldest copies from the front without removing, and forget_oldest removes once the caller
 * knows the outcome. No line index is stored; boundaries are found by scanning for line feeds from
 * head_, so a kept line must end in one. drop_notice separately paces the reports of dropped
 * lines.
 */
#include "store/point_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace fieldpoll {
namespace {

// Large enough that a block holds a hundred or more lines, small enough that the part of
// the first block already sent weighs little.
constexpr std::size_t block_size = 64 * 1024;

std::size_t whole_pages(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Rounds up: with 4096-byte pages, 65536 stays as it is and 70000 becomes 73728.
  return (bytes + page - 1) / page * page;
}

std::size_t line_length(const char* start, std::size_t room) {
  const void* end = std::memchr(start, '\n', room);
  return end == nullptr ? room : static_cast<std::size_t>(static_cast<const char*>(end) - start) + 1;
}

}  // namespace

bool worth_keeping(const error& failure) {
  switch (failure.kind()) {
    case error_kind::timed_out:
    case error_kind::end_of_stream:
    case error_kind::reset:
    case error_kind::broken_pipe:
    case error_kind::refused:
    case error_kind::unreachable:
    case error_kind::name_not_found: return true;
    case error_kind::http_status: return failure.code() >= 500 || failure.code() == 429;
    default: return false;
  }
}

point_buffer::point_buffer(std::size_t capacity) : capacity_(capacity) {}

point_buffer::~point_buffer() {
  for (const block& b : blocks_) ::munmap(b.Data, b.Size);
}

void point_buffer::keep(std::string_view line) {
  if (capacity_ == 0) return;
  // Making room comes before the block check below, because dropping the oldest line can unmap the
  // only block.
  if (lines_ == capacity_) {
    drop_oldest();
    ++dropped_;
  }
  // A line never spans two blocks; space too small for it at the end of a block stays unused.
  if (blocks_.empty() || blocks_.back().Size - blocks_.back().End < line.size()) {
    // Mapped rather than allocated, so that the memory goes back to the system the
    // moment a block is sent, whatever else the process allocated meanwhile.
    const std::size_t size = whole_pages(line.size() > block_size ? line.size() : block_size);
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) {  // no memory left for it: lost like a point pushed out
      ++dropped_;
      return;
    }
    blocks_.push_back(block{static_cast<char*>(data), size, 0});
  }
  block& b = blocks_.back();
  std::memcpy(b.Data + b.End, line.data(), line.size());
  b.End += line.size();
  ++lines_;
  bytes_ += line.size();
}

std::size_t point_buffer::oldest(std::string& body, std::size_t max_lines, std::size_t max_bytes) const {
  std::size_t count = 0;
  std::size_t taken = 0;
  std::size_t at = head_;
  for (const block& b : blocks_) {
    const std::size_t start = at;
    while (at < b.End && count < max_lines) {
      const std::size_t length = line_length(b.Data + at, b.End - at);
      // The first line is taken even when longer than max_bytes; otherwise it would hold up the
      // queue forever.
      if (count > 0 && taken + length > max_bytes) break;
      at += length;
      taken += length;
      ++count;
    }
    body.append(b.Data + start, at - start);
    // Stopped by a limit inside this block; later blocks must not be read past the lines left
    // here.
    if (at < b.End) break;
    at = 0;
  }
  return count;
}

void point_buffer::forget_oldest(std::size_t count) {
  for (; count > 0 && lines_ > 0; --count) drop_oldest();
}

void point_buffer::drop_oldest() {
  block& b = blocks_.front();
  const std::size_t length = line_length(b.Data + head_, b.End - head_);
  head_ += length;
  bytes_ -= length;
  --lines_;
  if (head_ == b.End) {
    ::munmap(b.Data, b.Size);
    blocks_.pop_front();
    // The next block is read from its beginning.
    head_ = 0;
  }
}

std::optional<std::uint64_t> drop_notice::due(std::uint64_t dropped_in_all, time_point now) {
  if (dropped_in_all == reported_) return std::nullopt;
  // Held-back drops stay uncounted in reported_: 1 drop reported at 0 s and 41 in all at 30 s give
  // nothing then, but 40 at 60 s.
  if (last_ && now - *last_ < interval) return std::nullopt;
  const std::uint64_t count = dropped_in_all - reported_;
  reported_ = dropped_in_all;
  last_ = now;
  return count;
}

}  // namespace fieldpoll
