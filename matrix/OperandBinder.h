#ifndef CORVASH_MATRIX_OPERANDBINDER_H
#define CORVASH_MATRIX_OPERANDBINDER_H

#include "matrix/AddressSpan.h"
#include "matrix/BaseLinMat.h"
#include "matrix/BaseLinVec.h"
#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/SourceNames.h"

#include <array>
#include <list>

// The operands of one structured-matrix or vector member, bound in one
// place. For each operand it runs the stale-view check, resolves memory it
// shares with a written operand, hands out its linear record and, on
// commit, writes the written ones back. The aliasing contract it carries
// out is in docs/DESIGN.md ("Operands that share memory").
//
// A written operand is bound first (writes), then the read ones (reads):
// a read operand whose elements meet a written one is replaced by a private
// copy, because the member would read elements it has already overwritten
// (BLAS gives no result for overlapping arguments at all, and sizing the
// result destroys its old elements before they are read). Under the rule
// sameInPlace a read operand with the written one's very layout is used in
// place: members whose kernels read element k of every operand before they
// write element k of the target.
//
// Where the read operand is large and the written one small (the
// matrix-vector members), the written vector goes aside instead
// (writesAside, bound after the reads): the member computes into a private
// vector that commit hands to the caller's.
//
// The binder owns the copies and the records, so what it hands out lives
// as long as the binder. A record still holding a packed copy when the
// binder ends without commit (an exception passing through) writes back in
// its own destructor, as linear records do.
class OperandBinder
{
public:
  enum class Overlap { copy, sameInPlace };

  // at: where the stale-view checks report.
  explicit OperandBinder(const ThrowSite& at, Overlap rule = Overlap::copy);
  OperandBinder(const OperandBinder&) = delete;
  OperandBinder& operator=(const OperandBinder&) = delete;

  // A written operand: checked, then kept for the overlap tests of the
  // read operands bound after it.
  StMatrix& writes(StMatrix& c);
  StVector& writes(StVector& y);

  // A read operand: checked; the operand itself, or a private copy when it
  // meets a written operand (see the class comment).
  const StMatrix& reads(const StMatrix& a);
  const StVector& reads(const StVector& x);

  // The written vector y, after its check: y itself, or, when it meets one
  // of the read operands bound so far, a private owner (holding y's
  // elements when keep) whose elements commit hands back to y, y taking
  // their length as a sizing member would (an owner takes it, a view of
  // another length is refused).
  StVector& writesAside(StVector& y, bool keep);

  // Linear records (BaseLinMat.h, BaseLinVec.h) of bound operands: read
  // ones over pattern p, written ones with their write-back target set.
  const BaseLinMat<double>& record(const StMatrix& a, unsigned char p);
  BaseLinMat<double>& recordWritten(StMatrix& c, unsigned char p);
  const BaseLinVec<double>& record(const StVector& x);
  BaseLinVec<double>& recordWritten(StVector& y);

  // Writes the written records back and hands an aside result to its
  // vector.
  void commit();

private:
  // The most operands and records a member binds (the L D L' update
  // writes five: the factor, D, Z, p and beta).
  static constexpr int capacity = 5;

  // Whether a read operand at s must be copied.
  bool mustCopy(const AddressSpan& s) const;
  // Spans of the bound operands, in binding order.
  struct Spans
  {
    std::array<AddressSpan, capacity> at;
    int count = 0;
    const AddressSpan* begin() const { return at.data(); }
    const AddressSpan* end() const { return at.data() + count; }
  };
  static void keepSpan(Spans& spans, const AddressSpan& s);
  // The stale-view check and the span of a written operand, resp. of a
  // read one (true: it must be copied).
  template <class C>
  void bindWritten(const C& c);
  template <class C>
  bool bindRead(const C& c);
  template <class R>
  R& nextRecord(std::array<R, capacity>& records, int& used);

  ThrowSite at;
  Overlap rule;
  Spans written;
  Spans read;
  // Lists: their elements never move, and an empty one allocates nothing
  // (the copies are the rare path).
  std::list<StMatrix> matCopies;
  std::list<StVector> vecCopies;
  std::array<BaseLinMat<double>, capacity> matRecords;
  std::array<BaseLinVec<double>, capacity> vecRecords;
  int matUsed, vecUsed;
  StVector* asideOf;
  StVector* aside;
};

#endif
