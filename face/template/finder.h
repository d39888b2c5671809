#pragma once
// The face finder: every face of any size on an ordinary photo, beside the
// exact search (which stays as it is). It searches a picture pyramid with one
// outline half-width per level, so a face of any half-width from minSize to
// maxSize is tried at the same pixel scale and scores compare across sizes.
//
// A candidate is an upright ellipse of the exact search's shape
// (verticalSemiAxis, face/exact/geometry.h). Its score, per thousand, combines
//  - edge share: outline points on black pixels of the level's edge map,
//  - skin: share of skin pixels inside (the gate) against the ring beside and
//    above it (a face stands out from its background),
//  - eye band: the band across the eyes darker than the cheeks below it,
//  - inside edges: a face has some edges inside (eyes, mouth), a wall none and
//    grass or fur many,
//  - layout: a ratio template of brightness relations between the parts of a
//    face (eyes darker than forehead, bridge, nose and cheeks; mouth darker than
//    cheeks, nose and chin), which hold only when the ellipse sits on a whole
//    face at its size.
// Candidates that are the best of their neighbourhood and reach the floor are
// kept, best first, dropping any whose centre lies in a better one's ellipse.
// Grey pictures (R = G = B everywhere) and skin = none drop the skin terms.
#include <cstdint>
#include <functional>
#include <vector>

#include "face/detector.h"  // ScoreGrid: best score per centre over every size tried
#include "image/bitmap.h"

enum class SkinModel { crcb, hsv, none };

// The weights of the score; the defaults were tuned on bench/faces (README).
struct FinderWeights {
  double edge = 2.0;          // edge share on the outline
  double skinContrast = 0.0;  // inside skin share minus the ring's
  double eyeBand = 0.0;       // (cheeks - eyes) / (cheeks + eyes)
  double insideEdges = 1.0;   // closeness of the inside edge density to a face's
  double symmetry = 0.0;      // left half mirrors the right
  double layout = 1.0;        // the face parts' brightness relations hold
  double skinGate = 0.5;      // least inside skin share (colour pictures)
  double eyeGate = 0.3;       // least eye band term: a face has its eyes darker
  int floor = 640;            // least score reported, per thousand
  int smoothing = 0;          // scores averaged over (2 smoothing + 1)^2 centres
};

struct FinderOptions {
  SkinModel skin = SkinModel::crcb;
  int minSize = 12;   // least half-width, picture pixels
  int maxSize = 0;    // largest half-width; 0: half the shorter side
  int maxFaces = 0;   // at most this many faces; 0: all
  FinderWeights weights;
};

struct FoundFace {
  int x = 0;       // centre, picture coordinates
  int y = 0;
  int radius = 0;  // half-width
  int height = 0;  // half-height
  int score = 0;   // per thousand
  int skin = 0;    // inside skin share per thousand (0 without colour)
};


struct FinderProgress {
  int level = 0;    // pyramid level being searched, from 0
  int levels = 0;
  int radius = 0;   // the half-width the level searches, picture pixels
  int faces = 0;    // candidates kept so far
};
// Called at least once per level row; return false to stop. A stopped run
// returns the faces of the levels finished so far.
using FinderHook = std::function<bool(const FinderProgress&)>;

struct FinderResult {
  std::vector<FoundFace> faces;  // best first
  bool grey = false;             // no colour: skin terms dropped
  bool stopped = false;
  ScoreGrid scores;              // filled when asked for
};

// Throws UserError for sizes below 4 or max below min.
FinderResult findFaces(const Bitmap& src, const FinderOptions& options,
                       const FinderHook& hook = {}, bool wantScores = false);

// The terms of one candidate's score (before weighting).
struct CandidateTerms {
  float edge = 0;          // outline points on edges, 0..1
  float skinContrast = 0;  // inside skin share minus the ring's, -1..1
  float eyeBand = 0;       // (cheeks - eyes) / (cheeks + eyes), about -1..1
  float insideEdges = 0;   // 1 at a face's inside edge density, down to -1
  float symmetry = 0;      // 1 when the left half mirrors the right, lower as they differ
  float layout = 0;        // mean of the parts' brightness relations, -1..1
  std::int16_t skin = 0;   // inside skin share per thousand
};
// The score per thousand: the weighted mean of the terms, clamped to 0..1000.
int combinedScore(const CandidateTerms& t, const FinderWeights& w, bool withSkin);

// For tuning: every candidate that passes the skin gate, with its terms and
// its place in picture coordinates (score as the given weights make it).
struct MeasuredCandidate {
  FoundFace face;
  CandidateTerms terms;
};
std::vector<MeasuredCandidate> measureCandidates(const Bitmap& src, const FinderOptions& options, bool& grey);

// R = G = B at every pixel.
bool isGreyPicture(const Bitmap& src);

// Keeps faces best first and drops every face whose centre lies inside the
// ellipse of a better kept one (or the other way round); stops at maxFaces (0: all).
std::vector<FoundFace> suppressOverlaps(std::vector<FoundFace> faces, int maxFaces);

// Draws each face's ellipse doubled (half-widths r and r + 1) in `colour`
// (face/template/drawing.cpp).
void drawFaces(Bitmap& picture, const std::vector<FoundFace>& faces, TColor colour = clRed);

// The finder's score picture: its grid with the faces drawn.
Bitmap finderScorePicture(const FinderResult& result);
