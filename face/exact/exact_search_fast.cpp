// The fast exact search. The candidates are cut, in scan order, into chunks
// (a row's candidates up to one hook span) and the chunks into slabs of about
// equal work. Any thread counts a slab and summarises each of its chunks by
// its best score and where that first occurs; the calling thread takes the
// summaries in scan order, keeps the first strict maximum exactly as the plain
// walk does, and calls the hook after every chunk.
#include "face/exact/exact_search_fast.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "face/exact/exact_search_progress.h"
#include "face/exact/hit_count.h"
#include "image/parallel.h"

namespace {

// Slabs in flight ahead of the one the calling thread is taking in, per thread:
// enough that a helper thread paused by a busy machine seldom holds up the rest.
constexpr int kSlabsAheadPerThread = 32;

// The best of one chunk: score -1 when no candidate reached the threshold the
// slab was counted with (a score no better than the best before the chunk).
struct ChunkBest {
  std::int32_t score = -1;
  std::int32_t x = 0;
};

struct Chunk {
  std::int64_t y, x0, x1;
};

// How one outline is searched.
struct OutlinePlan {
  int index = 0;
  std::int32_t count = 0;
  CandidateBox box;
  std::int64_t chunksPerRow = 0, chunks = 0, chunksPerSlab = 0, slabs = 0, firstSlab = 0;
  bool bitSliced = false;
  int points = 0;  // tested points
  int planes = 0;
  std::vector<std::int64_t> laneOffsets;  // dy * W + dx per tested point

  Chunk chunk(std::int64_t c) const {
    const std::int64_t y = box.y0 + c / chunksPerRow;
    const std::int64_t x0 = box.x0 + (c % chunksPerRow) * kHookSpan;
    return {y, x0, std::min(x0 + kHookSpan - 1, box.x1)};
  }
  // The least hits whose score beats `score`.
  std::int64_t hitsAbove(std::int32_t score) const {
    return ((std::int64_t(score) + 1) * count + 999) / 1000;
  }
};

// When every tested point lies within the outline's a x b box, every point of
// every candidate lies inside the map, and a point is a fixed lane offset of
// the bit stream: dy * W + dx. (In chain order: the sums do not depend on it.)
bool laneOffsetsInBox(const TOutline& e, std::vector<std::int64_t>& offsets, std::int64_t width) {
  offsets.clear();
  if (e.a < 0 || e.b < 0) return false;
  std::int64_t dx = 0, dy = 0;
  for (std::int32_t k = 0; k + 1 < e.count; ++k) {
    dx += e.steps[k].dx;
    dy += e.steps[k].dy;
    if (std::abs(dx) > e.a || std::abs(dy) > e.b) return false;
    offsets.push_back(dy * width + dx);
  }
  return true;
}

OutlinePlan planOutline(const Bitmap& map, const TOutline& e, int index, std::int64_t lanes,
                        std::int64_t slabWork) {
  OutlinePlan plan;
  plan.index = index;
  plan.count = e.count;
  plan.box = candidatesOf(map, e);
  if (plan.box.empty()) return plan;
  const std::int64_t rowLength = plan.box.x1 - plan.box.x0 + 1;
  plan.chunksPerRow = (rowLength + kHookSpan - 1) / kHookSpan;
  plan.chunks = (plan.box.y1 - plan.box.y0 + 1) * plan.chunksPerRow;
  plan.points = std::max(0, e.count - 1);
  plan.planes = std::max(1, int(std::bit_width(unsigned(plan.points))));
  plan.bitSliced = plan.planes <= kMaxPlanes && laneOffsetsInBox(e, plan.laneOffsets, map.width());
  const std::int64_t chunkLanes = std::max<std::int64_t>(lanes, map.width() / plan.chunksPerRow);
  plan.chunksPerSlab = std::max<std::int64_t>(1, slabWork / ((plan.points + 1) * chunkLanes));
  plan.slabs = (plan.chunks + plan.chunksPerSlab - 1) / plan.chunksPerSlab;
  return plan;
}

// Per-thread working memory.
struct Scratch {
  std::vector<std::uint64_t> words;
  std::vector<const std::uint8_t*> rows;
  std::unique_ptr<HitCounter> counter;
};

// The best of the lanes [first, last] of a counted slab, where some of them
// may have reached the slab's threshold.
class SlabReader {
 public:
  SlabReader(const std::uint64_t* words, std::size_t planeWords, int planes)
      : words_(words), planeWords_(planeWords), planes_(planes) {}

  // Lane of the first strict maximum among lanes >= threshold, and its hits;
  // -1 when no lane reached the threshold.
  std::pair<std::int64_t, std::int64_t> best(std::int64_t first, std::int64_t last,
                                             const OutlinePlan& plan) const {
    const std::int64_t w0 = first >> 6;
    const int n = int((last >> 6) - w0 + 1);
    std::uint64_t pick[kMaxWords];
    std::uint64_t any = 0;
    const std::uint64_t* reached = words_ + std::size_t(planes_) * planeWords_;
    for (int i = 0; i < n; ++i) any |= pick[i] = reached[w0 + i] & range(w0 + i, first, last);
    if (!any) return {-1, -1};
    // The largest count among them, one plane at a time from the top.
    std::int64_t most = 0;
    for (int p = planes_ - 1; p >= 0; --p) {
      const std::uint64_t* plane = words_ + std::size_t(p) * planeWords_;
      std::uint64_t kept[kMaxWords];
      std::uint64_t some = 0;
      for (int i = 0; i < n; ++i) some |= kept[i] = pick[i] & plane[w0 + i];
      if (some) {
        std::memcpy(pick, kept, sizeof(std::uint64_t) * std::size_t(n));
        most |= std::int64_t(1) << p;
      }
    }
    // Fewer hits can share that score when count > 1000: the first lane
    // with at least the fewest such hits wins.
    const std::int32_t score = scoreOf(most, plan.count);
    std::int64_t fewest = most;
    while (fewest > 0 && scoreOf(fewest - 1, plan.count) == score) --fewest;
    // (Lanes with at least that many hits reached the threshold; the planes
    // of a block where none did may be stale.)
    if (fewest < most)
      for (int i = 0; i < n; ++i)
        pick[i] = atLeast(w0 + i, fewest) & reached[w0 + i] & range(w0 + i, first, last);
    for (int i = 0; i < n; ++i)
      if (pick[i]) return {(w0 + i) * 64 + std::countr_zero(pick[i]), most};
    return {-1, -1};
  }

 private:
  // A chunk of kHookSpan lanes spans at most this many words.
  static constexpr int kMaxWords = kHookSpan / 64 + 1;

  static std::uint64_t range(std::int64_t word, std::int64_t first, std::int64_t last) {
    std::uint64_t bits = ~std::uint64_t(0);
    if (word == first >> 6) bits &= ~std::uint64_t(0) << (first & 63);
    if (word == last >> 6) bits &= ~std::uint64_t(0) >> (63 - (last & 63));
    return bits;
  }
  std::uint64_t atLeast(std::int64_t word, std::int64_t value) const {
    std::uint64_t greater = 0, equal = ~std::uint64_t(0);
    for (int p = planes_ - 1; p >= 0; --p) {
      const std::uint64_t plane = words_[std::size_t(p) * planeWords_ + std::size_t(word)];
      if ((value >> p) & 1) {
        equal &= plane;
      } else {
        greater |= equal & plane;
        equal &= ~plane;
      }
    }
    return greater | equal;
  }

  const std::uint64_t* words_;
  std::size_t planeWords_;
  int planes_;
};

class FastSearch {
 public:
  FastSearch(const Bitmap& map, std::span<const TOutline> table, int threads, VectorLevel level,
             std::int64_t slabWork)
      : map_(map), table_(table), level_(level), lanes_(lanesPerBlock(level)) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      plans_.push_back(planOutline(map, table[i], int(i), lanes_, slabWork));
      OutlinePlan& plan = plans_.back();
      plan.firstSlab = slabs_;
      slabs_ += plan.slabs;
    }
    threads_ = int(std::clamp<std::int64_t>(threadCount(threads), 1, std::max<std::int64_t>(1, slabs_)));
    window_ = kSlabsAheadPerThread * threads_;
  }

  SearchResult run(const SearchHook& hook) {
    SearchResult r;
    if (slabs_ == 0) return r;
    prepareMaps();
    slots_ = std::vector<Slot>(std::size_t(window_));
    std::vector<Scratch> scratch(static_cast<std::size_t>(threads_));  // before any thread starts: no
                                                          // allocation inside the threads
    for (Scratch& s : scratch) prepareScratch(s);
    // Worker 0 (the calling thread) takes the slabs in in scan order; every
    // worker counts slabs ahead of it.
    runWorkers(
        threads_,
        [&](int worker, int) {
          buildBits();
          if (worker != 0) return work(scratch[std::size_t(worker)]);
          for (std::int64_t slab = 0; slab < slabs_; ++slab) {
            if (!awaitSlab(slab, scratch[0]) || !takeIn(slab, r, hook)) break;
            bestSoFar_.store(r.bestScore, std::memory_order_relaxed);
            taken_.store(slab + 1);
            taken_.notify_all();
          }
          stopWorkers();
        },
        [this] { stopWorkers(); });
    return r;
  }

 private:
  struct Slot {
    std::atomic<std::int64_t> ready{-1};  // the slab whose summaries it holds
    std::vector<ChunkBest> best;
  };

  // Ends every worker's waits, however the run ends (a worker that failed
  // leaves its slab unpublished: the slots are marked so nobody waits on it).
  void stopWorkers() {
    stop_.store(true);
    taken_.store(slabs_ + window_ + 1);
    taken_.notify_all();
    for (Slot& slot : slots_) {
      slot.ready.store(kStopped, std::memory_order_release);
      slot.ready.notify_all();
    }
  }
  static constexpr std::int64_t kStopped = -2;

  void prepareMaps() {
    bool bytesNeeded = false;
    for (const OutlinePlan& plan : plans_) bytesNeeded = bytesNeeded || (plan.slabs && !plan.bitSliced);
    // Built by the search's own threads (buildBits), which start only once.
    bits_ = std::make_unique<BlackBits>(map_, level_, BlackBits::InSteps{});
    bitParts_ = (bits_->streamWords() + kBitPartWords - 1) / kBitPartWords;
    if (bytesNeeded) {
      mask_ = std::make_unique<BlackMask>(map_);
      mask_->prepareThrough(map_.height());  // read-only from here on, by every thread
    }
  }

  // Takes parts of building the bit stream (first every pack, then every
  // shift) until none is left, and returns once all have ended.
  void buildBits() {
    const std::int64_t parts = bitParts_, words = bits_->streamWords();
    const auto first = [&](std::int64_t part) { return part * kBitPartWords; };
    const auto last = [&](std::int64_t part) { return std::min(words, (part + 1) * kBitPartWords); };
    for (std::int64_t i = bitNext_.fetch_add(1); i < 2 * parts; i = bitNext_.fetch_add(1)) {
      if (i < parts) {
        bits_->pack(first(i), last(i));
        if (packed_.fetch_add(1) + 1 == parts) packed_.notify_all();
      } else {
        awaitCount(packed_, parts);
        bits_->shift(first(i - parts), last(i - parts));
        if (shifted_.fetch_add(1) + 1 == parts) shifted_.notify_all();
      }
    }
    awaitCount(shifted_, parts);
  }

  static void awaitCount(const std::atomic<std::int64_t>& count, std::int64_t target) {
    for (std::int64_t now = count.load(); now < target; now = count.load()) count.wait(now);
  }

  void prepareScratch(Scratch& s) {
    std::size_t words = 0, points = 0, chunks = 0;
    for (const OutlinePlan& plan : plans_) {
      if (!plan.slabs) continue;
      chunks = std::max(chunks, std::size_t(plan.chunksPerSlab));
      if (!plan.bitSliced) continue;
      // A slab spans at most this many rows of lanes.
      const std::int64_t rows = plan.chunksPerSlab / plan.chunksPerRow + 2;
      const std::int64_t blocks = rows * map_.width() / lanes_ + 2;
      words = std::max(words, std::size_t(blocks * (lanes_ / 64) * (plan.planes + 1)));
      points = std::max(points, std::size_t(plan.points));
    }
    s.words.resize(words);
    s.rows.resize(points);
    if (mask_) s.counter = std::make_unique<HitCounter>(*mask_, kHookSpan);
    for (Slot& slot : slots_) slot.best.reserve(chunks);
  }

  // Claims the next slab if it may be counted now (it is within the window
  // ahead of the slab being taken in).
  bool claim(std::int64_t& slab) {
    slab = next_.load();
    // stop_ is read after taken_: the stop raises taken_ only after setting stop_.
    while (slab < slabs_ && slab < taken_.load() + window_ && !stop_.load()) {
      if (next_.compare_exchange_weak(slab, slab + 1)) return true;
    }
    return false;
  }

  void work(Scratch& scratch) {
    while (!stop_.load()) {
      std::int64_t slab;
      if (claim(slab)) {
        countAndPublish(slab, scratch);
        continue;
      }
      if (slab >= slabs_) return;
      const std::int64_t taken = taken_.load();
      if (next_.load() >= taken + window_) taken_.wait(taken);
    }
  }

  // Counts slabs until `slab` is ready to be taken in; false when the run
  // was stopped.
  bool awaitSlab(std::int64_t slab, Scratch& scratch) {
    std::atomic<std::int64_t>& ready = slots_[std::size_t(slab % window_)].ready;
    for (;;) {
      const std::int64_t now = ready.load(std::memory_order_acquire);
      if (now == slab) return true;
      if (now == kStopped) return false;
      std::int64_t mine;
      if (claim(mine)) {
        countAndPublish(mine, scratch);
        continue;
      }
      ready.wait(now, std::memory_order_acquire);
    }
  }

  void countAndPublish(std::int64_t slab, Scratch& scratch) {
    Slot& slot = slots_[std::size_t(slab % window_)];
    count(slab, scratch, slot.best);
    slot.ready.store(slab, std::memory_order_release);
    slot.ready.notify_all();
  }

  const OutlinePlan& planOf(std::int64_t slab) const {
    for (const OutlinePlan& plan : plans_)
      if (slab < plan.firstSlab + plan.slabs) return plan;
    return plans_.back();  // not reached: every slab belongs to a plan
  }

  // The chunks of `slab` as [first, last).
  static std::pair<std::int64_t, std::int64_t> chunksOf(const OutlinePlan& plan, std::int64_t slab) {
    const std::int64_t first = (slab - plan.firstSlab) * plan.chunksPerSlab;
    return {first, std::min(plan.chunks, first + plan.chunksPerSlab)};
  }

  void count(std::int64_t slab, Scratch& scratch, std::vector<ChunkBest>& out) {
    const OutlinePlan& plan = planOf(slab);
    const auto [first, last] = chunksOf(plan, slab);
    out.assign(std::size_t(last - first), ChunkBest{});
    if (plan.bitSliced) countBits(plan, first, last, scratch, out);
    else countBytes(plan, first, last, scratch, out);
  }

  std::int64_t laneOf(std::int64_t x, std::int64_t y) const { return y * map_.width() + x; }

  void countBits(const OutlinePlan& plan, std::int64_t first, std::int64_t last, Scratch& scratch,
                 std::vector<ChunkBest>& out) {
    // Any count below this cannot beat the best of the chunks before the slab.
    const std::int64_t threshold = plan.hitsAbove(bestSoFar_.load(std::memory_order_relaxed));
    if (threshold > plan.points) return;
    const Chunk head = plan.chunk(first), tail = plan.chunk(last - 1);
    const std::int64_t lane0 = laneOf(head.x0, head.y);
    const std::int64_t lanes = laneOf(tail.x1, tail.y) - lane0 + 1;
    const std::int64_t blocks = (lanes + lanes_ - 1) / lanes_;
    for (int k = 0; k < plan.points; ++k) scratch.rows[k] = bits_->at(lane0 + plan.laneOffsets[k]);
    BlockCount job;
    job.rows = scratch.rows.data();
    job.points = plan.points;
    job.blocks = blocks;
    job.planes = plan.planes;
    job.threshold = std::uint32_t(threshold);
    job.out = scratch.words.data();
    job.planeWords = std::size_t(blocks * (lanes_ / 64));
    job.skipHopeless = true;  // lanes below the threshold are never read
    if (!countBlocks(level_, job)) return;
    const SlabReader reader(job.out, job.planeWords, plan.planes);
    for (std::int64_t c = first; c < last; ++c) {
      const Chunk chunk = plan.chunk(c);
      const std::int64_t from = laneOf(chunk.x0, chunk.y) - lane0;
      const auto [lane, hits] = reader.best(from, laneOf(chunk.x1, chunk.y) - lane0, plan);
      if (lane < 0) continue;
      out[std::size_t(c - first)] = {scoreOf(hits, plan.count), std::int32_t(chunk.x0 + lane - from)};
    }
  }

  // Outlines whose points leave their box: hit counts in bytes, reads outside
  // the map never black.
  void countBytes(const OutlinePlan& plan, std::int64_t first, std::int64_t last, Scratch& scratch,
                  std::vector<ChunkBest>& out) {
    HitCounter& counter = *scratch.counter;
    counter.setOutline(table(plan));
    for (std::int64_t c = first; c < last; ++c) {
      const Chunk chunk = plan.chunk(c);
      const int n = int(chunk.x1 - chunk.x0 + 1);
      ChunkBest& best = out[std::size_t(c - first)];
      const auto scan = [&](const auto* hits) {
        const auto most = *std::max_element(hits, hits + n);
        const std::int32_t score = scoreOf(most, plan.count);
        int j = 0;
        while (scoreOf(hits[j], plan.count) != score) ++j;
        best = {score, std::int32_t(chunk.x0 + j)};
      };
      if (counter.fitsBytes()) scan(counter.countBytes(chunk.x0, chunk.y, n));
      else scan(counter.countWide(chunk.x0, chunk.y, n));
    }
  }

  const TOutline& table(const OutlinePlan& plan) const { return table_[std::size_t(plan.index)]; }

  // Takes in the summaries of `slab` in scan order; false when the hook stops.
  bool takeIn(std::int64_t slab, SearchResult& r, const SearchHook& hook) {
    const OutlinePlan& plan = planOf(slab);
    const auto [first, last] = chunksOf(plan, slab);
    const std::vector<ChunkBest>& best = slots_[std::size_t(slab % window_)].best;
    for (std::int64_t c = first; c < last; ++c) {
      const Chunk chunk = plan.chunk(c);
      r.candidates += chunk.x1 - chunk.x0 + 1;
      const ChunkBest& b = best[std::size_t(c - first)];
      if (b.score > r.bestScore) {
        r.bestScore = b.score;
        r.head = {b.x, std::int32_t(chunk.y), plan.index};
        r.found = true;
      }
      if (!reportProgress(r, chunk.x1, chunk.y, plan.index, table_, hook)) return false;
    }
    return true;
  }

  const Bitmap& map_;
  std::span<const TOutline> table_;
  VectorLevel level_;
  int lanes_;
  std::vector<OutlinePlan> plans_;
  std::int64_t slabs_ = 0;
  int threads_ = 1;
  int window_ = 1;
  std::unique_ptr<BlackBits> bits_;
  // Stream words per part of building the bit stream.
  static constexpr std::int64_t kBitPartWords = 1024;
  std::int64_t bitParts_ = 0;
  std::atomic<std::int64_t> bitNext_{0};  // parts claimed: packs, then shifts
  std::atomic<std::int64_t> packed_{0};
  std::atomic<std::int64_t> shifted_{0};
  std::unique_ptr<BlackMask> mask_;
  std::vector<Slot> slots_;
  std::atomic<std::int64_t> next_{0};   // the next slab to claim
  std::atomic<std::int64_t> taken_{0};  // slabs taken in by the calling thread
  std::atomic<std::int32_t> bestSoFar_{0};
  std::atomic<bool> stop_{false};
};

}  // namespace

SearchResult searchFast(const Bitmap& map, std::span<const TOutline> table, const SearchHook& hook,
                        int threads, VectorLevel level, std::int64_t slabWork) {
  if (map.empty()) return {};
  FastSearch search(map, table, threads, level, slabWork);
  return withWinnerSize(search.run(hook), table);
}
