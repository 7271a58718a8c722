#ifndef CORVASH_MATRIX_LAPACKDECL_H
#define CORVASH_MATRIX_LAPACKDECL_H

#include <cstddef>

// Fortran LAPACK routines used by the library. Fortran passes the length of
// every character argument as a hidden trailing argument (std::size_t since
// gfortran 8). Leaving them out only works by accident of the calling
// convention, so callers go through the wrappers below, which pass them.
extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda,
             int* info, std::size_t uploLen);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda,
             int* info, std::size_t uploLen);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv,
             int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a,
             const int* lda, const int* ipiv, double* b, const int* ldb,
             int* info, std::size_t transLen);
void dsyevr_(const char* jobz, const char* range, const char* uplo,
             const int* n, double* a, const int* lda, const double* vl,
             const double* vu, const int* il, const int* iu,
             const double* abstol, int* m, double* w, double* z,
             const int* ldz, int* isuppz, double* work, const int* lwork,
             int* iwork, const int* liwork, int* info, std::size_t jobzLen,
             std::size_t rangeLen, std::size_t uploLen);
void dstev_(const char* jobz, const int* n, double* d, double* e, double* z,
            const int* ldz, double* work, int* info, std::size_t jobzLen);
}

// Each wrapper returns LAPACK's info. Option arguments are single
// characters, so every hidden length is 1.

inline int lapackDpotrf(const char* uplo, int n, double* a, int lda)
{
  int info = 0;
  dpotrf_(uplo, &n, a, &lda, &info, 1);
  return info;
}

inline int lapackDpotri(const char* uplo, int n, double* a, int lda)
{
  int info = 0;
  dpotri_(uplo, &n, a, &lda, &info, 1);
  return info;
}

inline int lapackDgetrf(int m, int n, double* a, int lda, int* ipiv)
{
  int info = 0;
  dgetrf_(&m, &n, a, &lda, ipiv, &info);
  return info;
}

inline int lapackDgetrs(const char* trans, int n, int nrhs, const double* a,
                        int lda, const int* ipiv, double* b, int ldb)
{
  int info = 0;
  dgetrs_(trans, &n, &nrhs, a, &lda, ipiv, b, &ldb, &info, 1);
  return info;
}

inline int lapackDsyevr(const char* jobz, const char* range, const char* uplo,
                        int n, double* a, int lda, double vl, double vu,
                        int il, int iu, double abstol, int* m, double* w,
                        double* z, int ldz, int* isuppz, double* work,
                        int lwork, int* iwork, int liwork)
{
  int info = 0;
  dsyevr_(jobz, range, uplo, &n, a, &lda, &vl, &vu, &il, &iu, &abstol, m, w, z,
          &ldz, isuppz, work, &lwork, iwork, &liwork, &info, 1, 1, 1);
  return info;
}

inline int lapackDstev(const char* jobz, int n, double* d, double* e,
                       double* z, int ldz, double* work)
{
  int info = 0;
  dstev_(jobz, &n, d, e, z, &ldz, work, &info, 1);
  return info;
}

#endif
