// The outcomes of a parallel folder run told in one order fixed by the tree, whatever the number
// of workers: the walked folders in the order they were added, each folder's own lines first (a
// folder that cannot be read), then its files in listing order, then its subfolders in listing
// order, depth first. The same tree gives the same report at -j1 and at -j15.
//
// Contract: a folder has a Place, made before it is listed (AddWalk, or Listed() of its parent).
// Whoever works on a folder brackets each piece of work between Begin() and End() on one thread:
// the folder's listing (job kHead), or one of its files (its index in listing order); what that
// thread reports meanwhile to this observer is held, and passed to the sink once everything
// before it in the order is passed. A thread that works on files of a folder one after the other
// may keep what they report back on itself (End(true)), so that a run of them is handed over at
// once, under one lock, until it begins a piece that does not follow them, has kept kKeptBytes,
// or the order waits for them; it hands over what it kept with End() or Flush() before it waits
// for anything, and before the order ends. What is held is kept as bytes, with what the sink
// prepared of it on the reporting thread (ConversionObserver::Prepare, so that the lines are made
// in parallel), in memory of the order's own that is reused piece after piece: held outcomes are
// made on one thread and passed on another, and memory that passes between threads so would be
// kept by each thread's allocator at its own peak. Outcomes reported outside a bracket, and those
// the sink makes no line of (ConversionObserver::Prints), pass at once. A piece of work that is
// never done (a run that is stopped) holds back what comes after it until PassAll(), which passes
// everything held, in order. Full() tells that more pieces are held, or more of the order's
// memory is in use, than the window allows: the run then takes only the work the order waits for (OnlyFor), so
// that what is held is bounded by the work in flight, never by the size of the tree.
// Thread-safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <vector>

#include "convert/ConversionEnvironment.h"

namespace convert {

class ReportOrder : public ConversionObserver {
 public:
  struct Place;
  static constexpr std::size_t kHead = SIZE_MAX;
  // The pieces held, and the order's memory in use, at most before only the work the order waits
  // for is taken.
  static constexpr std::size_t kWindow = 4096;
  static constexpr std::size_t kWindowBytes = 2048 * 1024;
  // The bytes that may wait to be handed to the sink before the threads that pass more wait.
  static constexpr std::size_t kHandOverBytes = 16 * 1024;
  // The bytes of outcomes a thread keeps back at most (End(true)) before it hands them over: a
  // block of the order's memory.
  static constexpr std::size_t kKeptBytes = 8 * 1024;

  explicit ReportOrder(ConversionObserver* sink);
  ~ReportOrder() override;

  // The place of the next walked folder, after every place added before.
  Place* AddWalk();
  // A call made in order after every place added before (a line about a named path).
  void AddNote(std::function<void()> say);
  // Tells that the folder at `place` has `files` files and `subfolders` subfolders (whose places
  // Child() gives). Between its Begin(place, kHead) and End(); without it, a listing ends with none.
  void Listed(Place* place, std::size_t files, std::size_t subfolders);
  Place* Child(Place* place, std::size_t subfolder) const;

  // `held` (the caller's, used piece after piece) takes what the thread reports until End().
  // What the thread kept back of files that this one does not follow is handed over first.
  void Begin(Place* place, std::size_t job, std::string& held);
  // Ends the piece; with `keep`, a file whose outcomes may be kept back on this thread with the
  // next files of its folder. True when the window, told full since (Full, OnlyFor), has room now.
  bool End(bool keep = false);
  // Hands over what End(true) kept back on this thread, if anything; returns as End().
  bool Flush();

  bool Full() const;
  // Nothing (a null place) while the window has room; else the place the order waits for, and
  // what of it: its listing (kHead) or its file `file`, whose work alone should be taken.
  struct Awaited {
    const Place* place = nullptr;
    std::size_t file = kHead;
  };
  Awaited OnlyFor() const;
  void PassAll();

  void FileDone(const FileOutcome& outcome) override;
  // Passed at once: a count has no place in the order.
  void LeftAlone(std::uint64_t files) override;

 private:
  // What is held, waits to be handed to the sink or is being handed over counts: the memory it takes.
  bool FullLocked() const { return held_ >= kWindow || pool_.InUse() >= kWindowBytes; }
  // With mutex_ held: passes everything that may pass now; with `all`, everything held, leaving
  // out what was never done. Tells the file awaited then.
  void Advance(bool all);
  void MoveCursor(bool all);
  // With mutex_ held: queues outcomes (held bytes) that may pass now, in order.
  void Pass(std::string_view outcomes);
  void Pass(std::pmr::string&& outcomes);
  // Hands what is queued to the sink, without the lock held (the sink may stop the run, which
  // asks this order), one thread at a time so that the order holds. While another thread hands
  // over, returns at once (that one hands over this thread's too), unless `wait`: then returns once
  // all is handed over. `lock` holds mutex_.
  void Deliver(std::unique_lock<std::mutex>& lock, bool wait);
  Place* AddWalkLocked();
  // Hands over what this thread's bracket holds: the folder's listing, or its files [first, end).
  bool HandOver();

  ConversionObserver* const sink_;
  mutable std::mutex mutex_;
  std::condition_variable delivered_;
  // Memory given out in blocks of a power of two bytes, each kept when freed for the next of its
  // size until the order ends, so that no freed memory passes between the threads' allocators.
  // With mutex_ held only.
  class Blocks : public std::pmr::memory_resource {
   public:
    ~Blocks() override;
    std::size_t InUse() const { return in_use_; }  // the bytes of the blocks given out

   private:
    static constexpr std::size_t kClasses = 48;
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
    void* free_[kClasses] = {};  // of each size, a list through the blocks' first bytes
    std::size_t in_use_ = 0;
  };

  // Every byte held, queued or being handed over is of this pool.
  Blocks pool_;
  // The outcomes (and marks of the notes) that may pass, in order, as they were held, and those
  // being handed to the sink by the one thread delivering.
  std::pmr::vector<std::pmr::string> ready_{&pool_}, handing_{&pool_};
  std::size_t ready_bytes_ = 0;
  std::vector<std::function<void()>> ready_notes_, handing_notes_;
  bool delivering_ = false;
  std::unique_ptr<Place> top_;  // the walked folders and notes, as children
  Place* cursor_;
  // The file the order waits for (at awaited_place_, null when none), read without the lock by
  // the threads that keep outcomes back: a stale value only hands them over a piece later.
  std::atomic<const Place*> awaited_place_{nullptr};
  std::atomic<std::size_t> awaited_file_{0};
  std::size_t held_ = 0;
  mutable bool told_full_ = false;  // Full() or OnlyFor() told that the window was full
};

}  // namespace convert
