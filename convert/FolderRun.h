// Folder walks converted in parallel: a bounded set of worker threads walks and converts at once.
//
// Contract: Add() only queues a walk. Workers take the listing of a folder, or a run of files of
// an already listed folder (see FolderPlan in FolderPlan.h): a folder is listed whole before
// any file of it is converted, so no file the run writes is ever visited. A run is a folder's
// files whole, or, for a large folder, one of a few contiguous pieces of its groups, so the files
// of one group run in listing order on one worker and a parallel run gives the same bytes as a
// run on one thread; on a cold cache each run's files are read ahead of their conversion
// (ReadAhead.h). A free worker prefers a folder in which no run is under way (the file system
// serialises the creation and renaming of files in one folder), and lists the next folder
// whenever too few folders are waiting. Workers start as work comes, never more than the run has
// work for, each on a small stack; a run of no workers is done on the calling thread, in Finish()
// (the desktop program's, on its window's thread, which lets the window's messages through before
// each file). Stop() (safe from any thread) makes the run take nothing new:
// what is queued is dropped and its files counted, each run ends after its file under way.
// Finish() returns once nothing is queued or under way. Should not even one thread be had, the
// calling thread does all the work in Finish() too. Outcomes go to the environment's observer in the
// order of the tree (ReportOrder.h), the same at any number of workers: a worker takes work that
// far ahead of what the report waits for only while few outcomes are held; while many are, a
// free worker takes over the first half of the files that a run of the awaited folder has not
// begun, so that one slow worker does not hold the others back. What a stop leaves out is passed
// over by Finish(). A folder that cannot be listed for want of memory is reported
// as any unreadable folder.
//
// Each worker takes a table of handles of its own where the system allows it
// (files::TakeOwnHandleTable), so that the workers' opens and closes do not queue on one lock.
// A folder's handles then belong to the worker that opened it, which alone uses and closes them;
// another worker that takes a run or a subfolder of that folder reopens it beneath its own handle
// of the walked folder (OpenFolder::OpenBeneath: no link followed, and only the same folder, by
// device and node), or, where the folder lies too deep for that, leaves it to its owner. A
// folder no longer found as itself is gone from the tree: its files are reported as changed. A
// worker prefers the folders it opened. Where the system refuses a table per worker, all share
// the process's, and any worker uses any folder's handles.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Threads.h"
#include "convert/ConversionEnvironment.h"
#include "convert/Names.h"
#include "convert/ReportOrder.h"

namespace convert {

class FolderRun {
 public:
  struct Settings {
    // The threads that convert; 0: none, the calling thread converts in Finish(). Only a run of
    // none may let messages through (the environment's let_messages_through): a window's
    // messages are let through on the window's own thread.
    unsigned workers = 1;
    // Told the number of files each listed folder adds to the run (on a worker); then once, with
    // 0 files and `whole`, when every folder of the run is listed (Finish() has been called, so no
    // walk is added later, and none is left to list): the run's files are then all counted.
    std::function<void(std::uint64_t files, bool whole)> on_listed = nullptr;
    // The outcomes in the order of the tree; else as they come (for an observer that shows no
    // lines, or to measure what the order costs).
    bool ordered = true;
  };

  // Converts in `direction`. Throws std::invalid_argument for settings the run cannot honour (a
  // hook to let messages through, with worker threads).
  FolderRun(Direction direction, Settings settings, const ConversionEnvironment& environment);
  ~FolderRun();  // stops taking work, lets what is under way finish, joins
  FolderRun(const FolderRun&) = delete;
  FolderRun& operator=(const FolderRun&) = delete;

  // Queues the walk of the folder tree at `path`.
  void Add(const std::string& path);
  // Makes `say` (a line of the report about a named path) in order after the walks added before.
  void Note(std::function<void()> say);
  void Finish();
  void Stop();

  // The number of listed files that Stop() dropped.
  std::uint64_t Dropped() const;
  // The number of worker threads started so far (0 when none could be had).
  std::size_t Workers() const;

 private:
  struct Walk;     // a walked folder tree
  struct Listed;   // a listed folder with files still to convert
  struct Worker;   // a worker's own: its handles, its buffer
  struct Listing {
    std::shared_ptr<Listed> parent;  // null for a walked folder itself
    std::string name;                // the path of a walked folder, or the subfolder's name
    Walk* walk = nullptr;
    ReportOrder::Place* place = nullptr;  // in the report
  };
  struct Run;  // a run of files under way
  struct Task;

  // With mutex_ held: true when TakeNext(worker) would take a task; changes nothing.
  bool HasWork(const Worker& worker) const;
  // With mutex_ held: takes the next task `worker` may do, if any may start now.
  bool TakeNext(Worker& worker, Task& task);
  // With mutex_ held: the task whose run of files `worker` may take a share of, while the
  // report's window is full and waits for them; else null.
  Task* ToShare(const Worker& worker, const ReportOrder::Awaited& only) const;
  // With mutex_ held: starts workers while there is more work waiting than workers to take it.
  void StartWorkers();
  void RunTask(Worker& worker, Task& task);
  void List(Worker& worker, const Listing& listing);
  // With mutex_ held: true, once, when every folder of the run is listed.
  bool ListedWhole();
  void Work(Worker& worker);
  // Brackets a piece of work for the report's order (ReportOrder::Begin, End); with `more`, one
  // of a run of files whose outcomes may be handed over together, by EndPieces() at the latest.
  void BeginPiece(Worker& worker, ReportOrder::Place* place, std::size_t job);
  void EndPiece(bool more = false);
  void EndPieces();
  // The report's window may have room again: wakes the workers that wait for it.
  void RoomInTheWindow();

  const Direction direction_;
  const Settings settings_;
  ReportOrder order_;
  ConversionEnvironment environment_;  // the caller's, its observer the order's
  mutable std::mutex mutex_;
  std::condition_variable work_ready_, idle_;
  std::deque<Walk> walks_;
  std::deque<Listing> listings_;                    // taken last in, first out: depth first
  std::deque<std::shared_ptr<Listed>> with_files_;  // folders with files waiting, oldest first
  std::uint64_t waiting_files_ = 0;
  unsigned running_ = 0;
  unsigned listing_ = 0;  // folders being listed
  std::uint64_t dropped_ = 0;
  std::atomic<bool> stopped_{false};  // read between the files of a run without the lock
  bool closing_ = false;
  bool finishing_ = false;  // Finish() was called: no walk is added any more
  bool told_whole_ = false;
  bool refused_ = false;  // the system gave no more threads
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<base::Thread> threads_;
};

}  // namespace convert
