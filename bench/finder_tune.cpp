// How the face finder's weights and floor were chosen: measures every
// candidate of the face set once, then for each weight combination on a small
// grid replays scoring, overlap suppression and FDDB matching, and prints the
// combinations that match most faces for the fewest false positives.
//
//   finder_tune ANNOTATIONS ROOT   (pictures ROOT/<path>.bmp)
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "eval/fddb.h"
#include "face/template/finder.h"
#include "image/bmp.h"

namespace {

struct Labelled {
  MeasuredCandidate c;
  int annotation = -1;  // the annotation it overlaps by more than half, if any
};

struct Picture {
  std::string name;
  bool grey = false;
  int faces = 0;
  std::vector<Labelled> candidates;
};

int labelOf(const FoundFace& f, const std::vector<TEllipse>& annotated) {
  const TEllipse e = uprightEllipse(f.x, f.y, f.radius, f.height);
  for (std::size_t j = 0; j < annotated.size(); ++j) {
    const TEllipse& a = annotated[j];
    const double areaRatio = (e.major * e.minor) / (a.major * a.minor);
    if (areaRatio < 0.5 || areaRatio > 2.0) continue;
    if (std::abs(e.cx - a.cx) > 0.5 * std::max(a.major, a.minor) ||
        std::abs(e.cy - a.cy) > 0.5 * std::max(a.major, a.minor))
      continue;
    if (ellipseOverlap(e, a) > 0.5) return int(j);
  }
  return -1;
}

constexpr int kFloorStep = 5;

struct Outcome {
  int matched = 0;
  int falsePositives = 0;
  int emptyPicturesWithFaces = 0;  // face-free pictures where something was reported
};

// Matched and false positives at each floor (lowestFloor + kFloorStep * index), one pass per picture.
void replay(const Picture& p, const FinderWeights& w, std::vector<Outcome>& byFloor, int lowestFloor) {
  std::vector<std::pair<int, const Labelled*>> scored;
  for (const Labelled& l : p.candidates) {
    const int s = combinedScore(l.c.terms, w, !p.grey);
    if (s >= lowestFloor) scored.push_back({s, &l});
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<const FoundFace*> kept;
  std::vector<bool> taken(std::size_t(p.faces), false);
  std::vector<std::pair<int, bool>> keptScores;  // score, matched
  auto inside = [](const FoundFace& c, const FoundFace& e) {
    const double u = double(c.x - e.x) / std::max(1, e.radius), v = double(c.y - e.y) / std::max(1, e.height);
    return u * u + v * v <= 1.0;
  };
  for (const auto& [s, l] : scored) {
    if (kept.size() > 50) break;
    const FoundFace& f = l->c.face;
    bool overlaps = false;
    for (const FoundFace* k : kept) overlaps = overlaps || inside(f, *k) || inside(*k, f);
    if (overlaps) continue;
    kept.push_back(&f);
    bool matched = false;
    if (l->annotation >= 0 && !taken[std::size_t(l->annotation)]) {
      taken[std::size_t(l->annotation)] = true;
      matched = true;
    }
    keptScores.push_back({s, matched});
  }
  for (std::size_t k = 0; k < byFloor.size(); ++k) {
    const int floor = lowestFloor + int(k) * kFloorStep;
    bool any = false;
    for (const auto& [s, matched] : keptScores)
      if (s >= floor) {
        any = true;
        if (matched) ++byFloor[k].matched;
        else ++byFloor[k].falsePositives;
      }
    if (any && p.faces == 0) ++byFloor[k].emptyPicturesWithFaces;
  }
}

// The 10th, 50th and 90th percentile of each term among candidates on a face and elsewhere.
void printTerms(const Picture& p) {
  for (int positive = 1; positive >= 0; --positive) {
    std::vector<float> terms[7];
    for (const Labelled& l : p.candidates) {
      if ((l.annotation >= 0) != bool(positive)) continue;
      const CandidateTerms& t = l.c.terms;
      terms[0].push_back(t.edge);
      terms[1].push_back(t.skinContrast);
      terms[2].push_back(t.eyeBand);
      terms[3].push_back(t.insideEdges);
      terms[4].push_back(t.skin / 1000.0f);
      terms[5].push_back(t.symmetry);
      terms[6].push_back(t.layout);
    }
    if (terms[0].empty()) continue;
    std::fprintf(stderr, "  %s:", positive ? "face" : "other");
    const char* names[7] = {"edge", "skinC", "eye", "inside", "skin", "sym", "layout"};
    for (int k = 0; k < 7; ++k) {
      std::sort(terms[k].begin(), terms[k].end());
      const std::size_t n = terms[k].size();
      std::fprintf(stderr, " %s %.2f/%.2f/%.2f/%.2f", names[k], terms[k][n / 10], terms[k][n / 2], terms[k][n * 9 / 10],
                   terms[k][n - 1 - n / 1000]);
    }
    std::fprintf(stderr, "\n");
  }
}

// The best-scoring candidates on a face and elsewhere, with their terms.
void printBest(const Picture& p) {
  const FinderWeights w;
  for (int positive = 1; positive >= 0; --positive) {
    std::vector<std::pair<int, const Labelled*>> scored;
    for (const Labelled& l : p.candidates)
      if ((l.annotation >= 0) == bool(positive)) scored.push_back({combinedScore(l.c.terms, w, !p.grey), &l});
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < std::min<std::size_t>(4, scored.size()); ++i) {
      const MeasuredCandidate& c = scored[i].second->c;
      const CandidateTerms& t = c.terms;
      std::fprintf(stderr, "  %s %d at %d,%d r%d: edge %.2f skinC %.2f eye %.2f inside %.2f sym %.2f layout %.2f skin %d\n",
                   positive ? "FACE " : "other", scored[i].first, c.face.x, c.face.y, c.face.radius, t.edge,
                   t.skinContrast, t.eyeBand, t.insideEdges, t.symmetry, t.layout, t.skin);
    }
  }
}

// Per annotated face: its best-scoring candidate, and how many candidates
// elsewhere in the picture score higher.
void printPerFace(const Picture& p, const FinderWeights& w) {
  for (int j = 0; j < p.faces; ++j) {
    const Labelled* best = nullptr;
    int bestScore = -1;
    for (const Labelled& l : p.candidates) {
      const int s = combinedScore(l.c.terms, w, !p.grey);
      if (l.annotation == j && s > bestScore) bestScore = s, best = &l;
    }
    if (!best) {
      std::fprintf(stderr, "  face %d: no candidate\n", j);
      continue;
    }
    int above = 0;
    for (const Labelled& l : p.candidates)
      above += l.annotation < 0 && combinedScore(l.c.terms, w, !p.grey) > bestScore;
    const CandidateTerms& t = best->c.terms;
    std::fprintf(stderr, "  face %d: %d at %d,%d r%d (%d others above): edge %.2f eye %.2f inside %.2f sym %.2f layout %.2f\n",
                 j, bestScore, best->c.face.x, best->c.face.y, best->c.face.radius, above, t.edge, t.eyeBand,
                 t.insideEdges, t.symmetry, t.layout);
  }
}

}  // namespace

// Runs the real finder over the set for each weight combination.
struct Loaded {
  std::string name;
  Bitmap picture;
  std::vector<TEllipse> faces;
};

void gridWithFinder(const std::vector<Loaded>& set) {
  struct Row {
    FinderWeights w;
    int matched = 0, falsePositives = 0, totalFaces = 0;
  };
  std::vector<Row> rows;
  const double edges[] = {1.0, 1.5, 2.0, 3.0}, skins[] = {0.0}, eyes[] = {0.0}, insides[] = {2.0}, syms[] = {1.0};
  const double gates[] = {0.3};
  const int smoothings[] = {0};
  for (double edge : edges) for (double skin : skins) for (double eye : eyes) for (double inside : insides)
  for (double sym : syms) for (double gate : gates) for (int smoothing : smoothings) {
    FinderOptions o;
    o.weights.edge = edge;
    o.weights.skinContrast = skin;
    o.weights.eyeBand = eye;
    o.weights.insideEdges = inside;
    o.weights.symmetry = sym;
    o.weights.eyeGate = gate;
    o.weights.smoothing = smoothing;
    o.weights.floor = 500;
    std::vector<std::vector<std::pair<int, bool>>> perPicture;  // score, matched
    for (const Loaded& l : set) {
      const FinderResult r = findFaces(l.picture, o);
      std::vector<TEllipse> found;
      for (const FoundFace& f : r.faces) found.push_back(uprightEllipse(f.x, f.y, f.radius, f.height));
      const Matching m = matchFaces(found, l.faces);
      std::vector<std::pair<int, bool>> scored;
      for (std::size_t i = 0; i < r.faces.size(); ++i) scored.push_back({r.faces[i].score, m.matchedTo[i] >= 0});
      perPicture.push_back(scored);
    }
    for (int floor = 600; floor <= 850; floor += 10) {
      Row row{o.weights, 0, 0, 0};
      row.w.floor = floor;
      for (const auto& scored : perPicture)
        for (const auto& [score, matched] : scored)
          if (score >= floor) (matched ? row.matched : row.falsePositives)++;
      rows.push_back(row);
    }
    std::fprintf(stderr, ".");
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    const int sa = a.matched - a.falsePositives, sb = b.matched - b.falsePositives;
    return sa != sb ? sa > sb : a.w.floor > b.w.floor;
  });
  std::printf("\nedge skin eye inside symmetry eye-gate smoothing floor | matched false_pos\n");
  for (std::size_t i = 0; i < std::min<std::size_t>(30, rows.size()); ++i) {
    const Row& r = rows[i];
    std::printf("%.1f %.1f %.1f %.1f %.1f %.1f %d %d | %d %d\n", r.w.edge, r.w.skinContrast, r.w.eyeBand, r.w.insideEdges,
                r.w.symmetry, r.w.eyeGate, r.w.smoothing, r.w.floor, r.matched, r.falsePositives);
  }
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[3]) == "--finder") {
    std::ifstream in(argv[1]);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::vector<Loaded> set;
    for (const AnnotatedPicture& a : parseFddb(text, argv[1])) {
      std::ifstream file(std::string(argv[2]) + "/" + a.path + ".bmp", std::ios::binary);
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
      set.push_back({a.path, decodeBmp(bytes), a.faces});
    }
    gridWithFinder(set);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: finder_tune ANNOTATIONS ROOT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  std::vector<Picture> pictures;
  int totalFaces = 0;
  for (const AnnotatedPicture& a : parseFddb(text, argv[1])) {
    std::ifstream file(std::string(argv[2]) + "/" + a.path + ".bmp", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    Picture p;
    p.name = a.path;
    p.faces = int(a.faces.size());
    totalFaces += p.faces;
    FinderOptions all;
    all.weights.eyeGate = -1.0;
    for (MeasuredCandidate& c : measureCandidates(decodeBmp(bytes), all, p.grey))
      p.candidates.push_back({c, labelOf(c.face, a.faces)});
    int positives = 0;
    for (const Labelled& l : p.candidates) positives += l.annotation >= 0;
    if (std::getenv("TUNE_TERMS")) printTerms(p);
    if (std::getenv("TUNE_BEST")) printBest(p);
    if (std::getenv("TUNE_FACES")) printPerFace(p, FinderWeights{});
    std::fprintf(stderr, "%s: %zu candidates, %d on a face\n", p.name.c_str(), p.candidates.size(), positives);
    pictures.push_back(std::move(p));
  }
  // Skin contrast and the eye band as a weight were measured at 0, 1, 2 and
  // never helped; the grid now spans the terms that do.
  if (std::getenv("TUNE_FACES")) return 0;
  const double grid[] = {0.0, 1.0, 2.0};
  const double layouts[] = {0.0, 1.0, 2.0, 3.0, 4.0, 6.0};
  const double eyeGates[] = {-1.0, 0.2, 0.3};
  const int lowestFloor = 300, floors = 600 / kFloorStep + 1;
  struct Row {
    FinderWeights w;
    Outcome o;
  };
  std::vector<Row> rows;
  for (double edge : grid)
    for (double inside : grid)
      for (double symmetry : grid)
        for (double layout : layouts)
          for (double eyeGate : eyeGates) {
            FinderWeights w;
            w.symmetry = symmetry;
            w.eyeGate = eyeGate;
            w.edge = edge;
            w.skinContrast = 0;
            w.eyeBand = 0;
            w.insideEdges = inside;
            w.layout = layout;
            if (edge + inside + layout == 0) continue;
            std::vector<Outcome> byFloor(floors);
            for (const Picture& p : pictures) replay(p, w, byFloor, lowestFloor);
            for (int k = 0; k < floors; ++k) {
              w.floor = lowestFloor + kFloorStep * k;
              rows.push_back({w, byFloor[std::size_t(k)]});
            }
          }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    const int sa = a.o.matched - a.o.falsePositives, sb = b.o.matched - b.o.falsePositives;
    return sa != sb ? sa > sb : a.o.matched > b.o.matched;
  });
  std::printf("of %d faces\nedge skin eye inside symmetry layout eye-gate floor | matched false_pos face-free-pictures-with-a-face\n", totalFaces);
  for (std::size_t i = 0; i < std::min<std::size_t>(std::getenv("TUNE_ROWS") ? std::size_t(std::atoi(std::getenv("TUNE_ROWS"))) : 40, rows.size()); ++i) {
    const Row& r = rows[i];
    std::printf("%.1f %.1f %.1f %.1f %.1f %.1f %.1f %d | %d %d %d\n", r.w.edge, r.w.skinContrast, r.w.eyeBand, r.w.insideEdges,
                r.w.symmetry, r.w.layout, r.w.eyeGate, r.w.floor, r.o.matched, r.o.falsePositives, r.o.emptyPicturesWithFaces);
  }
  return 0;
}
