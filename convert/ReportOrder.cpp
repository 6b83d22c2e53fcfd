#include "convert/ReportOrder.h"

#include <map>
#include <new>
#include <utility>

namespace convert {

struct ReportOrder::Place {
  Place* parent = nullptr;
  bool listed = false;       // its listing is done: its own lines, files and subfolders are known
  bool head_passed = false;  // its own lines (or its note) are passed
  std::function<void()> note;
  std::vector<FileOutcome> head;
  std::size_t files = 0, next_file = 0;
  std::vector<bool> done;                                  // of each file
  std::multimap<std::size_t, FileOutcome> early;  // what files done out of turn reported, a node each
  std::vector<std::unique_ptr<Place>> children;
  std::size_t next_child = 0;
};

namespace {

// The piece of work under way on this thread, and what it reported. Trivial to destroy: a thread
// then needs no destructor registered for it, which takes memory a thread may not have.
struct Bracket {
  const ReportOrder* order;
  ReportOrder::Place* place;
  std::size_t job;
  std::vector<FileOutcome>* outcomes;
};
thread_local Bracket bracket{};

}  // namespace

ReportOrder::ReportOrder(ConversionObserver* sink) : sink_(sink), top_(std::make_unique<Place>()), cursor_(top_.get()) {
  top_->listed = top_->head_passed = true;
}

ReportOrder::~ReportOrder() = default;

ReportOrder::Place* ReportOrder::AddWalk() {
  std::lock_guard lock(mutex_);
  return AddWalkLocked();
}

void ReportOrder::AddNote(std::function<void()> say) {
  std::unique_lock lock(mutex_);
  Place* place = AddWalkLocked();
  place->note = std::move(say);
  place->listed = true;
  Advance(false);
  Deliver(lock);
}

void ReportOrder::Listed(Place* place, std::size_t files, std::size_t subfolders) {
  // Made whole before any of it is kept, so that no memory leaves the place as it was.
  std::vector<bool> done(files);
  std::vector<std::unique_ptr<Place>> children(subfolders);
  for (auto& child : children) {
    child = std::make_unique<Place>();
    child->parent = place;
  }
  std::lock_guard lock(mutex_);
  place->done.swap(done);
  place->children.swap(children);
  place->files = files;
}

ReportOrder::Place* ReportOrder::Child(Place* place, std::size_t subfolder) const {
  std::lock_guard lock(mutex_);
  return place->children[subfolder].get();
}

void ReportOrder::Begin(Place* place, std::size_t job, std::vector<FileOutcome>& held) {
  held.clear();
  bracket = {this, place, job, &held};
}

bool ReportOrder::End() {
  Place& place = *bracket.place;
  const std::size_t job = bracket.job;
  std::vector<FileOutcome>& outcomes = *bracket.outcomes;
  bracket.order = nullptr;
  std::unique_lock lock(mutex_);
  const bool was_full = held_ >= kWindow;
  if (job == kHead) {
    place.head = std::move(outcomes);
    place.listed = true;
    ++held_;
  } else if (cursor_ == &place && place.head_passed && job == place.next_file) {
    Pass(outcomes);  // the one the order waits for: nothing to hold
    ++place.next_file;
  } else {
    place.done[job] = true;
    ++held_;
    try {
      for (auto& outcome : outcomes) place.early.emplace_hint(place.early.end(), job, std::move(outcome));
    } catch (const std::bad_alloc&) {
      // No memory to hold them: the outcomes are lost, the order goes on.
    }
  }
  Advance(false);
  const bool freed = was_full && held_ < kWindow;
  Deliver(lock);
  return freed;
}

bool ReportOrder::Full() const {
  std::lock_guard lock(mutex_);
  return held_ >= kWindow;
}

ReportOrder::Awaited ReportOrder::OnlyFor() const {
  std::lock_guard lock(mutex_);
  if (held_ < kWindow) return {};
  return {cursor_, cursor_->listed ? cursor_->next_file : kHead};
}

void ReportOrder::PassAll() {
  std::unique_lock lock(mutex_);
  Advance(true);
  Deliver(lock);
}

void ReportOrder::FileDone(const FileOutcome& outcome) {
  if (bracket.order == this && (sink_ == nullptr || sink_->Prints(outcome))) {
    bracket.outcomes->push_back(outcome);
    return;
  }
  if (sink_ != nullptr) sink_->FileDone(outcome);
}

void ReportOrder::LeftAlone(std::uint64_t files) {
  if (sink_ != nullptr) sink_->LeftAlone(files);
}

ReportOrder::Place* ReportOrder::AddWalkLocked() {
  auto place = std::make_unique<Place>();
  place->parent = top_.get();
  top_->children.push_back(std::move(place));
  return top_->children.back().get();
}

void ReportOrder::Pass(FileOutcome&& outcome) {
  try {
    ready_.push_back({std::move(outcome), {}});
  } catch (const std::bad_alloc&) {
    // No memory even to tell: the outcome is lost, the run goes on.
  }
}

void ReportOrder::Pass(std::vector<FileOutcome>& outcomes) {
  for (auto& outcome : outcomes) Pass(std::move(outcome));
  outcomes.clear();
}

void ReportOrder::Deliver(std::unique_lock<std::mutex>& lock) {
  // One thread at a time; when this returns, what was queued before is delivered.
  delivered_.wait(lock, [this] { return !delivering_; });
  delivering_ = true;
  std::vector<Ready> batch;
  while (!ready_.empty()) {
    batch.swap(ready_);
    lock.unlock();
    for (auto& one : batch) {
      try {
        if (one.note) one.note();
        else if (sink_ != nullptr) sink_->FileDone(one.outcome);
      } catch (const std::bad_alloc&) {
        // No memory even to tell: the outcome is lost, the run goes on.
      }
    }
    batch.clear();
    lock.lock();
  }
  delivering_ = false;
  delivered_.notify_all();
}

void ReportOrder::Advance(bool all) {
  for (;;) {
    Place& place = *cursor_;
    if (!place.listed && !all) return;
    if (!place.head_passed) {
      place.head_passed = true;
      if (place.note) {
        try {
          ready_.push_back({{}, std::move(place.note)});
        } catch (const std::bad_alloc&) {
        }
      } else if (place.listed) {
        Pass(place.head);
        --held_;
      }
    }
    for (; place.next_file < place.files; ++place.next_file) {
      if (!place.done[place.next_file]) {
        if (!all) return;
        continue;  // passing everything: what was never done is left out
      }
      for (auto first = place.early.begin(); first != place.early.end() && first->first == place.next_file;) {
        Pass(std::move(first->second));
        first = place.early.erase(first);
      }
      --held_;
    }
    if (place.next_child < place.children.size()) {
      cursor_ = place.children[place.next_child].get();
      continue;
    }
    if (place.parent == nullptr) return;  // the top: more walks may come
    Place* parent = place.parent;
    parent->children[parent->next_child++].reset();  // passed whole: its memory goes
    cursor_ = parent;
  }
}

}  // namespace convert
