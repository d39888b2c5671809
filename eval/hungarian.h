#pragma once
// The assignment problem by the Hungarian method: rows to columns, one to one,
// maximising the total weight. Used to pair found faces with annotated ones so
// that the sum of their overlaps is largest (a greedy pass, best pair first,
// can give a smaller sum and fewer matches). FDDB's own evaluation program
// uses a solver that can stop early on a table with more columns than rows
// (README, "Checked against FDDB's own evaluation program"); on those tables
// this one keeps the best sum, so the two ROC files differ there.
#include <vector>

// weights[r][c] >= 0, every row of the same length. Returns, per row, the
// column assigned to it or -1 (more rows than columns leaves rows out; a row
// is also left out when every column it could take has weight 0).
std::vector<int> maximumWeightAssignment(const std::vector<std::vector<double>>& weights);
