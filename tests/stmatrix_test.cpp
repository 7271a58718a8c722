/*
 * Checks StMatrix, a matrix of doubles stored column by column that carries a pattern byte saying
 * which triangle counts and whether the diagonal does. A typical test fills a small matrix with
 * setTo, sets the byte, runs one operation, and compares the elements and the byte afterwards with
 * hand-computed values. Failures go through outcome, which turns a call into "ok" or the
 * exception's name and text, so refusals can be compared as strings. After most refusals the
 * target is inspected too, because a refused call has to leave it as it was. Views are checked by
 * writing through them and reading the parent matrix or the MATLAB array.
 */
#include "matrix/BaseMatWrapper.h"
#include "matrix/BlasOptions.h"
#include "matrix/MatlabMatrix.h"
#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "matrix/TempStMatrix.h"
#include "support/Handle.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include "host/StandInHost.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

typedef std::vector<double> Vals;
using namespace testutil;

const unsigned char normal = MatStrct::normal;
const unsigned char upper = MatStrct::upper;
const unsigned char lower = MatStrct::lower;
const unsigned char uppNDg = MatStrct::uppNDg;
const unsigned char lowNDg = MatStrct::lowNDg;

// The text that a failure with location in the StMatrix source carries.
std::string at(int line)
{
  // The suffix starts with a newline, so a test that wraps its text in firstLine compares the
  // message without the location, while one that appends at(...) pins the exact place of the
  // throw.
  return "\nFile: quarn/matrix/StMatrix (line " + std::to_string(line) + ")";
}

// ----------------------------------------------------------------- pattern

TEST(StMatrixPattern, NewMatrixIsAnEmptyNormalOwnerWithDefaults)
{
  StMatrix a;
  EXPECT_EQ(a.rows, 0);
  EXPECT_EQ(a.cols, 0);
  EXPECT_FALSE(a.isMask());
  EXPECT_EQ(a.getTS(), 0);
  EXPECT_EQ(a.strctPatt, normal);
  EXPECT_EQ(a.defFill, 0.0);
  EXPECT_EQ(a.buffIncr, 10);
  EXPECT_TRUE(a.growDouble);
}

TEST(StMatrixPattern, SetStrctPattRules)
{
  struct Case
  {
    int m, n;
    unsigned char p;
    std::string expected;
  };
  // The order of the checks shows in the 2 x 3 case with value 5: it breaks both rules, yet the
  // invalid pattern value is reported and not the shape. A 0 x 0 matrix counts as square, so lower
  // is accepted there.
  const Case cases[] = {
    {3, 3, upper, "ok"},
    {3, 3, lowNDg, "ok"},
    {0, 0, lower, "ok"},
    {2, 3, normal, "ok"},
    {3, 3, 5, "InvalidParameterException: spatt" + at(396)},
    {2, 3, 5, "InvalidParameterException: spatt" + at(396)},
    {2, 3, upper, "InvalidParameterException: Need square matrix" + at(398)},
    {3, 2, uppNDg, "InvalidParameterException: Need square matrix" + at(398)},
  };
  for (const Case& c : cases) {
    StMatrix a;
    // The 0 x 0 case skips resize and so uses the matrix just as it was constructed.
    if (c.m > 0)
      a.resize(c.m, c.n);
    const Vals before = elems(a);
    const std::string got = outcome([&] { a.setStrctPatt(c.p); });
    EXPECT_EQ(got, c.expected) << c.m << "x" << c.n << " p=" << int(c.p);
    // A refused call must leave the byte at normal, and setting a pattern never touches the
    // elements, not even those outside the new region.
    EXPECT_EQ(a.strctPatt, got == "ok" ? c.p : normal);
    EXPECT_EQ(elems(a), before);
  }
}

// The reset is lazy. Going to 3 x 4 and back to 3 x 3 without a read keeps upper, but a read while
// the matrix is 3 x 4 stores normal for good, so the return to 3 x 3 does not bring upper back.
TEST(StMatrixPattern, NonSquareResetOnlyWhenThePatternIsRead)
{
  StMatrix a;
  setTo(a, 3, 3, counting(3, 3));
  a.setStrctPatt(upper);
  a.expand(3, 4);
  a.shrink(3, 3);
  EXPECT_EQ(a.getStrctPatt(), upper);

  a.expand(3, 4);
  // The field is read directly here because getStrctPatt would itself trigger the reset under
  // test.
  EXPECT_EQ(a.strctPatt, upper);
  const StMatrix& c = a;
  // The read goes through a const reference, so even a const access changes the stored byte; the
  // next check sees that in the field itself.
  EXPECT_EQ(c.getStrctPatt(), normal);
  EXPECT_EQ(a.strctPatt, normal);
  a.shrink(3, 3);
  EXPECT_EQ(a.getStrctPatt(), normal);
}

TEST(StMatrixPattern, MakeSymmMirrorsAndEndsNormal)
{
  StMatrix a;
  // By rows the data is ((1, 9), (2, 3)). With true the lower triangle is the source, so the 2
  // replaces the 9.
  setTo(a, 2, 2, {1, 2, 9, 3});
  a.setStrctPatt(lower);
  a.makeSymm(true);
  EXPECT_EQ(elems(a), (Vals{1, 2, 2, 3}));
  EXPECT_EQ(a.strctPatt, normal);

  StMatrix b;
  setTo(b, 2, 3, counting(2, 3));
  EXPECT_EQ(firstLine(outcome([&] { b.makeSymm(false); })),
            "WrongDimensionException: Matrix must be square");
}

// ------------------------------------------------------------------- fills

TEST(StMatrixFill, FillStrctSetsExactlyThePatternRegion)
{
  // Elements of a 3 x 3 matrix column by column; x marks a filled one.
  struct Case
  {
    unsigned char p;
    // Character k stands for row k % 3 and column k / 3. For upper, "x..xx.xxx" therefore reads as
    // one, two and three filled elements in columns 0, 1 and 2.
    const char* region;
  };
  const Case cases[] = {
    {normal, "xxxxxxxxx"}, {upper, "x..xx.xxx"},  {lower, "xxx.xx..x"},
    {uppNDg, "...x..xx."}, {lowNDg, ".xx..x..."},
  };
  for (const Case& c : cases) {
    StMatrix a;
    setTo(a, 3, 3, counting(3, 3));
    a.setStrctPatt(c.p);
    a.fillStrct(3, 3, 7.0);
    // Elements outside the region must keep their counting values, so the expectation starts from
    // the old contents and overwrites just the marked positions.
    Vals expected = counting(3, 3);
    for (int k = 0; k < 9; ++k)
      if (c.region[k] == 'x')
        expected[static_cast<std::size_t>(k)] = 7.0;
    EXPECT_EQ(elems(a), expected) << "pattern " << int(c.p);
    EXPECT_EQ(a.strctPatt, c.p);
  }
}

TEST(StMatrixFill, OtherSizeFillsEverythingAndResetsWhenNotSquare)
{
  StMatrix a;
  setTo(a, 3, 3, counting(3, 3));
  a.setStrctPatt(lowNDg);
  // With a new size the old contents have no meaning, so the fill covers the whole matrix and not
  // just the strict lower triangle. As 2 x 3 is not square, the pattern falls back to normal.
  a.fillStrct(2, 3, 7.0);
  EXPECT_EQ(a.rows, 2);
  EXPECT_EQ(a.cols, 3);
  EXPECT_EQ(elems(a), Vals(6, 7.0));
  EXPECT_EQ(a.strctPatt, normal);

  // A square matrix of a new size keeps its pattern byte.
  StMatrix b;
  setTo(b, 2, 2, counting(2, 2));
  b.setStrctPatt(upper);
  // Going from 2 x 2 to 3 x 3 fills all nine elements although the byte says upper; the pattern
  // limits a fill only when the size stays the same.
  b.fillStrct(3, 3, 1.5);
  EXPECT_EQ(elems(b), Vals(9, 1.5));
  EXPECT_EQ(b.strctPatt, upper);
}

TEST(StMatrixFill, DefaultValueForms)
{
  StMatrix a;
  setTo(a, 3, 3, counting(3, 3));
  a.setStrctPatt(uppNDg);
  a.defFill = -1.0;
  // With -1 as the second size the matrix stays 3 x 3, and without a value the fill takes defFill.
  // The strict upper triangle sits at storage indices 3, 6 and 7, which become -1.
  a.fillStrct(3, -1);
  EXPECT_EQ(elems(a), (Vals{1, 2, 3, -1, 5, 6, -1, -1, 9}));
  a.setStrctPatt(normal);
  a.fillStrct();
  EXPECT_EQ(elems(a), Vals(9, -1.0));
}

TEST(StMatrixFill, RegionFillWritesThroughAnIndexView)
{
  StMatrix parent;
  setTo(parent, 3, 3, counting(3, 3));
  // Row positions 2 and 0 put the view's rows in reverse order, so the lower triangle of the view
  // is not a triangle of the parent. The 9 at parent(2,2) is v(0,1), above the view's diagonal,
  // and survives.
  ArrayHandle<int> pos = handleOf({2, 0});
  StMatrix v;
  v.reassign(parent, Range(pos), Range(1, 2, 1));
  v.setStrctPatt(lower);
  v.fillStrct(2, 2, 0.0);
  // v(0,0) = parent(2,1), v(1,0) = parent(0,1), v(1,1) = parent(0,2).
  EXPECT_EQ(elems(parent), (Vals{1, 2, 3, 0, 5, 0, 0, 8, 9}));
}

// ------------------------------------------------------------ BLAS options

TEST(StMatrixBlasOptions, PatternsAndFlagsMapToTheStandardEnumerators)
{
  struct Case
  {
    unsigned char p;
    int uplo, diag;
    const char* lapack;
  };
  // The numbers are the CBLAS enumerators: 121 and 122 for upper and lower, 131 and 132 for
  // non-unit and unit diagonal. The two patterns without a diagonal map to unit, as their diagonal
  // is implied to be one.
  const Case cases[] = {
    {upper, 121, 131, "U"},
    {lower, 122, 131, "L"},
    {uppNDg, 121, 132, "U"},
    {lowNDg, 122, 132, "L"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlasOptions::uplo(c.p), c.uplo);
    EXPECT_EQ(BlasOptions::diag(c.p), c.diag);
    EXPECT_EQ(std::string(BlasOptions::lapackUplo(c.p)), c.lapack);
  }
  EXPECT_EQ(BlasOptions::trans(true), 112);
  EXPECT_EQ(BlasOptions::trans(false), 111);
  EXPECT_EQ(BlasOptions::side(true), 141);
  EXPECT_EQ(BlasOptions::side(false), 142);
  // Neither normal nor an invalid byte names a triangle, so both conversions must throw instead of
  // picking a default.
  for (unsigned char p : {normal, static_cast<unsigned char>(5)}) {
    EXPECT_THROW(BlasOptions::uplo(p), InternalException);
    EXPECT_THROW(BlasOptions::diag(p), InternalException);
  }
}

// ------------------------------------------------------------- MATLAB views

class StMatrixMaskMatlab : public ::testing::Test
{
protected:
  // The array is 4 x 5 and element (i, j) holds 1 + i + 4 * j, which makes the expected values
  // below easy to derive.
  StMatrixMaskMatlab()
    : arr(standin::makeDouble(4, 5, counting(4, 5))), wrap(arr, true)
  {
  }

  // Must stay declared before wrap: members are initialised in declaration order, and the
  // initialiser of wrap reads arr.
  mxArray* arr;
  MatlabMatrix wrap;
};

TEST_F(StMatrixMaskMatlab, FullRangesGiveABlockViewThatWritesThrough)
{
  StMatrix a;
  // Allowed because the matrix is still 0 x 0 and so square; after the masking the byte no longer
  // fits the 4 x 5 shape.
  a.setStrctPatt(upper);
  a.maskMatlab(wrap, RangeFull::defR, RangeFull::defR);
  EXPECT_TRUE(a.isMask());
  EXPECT_EQ(a.maskStat, StMatrix::statMaskBlock);
  EXPECT_EQ(a.rows, 4);
  EXPECT_EQ(a.cols, 5);
  EXPECT_EQ(a.ld, 4);
  EXPECT_EQ(elems(a), counting(4, 5));
  // The pattern byte is left alone; read, it is normal for 4 x 5.
  EXPECT_EQ(a.strctPatt, upper);
  EXPECT_EQ(a.getStrctPatt(), normal);

  a.set(1, 2, -3.0);
  // Element (1, 2) lies at 1 + 2 * 4 = 9 in the array, so the write went to MATLAB storage and not
  // to a copy.
  EXPECT_EQ(standin::values(arr)[1 + 2 * 4], -3.0);
}

TEST_F(StMatrixMaskMatlab, RangesSelectRowsAndColumns)
{
  StMatrix a;
  // Range bounds are inclusive, so this selects rows 1 and 2. The last element of the view is
  // array element (2, 4), with value 1 + 2 + 16 = 19.
  a.maskMatlab(wrap, Range(1, 2, 1), RangeFull::defR);
  EXPECT_EQ(a.rows, 2);
  EXPECT_EQ(a.cols, 5);
  EXPECT_EQ(a.get(0, 0), 2.0);
  EXPECT_EQ(a.get(1, 4), 19.0);

  // Columns 4 and 0 are not a contiguous run, so the view has to keep index positions. Its element
  // (3, 1) is array element (3, 0), at storage index 3.
  ArrayHandle<int> cols = handleOf({4, 0});
  StMatrix b;
  b.maskMatlab(wrap, Range(0, 3, 1), Range(cols));
  EXPECT_EQ(b.maskStat, StMatrix::statMaskIndex);
  EXPECT_EQ(elems(b), (Vals{17, 18, 19, 20, 1, 2, 3, 4}));
  b.set(3, 1, 100.0);
  EXPECT_EQ(standin::values(arr)[3], 100.0);
}

TEST_F(StMatrixMaskMatlab, RefusalsLeaveTheMatrixUnchanged)
{
  // Column 5 and row 4 are each one past the end of the 4 x 5 array.
  StMatrix a;
  EXPECT_EQ(firstLine(outcome(
              [&] { a.maskMatlab(wrap, RangeFull::defR, Range(0, 5, 1)); })),
            "OutOfRangeException: OutOfRangeException: unspecified");
  EXPECT_EQ(firstLine(outcome(
              [&] { a.maskMatlab(wrap, Range(2, 4, 1), RangeFull::defR); })),
            "OutOfRangeException: OutOfRangeException: unspecified");
  EXPECT_FALSE(a.isMask());
  EXPECT_EQ(a.rows, 0);

  // A matrix that owns elements cannot turn into a view, even when the ranges are valid. It has to
  // be a view already or be empty.
  StMatrix owner;
  owner.resize(2, 2);
  EXPECT_EQ(firstLine(outcome([&] {
              owner.maskMatlab(wrap, RangeFull::defR, RangeFull::defR);
            })),
            "MaskObjectException: Needs to be mask or empty!");
  EXPECT_FALSE(owner.isMask());
}

TEST(StMatrixMaskMatlabEmpty, ArrayWithoutRowsOrColumnsCannotBeViewed)
{
  for (int k = 0; k < 2; ++k) {
    MatlabMatrix w(
      k == 0 ? standin::makeDouble(0, 3) : standin::makeDouble(3, 0), true);
    StMatrix a;
    const std::string got =
      outcome([&] { a.maskMatlab(w, RangeFull::defR, RangeFull::defR); });
    // Just the exception name before the colon is compared. Had the call succeeded, find would
    // return npos and substr would give the whole "ok", so the check would still fail.
    EXPECT_EQ(got.substr(0, got.find(':')), "InvalidParameterException");
    EXPECT_FALSE(a.isMask());
  }
}

// ------------------------------------------------------------ file records

std::string loaded(StMatrix& a, const Bytes& b, bool nested = false)
{
  // load reads from a file stream, so the bytes take a detour through a scratch file. Binary mode
  // keeps bytes that look like line ends from being translated on some platforms.
  ScratchFile f("load");
  f.setBytes(b);
  std::ifstream is(f.path, std::ios::binary);
  return firstLine(outcome([&] { a.load(is, nested); }));
}

TEST(StMatrixRecord, VersionZeroHoldsTheRowsOneAfterTheOther)
{
  StMatrix a;
  Rec r;
  // After the tag come the version, the rows and the columns. The values 1 to 6 are the rows (1,
  // 2, 3) and (4, 5, 6), which column by column gives 1, 4, 2, 5, 3, 6.
  r.tag("@StMatrix").i32(0).i32(2).i32(3);
  for (int k = 1; k <= 6; ++k)
    r.f64(k);
  EXPECT_EQ(loaded(a, r.b), "ok");
  ASSERT_EQ(a.rows, 2);
  ASSERT_EQ(a.cols, 3);
  EXPECT_EQ(elems(a), (Vals{1, 4, 2, 5, 3, 6}));
}

TEST(StMatrixRecord, VersionZeroFillsAnIndexViewThroughItsPositions)
{
  StMatrix parent;
  setTo(parent, 3, 2, Vals(6, 0.0));
  // The record's first row (1, 2) lands in parent row 2 and its second row (3, 4) in parent row 0.
  // Parent row 1 is not part of the view and stays zero.
  ArrayHandle<int> rowPos = handleOf({2, 0});
  StMatrix v;
  v.reassign(parent, Range(rowPos), RangeFull::defR);
  Rec r;
  r.tag("@StMatrix").i32(0).i32(2).i32(2).f64(1).f64(2).f64(3).f64(4);
  EXPECT_EQ(loaded(v, r.b), "ok");
  EXPECT_EQ(elems(parent), (Vals{3, 0, 1, 4, 0, 2}));
}

TEST(StMatrixRecord, VersionOneAndBaseMatrixRecords)
{
  StMatrix a;
  Rec r1;
  // Version one adds type code 6 before the sizes and one more integer after them, and its values
  // run column by column, unlike those of version zero.
  r1.tag("@StMatrix").i32(1).i32(6).i32(2).i32(2).i32(8);
  for (int k = 1; k <= 4; ++k)
    r1.f64(k);
  EXPECT_EQ(loaded(a, r1.b), "ok");
  EXPECT_EQ(elems(a), (Vals{1, 2, 3, 4}));

  Rec r2;
  r2.tag("@BaseMatrix").i32(1).i32(6).i32(1).i32(2).i32(8).f64(5).f64(6);
  EXPECT_EQ(loaded(a, r2.b), "ok");
  EXPECT_EQ(a.rows, 1);
  EXPECT_EQ(elems(a), (Vals{5, 6}));

  // Nested: the "@BaseMatrix" body without its tag.
  Rec r3;
  // A version zero body has the type code but not the additional integer between the sizes and the
  // values.
  r3.i32(0).i32(6).i32(1).i32(1).f64(8);
  EXPECT_EQ(loaded(a, r3.b, true), "ok");
  EXPECT_EQ(elems(a), (Vals{8}));
}

TEST(StMatrixRecord, SaveAndLoadRoundTripKeepingThePatternByte)
{
  StMatrix a;
  // The extreme exponents do not fit a float, so a detour through single precision would show up
  // in the comparison.
  setTo(a, 3, 3, {1.5, -2, 3, 4, 5e-300, 6, 7, 8, 1e300});
  a.setStrctPatt(lower);
  ScratchFile f("roundtrip");
  {
    // The inner scope closes the stream, which flushes the data before the file is opened for
    // reading.
    std::ofstream os(f.path, std::ios::binary);
    a.save(os, false);
  }
  {
    std::ifstream is(f.path, std::ios::binary);
    // The tag has 11 characters, and the zeroed twelfth byte ends the string.
    char tag[12] = {};
    is.read(tag, 11);
    EXPECT_EQ(std::string(tag), "@BaseMatrix");
  }
  StMatrix b;
  b.resize(3, 3);
  // The byte is deliberately different from the saved matrix's lower: after the load b must still
  // say uppNDg, so loading replaces the elements and leaves the target's pattern alone.
  b.setStrctPatt(uppNDg);
  std::ifstream is(f.path, std::ios::binary);
  b.load(is, false);
  EXPECT_EQ(elems(b), elems(a));
  EXPECT_EQ(b.getStrctPatt(), uppNDg);
}

TEST(StMatrixRecord, TypeCodeZeroOfABaseMatrixRecordIsReportedAndLoaded)
{
  // Takes away output that earlier code may have left, so the check below sees just the text of
  // this load.
  standin::takeOutput();
  StMatrix a;
  EXPECT_EQ(
    loaded(
      a,
      Rec().tag("@BaseMatrix").i32(1).i32(0).i32(1).i32(1).i32(8).f64(2.5).b),
    "ok");
  EXPECT_EQ(standin::takeOutput(), "BaseMatrix::load: File has wrong type "
                                   "code 0 (required: 6). Continuing...\n");
  EXPECT_EQ(elems(a), (Vals{2.5}));
}

TEST(StMatrixRecord, BadRecordsAreRefused)
{
  struct Case
  {
    const char* what;
    Bytes bytes;
    std::string expected;
  };
  const std::string ffe = "FileFormatException: ";
  // In "v0 count beyond int" each size fits an int, but 65536 * 65536 = 2^32 does not and would
  // wrap to 0 in 32 bits, so the product has to be checked as well. In "v0 truncated" the header
  // announces four values and one follows.
  const Case cases[] = {
    {"unknown tag", Rec().tag("@StVector").i32(0).b, ffe + "Unknown file tag"},
    {"v1 type code",
     Rec().tag("@StMatrix").i32(1).i32(3).i32(1).i32(1).i32(4).i32(7).b,
     ffe + "StMatrix: Type code must be double"},
    {"v0 negative rows", Rec().tag("@StMatrix").i32(0).i32(-1).i32(2).b,
     ffe + "Error in file format"},
    {"v0 negative cols", Rec().tag("@StMatrix").i32(0).i32(2).i32(-2).b,
     ffe + "Error in file format"},
    {"v0 count beyond int",
     Rec().tag("@StMatrix").i32(0).i32(65536).i32(65536).b,
     ffe + "Error in file format"},
    {"v0 truncated", Rec().tag("@StMatrix").i32(0).i32(2).i32(2).f64(1).b,
     ffe + "Unexpected end of file"},
    {"unknown version", Rec().tag("@StMatrix").i32(2).b,
     ffe + "Unknown FF version number"},
    {"negative version", Rec().tag("@StMatrix").i32(-1).b,
     ffe + "Unknown FF version number"},
    {"BaseMatrix version", Rec().tag("@BaseMatrix").i32(2).b,
     ffe + "BaseMatrix::load: Unknown FF version number"},
    {"BaseMatrix type code", Rec().tag("@BaseMatrix").i32(1).i32(3).b,
     "WrongTypeException: BaseMatrix::load: File has wrong type code 3 "
     "(required: 6)"},
  };
  for (const Case& c : cases) {
    StMatrix a;
    // The target starts with known contents, so a reader that resized or filled it before finding
    // the error would be caught, the truncated record included.
    setTo(a, 1, 2, {7, 8});
    EXPECT_EQ(loaded(a, c.bytes), c.expected) << c.what;
    EXPECT_EQ(elems(a), (Vals{7, 8})) << c.what;
  }
}

TEST(StMatrixRecord, ViewOfAnotherSizeIsRefusedBeforeReading)
{
  StMatrix parent;
  setTo(parent, 3, 3, counting(3, 3));
  StMatrix v;
  v.reassign(parent, Range(0, 1, 1), Range(0, 1, 1));
  // The record ends after its sizes. If load went on to the values it would report an unexpected
  // end of file, so the mask error shows that the size is compared first.
  const Bytes b = Rec().tag("@StMatrix").i32(0).i32(3).i32(3).b;
  EXPECT_EQ(loaded(v, b),
            "MaskObjectException: MaskObjectException: unspecified");
  EXPECT_EQ(elems(parent), counting(3, 3));
}

// ------------------------------------------------------------- assignment

TEST(StMatrixAssign, ContainerSourcesByKind)
{
  StMatrix src;
  setTo(src, 3, 3, counting(3, 3));
  src.setStrctPatt(upper);

  StMatrix a;
  // The cast hides the real type of the source, so assignVirtual has to find out for itself
  // whether there is a pattern to take over.
  a.assignVirtual(static_cast<const TempMatMethods*>(&src));
  EXPECT_EQ(elems(a), counting(3, 3));
  EXPECT_EQ(a.strctPatt, upper);

  BaseMatrix<double> plain;
  setTo(plain, 2, 1, {4, 5});
  a.assignVirtual(static_cast<const TempMatMethods*>(&plain));
  EXPECT_EQ(elems(a), (Vals{4, 5}));
  EXPECT_EQ(a.strctPatt, normal);

  // Brings the pattern back to upper, so that the reset by the vector source below can be seen.
  a.assignVirtual(static_cast<const TempMatMethods*>(&src));
  StVector v(3);
  v[0] = 1;
  v[1] = 2;
  v[2] = 3;
  a.assignVirtual(static_cast<const TempMatMethods*>(&v));
  EXPECT_EQ(a.rows, 3);
  EXPECT_EQ(a.cols, 1);
  EXPECT_EQ(elems(a), (Vals{1, 2, 3}));
  EXPECT_EQ(a.strctPatt, normal);
}

TEST(StMatrixAssign, ScalarAndNullSources)
{
  StMatrix a;
  setTo(a, 2, 2, counting(2, 2));
  a.setStrctPatt(lowNDg);
  const TempMatMethods_AssignElement<double> three(3.0);
  // A scalar fills the whole matrix and not just the strict lower region, and the pattern goes
  // back to normal. The size stays 2 x 2.
  a.assignVirtual(&three);
  EXPECT_EQ(elems(a), Vals(4, 3.0));
  EXPECT_EQ(a.strctPatt, normal);

  // The cast selects the overload, since a bare nullptr would fit more than one pointer type. The
  // two overloads fail at different places, hence the two locations.
  EXPECT_EQ(outcome([&] {
              a.assignVirtual(static_cast<const TempMatMethods*>(nullptr));
            }),
            "InternalException: InternalException: unspecified" + at(328));
  EXPECT_EQ(outcome([&] {
              a.assignVirtual(
                static_cast<const TempMatMethods_AssignElement_Generic*>(
                  nullptr));
            }),
            "InternalException: InternalException: unspecified" + at(338));
  const TempMatMethods_AssignElement<int> wrongType(1);
  EXPECT_EQ(firstLine(outcome([&] { a.assignVirtual(&wrongType); })),
            "InternalException: InternalException: unspecified");
  // Neither the null sources nor the int scalar may have altered the elements.
  EXPECT_EQ(elems(a), Vals(4, 3.0));
}

TEST(StMatrixAssign, TemporariesDispatchToTheTargetsAssignment)
{
  StMatrix target;
  TempStMatrix t(target);

  StMatrix src;
  setTo(src, 2, 2, {1, 2, 3, 4});
  src.setStrctPatt(lower);
  // Assigning to the temporary writes into its target and returns a reference to that target, not
  // to the temporary.
  EXPECT_EQ(&(t = src), &target);
  EXPECT_EQ(elems(target), (Vals{1, 2, 3, 4}));
  EXPECT_EQ(target.strctPatt, lower);

  StVector v(2);
  v[0] = 5;
  v[1] = 6;
  t = v;
  EXPECT_EQ(target.cols, 1);
  EXPECT_EQ(elems(target), (Vals{5, 6}));

  // The scalar keeps the size the target has at this point, 2 x 1 after the vector assignment.
  t = 2.5;
  EXPECT_EQ(elems(target), (Vals{2.5, 2.5}));

  StMatrix other;
  setTo(other, 1, 3, {7, 8, 9});
  TempStMatrix o(other);
  // Copies the contents behind o into the target of t; it does not make t refer to other.
  EXPECT_EQ(&(t = o), &target);
  EXPECT_EQ(elems(target), (Vals{7, 8, 9}));

  // A temporary without target is refused as source by the target ...
  const TempStMatrix none;
  EXPECT_EQ(outcome([&] { t = none; }),
            "InternalException: InternalException: unspecified" + at(328));
  // ... and cannot be assigned to.
  TempStMatrix noTarget;
  EXPECT_EQ(firstLine(outcome([&] { noTarget = 1.0; })),
            "WrongStatusException: WrongStatusException: unspecified");
}

TEST(StMatrixAssign, AssignStrctByPatterns)
{
  StMatrix src;
  setTo(src, 3, 3, counting(3, 3));
  src.setStrctPatt(lower);

  // A normal target takes src's region, size and pattern.
  StMatrix a;
  a.assignStrct(src);
  EXPECT_EQ(a.strctPatt, lower);
  EXPECT_EQ(a.rows, 3);
  // The loop starts at i = j because just the lower region is copied; nothing is promised about
  // the elements above the diagonal.
  for (int j = 0; j < 3; ++j)
    for (int i = j; i < 3; ++i)
      EXPECT_EQ(a.get(i, j), src.get(i, j));

  // An upper target receives the lower region transposed and stays upper.
  StMatrix b;
  setTo(b, 3, 3, Vals(9, 0.0));
  b.setStrctPatt(upper);
  // Element (j, i) of b comes from element (i, j) of src: src(1,0) = 2 arrives at b(0,1), which is
  // storage index 3. The zeros below the diagonal are not touched.
  b.assignStrct(src);
  EXPECT_EQ(elems(b), (Vals{1, 0, 0, 2, 5, 0, 3, 6, 9}));
  EXPECT_EQ(b.strctPatt, upper);

  StMatrix c;
  setTo(c, 3, 3, Vals(9, 0.0));
  // A target without a diagonal does not accept a source whose region includes one, and its
  // pattern survives the refusal.
  c.setStrctPatt(uppNDg);
  EXPECT_NE(outcome([&] { c.assignStrct(src); }), "ok");
  EXPECT_EQ(c.strctPatt, uppNDg);
}

TEST(StMatrixAssign, ConvertWrappedTakesThePatternAlong)
{
  StMatrix* heap = new StMatrix();
  setTo(*heap, 2, 2, counting(2, 2));
  heap->setStrctPatt(lowNDg);
  BaseMatWrapper<double> w(heap);

  StMatrix a;
  setTo(a, 1, 1, {9});
  a.convertWrapped(w);
  // The wrapper has let go of its matrix, so after the conversion it must not be used as a source
  // again.
  EXPECT_EQ(w.mat, nullptr);
  EXPECT_EQ(elems(a), counting(2, 2));
  EXPECT_EQ(a.strctPatt, lowNDg);
}

// --------------------------------------------------------------- factories

TEST(StMatrixFactory, CopyOfAViewIsAnOwnerWithElementsPatternAndSettings)
{
  StMatrix parent;
  setTo(parent, 3, 3, counting(3, 3));
  StMatrix v;
  // The view covers rows 1 and 2 and columns 0 and 1, so its elements are 2, 3, 5 and 6. The copy
  // is packed: its ld is 2, the view's own row count, and not the parent's 3.
  v.reassign(parent, Range(1, 2, 1), Range(0, 1, 1));
  v.setStrctPatt(upper);
  v.defFill = 4.0;
  v.buffIncr = 3;
  v.growDouble = false;

  Handle<StMatrix> c(v.copy());
  EXPECT_FALSE(c->isMask());
  EXPECT_EQ(c->ld, 2);
  EXPECT_EQ(elems(*c), (Vals{2, 3, 5, 6}));
  EXPECT_EQ(c->strctPatt, upper);
  EXPECT_EQ(c->defFill, 4.0);
  EXPECT_EQ(c->buffIncr, 3);
  EXPECT_FALSE(c->growDouble);
}

TEST(StMatrixFactory, CopyOfAStaleViewIsRefused)
{
  StMatrix parent;
  setTo(parent, 3, 3, counting(3, 3));
  StMatrix v;
  v.reassign(parent, Range(0, 1, 1), Range(0, 1, 1));
  // Shrinking the parent after the view was made leaves the view stale, and copy must notice that
  // instead of reading old positions.
  parent.shrink(2, 2);
  // copy returns a new object that the caller has to delete. The delete matters just when the
  // expected exception does not come.
  const std::string got = outcome([&] { delete v.copy(); });
  EXPECT_EQ(firstLine(got), "MaskObjectException: Parent object of mask has "
                            "changed size (file: quarn/matrix/StMatrix, "
                            "line: 168)");
}

TEST(StMatrixFactory, EmptyFactoriesGiveStructuredKindsWithDefaults)
{
  StMatrix a;
  // Non-default settings on the source show that newEmpty starts from the defaults, whereas copy
  // takes the settings along.
  a.defFill = 5.0;
  a.setStrctPatt(upper);
  Handle<StMatrix> e(a.newEmpty());
  EXPECT_EQ(e->rows, 0);
  EXPECT_EQ(e->strctPatt, normal);
  EXPECT_EQ(e->defFill, 0.0);

  Handle<StVector> ev(a.newEmptyVector());
  EXPECT_EQ(ev->n, 0);

  // Views handed out by the matrix are of the structured kinds.
  setTo(a, 3, 3, counting(3, 3));
  // The const base reference shows that the kind of view is decided by the object's real type, not
  // by the type through which it is reached.
  const BaseMatrix<double>& base = a;
  Handle<BaseVector<double>> col(base.subrvalInt(RangeFull::defR, 1));
  EXPECT_NE(dynamic_cast<StVector*>(col.p()), nullptr);
  Handle<BaseMatrix<double>> block(
    base.subrvalInt(Range(0, 1, 1), Range(0, 1, 1)));
  EXPECT_NE(dynamic_cast<StMatrix*>(block.p()), nullptr);
}

// --------------------------------------------------------- diagonal, trace

TEST(StMatrixDiagonal, DiagonalViewWritesThroughAndRefusesUnitDiagonals)
{
  StMatrix a;
  setTo(a, 3, 3, counting(3, 3));
  a.setStrctPatt(lower);
  {
    // The block ends the life of the diagonal view before the pattern is changed below. Adding 1
    // turns 1, 5, 9 into 2, 6, 10 in the matrix itself.
    Handle<StVector> d = a.diag();
    EXPECT_EQ(elems(*d), (Vals{1, 5, 9}));
    d->addscal(1.0);
  }
  EXPECT_EQ(elems(a), (Vals{2, 2, 3, 4, 6, 6, 7, 8, 10}));

  // With these patterns the diagonal is implied to be one and the stored elements do not count, so
  // there is nothing a view could sensibly show.
  for (unsigned char p : {uppNDg, lowNDg}) {
    a.setStrctPatt(p);
    EXPECT_EQ(outcome([&] { a.diag(); }),
              "WrongStatusException: Wrong strpatt" + at(928));
  }

  // A non-square matrix reads as normal whatever its byte says.
  StMatrix b;
  setTo(b, 2, 3, counting(2, 3));
  // Written straight to the field because setStrctPatt refuses such a pattern on a 2 x 3 matrix.
  b.strctPatt = uppNDg;
  EXPECT_EQ(elems(*b.diag()), (Vals{1, 4}));
  EXPECT_EQ(b.strctPatt, normal);

  StMatrix empty;
  // An empty matrix yields a null handle, not an exception, so callers have to test the handle
  // before use.
  EXPECT_EQ(empty.diag().p(), nullptr);
}

TEST(StMatrixDiagonal, Trace)
{
  StMatrix a;
  setTo(a, 3, 3, counting(3, 3));
  EXPECT_EQ(a.trace(), 15.0);
  a.setStrctPatt(uppNDg);
  // With an implied unit diagonal the trace is the matrix size, 1 + 1 + 1 = 3, whatever is stored
  // there.
  EXPECT_EQ(a.trace(), 3.0);
  a.setStrctPatt(lowNDg);
  EXPECT_EQ(a.trace(), 3.0);

  StMatrix b;
  setTo(b, 2, 3, counting(2, 3));
  b.strctPatt = uppNDg;
  EXPECT_EQ(b.trace(), 5.0);

  // The route of every trace: the diagonal view, which an empty matrix
  // does not have.
  StMatrix empty;
  const std::string text = outcome([&] { empty.trace(); });
  // Calling rfind with start position 0 tests for a prefix, so the number after it in the location
  // is left open.
  EXPECT_EQ(text.rfind("InvalidParameterException: Diagonal empty\nFile: "
                       "quarn/matrix/BaseMatrix (line ",
                       0),
            0u)
    << text;
}

// ---------------------------------------------------------------- symmetry

TEST(StMatrixSymmetry, MakeSymmAutoFromTheStoredTriangle)
{
  struct Case
  {
    unsigned char p;
    Vals expected; // column-major
  };
  // The data ((1, 9), (2, 3)) by rows.
  const Case cases[] = {
    {lower, {1, 2, 2, 3}},
    {upper, {1, 9, 9, 3}},
    {uppNDg, {1, 9, 9, 1}},
    {lowNDg, {1, 2, 2, 1}},
  };
  for (const Case& c : cases) {
    StMatrix a;
    setTo(a, 2, 2, {1, 2, 9, 3});
    a.setStrctPatt(c.p);
    a.makeSymmAuto();
    EXPECT_EQ(elems(a), c.expected) << int(c.p);
    EXPECT_EQ(a.strctPatt, normal);
  }
}

TEST(StMatrixSymmetry, MakeSymmAutoRefusesNormalAndNonSquare)
{
  StMatrix a;
  setTo(a, 2, 2, {1, 2, 9, 3});
  EXPECT_EQ(outcome([&] { a.makeSymmAuto(); }),
            "WrongStatusException: strpatt" + at(1742));
  StMatrix b;
  setTo(b, 2, 3, counting(2, 3));
  // Since a non-square matrix reads as normal, the complaint is about the pattern and not about
  // the shape.
  b.strctPatt = lower;
  EXPECT_EQ(outcome([&] { b.makeSymmAuto(); }),
            "WrongStatusException: strpatt" + at(1742));
  EXPECT_EQ(elems(b), counting(2, 3));
}

TEST(StMatrixSymmetry, MakeSymmAutoWithADiagonal)
{
  StVector d(2);
  d[0] = 4;
  d[1] = 5;
  StMatrix a;
  setTo(a, 2, 2, {7, 2, 9, 7});
  a.setStrctPatt(lowNDg);
  // The off-diagonal 2 comes from the strict lower triangle and the diagonal 4, 5 from d; the
  // stored 7s are replaced.
  a.makeSymmAuto(d);
  EXPECT_EQ(elems(a), (Vals{4, 2, 2, 5}));

  // Other patterns only check the length.
  StMatrix b;
  setTo(b, 2, 2, {7, 2, 9, 7});
  // lower has its own stored diagonal, so the 7s stay and the values of d are ignored, though its
  // length must still match.
  b.setStrctPatt(lower);
  b.makeSymmAuto(d);
  EXPECT_EQ(elems(b), (Vals{7, 2, 2, 7}));

  StVector d3(3);
  EXPECT_EQ(outcome([&] { b.makeSymmAuto(d3); }),
            "DimMismatchException: dvec" + at(1048));
}

TEST(StMatrixSymmetry, MakeSymmAutoWithADiagonalFromTheSameMatrix)
{
  // d views the matrix's first column, which the mirroring overwrites.
  StMatrix a;
  setTo(a, 2, 2, {7, 2, 9, 7});
  // d is (7, 2). Mirroring writes the 9 over the 2 in element (1, 0), so the diagonal values must
  // be taken before that; otherwise the last element would become 9.
  a.setStrctPatt(uppNDg);
  Handle<BaseVector<double>> colView(
    static_cast<const BaseMatrix<double>&>(a).subrvalInt(RangeFull::defR, 0));
  // The handle has the base type, but a StMatrix hands out StVector views, so the downcast is
  // valid.
  const StVector& d = static_cast<const StVector&>(*colView);
  a.makeSymmAuto(d);
  EXPECT_EQ(elems(a), (Vals{7, 9, 9, 2}));
}

TEST(StMatrixSymmetry, SymAveragesTheTwoTriangles)
{
  StMatrix a;
  setTo(a, 2, 2, {1, 4, 2, 3});
  // sym ignores the pattern and leaves it in place: both triangles enter the average, (4 + 2) / 2
  // = 3, and the diagonal is kept.
  a.setStrctPatt(lowNDg);
  a.sym();
  EXPECT_EQ(elems(a), (Vals{1, 3, 3, 3}));
  EXPECT_EQ(a.strctPatt, lowNDg);

  StMatrix big;
  setTo(big, 3, 3, counting(3, 3));
  big.sym();
  EXPECT_EQ(elems(big), (Vals{1, 3, 5, 3, 5, 7, 5, 7, 9}));

  StMatrix empty;
  empty.sym();
  EXPECT_EQ(empty.rows, 0);

  StMatrix b;
  setTo(b, 2, 3, counting(2, 3));
  EXPECT_EQ(outcome([&] { b.sym(); }),
            "WrongDimensionException: Must be square" + at(1769));
}

// --------------------------------------------------------------- maxRelDiff

TEST(StMatrixMaxRelDiff, ElementRuleAndPosition)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case
  {
    Vals a, b; // 1 x 2
    double expected;
    int pos;
  };
  // The expected values fit the difference divided by the smaller magnitude, and 1 when one of the
  // two is zero. A NaN gives infinity even against another NaN, equal infinities do not differ,
  // and position -1 means no difference was found.
  const Case cases[] = {
    {{1, 0}, {2, 0}, 1.0, 0},
    {{0, 3}, {0, 3}, 0.0, -1},
    {{1, 0}, {1, 4}, 1.0, 1},
    {{2, 1}, {1, 2}, 1.0, 0}, // equal values: the first wins
    {{1, nan}, {1, 1}, inf, 1},
    {{nan, 1}, {nan, 1}, inf, 0},
    {{inf, 1}, {inf, 1}, 0.0, -1},
  };
  for (const Case& c : cases) {
    StMatrix a, b;
    setTo(a, 1, 2, c.a);
    setTo(b, 1, 2, c.b);
    // Starts at a value that no case expects, so a call that fails to write the position is
    // noticed even when the result is -1.
    int pos = 99;
    EXPECT_EQ(a.maxRelDiff(b, &pos), c.expected);
    EXPECT_EQ(pos, c.pos);
  }
}

TEST(StMatrixMaxRelDiff, OnlyThePatternRegionCountsAndSizesMustAgree)
{
  StMatrix a, b;
  // The 5 against 1 sits below the diagonal and does not count for upper, leaving 1 against 2 at
  // storage index 1 + 1 * 2 = 3. The position thus counts through the full storage, not through
  // the region.
  setTo(a, 2, 2, {1, 5, 1, 1});
  setTo(b, 2, 2, {1, 1, 1, 2});
  a.setStrctPatt(upper);
  int pos = -7;
  EXPECT_EQ(a.maxRelDiff(b, &pos), 1.0);
  EXPECT_EQ(pos, 3);
  a.setStrctPatt(normal);
  // Now the 5 against 1 counts as well: |5 - 1| / 1 = 4. The position argument may be left out.
  EXPECT_EQ(a.maxRelDiff(b), 4.0);

  BaseMatrix<double> c;
  setTo(c, 2, 1, {1, 1});
  EXPECT_EQ(outcome([&] { a.maxRelDiff(c); }),
            "WrongDimensionException: WrongDimensionException: unspecified" +
              at(1082));
}

// ------------------------------------------------- combinations of members

TEST(StMatrixCombine, AddsmulOfTwoMatricesChecksSizesThenPatterns)
{
  StMatrix p, q, c;
  setTo(p, 2, 2, counting(2, 2));
  setTo(q, 2, 3, counting(2, 3));
  EXPECT_EQ(outcome([&] { c.addsmul(p, q, 1.0); }),
            "DimMismatchException: DimMismatchException: unspecified" +
              at(796));
  setTo(q, 2, 2, counting(2, 2));
  // The sizes now agree but p is upper while q is normal, and the operands must have matching
  // patterns.
  p.setStrctPatt(upper);
  EXPECT_EQ(outcome([&] { c.addsmul(p, q, 1.0); }),
            "WrongStatusException: amat/bmat.strpatt" + at(799));
  // Both refusals come before the target is resized, so c is still empty.
  EXPECT_EQ(c.rows, 0);
}

} // namespace
