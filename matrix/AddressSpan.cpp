/*
 * Reduces a vector or matrix view to the byte range [lo, hi) that bounds its elements, plus the
 * base, shape, steps and index lists behind it. The range may span gaps between elements, and an
 * empty view gets lo = hi = 0. Index lists are borrowed by pointer, not copied.
 */
#include "matrix/AddressSpan.h"

#include <algorithm>
#include <utility>

namespace {

// Smallest and largest of n positions: of the list, or 0 and n - 1.
std::pair<std::ptrdiff_t, std::ptrdiff_t> extremes(const int* list, int n)
{
  if (list == nullptr)
    return std::make_pair(std::ptrdiff_t(0), std::ptrdiff_t(n - 1));
  // Needs n > 0, as an empty range has no element to dereference; the constructors return early
  // for empty views.
  const auto mm = std::minmax_element(list, list + n);
  return std::make_pair(std::ptrdiff_t(*mm.first), std::ptrdiff_t(*mm.second));
}

std::uintptr_t address(const double* p)
{
  return reinterpret_cast<std::uintptr_t>(p);
}

} // namespace

AddressSpan::AddressSpan()
  : lo(0), hi(0), vector(false), base(nullptr), rows(0), cols(0), rowStep(0),
    colStep(0), rowList(nullptr), colList(nullptr)
{
}

AddressSpan::AddressSpan(const double* p, std::size_t len)
  : lo(reinterpret_cast<std::uintptr_t>(p)),
    hi(reinterpret_cast<std::uintptr_t>(p + len)), vector(true), base(p),
    rows(static_cast<int>(len)), cols(1), rowStep(1), colStep(0),
    rowList(nullptr), colList(nullptr)
{
}

AddressSpan::AddressSpan(const BaseVector<double>& v)
  : lo(0), hi(0), vector(true), base(v.buff), rows(v.n), cols(1),
    rowStep(v.step), colStep(0),
    rowList(v.maskStat == BaseVector<double>::statMaskIndex ? v.index.rep
                                                            : nullptr),
    colList(nullptr)
{
  if (rows <= 0)
    return;
  // A step of either sign: element 0 is not always the lowest.
  std::pair<std::ptrdiff_t, std::ptrdiff_t> r = extremes(rowList, rows);
  // Listed positions are offsets already; only a plain view is scaled. Four elements at step -2
  // reach offsets 0 and -6, so b is the lower address.
  if (rowList == nullptr) {
    r.first *= rowStep;
    r.second *= rowStep;
  }
  const std::uintptr_t a = address(base + r.first);
  const std::uintptr_t b = address(base + r.second);
  lo = std::min(a, b);
  hi = std::max(a, b) + sizeof(double);
}

AddressSpan::AddressSpan(const BaseMatrix<double>& a)
  : lo(0), hi(0), vector(false), base(a.buff), rows(a.rows), cols(a.cols),
    rowStep(1), colStep(a.ld), rowList(a.rowIndex.rep), colList(a.colIndex.rep)
{
  if (rows <= 0 || cols <= 0)
    return;
  const auto r = extremes(rowList, rows);
  const auto c = extremes(colList, cols);
  // Opposite corners bound the view: 3 x 2 with colStep 5 ends at position 2 + 5 = 7, which makes
  // 64 bytes.
  lo = address(base + r.first + c.first * colStep);
  hi = address(base + r.second + c.second * colStep) + sizeof(double);
}

bool AddressSpan::sameLayout(const AddressSpan& o) const
{
  // Lists are compared by pointer, so separate lists with equal contents count as different.
  if (vector != o.vector || base != o.base || rows != o.rows ||
      cols != o.cols || rowList != o.rowList || colList != o.colList)
    return false;
  // A listed row position does not use the row step.
  const bool rowsAlike =
    rowList != nullptr || rows <= 1 || rowStep == o.rowStep;
  // A single column never uses its step.
  return rowsAlike && (cols <= 1 || colStep == o.colStep);
}
