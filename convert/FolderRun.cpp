#include "convert/FolderRun.h"

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>

#include "base/Threads.h"
#include "convert/FileConversion.h"
#include "convert/ReadAhead.h"
#include "convert/Twins.h"
#include "fileio/access/FileAccess.h"
#include "fileio/access/PathText.h"

namespace convert {

namespace {

// A folder of at most this many waiting files goes to one worker whole while other work waits;
// a larger one, or one that is all the work there is, is cut into pieces of a share of the
// workers (guided: each piece a share of what is left, so the pieces shrink towards the end),
// never smaller than kSmallestRun files.
constexpr std::uint64_t kWholeRun = 256;
constexpr std::uint64_t kSmallestRun = 16;

// Folders are listed ahead of the conversion, so that a worker that finishes a run finds the next
// one waiting instead of a folder still to list: while fewer files than this wait, a free worker
// lists the next folder rather than converting. Two files for each worker (the one it takes next
// and one behind it), and two more, so that a run of one worker lists ahead as well.
constexpr std::uint64_t ListAheadBelow(std::uint64_t workers) { return 2 * workers + 2; }

}  // namespace

struct FolderRun::Listed {
  fileio::OpenFolder folder;
  std::string path;      // with its trailing separator
  std::string relative;  // to the walked folder, "/"-separated, with a trailing "/"
  OutputPlace output;    // where its files' outputs go
  FolderPlan plan;
  std::size_t next_group = 0;
  std::uint64_t waiting = 0;  // the files of the groups from next_group on
  unsigned busy = 0;          // runs of this folder under way
};

struct FolderRun::Task {
  std::shared_ptr<Listed> folder;  // with a run: the folder of its files
  std::size_t first = 0, end = 0;  // the run: groups [first, end) of the folder's plan
  std::optional<Listing> listing;  // or a folder to list
};

FolderRun::FolderRun(Settings settings, const ConversionEnvironment& environment)
    : settings_(std::move(settings)), environment_(environment) {}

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
}

void FolderRun::Add(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    listings_.push_back({nullptr, path});
    StartWorkers();
  }
  work_ready_.notify_one();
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
    // No worker could be started: this thread does the work.
    StreamBuffer buffer;
    Task task;
    while (TakeNext(task)) {
      lock.unlock();
      RunTask(task, buffer);
      lock.lock();
      --running_;
    }
    return;
  }
  idle_.wait(lock, [this] { return listings_.empty() && with_files_.empty() && running_ == 0; });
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
  const std::uint64_t workers = std::max(1u, settings_.workers);
  const std::uint64_t waiting = (listings_.empty() ? 0 : 1) + (waiting_files_ + kSmallestRun - 1) / kSmallestRun;
  while (!refused_ && threads_.size() < workers && threads_.size() < running_ + waiting) {
    base::Thread thread;
    if (!thread.Start([this] { Work(); })) {
      refused_ = true;  // as many as can be had: under a process limit, fewer (or none) start
      break;
    }
    threads_.push_back(std::move(thread));
  }
}

bool FolderRun::HasWork() const { return !stopped_ && (!listings_.empty() || !with_files_.empty()); }

bool FolderRun::TakeNext(Task& task) {
  if (stopped_) return false;
  const std::size_t workers = std::max<std::size_t>(1, threads_.size());
  // List while fewer folders wait than there are workers to take them, or too few files.
  const bool list = !listings_.empty() && (with_files_.size() <= workers || waiting_files_ < ListAheadBelow(workers));
  if (list) {
    task = Task{nullptr, 0, 0, std::move(listings_.back())};
    listings_.pop_back();
    ++listing_;
  } else if (!with_files_.empty()) {
    auto idle =
        std::find_if(with_files_.begin(), with_files_.end(), [](const auto& listed) { return listed->busy == 0; });
    auto chosen = idle != with_files_.end() ? idle : with_files_.begin();
    Listed& folder = **chosen;
    const bool other_work = listings_.size() + with_files_.size() > 1;
    std::uint64_t run = folder.waiting;
    if (run > kWholeRun || !other_work) run = std::max<std::uint64_t>(kSmallestRun, (run + workers - 1) / workers);
    const auto& groups = folder.plan.groups;
    std::size_t end = folder.next_group;
    std::uint64_t files = 0;
    while (end < groups.size() && files < run) files += groups[end++].size();
    task = Task{*chosen, folder.next_group, end, std::nullopt};
    folder.next_group = end;
    folder.waiting -= files;
    waiting_files_ -= files;
    ++folder.busy;
    if (end == groups.size()) with_files_.erase(chosen);
  } else {
    return false;
  }
  ++running_;
  return true;
}

void FolderRun::RunTask(Task& task, StreamBuffer& buffer) {
  if (task.listing) {
    List(*task.listing);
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
  const auto& groups = listed.plan.groups;
  std::uint64_t left = 0;  // the files of the run a stop leaves out
  ReadAhead ahead(listed.folder, settings_.workers);
  for (std::size_t group = task.first; group < task.end; ++group) {
    for (std::size_t member = 0; member < groups[group].size(); ++member) {
      if (stopped_) {
        ++left;
        continue;
      }
      ahead.Before([&](std::size_t k) -> const std::string* {  // the run's k-th file from this one
        std::size_t at = group, index = member + k;
        while (at < task.end && index >= groups[at].size()) index -= groups[at++].size();
        return at < task.end ? &listed.plan.jobs[groups[at][index]].name : nullptr;
      });
      ProcessJob(listed.folder, listed.path, listed.output, listed.plan.jobs[groups[group][member]], buffer,
                 environment_);
    }
  }
  std::lock_guard lock(mutex_);
  --listed.busy;
  dropped_ += left;
}

bool FolderRun::ListedWhole() {
  if (told_whole_ || !finishing_ || stopped_ || listing_ > 0 || !listings_.empty()) return false;
  told_whole_ = true;
  return true;
}

void FolderRun::List(const Listing& listing) {
  std::string path;
  try {
    std::error_code error;
    std::vector<fileio::FolderEntry> entries;
    auto listed = std::make_shared<Listed>();
    if (listing.parent == nullptr) {
      path = fileio::WithTrailingSeparator(listing.name);
      listed->folder = fileio::OpenFolder::Open(listing.name, error);
    } else {
      path = listing.parent->path + listing.name + fileio::PreferredSeparator();
      listed->folder = listing.parent->folder.OpenSubfolder(listing.name, error);
    }
    listed->path = path;
    if (listing.parent != nullptr) listed->relative = listing.parent->relative + listing.name + "/";
    if (!error && !PlaceOutputs(listed->folder, listed->path, listing.parent ? &listing.parent->output : nullptr,
                                listing.name, listed->output, environment_))
      return;
    if (!error) entries = listed->folder.List(error);
    if (error) {
      ReportUnreadableFolder(environment_, listed->path, error);
      return;
    }
    listed->plan = PlanFolder(entries, settings_.mode, environment_.selection, listed->relative);
    RemoveLeftovers(listed->folder, listed->plan, environment_);
    environment_.ReportLeftAlone(listed->plan.left_alone);
    if (environment_.LooksForExtras())
      LookForExtras(listed->folder, listed->output, listed->plan, listed->relative, settings_.mode, environment_);
    listed->waiting = listed->plan.jobs.size();
    if (settings_.on_listed) settings_.on_listed(listed->plan.jobs.size(), false);
    {
      std::lock_guard lock(mutex_);
      if (stopped_) {
        dropped_ += listed->plan.jobs.size();
        return;
      }
      // Pushed in reverse, so that the first subfolder is listed first.
      for (auto name = listed->plan.subfolders.rbegin(); name != listed->plan.subfolders.rend(); ++name) {
        listings_.push_back({listed, *name});
      }
      if (!listed->plan.groups.empty()) {
        waiting_files_ += listed->plan.jobs.size();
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

void FolderRun::Work() {
  StreamBuffer buffer;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return closing_ || HasWork(); });
    Task task;
    if (closing_ || !TakeNext(task)) return;  // closing (a run is closed stopped: nothing is left)
    lock.unlock();
    RunTask(task, buffer);
    lock.lock();
    --running_;
    if (listings_.empty() && with_files_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace convert
