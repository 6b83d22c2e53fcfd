// The report's order: outcomes pass in the order of the tree whatever order the work ends in,
// the window fills and then names the place the order waits for, and a stopped run's gaps are
// passed over.
#include "convert/ReportOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/convert/RecordingObserver.h"

using convert::ReportOrder;
using testing_support::RecordingObserver;

namespace {

// Does one piece of work at `place`: reports `name` as its outcome.
std::string held;

void Work(ReportOrder& order, ReportOrder::Place* place, std::size_t job, const std::string& name) {
  order.Begin(place, job, held);
  order.FileDone(convert::FileOutcome{name, ""});
  order.End();
}

std::vector<std::string> Sources(const RecordingObserver& observer) {
  std::vector<std::string> sources;
  for (const auto& outcome : observer.outcomes) sources.push_back(outcome.source);
  return sources;
}

// Walk "w" with files w/0, w/1 and subfolders w/a (files w/a/0, w/a/1) and w/b (w/b/0); then
// a note; then walk "v" with one file.
TEST(ReportOrder, OutcomesPassInTreeOrderWhateverOrderTheWorkEndsIn) {
  const std::vector<std::string> tree_order = {"w/0", "w/1", "w/a/0", "w/a/1", "w/b/0", "note", "v/0"};
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    RecordingObserver observer;
    ReportOrder order(&observer);
    ReportOrder::Place* w = order.AddWalk();
    order.AddNote([&] { observer.FileDone(convert::FileOutcome{"note", ""}); });
    ReportOrder::Place* v = order.AddWalk();
    ReportOrder::Place *a = nullptr, *b = nullptr;
    // A listing comes before the work it finds; everything else in any order.
    std::vector<std::pair<int, std::function<void()>>> work = {
        {0, [&] { order.Begin(w, ReportOrder::kHead, held); order.Listed(w, 2, 2); a = order.Child(w, 0); b = order.Child(w, 1); order.End(); }},
        {1, [&] { Work(order, w, 1, "w/1"); }},
        {1, [&] { Work(order, w, 0, "w/0"); }},
        {1, [&] { order.Begin(a, ReportOrder::kHead, held); order.Listed(a, 2, 0); order.End(); }},
        {1, [&] { order.Begin(b, ReportOrder::kHead, held); order.Listed(b, 1, 0); order.End(); }},
        {2, [&] { Work(order, a, 1, "w/a/1"); }},
        {2, [&] { Work(order, a, 0, "w/a/0"); }},
        {2, [&] { Work(order, b, 0, "w/b/0"); }},
        {0, [&] { order.Begin(v, ReportOrder::kHead, held); order.Listed(v, 1, 0); order.End(); }},
        {1, [&] { Work(order, v, 0, "v/0"); }},
    };
    std::shuffle(work.begin(), work.end(), random);
    std::stable_sort(work.begin(), work.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& [stage, piece] : work) piece();
    EXPECT_EQ(Sources(observer), tree_order) << "round " << round;
  }
}

TEST(ReportOrder, AFullWindowNamesThePlaceItWaitsForAndAStopsGapsArePassedOver) {
  RecordingObserver observer;
  ReportOrder order(&observer);
  ReportOrder::Place* w = order.AddWalk();
  order.Begin(w, ReportOrder::kHead, held);
  order.Listed(w, ReportOrder::kWindow + 10, 0);
  order.End();
  EXPECT_EQ(order.OnlyFor().place, nullptr);
  // File 0 is slow: everything after it is held, until the window is full.
  for (std::size_t job = 1; job <= ReportOrder::kWindow; ++job) Work(order, w, job, std::to_string(job));
  EXPECT_TRUE(observer.outcomes.empty());
  EXPECT_TRUE(order.Full());
  EXPECT_EQ(order.OnlyFor().place, w);
  EXPECT_EQ(order.OnlyFor().file, 0u);
  order.Begin(w, 0, held);
  order.FileDone(convert::FileOutcome{"0", ""});
  EXPECT_TRUE(order.End());  // the window has room again
  EXPECT_EQ(observer.outcomes.size(), ReportOrder::kWindow + 1);
  EXPECT_FALSE(order.Full());
  // A stop leaves file kWindow + 1 undone: what comes after it passes only with PassAll.
  Work(order, w, ReportOrder::kWindow + 2, "after the gap");
  EXPECT_EQ(observer.outcomes.size(), ReportOrder::kWindow + 1);
  order.FileDone(convert::FileOutcome{"outside any work", ""});  // passes at once
  order.PassAll();
  ASSERT_EQ(observer.outcomes.size(), ReportOrder::kWindow + 3);
  EXPECT_EQ(observer.outcomes[ReportOrder::kWindow + 1].source, "outside any work");
  EXPECT_EQ(observer.outcomes.back().source, "after the gap");
}

// Long lines fill the window by their bytes long before it holds kWindow pieces; it names the
// awaited file, and once that is done everything passes in order.
TEST(ReportOrder, LongLinesFillTheWindowByTheirBytes) {
  RecordingObserver observer;
  ReportOrder order(&observer);
  ReportOrder::Place* w = order.AddWalk();
  order.Begin(w, ReportOrder::kHead, held);
  order.Listed(w, 100, 0);
  order.End();
  const std::string long_name(64 * 1024, 'x');
  std::size_t job = 1;
  for (; !order.Full() && job < 100; ++job) Work(order, w, job, long_name + std::to_string(job));
  EXPECT_LT(job, ReportOrder::kWindowBytes / long_name.size() + 3);
  EXPECT_EQ(order.OnlyFor().place, w);
  EXPECT_EQ(order.OnlyFor().file, 0u);
  Work(order, w, 0, "0");
  EXPECT_FALSE(order.Full());
  ASSERT_EQ(observer.outcomes.size(), job);
  for (std::size_t i = 1; i < job; ++i) EXPECT_EQ(observer.outcomes[i].source, long_name + std::to_string(i));
}

}  // namespace
