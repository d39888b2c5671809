#include "eval/hungarian.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace {

// Minimum-cost assignment of every one of n rows to a distinct one of m >= n
// columns (the shortest augmenting path form of the Hungarian method with row
// and column potentials, O(n^2 m)). cost is row-major n x m. Returns the column
// of each row.
std::vector<int> minimumCostAssignment(const std::vector<double>& cost, std::size_t n, std::size_t m) {
  const double inf = std::numeric_limits<double>::infinity();
  // 1-based, column 0 a sentinel: rowOf[c] is the row holding column c.
  std::vector<double> u(n + 1, 0), v(m + 1, 0);
  std::vector<std::size_t> rowOf(m + 1, 0), way(m + 1, 0);
  for (std::size_t i = 1; i <= n; ++i) {
    rowOf[0] = i;
    std::size_t c0 = 0;
    std::vector<double> minv(m + 1, inf);
    std::vector<bool> used(m + 1, false);
    do {
      used[c0] = true;
      const std::size_t r0 = rowOf[c0];
      double delta = inf;
      std::size_t c1 = 0;
      for (std::size_t c = 1; c <= m; ++c) {
        if (used[c]) continue;
        const double reduced = cost[(r0 - 1) * m + (c - 1)] - u[r0] - v[c];
        if (reduced < minv[c]) {
          minv[c] = reduced;
          way[c] = c0;
        }
        if (minv[c] < delta) {
          delta = minv[c];
          c1 = c;
        }
      }
      for (std::size_t c = 0; c <= m; ++c) {
        if (used[c]) {
          u[rowOf[c]] += delta;
          v[c] -= delta;
        } else {
          minv[c] -= delta;
        }
      }
      c0 = c1;
    } while (rowOf[c0] != 0);
    do {
      const std::size_t c1 = way[c0];
      rowOf[c0] = rowOf[c1];
      c0 = c1;
    } while (c0 != 0);
  }
  std::vector<int> columnOf(n, -1);
  for (std::size_t c = 1; c <= m; ++c)
    if (rowOf[c] != 0) columnOf[rowOf[c] - 1] = int(c - 1);
  return columnOf;
}

}  // namespace

std::vector<int> maximumWeightAssignment(const std::vector<std::vector<double>>& weights) {
  const std::size_t rows = weights.size();
  const std::size_t columns = rows ? weights[0].size() : 0;
  std::vector<int> assigned(rows, -1);
  if (rows == 0 || columns == 0) return assigned;
  // The method wants no more rows than columns: solve the transposed problem
  // when there are more rows. Maximising w is minimising (largest - w).
  const bool transpose = rows > columns;
  const std::size_t n = transpose ? columns : rows, m = transpose ? rows : columns;
  double largest = 0;
  for (const std::vector<double>& row : weights)
    for (double w : row) largest = std::max(largest, w);
  std::vector<double> cost(n * m);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < m; ++j)
      cost[i * m + j] = largest - (transpose ? weights[j][i] : weights[i][j]);
  const std::vector<int> columnOf = minimumCostAssignment(cost, n, m);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t r = transpose ? std::size_t(columnOf[i]) : i;
    const int c = transpose ? int(i) : columnOf[i];
    // A pair of weight 0 is no pair: nothing overlaps.
    if (weights[r][std::size_t(c)] > 0) assigned[r] = c;
  }
  return assigned;
}
