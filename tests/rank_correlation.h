// Spearman's rank correlation of two series of the same length (no ties
// expected), for the tests that check a rating finds the skills it was
// made from.
#ifndef ZELSTAT_TESTS_RANK_CORRELATION_H_
#define ZELSTAT_TESTS_RANK_CORRELATION_H_

#include <algorithm>
#include <numeric>
#include <vector>

namespace zelstat_test {

inline double Spearman(const std::vector<double>& x, const std::vector<double>& y) {
  auto ranks = [](const std::vector<double>& v) {
    std::vector<size_t> order(v.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
    std::vector<double> rank(v.size());
    for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<double>(i);
    return rank;
  };
  const std::vector<double> rx = ranks(x), ry = ranks(y);
  const double n = static_cast<double>(x.size());
  double d2 = 0;
  for (size_t i = 0; i < x.size(); ++i) d2 += (rx[i] - ry[i]) * (rx[i] - ry[i]);
  return 1 - 6 * d2 / (n * (n * n - 1));
}

}  // namespace zelstat_test

#endif  // ZELSTAT_TESTS_RANK_CORRELATION_H_
