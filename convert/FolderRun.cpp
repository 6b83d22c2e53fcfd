#include "convert/FolderRun.h"

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/Threads.h"
#include "convert/FolderPlan.h"
#include "convert/Job.h"
#include "convert/ReadAhead.h"
#include "convert/StreamBuffer.h"
#include "convert/Twins.h"
#include "files/FileAccess.h"
#include "files/PathText.h"

namespace convert {

namespace {

// A folder of at most this many waiting files goes to one worker whole while other work waits;
// a larger one, or one that is all the work there is, is cut into pieces of a share of the
// workers (guided: each piece a share of what is left, so the pieces shrink towards the end),
// never smaller than kSmallestRun files.
constexpr std::uint64_t kWholeRun = 256;
constexpr std::uint64_t kSmallestRun = 16;
// The fewest files a worker takes over of another's run, which the report waits for.
constexpr std::size_t kSmallestShare = 4;

// Folders are listed ahead of the conversion, so that a worker that finishes a run finds the next
// one waiting instead of a folder still to list: while fewer files than this wait, a free worker
// lists the next folder rather than converting. Two files for each worker (the one it takes next
// and one behind it), and two more, so that a run of one worker lists ahead as well.
constexpr std::uint64_t ListAheadBelow(std::uint64_t workers) { return 2 * workers + 2; }

// The most folders of other workers that a worker keeps reopened at once.
constexpr std::size_t kBorrowedKept = 16;

// The worker this thread is, if any.
thread_local const void* this_worker = nullptr;

// A folder's handles, and those of the folder its outputs go to, in the table of the worker that
// opened them.
struct Handles {
  files::OpenFolder folder;
  OutputPlace output;
  Handles* next = nullptr;  // in a worker's list of handles to close
};

// Opens the walked folder at `path` again, when it is still the folder of `identity`.
files::OpenFolder OpenAgain(const std::string& path, const files::FileIdentity& identity, std::error_code& error) {
  files::OpenFolder folder = files::OpenFolder::Open(path, error);
  if (error) return folder;
  const files::FileIdentity found = folder.Identity(error);
  if (!error && identity.node != 0 && !files::SameObject(found, identity))
    error = std::make_error_code(std::errc::no_such_file_or_directory);
  return error ? files::OpenFolder() : std::move(folder);
}

// `parent`'s relative path with `name` below it.
std::string Below(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + '/' + name;
}

}  // namespace

struct FolderRun::Walk {
  std::string path;
  files::FileIdentity identity{};  // of its folder, set when that is listed
};

struct FolderRun::Worker {
  bool own_table = false;  // its handles are its own (else the process's, shared by all)
  StreamBuffer buffer;
  std::string held;  // what a piece of work reports, for the report's order
  // Handles of this table whose folders were dropped on other threads: this thread closes them.
  std::mutex returned_mutex;
  Handles* returned = nullptr;
  std::atomic<bool> any_returned{false};
  // Its run of files under way, which another worker may share (with the run's lock held).
  Task* under_way = nullptr;
  // Other workers' folders reopened in this table, the most recent last.
  struct Borrowed {
    const Listed* listed;
    std::weak_ptr<Listed> alive;
    Handles handles;
  };
  std::vector<Borrowed> borrowed;
  // This table's handles of the walked folders and of the --into folder.
  std::vector<std::pair<const Walk*, files::OpenFolder>> walked;
  files::OpenFolder into;

  // With no lock of the run held; never allocates, so it may be called from a destructor.
  void Return(std::unique_ptr<Handles> handles) noexcept {
    std::lock_guard lock(returned_mutex);
    handles->next = returned;
    returned = handles.release();
    any_returned = true;
  }
  // On this worker's thread.
  void CloseReturned() {
    if (!any_returned.exchange(false)) return;
    Handles* list = nullptr;
    {
      std::lock_guard lock(returned_mutex);
      list = std::exchange(returned, nullptr);
    }
    while (list != nullptr) {
      std::unique_ptr<Handles> handles(list);
      list = handles->next;
    }
  }
  // On this worker's thread, once no folder of its table is left anywhere: closes them all.
  void CloseAll() {
    CloseReturned();
    borrowed.clear();
    walked.clear();
    into = files::OpenFolder();
  }
};

struct FolderRun::Listed {
  std::unique_ptr<Handles> handles = std::make_unique<Handles>();
  Worker* owner = nullptr;  // the worker whose table holds the handles; null: the process's
  Walk* walk = nullptr;
  std::string path;             // with its trailing separator
  std::string relative;         // to the walked folder, "/"-separated, with a trailing "/"
  std::string output_relative;  // its mirror's below the --into folder, where it has one
  files::FileIdentity identity{}, output_identity{};
  ReportOrder::Place* place = nullptr;
  bool reopenable = true;  // another worker may reopen it (its relative paths are short enough)
  FolderPlan plan;
  std::size_t next = 0;  // the next position of the plan's run order to take
  unsigned busy = 0;     // runs of this folder under way

  ~Listed() {
    // Closed on the table it belongs to: a number of one table means another file in the next.
    if (owner != nullptr && owner != this_worker && handles) owner->Return(std::move(handles));
  }
  // True when `worker` may use the handles as they are.
  bool UsableBy(const Worker& worker) const { return owner == (worker.own_table ? &worker : nullptr); }
  bool TakableBy(const Worker& worker) const { return reopenable || UsableBy(worker); }
};

// A run of files under way: the positions [next, end) of its folder's run order still to do. Its
// worker takes them one by one; while the report waits for them, another worker may take the
// first half of them over.
struct FolderRun::Run {
  std::size_t next = 0, end = 0;
  std::mutex mutex;
};

// Made by the worker that does it and filled in place: taking a task takes no memory.
struct FolderRun::Task {
  std::shared_ptr<Listed> folder;  // with a run: the folder of its files
  Run run;                         // its files
  std::optional<Listing> listing;  // or a folder to list

  // Lets its folders go.
  void Clear() {
    folder.reset();
    listing.reset();
  }
};

namespace {

// The handles of `listed` that `worker` may use: the folder's own, or reopened in the worker's
// table beneath its own handle of the walked folder (and of the --into folder). Null, with
// `error` set, when the folder is no longer found as itself.
template <typename Worker, typename Listed, typename Walk>
const Handles* HandlesFor(Worker& worker, const std::shared_ptr<Listed>& listed, const Walk& walk,
                          const ConversionEnvironment& environment, std::error_code& error) {
  error.clear();
  if (listed->UsableBy(worker)) return listed->handles.get();
  for (auto& borrowed : worker.borrowed) {
    if (borrowed.listed == listed.get() && !borrowed.alive.expired()) return &borrowed.handles;
  }
  try {
    auto base = std::find_if(worker.walked.begin(), worker.walked.end(), [&](const auto& one) { return one.first == &walk; });
    if (base == worker.walked.end()) {
      files::OpenFolder folder = OpenAgain(walk.path, walk.identity, error);
      if (error) return nullptr;
      worker.walked.emplace_back(&walk, std::move(folder));
      base = worker.walked.end() - 1;
    }
    Handles handles;
    const std::string& relative = listed->relative;
    handles.folder = relative.empty() ? OpenAgain(walk.path, listed->identity, error)
                                      : base->second.OpenBeneath(relative.substr(0, relative.size() - 1),
                                                                 listed->identity, error);
    if (error) return nullptr;
    const OutputPlace& output = listed->handles->output;
    handles.output = output.Unopened();
    if (output.folder) {
      if (!worker.into) worker.into = OpenAgain(environment.into, environment.into_identity, error);
      if (!error) handles.output.folder = worker.into.OpenBeneath(listed->output_relative, listed->output_identity, error);
      if (error) return nullptr;
    }
    std::erase_if(worker.borrowed, [](const auto& borrowed) { return borrowed.alive.expired(); });
    if (worker.borrowed.size() >= kBorrowedKept) worker.borrowed.erase(worker.borrowed.begin());
    worker.borrowed.push_back({listed.get(), listed, std::move(handles)});
    return &worker.borrowed.back().handles;
  } catch (const std::bad_alloc&) {
    error = std::make_error_code(std::errc::not_enough_memory);
    return nullptr;
  }
}

}  // namespace

namespace {

// Whether `worker` may take the listing, or a run of the folder, now: never a folder too deep
// for it to reopen, and, while the report's window is full, only the work it waits for.
template <typename Worker, typename Listing>
bool MayList(const Worker& worker, const Listing& listing, const ReportOrder::Awaited& only) {
  return (listing.parent == nullptr || listing.parent->TakableBy(worker)) &&
         (only.place == nullptr || listing.place == only.place);
}

// The awaited file is not yet taken where the run order is the listing's and the next run starts
// at or before it; with chains any run of that folder may hold it.
template <typename Worker, typename Listed>
bool MayRun(const Worker& worker, const Listed& folder, const ReportOrder::Awaited& only) {
  return folder.TakableBy(worker) &&
         (only.place == nullptr || (folder.place == only.place && only.file != ReportOrder::kHead &&
                                    (!folder.plan.order.empty() || folder.next <= only.file)));
}

}  // namespace

FolderRun::FolderRun(Direction direction, Settings settings, const ConversionEnvironment& environment)
    : direction_(direction), settings_(std::move(settings)), order_(environment.observer), environment_(environment) {
  if (settings_.workers > 0 && environment_.let_messages_through)
    throw std::invalid_argument("a run that lets messages through has no worker threads");
  if (settings_.ordered) environment_.observer = &order_;
}

FolderRun::~FolderRun() {
  Stop();
  std::vector<base::Thread> threads;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    threads.swap(threads_);
  }
  work_ready_.notify_all();
  for (auto& thread : threads) thread.Join();
  order_.PassAll();
}

void FolderRun::Add(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    walks_.push_back({path});
    listings_.push_back({nullptr, path, &walks_.back(), order_.AddWalk()});
    StartWorkers();
  }
  work_ready_.notify_one();
}

void FolderRun::Note(std::function<void()> say) {
  if (!settings_.ordered) return say();
  order_.AddNote(std::move(say));
  RoomInTheWindow();  // what it handed over may have made room
}

void FolderRun::BeginPiece(Worker& worker, ReportOrder::Place* place, std::size_t job) {
  if (settings_.ordered) order_.Begin(place, job, worker.held);
}

void FolderRun::EndPiece(bool more) {
  if (settings_.ordered && order_.End(more)) RoomInTheWindow();
}

void FolderRun::EndPieces() {
  if (settings_.ordered && order_.Flush()) RoomInTheWindow();
}

void FolderRun::RoomInTheWindow() {
  // The workers that wait for it take work.
  { std::lock_guard lock(mutex_); }  // a worker between its test of the window and its wait sees it
  work_ready_.notify_all();
}

void FolderRun::Finish() {
  bool whole = false;
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
    whole = ListedWhole();
  }
  if (whole && settings_.on_listed) settings_.on_listed(0, true);
  std::unique_lock lock(mutex_);
  if (threads_.empty()) {
    // No worker could be started: this thread does the work, on the process's table.
    Worker worker;
    Task task;
    while (TakeNext(worker, task)) {
      lock.unlock();
      RunTask(worker, task);
      task.Clear();
      lock.lock();
      --running_;
    }
  } else {
    idle_.wait(lock, [this] { return listings_.empty() && with_files_.empty() && running_ == 0; });
  }
  lock.unlock();
  order_.PassAll();  // what a stop left out is passed over
}

void FolderRun::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped_ += waiting_files_;
    waiting_files_ = 0;
    listings_.clear();
    with_files_.clear();
  }
  work_ready_.notify_all();
  idle_.notify_all();
}

std::uint64_t FolderRun::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

std::size_t FolderRun::Workers() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void FolderRun::StartWorkers() {
  // Listings count as one: they are quick, and the files they find start more.
  const std::uint64_t workers = settings_.workers;
  const std::uint64_t waiting = (listings_.empty() ? 0 : 1) + (waiting_files_ + kSmallestRun - 1) / kSmallestRun;
  while (!refused_ && threads_.size() < workers && threads_.size() < running_ + waiting) {
    Worker* worker = nullptr;
    try {
      workers_.push_back(std::make_unique<Worker>());
      worker = workers_.back().get();
    } catch (const std::bad_alloc&) {
      refused_ = true;
      break;
    }
    base::Thread thread;
    if (!thread.Start([this, worker] { Work(*worker); })) {
      workers_.pop_back();
      refused_ = true;  // as many as can be had: under a process limit, fewer (or none) start
      break;
    }
    threads_.push_back(std::move(thread));
  }
}

bool FolderRun::HasWork(const Worker& worker) const {
  if (stopped_) return false;
  const ReportOrder::Awaited only = order_.OnlyFor();
  return std::any_of(listings_.begin(), listings_.end(),
                     [&](const Listing& listing) { return MayList(worker, listing, only); }) ||
         std::any_of(with_files_.begin(), with_files_.end(),
                     [&](const auto& folder) { return MayRun(worker, *folder, only); }) ||
         ToShare(worker, only) != nullptr;
}

FolderRun::Task* FolderRun::ToShare(const Worker& worker, const ReportOrder::Awaited& only) const {
  // The run of the awaited folder furthest behind, when half of what it has left is worth taking.
  Task* behind = nullptr;
  if (only.place == nullptr || only.file == ReportOrder::kHead) return behind;
  std::size_t behind_next = 0;
  for (const auto& other : workers_) {
    Task* const task = other->under_way;
    if (task == nullptr || task->folder->place != only.place || !task->folder->TakableBy(worker)) continue;
    Run& run = task->run;
    std::lock_guard lock(run.mutex);
    if (run.end - run.next < 2 * kSmallestShare || task->folder->plan.Continues(run.next)) continue;
    if (behind == nullptr || run.next < behind_next) behind = task, behind_next = run.next;
  }
  return behind;
}

bool FolderRun::TakeNext(Worker& worker, Task& task) {
  if (stopped_) return false;
  const std::size_t workers = std::max<std::size_t>(1, threads_.size());
  // The last listing this worker may take (depth first), and the folder of files it should take:
  // one in which no run is under way, one it opened itself, in that order of preference.
  const ReportOrder::Awaited only = order_.OnlyFor();
  auto listing = std::find_if(listings_.rbegin(), listings_.rend(),
                              [&](const Listing& one) { return MayList(worker, one, only); });
  // Looked for among the oldest few only: the lock is held meanwhile.
  auto chosen = with_files_.end();
  int best = -1;
  std::size_t looked = 0;
  for (auto at = with_files_.begin(); at != with_files_.end() && best < 3 && (best < 2 || looked < workers); ++at) {
    const Listed& folder = **at;
    if (!MayRun(worker, folder, only)) continue;
    ++looked;
    const int score = (folder.busy == 0 ? 2 : 0) + (folder.UsableBy(worker) ? 1 : 0);
    if (score > best) best = score, chosen = at;
  }
  // List while fewer folders wait than there are workers to take them, or too few files.
  const bool list = listing != listings_.rend() && (chosen == with_files_.end() || with_files_.size() <= workers ||
                                                    waiting_files_ < ListAheadBelow(workers));
  if (list) {
    task.listing = std::move(*listing);
    listings_.erase(std::next(listing).base());
    ++listing_;
  } else if (chosen == with_files_.end()) {
    Task* const shared = ToShare(worker, only);
    if (shared == nullptr) return false;
    // Takes the first half of what that run has left; its worker goes on after it.
    Run& run = shared->run;
    Listed& folder = *shared->folder;
    std::lock_guard lock(run.mutex);
    std::size_t half = run.next + (run.end - run.next) / 2;
    while (half < run.end && folder.plan.Continues(half)) ++half;  // a chain is never cut
    task.folder = shared->folder;
    task.run.next = std::exchange(run.next, half);
    task.run.end = half;
    ++folder.busy;
  } else {
    Listed& folder = **chosen;
    const FolderPlan& plan = folder.plan;
    const bool other_work = listings_.size() + with_files_.size() > 1;
    std::uint64_t run = plan.Jobs() - folder.next;
    if (run > kWholeRun || !other_work) run = std::max<std::uint64_t>(kSmallestRun, (run + workers - 1) / workers);
    // In the report's order, the runs of a large folder together stay within its window.
    if (settings_.ordered) run = std::min<std::uint64_t>(run, std::max(kSmallestRun, ReportOrder::kWindow / workers));
    std::size_t end = folder.next + std::min<std::uint64_t>(run, plan.Jobs() - folder.next);
    while (end < plan.Jobs() && plan.Continues(end)) ++end;  // a chain is never cut
    task.folder = *chosen;
    task.run.next = folder.next;
    task.run.end = end;
    waiting_files_ -= end - folder.next;
    folder.next = end;
    ++folder.busy;
    if (end == plan.Jobs()) with_files_.erase(chosen);
  }
  if (task.folder) worker.under_way = &task;
  ++running_;
  return true;
}

void FolderRun::RunTask(Worker& worker, Task& task) {
  if (task.listing) {
    BeginPiece(worker, task.listing->place, ReportOrder::kHead);
    List(worker, *task.listing);
    EndPiece();
    bool whole = false;
    {
      std::lock_guard lock(mutex_);
      --listing_;
      whole = ListedWhole();
    }
    if (whole && settings_.on_listed) settings_.on_listed(0, true);
    return;
  }
  Listed& listed = *task.folder;
  std::error_code error;
  const Handles* handles = HandlesFor(worker, task.folder, *listed.walk, environment_, error);
  std::uint64_t left = 0;  // the files of the run a stop leaves out
  std::optional<ReadAhead> ahead;
  if (handles != nullptr) ahead.emplace(handles->folder, settings_.workers);
  std::string name;  // the name ReadAhead asks for
  Run& run = task.run;
  for (;;) {
    std::size_t position = 0, end = 0;
    {
      std::lock_guard lock(run.mutex);
      if (stopped_) left += run.end - std::exchange(run.next, run.end);
      if (run.next == run.end) break;
      position = run.next++;
      end = run.end;
    }
    if (ahead) {
      ahead->Before([&](std::size_t k) -> const std::string* {  // the run's k-th file from this one
        if (position + k >= end) return nullptr;
        name = listed.plan.listing.Name(listed.plan.jobs[listed.plan.JobAt(position + k)]);
        return &name;
      });
    }
    const std::size_t index = listed.plan.JobAt(position);
    BeginPiece(worker, listed.place, index);
    try {
      const FileJob job = listed.plan.Job(index);
      if (handles != nullptr) {
        DoAction(handles->folder, listed.path, handles->output, job, worker.buffer, environment_);
      } else {
        // The folder is gone from its place in the tree since it was listed, or no memory.
        FileOutcome outcome;
        NameOutcome(listed.path, listed.handles->output, job, outcome);
        SourceNotOpened(error, outcome);
        environment_.Report(outcome);
      }
    } catch (const std::bad_alloc&) {
      // No memory even for the names: the outcome is lost, the run goes on.
    }
    EndPiece(position + 1 < end);
  }
  EndPieces();
  std::lock_guard lock(mutex_);
  worker.under_way = nullptr;
  --listed.busy;
  dropped_ += left;
}

bool FolderRun::ListedWhole() {
  if (told_whole_ || !finishing_ || stopped_ || listing_ > 0 || !listings_.empty()) return false;
  told_whole_ = true;
  return true;
}

void FolderRun::List(Worker& worker, const Listing& listing) {
  std::string path;
  try {
    std::error_code error;
    auto listed = std::make_shared<Listed>();
    Handles& handles = *listed->handles;
    listed->walk = listing.walk;
    listed->place = listing.place;
    const Handles* parent = nullptr;
    if (listing.parent == nullptr) {
      path = files::WithTrailingSeparator(listing.name);
      handles.folder = files::OpenFolder::Open(listing.name, error);
    } else {
      path = listing.parent->path + listing.name + files::PreferredSeparator();
      parent = HandlesFor(worker, listing.parent, *listing.walk, environment_, error);
      if (!error) handles.folder = parent->folder.OpenSubfolder(listing.name, error);
      listed->relative = listing.parent->relative + listing.name + "/";
    }
    listed->owner = worker.own_table ? &worker : nullptr;
    listed->path = path;
    if (!error) listed->identity = handles.folder.Identity(error);
    if (!error && listing.parent == nullptr) listing.walk->identity = listed->identity;
    if (!error && !PlaceOutputs(handles.folder, listed->path, parent != nullptr ? &parent->output : nullptr,
                                listing.name, handles.output, environment_))
      return;
    if (!error && handles.output.folder) {
      listed->output_identity = handles.output.folder.Identity(error);
      listed->output_relative =
          listing.parent != nullptr ? Below(listing.parent->output_relative, listing.name) : MirrorName(path);
    }
    listed->reopenable = listed->relative.size() <= files::OpenFolder::kLongestRelativePath &&
                         listed->output_relative.size() <= files::OpenFolder::kLongestRelativePath;
    files::FolderListing entries;
    if (!error) entries = handles.folder.ListCompact(error);
    if (error) {
      ReportUnreadableFolder(environment_, listed->path, error);
      return;
    }
    listed->plan = PlanFolder(std::move(entries), direction_, environment_.selection, listed->relative);
    RemoveLeftovers(handles.folder, listed->plan, environment_);
    environment_.ReportLeftAlone(listed->plan.left_alone);
    if (environment_.LooksForExtras())
      LookForExtras(handles.output, listed->plan, listed->relative, direction_, environment_);
    const std::size_t jobs = listed->plan.Jobs();
    const std::size_t subfolders = listed->plan.subfolders.size();
    order_.Listed(listing.place, jobs, subfolders);
    if (settings_.on_listed) settings_.on_listed(jobs, false);
    {
      std::lock_guard lock(mutex_);
      if (stopped_) {
        dropped_ += jobs;
        return;
      }
      // Pushed in reverse, so that the first subfolder is listed first.
      for (std::size_t i = subfolders; i-- > 0;) {
        listings_.push_back({listed, listed->plan.Subfolder(i), listing.walk, order_.Child(listing.place, i)});
      }
      if (jobs > 0) {
        waiting_files_ += jobs;
        with_files_.push_back(listed);
      }
      StartWorkers();
    }
    work_ready_.notify_all();
  } catch (const std::bad_alloc&) {
    // Whatever was queued stays queued; the folder itself is reported, when even that is possible.
    try {
      ReportUnreadableFolder(environment_, path.empty() ? listing.name : path,
                             std::make_error_code(std::errc::not_enough_memory));
    } catch (const std::bad_alloc&) {
    }
  }
}

void FolderRun::Work(Worker& worker) {
  this_worker = &worker;
  worker.own_table = files::TakeOwnHandleTable();
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return closing_ || HasWork(worker); });
    Task task;
    if (closing_ || !TakeNext(worker, task)) break;  // closing (a run is closed stopped: nothing is left)
    lock.unlock();
    RunTask(worker, task);
    task.Clear();  // its folders let go before the run counts it done
    worker.CloseReturned();
    lock.lock();
    --running_;
    if (listings_.empty() && with_files_.empty() && running_ == 0) idle_.notify_all();
  }
  // Folders of this table may still be let go by runs under way elsewhere: closed once all end.
  idle_.wait(lock, [this] { return running_ == 0; });
  lock.unlock();
  worker.CloseAll();
}

}  // namespace convert
