// The outcomes of a parallel folder run told in one order fixed by the tree, whatever the number
// of workers: the walked folders in the order they were added, each folder's own lines first (a
// folder that cannot be read), then its files in listing order, then its subfolders in listing
// order, depth first. The same tree gives the same report at -j1 and at -j15.
//
// Contract: a folder has a Place, made before it is listed (AddWalk, or Listed() of its parent).
// Whoever works on a folder brackets each piece of work between Begin() and End() on one thread:
// the folder's listing (job kHead), or one of its files (its index in listing order); what that
// thread reports meanwhile to this observer is held, and passed to the sink once everything
// before it in the order is passed. Outcomes reported outside a bracket, and those the sink makes
// no line of (ConversionObserver::Prints), pass at once. A piece of
// work that is never done (a run that is stopped) holds back what comes after it until
// PassAll(), which passes everything held, in order. Full() tells that more outcomes are held
// than the window allows: the run then takes only the work the order waits for (OnlyFor), so
// that what is held is bounded by the work in flight, never by the size of the tree.
// Thread-safe.
#pragma once

#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "convert/ConversionEnvironment.h"

namespace convert {

class ReportOrder : public ConversionObserver {
 public:
  struct Place;
  static constexpr std::size_t kHead = SIZE_MAX;
  // The outcomes held at most before only the work the order waits for is taken.
  static constexpr std::size_t kWindow = 4096;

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
  void Begin(Place* place, std::size_t job, std::vector<FileOutcome>& held);
  // True when that made the window less than full.
  bool End();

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
  // With mutex_ held: passes everything that may pass now; with `all`, everything held, leaving
  // out what was never done.
  void Advance(bool all);
  // With mutex_ held: queues outcomes that may pass now, in order.
  void Pass(FileOutcome&& outcome);
  void Pass(std::vector<FileOutcome>& outcomes);
  // Hands what is queued to the sink, without the lock held (the sink may stop the run, which
  // asks this order), one thread at a time so that the order holds; returns once all is handed
  // over. `lock` holds mutex_.
  void Deliver(std::unique_lock<std::mutex>& lock);
  Place* AddWalkLocked();

  struct Ready {
    FileOutcome outcome;
    std::function<void()> note;  // instead of the outcome
  };

  ConversionObserver* const sink_;
  mutable std::mutex mutex_;
  std::condition_variable delivered_;
  std::vector<Ready> ready_;
  bool delivering_ = false;
  std::unique_ptr<Place> top_;  // the walked folders and notes, as children
  Place* cursor_;
  std::size_t held_ = 0;
};

}  // namespace convert
