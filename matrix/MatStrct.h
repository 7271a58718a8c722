#ifndef CORVASH_MATRIX_MATSTRCT_H
#define CORVASH_MATRIX_MATSTRCT_H

// Structure-pattern codes: which part of a square matrix an operation
// covers. Each code also has a name with the prefix "strct".
class MatStrct
{
public:
  static constexpr unsigned char normal = 0; // whole matrix, any shape
  static constexpr unsigned char upper = 1;  // upper triangle with diagonal
  static constexpr unsigned char lower = 2;  // lower triangle with diagonal
  static constexpr unsigned char uppNDg = 3; // strict upper triangle
  static constexpr unsigned char lowNDg = 4; // strict lower triangle
  static constexpr unsigned char last = 4;   // largest valid code

  static constexpr unsigned char strctNormal = normal;
  static constexpr unsigned char strctUpper = upper;
  static constexpr unsigned char strctLower = lower;
  static constexpr unsigned char strctUppNDg = uppNDg;
  static constexpr unsigned char strctLowNDg = lowNDg;
  static constexpr unsigned char strctLast = last;

  // A triangle with its diagonal; also the half that holds a symmetric
  // matrix.
  static constexpr bool isTriangle(unsigned char p)
  {
    return p == upper || p == lower;
  }
  // A strict triangle: triangular kernels take its diagonal as ones.
  static constexpr bool isUnitDiagonal(unsigned char p)
  {
    return p == uppNDg || p == lowNDg;
  }
};

#endif
