// lpackd: the LINPACK 100 x 100 solve in double precision, 75 times, on the FPU of the processor
// that runs it. The matrix lives in host arrays of bit patterns; every operation on it is one of
// the processor's. Each solve is an activity tick and each elimination step a poll point, so the
// operator's interrupt stops the test within one column's work.
#include <vector>

#include "hwtests/cpu/cpu_common.h"
#include "hwtests/cpu/cpu_diags.h"
#include "machine/fpu.h"
#include "runtime/signals.h"

namespace {

constexpr int N = 100, LDA = 100;
constexpr int RUNS = 75;

struct Work {
  std::vector<SimDouble> a = std::vector<SimDouble>(LDA * N);
  std::vector<SimDouble> b = std::vector<SimDouble>(N), x = std::vector<SimDouble>(N);
  std::vector<int> ipvt = std::vector<int>(N);
  SimDouble& at(int i, int j) { return a[static_cast<size_t>(i + LDA * j)]; }
};

SimDouble zero() { return SimDouble::from_int(0); }

SimDouble matgen(Work& w) {
  int seed = 1325;
  SimDouble norma = zero();
  const SimDouble half_range = SimDouble::from_int(16384);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) {
      seed = 3125 * seed % 65536;
      w.at(i, j) = SimDouble::from_int(seed - 32768) / half_range;
      if (w.at(i, j).abs() > norma) norma = w.at(i, j).abs();
    }
  for (int i = 0; i < N; ++i) w.b[i] = zero();
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) w.b[i] += w.at(i, j);
  return norma;
}

// The first index of the largest magnitude among n elements of column j from row r.
int idamax(Work& w, int n, int r, int j) {
  int best = 0;
  SimDouble max = w.at(r, j).abs();
  for (int i = 1; i < n; ++i)
    if (const SimDouble v = w.at(r + i, j).abs(); v > max) best = i, max = v;
  return best;
}

// Column j from row r += t * column k from row r, over n rows.
void daxpy_columns(Work& w, int n, SimDouble t, int r, int k, int j) {
  for (int i = 0; i < n; ++i) w.at(r + i, j) += t * w.at(r + i, k);
}

void dgefa(Work& w) {
  for (int k = 0; k < N - 1; ++k) {
    rt_poll_work();
    const int l = idamax(w, N - k, k, k) + k;
    w.ipvt[k] = l;
    if (w.at(l, k).bits() == zero().bits()) continue;
    if (l != k) std::swap(w.at(l, k), w.at(k, k));
    const SimDouble t = -(SimDouble::from_int(1) / w.at(k, k));
    for (int i = k + 1; i < N; ++i) w.at(i, k) *= t;
    for (int j = k + 1; j < N; ++j) {
      const SimDouble tj = w.at(l, j);
      if (l != k) std::swap(w.at(l, j), w.at(k, j));
      daxpy_columns(w, N - (k + 1), tj, k + 1, k, j);
    }
  }
  w.ipvt[N - 1] = N - 1;
}

void dgesl(Work& w) {
  for (int k = 0; k < N - 1; ++k) {
    const int l = w.ipvt[k];
    const SimDouble t = w.b[l];
    if (l != k) std::swap(w.b[l], w.b[k]);
    for (int i = k + 1; i < N; ++i) w.b[i] += t * w.at(i, k);
  }
  for (int k = N - 1; k >= 0; --k) {
    w.b[k] /= w.at(k, k);
    const SimDouble t = -w.b[k];
    for (int i = 0; i < k; ++i) w.b[i] += t * w.at(i, k);
  }
}

SimDouble epslon() {
  const SimDouble one = SimDouble::from_int(1);
  SimDouble eps = zero();
  const SimDouble a = SimDouble::from_int(4) / SimDouble::from_int(3);
  while (eps.bits() == zero().bits()) {
    const SimDouble b = a - one;
    eps = (b + b + b - one).abs();
  }
  return eps;
}

SimDouble max_abs(const std::vector<SimDouble>& v) {
  SimDouble m = zero();
  for (const SimDouble& e : v)
    if (e.abs() > m) m = e.abs();
  return m;
}

bool linpack_solve() {
  Work w;
  const SimDouble norma = matgen(w);
  dgefa(w);
  dgesl(w);
  w.x = w.b;
  matgen(w);
  for (SimDouble& e : w.b) e = -e;
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) w.b[i] += w.at(i, j) * w.x[j];
  const SimDouble resid = max_abs(w.b), normx = max_abs(w.x);
  const SimDouble residn = resid / (SimDouble::from_int(N) * norma * normx * epslon());
  // 1 - 1e-13
  const SimDouble low = SimDouble::from_bits(0x3FEFFFFFFFFFFC7Bull), one = SimDouble::from_int(1);
  const SimDouble first = w.x[0], last = w.x[N - 1];
  if (low < first && first < one && low < last && last < one) return true;
  msg_printf(CPU_TRACE, "lpackd failed\n");
  msg_printf(CPU_TRACE, "  x[0] = %lf, x[n-1] = %lf\n", FmtArg::bits(first.bits()), FmtArg::bits(last.bits()));
  msg_printf(CPU_TRACE, "  Residn = %lf, Resid = %lf\n", FmtArg::bits(residn.bits()), FmtArg::bits(resid.bits()));
  return false;
}

}  // namespace

int64_t lpackd(int, char**) {
  StatusGuard status;
  set_sr(get_sr() | SR_CU1);
  msg_printf(CPU_VERBOSE, "lpackd test\n");
  set_sr(get_sr() | 0x20000000);
  for (int run = 0; run < RUNS; ++run) {
    busy(1);
    if (!linpack_solve()) {
      busy(0);
      msg_printf(CPU_VERBOSE, "lpackd test failed\n");
      return 1;
    }
  }
  busy(0);
  msg_printf(CPU_VERBOSE, "lpackd test passed\n");
  return 0;
}
