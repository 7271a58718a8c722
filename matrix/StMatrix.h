#ifndef CORVASH_MATRIX_STMATRIX_H
#define CORVASH_MATRIX_STMATRIX_H

#include "matrix/BaseMatrix.h"
#include "matrix/MatStrct.h"
#include "matrix/StVector.h"
#include "support/ArrayHandle.h"
#include "support/Handle.h"
#include "support/Range.h"

#include <iosfwd>

class MatlabMatrix;

// The structured matrix: a BaseMatrix<double> plus one byte, its structure
// pattern (a MatStrct code), which tells the products, solves, updates and
// factorisations which part of the stored numbers is meaningful:
//
//   normal   the whole matrix (no symmetry; triangular operations refuse it)
//   upper    upper triangle with the diagonal: the stored half of a
//            symmetric matrix, or an upper triangular factor
//   lower    the same with the lower triangle
//   uppNDg   strict upper triangle: an upper triangular factor with unit
//            diagonal (the diagonal is never read)
//   lowNDg   the same with the strict lower triangle
//
// Elements outside the pattern's region are neither read nor written.
//
// A matrix that is not square is always normal. The byte is not kept in
// step with size changes; every member that reads the pattern first resets
// it to normal when rows != cols (also through a const matrix, hence the
// byte is mutable), and only then looks at it.
//
// Operands reach BLAS and LAPACK through their linear records
// (getLinMat/getLinVec): owners and block views in place, index views as
// packed copies that written operands copy back over the pattern's region.
// The options that a pattern and the flags imply are those of BlasOptions.
//
// The virtual operations are declared in the order of their table slots:
// the overrides of BaseMatrix<double> at their places, then the additions.
// The factorisations and the other non-virtual members follow them.
class StMatrix : public BaseMatrix<double>
{
public:
  // An empty owner (0 x 0) with pattern normal and the default settings.
  StMatrix();
  // A new owner holding a's elements (a view is copied as an owner), with
  // a's default settings and pattern.
  StMatrix(const StMatrix& a);
  StMatrix& operator=(const StMatrix&) = delete;

  ~StMatrix() override;

  // ---------------------------------------- overrides of BaseMatrix<double>

  // BaseMatrix<double>::makeSymm, then pattern normal.
  void makeSymm(bool lowerToUpper) override;
  // Reads "@BaseMatrix" and "@StMatrix" records (versions 0 and 1; see
  // StMatrix.cpp). Writing is the base's: a structured matrix is saved as
  // "@BaseMatrix", without its pattern. The pattern byte is left as it was.
  void load(std::ifstream& is, bool nested) override;
  // A matrix source is copied with its size and pattern; a vector source
  // becomes the single column (pattern normal). Null: InternalException.
  void assignVirtual(const TempMatMethods* src) override;
  // Every element := the carried double; pattern normal.
  void assignVirtual(const TempMatMethods_AssignElement_Generic* e) override;
  // The pattern, after the non-square reset.
  unsigned char getStrctPatt() const override;
  // Takes over the wrapped (structured) matrix together with its pattern.
  void convertWrapped(BaseMatWrapper<double>& w) override;
  // Heap factories; the caller owns the result. copy() holds this matrix's
  // elements, settings and pattern; newEmpty() is an empty StMatrix with
  // the defaults; newEmptyVector() an empty StVector, so that the row,
  // column and diagonal views of a structured matrix are numeric vectors.
  StMatrix* copy() const override;
  StMatrix* newEmpty() const override;
  StVector* newEmptyVector() const override;

  // -------------------------------------------------------- additions

  // Growth increment 10, doubling on, default fill value 0.0.
  void setDefValues() override;

  // This matrix (a view or an empty owner) becomes a view, without copy,
  // of the block rows x cols of the array's real data (leading dimension
  // = the array's rows). The view holds no watcher: the caller keeps the
  // array alive and unchanged in shape. The pattern is not touched.
  virtual void maskMatlab(MatlabMatrix& a, const Range& rows,
                          const Range& cols);
  // Copies a's pattern region: into this matrix's region when its pattern
  // is not normal (equal or transposing patterns only); otherwise with a's
  // size, this matrix taking a's pattern.
  virtual void assignStrct(const StMatrix& a);
  using BaseMatrix<double>::assignStrct;
  // p > 4: InvalidParameterException "spatt"; p != normal on a non-square
  // matrix: "Need square matrix". Changes nothing else.
  virtual void setStrctPatt(unsigned char p) const;
  // fillStrct(rows, cols, defFill).
  virtual void fillStrct();
  // With size m x n already and a pattern other than normal, sets exactly
  // the pattern's region to v; otherwise fill(m, n, v), the pattern
  // becoming normal when m != n.
  virtual void fillStrct(int m, int n, double v);
  // fillStrct(m, n, defFill); n = -1 means n = m.
  virtual void fillStrct(int m, int n);

  // Matrix-vector products, solves and rank updates (StMatrixProducts.cpp).
  // op(A) is A or A' by trans, T the triangular factor of the pattern.
  //
  // y := a*op(A)*x + b*y (symmetric product for upper/lower).
  virtual void mulVec(StVector& y, const StVector& x, bool trans, double a,
                      double b) const;
  // x := op(T)*x
  virtual void triMulVec(StVector& x, bool trans) const;
  // x := op(T)^-1 * x
  virtual void backsubst(StVector& x, bool trans) const;
  // x := op(D*T)^-1 * x, D = diag(d)
  virtual void backsubst(StVector& x, const StVector& d, bool trans) const;
  // A := A + a*x*x' (only the stored triangle for upper/lower)
  virtual void rankOne(const StVector& x, double a);
  // A := A + a*x*y' (normal only)
  virtual void rankOne(const StVector& x, double a, const StVector& y);
  // Every column (toCols) or row of A := itself + a*v (normal only).
  virtual void addVec(const StVector& v, double a, bool toCols);
  // A := A + a*(x*y' + y*x') on the stored triangle
  virtual void symRankTwo(const StVector& x, const StVector& y, double a);

  // Matrix-matrix products and solves (StMatrixProducts.cpp). Note the
  // different flag orders of backsubst and triMul.
  //
  // B := a*op(T)^-1*B (left) or a*B*op(T)^-1
  virtual void backsubst(StMatrix& B, bool left, bool trans, double a) const;
  // B := op(D*T)^-1*B (left) or B*op(D*T)^-1
  virtual void backsubst(StMatrix& B, const StVector& d, bool left,
                         bool trans) const;
  // C := a*op(A)*op(B) + b*C; C ends normal.
  virtual void mul(const StMatrix& A, bool tA, const StMatrix& B, bool tB,
                   double a, double b);
  // mul(A, false, B, false, a, b)
  virtual void mul(const StMatrix& A, const StMatrix& B, double a, double b);
  // C := a*op(A)*op(A)' + b*C on C's stored triangle
  virtual void symMul(const StMatrix& A, bool trans, double a, double b);
  // C := a*op(A)*diag(d)*op(A)' + b*C on C's stored triangle
  virtual void symMulDiag(const StMatrix& A, bool trans, const StVector& d,
                          double a, double b);
  // C := a*(op(A)*op(B)' + op(B)*op(A)') + b*C on C's stored triangle
  virtual void symMul(const StMatrix& A, bool trans, const StMatrix& B,
                      double a, double b);
  // B := a*op(T)*B (left) or a*B*op(T)
  virtual void triMul(StMatrix& B, bool trans, bool left, double a) const;

  // Diagonal scalings (StMatrixElementwise.cpp), D = diag(d).
  //
  // C := [C +] D*B, or D^-1*B with inverse, over B's region
  virtual void mulDiag(const StVector& d, const StMatrix& B, bool inverse,
                       bool accumulate);
  // C := [C +] B*D, or B*D^-1 with inverse, over B's region
  virtual void mulDiag(const StMatrix& B, const StVector& d, bool inverse,
                       bool accumulate);
  // C := a*D*A*D + b*C on C's stored triangle
  virtual void mulDiagSym(const StMatrix& A, const StVector& d, double a,
                          double b);
  // C := a*(D*A + A*D) + b*C on C's stored triangle
  virtual void addMulDiagSym(const StMatrix& A, const StVector& d, double a,
                             double b);

  // Element-wise sums over the pattern's region (StMatrixElementwise.cpp,
  // except the two forms that first copy an operand).
  //
  // A := A + a*B (equal sizes and patterns)
  virtual void addsmul(const StMatrix& B, double a);
  // This matrix := P + a*Q (equal sizes and patterns); takes P's pattern.
  virtual void addsmul(const StMatrix& P, const StMatrix& Q, double a);
  // a*b added to every element of the region
  virtual void addsmul(double a, double b);
  // This matrix := B over B's region with B's pattern, then a*b added.
  virtual void addsmul(const StMatrix& B, double a, double b);

  // The sum of the diagonal; the column count for a unit-diagonal pattern.
  virtual double trace() const;
  // trace(A'*B) over the pattern (StMatrixElementwise.cpp)
  virtual double traceProd(const StMatrix& B) const;
  // Column sums (perColumn) or row sums of all elements into out, added to
  // out when accumulate and out has the result length
  // (StMatrixElementwise.cpp).
  virtual void sum(StVector& out, bool perColumn, bool accumulate) const;
  // The same into a new vector.
  virtual StVector sum(bool perColumn) const;

  // A full symmetric matrix from the stored triangle (a unit-diagonal
  // pattern first gets diagonal 1.0); pattern normal. Pattern normal:
  // WrongStatusException "strpatt".
  virtual void makeSymmAuto();
  // The same; for a unit-diagonal pattern the diagonal becomes d, which
  // must have rows entries.
  virtual void makeSymmAuto(const StVector& d);
  // The largest relative difference to B over this matrix's region (see
  // StVector::maxRelDiff; NaN against anything counts as infinitely
  // different), 0 when there is none; *pos, when pos is given, receives its
  // column-major position i + j * rows (-1 when the result is 0).
  virtual double maxRelDiff(const BaseMatrix<double>& B,
                            int* pos = nullptr) const;

  // --------------------------------------------------- non-virtual members

  // A := (A + A') / 2; square only ("Must be square"); pattern kept.
  void sym();
  // A new vector viewing the whole main diagonal, held by the returned
  // handle; the empty handle for a matrix without elements. A
  // unit-diagonal pattern (whose diagonal is not stored) is refused with
  // WrongStatusException "Wrong strpatt".
  Handle<StVector> diag() const;

  // Element-wise operations on the region (StMatrixElementwise.cpp).
  //
  // A := a*A
  void smul(double a);
  // A takes B's size and pattern, then A := a*B on the region
  void smul(const StMatrix& B, double a);
  // A takes A1's size and pattern, then A := A1 .* B1 on the region
  void prod(const StMatrix& A1, const StMatrix& B1);
  // A := A .* B on the region
  void prod(const StMatrix& B);
  // Sums of squares of all elements per column (perColumn) or row.
  void sumSquares(StVector& v, bool perColumn, bool accumulate) const;
  // The same weighted by w (over rows for perColumn, else over columns).
  void sumSquares(StVector& v, const StVector& w, bool perColumn,
                  bool accumulate) const;
  // Sums of A .* op(B) per column (perColumn) or row.
  void sumProd(const StMatrix& B, StVector& v, bool transB, bool perColumn,
               bool accumulate) const;

  // Rank-one Cholesky update and downdate of a square upper or lower
  // factor (StMatrixFactor.cpp). Z (d x n) and z (length d) are optional
  // dependents Z' = G^-1 B carried along; a workspace owner too short
  // grows, a view must be long enough. The update raises
  // NumericalException for x or z not finite (nothing changed). The
  // downdate returns 1 when the downdated matrix is not positive definite
  // or the result would not be finite (nothing changed), else 0.
  void cholUpdRk1(const StVector& x, StVector& c, StVector& s, StVector& wk,
                  StMatrix* Z, const StVector* z);
  int cholDndRk1(const StVector& x, StVector& c, StVector& s,
                 BaseVector<int>& flipped, StVector& wk, bool isSolved,
                 StMatrix* Z, const StVector* z);

  // Dense factorisations through LAPACK (StMatrixFactor.cpp). They return
  // LAPACK's status instead of throwing on numerical failure; a pivot that
  // is not finite counts as a failure at its 1-based index, as a
  // non-positive or zero pivot does for LAPACK (for the eigen-decompositions:
  // an element of the stored triangle, at the index of its column).
  //
  // Cholesky factor in the stored triangle (upper or lower); zeroOther
  // clears the other strict triangle first.
  int cholDecomp(bool zeroOther);
  // The factor replaced by the same triangle of the inverse.
  int invCholInPlace();
  // out := diag((L*L')^-1), L the strict lower part with diagonal dg.
  void diagInvChol(const StVector& dg, StVector& out) const;
  // The same with the stored diagonal of a lower factor.
  void diagInvChol(StVector& out) const;
  // A = P*L*U in place; piv receives LAPACK's 1-based pivots.
  int luDecomp(BaseVector<int>& piv);
  // X := op(A)^-1 * B from the LU factors.
  void luSolve(const BaseVector<int>& piv, const StMatrix& B, StMatrix& X,
               bool trans) const;
  // log|det A| from the LU factors; sign := +1.0 or -1.0.
  double logDetLU(const BaseVector<int>& piv, double& sign) const;
  // out := diag(A^-1) from the LU factors (switches the pattern meanwhile).
  void diagInvLU(const BaseVector<int>& piv, StVector& out);

  // Symmetric eigen-decomposition of the stored triangle, which it
  // destroys (StMatrixFactor.cpp); eigenvalues ascending, eigenvector
  // signs normalised.
  int eigenVals(StVector& evals);
  int eigenDecomp(StVector& evals, StMatrix& evecs);

  // Extension of a square upper or lower Cholesky factor (an owner) by a
  // border: one row and column [A v; v' d], or a block [A V; V' D]
  // (StMatrixCholExt.cpp). First-kind dependents Z_i' = G^-1 R_i grow by
  // the new rows in zVecs/zBlocks, second-kind ones W_j = P_j G by the new
  // columns in wVecs/wBlocks; empty lists mean no dependents (the lists are
  // only read; every dependent must own its storage). Returns 1, changing
  // nothing, when the Schur complement is not positive definite or its
  // factor not finite, else 0.
  int cholext(const StVector& v, double d, bool isSolved,
              const ArrayHandle<StMatrix*>& zMats,
              const ArrayHandle<StVector*>& zVecs,
              const ArrayHandle<StMatrix*>& wMats,
              const ArrayHandle<StVector*>& wVecs);
  int cholext(const StMatrix& V, const StMatrix& D, bool isSolved,
              const ArrayHandle<StMatrix*>& zMats,
              const ArrayHandle<StMatrix*>& zBlocks,
              const ArrayHandle<StMatrix*>& wMats,
              const ArrayHandle<StMatrix*>& wBlocks);

  // Rank-one modification L*L' + alpha*x*x' of a lower factor with
  // dependents, in the older product-form and explicit-rotation schemes
  // (StMatrixLowRank.cpp); 1 on failure (nothing changed), else 0.
  // cholUpdRk1Negative_old is the alpha < 0 branch, without checks.
  int cholUpdRk1_old(const StVector& x, double alpha, bool isSolved,
                     const ArrayHandle<StMatrix*>& zMats,
                     const ArrayHandle<StMatrix*>& wMats, StVector* cVec,
                     ArrayHandle<double>& wkArr, ArrayHandle<double>& sArr);
  int cholUpdRk1Negative_old(const StVector& x, double alpha, bool isSolved,
                             const ArrayHandle<StMatrix*>& zMats,
                             const ArrayHandle<StMatrix*>& wMats,
                             StVector* cVec, ArrayHandle<double>& wkArr,
                             ArrayHandle<double>& sArr);
  // Update by exchange of indices: not available, always throws.
  void cholUpdExch(int, int, int, StMatrix*);

  // Product-form rank-one update of A = L*D*L' with L unit lower
  // triangular (StMatrixLowRank.cpp); 1 when checkPD refuses a downdate,
  // x holds a value that is not finite or D̃ would not be (D, L and Z
  // unchanged), else 0.
  int cholDecUpdateSpec(StVector& diagVec, const StVector& x, double alpha,
                        bool isSolved, bool checkPD, StVector* pVec,
                        StVector* betaVec, StMatrix* Z);
  void cholDecUpdateSpecComplete(const ArrayHandle<double>& p,
                                 const ArrayHandle<double>& beta);
  static void cholDecUpdateSpecDrag(StMatrix& Z, const ArrayHandle<double>& p,
                                    const ArrayHandle<double>& beta,
                                    bool backward);

  // Low-rank Cholesky representations (R, delta) of diag(d) +- V*V'
  // (StMatrixLowRank.cpp): built on V, solved and combined on R.
  void cholDecLowRank(StVector& d, StMatrix& R) const;
  void cholDecLowRankMinus(StVector& d, StMatrix& R) const;
  // x := L^-1 b
  void cholLRBacksubst(const StVector& delta, const StVector& b,
                       StVector& x) const;
  // X := L^-1 B; with trans X := B L^-T
  void cholLRBacksubst(const StVector& delta, const StMatrix& B, StMatrix& X,
                       bool trans) const;
  // x := L^-T b
  void cholLRBacksubsT(const StVector& delta, const StVector& b,
                       StVector& x) const;
  // X := L^-T B; with trans X := B L^-1
  void cholLRBacksubsT(const StVector& delta, const StMatrix& B, StMatrix& X,
                       bool trans) const;
  // Combines the triangular factor F (diagonal in dg) with L.
  void cholLRUpdateFact(const StVector& delta, StMatrix& F,
                        StVector& dg) const;

  // The structure pattern; see the class comment for the non-square rule.
  mutable unsigned char strctPatt;

private:
  // The non-square reset.
  void resetIfNotSquare() const;
  // The "@StMatrix" record body from its version on.
  void loadStMatrixRecord(std::ifstream& is);
};

#endif
