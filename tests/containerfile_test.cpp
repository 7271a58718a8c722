/*
 * Pins down the byte layout that vectors and matrices write and how load responds to valid, older,
 * malformed and constraint-breaking records. Input and expected records are put together field by
 * field with Rec; saved runs a container through a scratch file to get its bytes, while loaded
 * feeds bytes to load and turns the outcome into text. That text is compared with "ok" or with a
 * string built by fails, so exception class and message are checked together. A record saved with
 * nested false starts with an 11-character tag and one saved with nested true omits it; the
 * version, type code, dimensions, byte size and elements follow in that order. Warnings collect in
 * output shared between tests, so a test that checks them must empty it first.
 */
#include "matrix/BaseMatrix.h"
#include "matrix/BaseVector.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include "host/StandInHost.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace testutil;

// a becomes m x n with elements start, start + 1, ... column by column.
void setCounting(BaseMatrix<double>& a, int m, int n, double start)
{
  setTo(a, m, n, counting(m, n, start));
}

// Returns the exact bytes that save writes, with the tag if nested is false and without it if
// nested is true.
template <class T>
Bytes saved(const BaseVector<T>& v, bool nested)
{
  ScratchFile f("save");
  {
    // The stream lives only in this inner block, so it is destroyed, and its buffer flushed,
    // before the file is read back below.
    auto os = f.out();
    v.save(os, nested);
  }
  return f.bytes();
}

// Matrix counterpart of the vector overload above; it needs the same inner block so that the
// stream is gone before the bytes are read.
Bytes saved(const BaseMatrix<double>& a, bool nested)
{
  ScratchFile f("save");
  {
    auto os = f.out();
    a.save(os, nested);
  }
  return f.bytes();
}

// What loading the record b into target through load gives: "ok", or the
// exception's class and the first line of its text.
template <class C>
std::string loaded(C& target, const Bytes& b, bool nested)
{
  ScratchFile f("load");
  f.setBytes(b);
  auto is = f.in();
  // Only the StandardException family becomes text. Any other exception leaves this function and
  // fails the running test, so it cannot be mistaken for an expected refusal.
  try {
    target.load(is, nested);
  } catch (const StandardException& e) {
    // The class name is read from a static member, not through e. The expected strings rely on it
    // naming the class actually raised, for example WrongTypeException rather than the base class.
    return StandardException::name + " \"" + firstLine(e.msg()) + "\"";
  }
  return "ok";
}

// Must produce exactly the format that loaded returns for an exception: class, space, then the
// message in double quotes. Changing one without the other breaks every refusal check.
std::string fails(const std::string& cls, const std::string& msg)
{
  return cls + " \"" + msg + "\"";
}

// Size failures of views carry no message of their own.
const std::string maskFailure =
  fails("MaskObjectException", "MaskObjectException: unspecified");

// The tag is just its 11 characters, with no length field or terminator, which is why the tagged
// image of two doubles below is 11 + 32 = 43 bytes long.
const Bytes bvTag = Rec().tag("@BaseVector").b;

// ------------------------------------------------------------ byte images

TEST(ContainerFileImage, DoubleVectorTaggedAndNested)
{
  BaseVector<double> v;
  setAll(v, {1.0, -2.0});
  // Numbers are stored most significant byte first. The four header fields are version 1, type
  // code 6 for double, length 2 and byte size 8; then come 1.0 as 3FF0... and -2.0 as C000...,
  // giving 16 + 16 = 32 bytes.
  const Bytes body = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06,
                      0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x08,
                      0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(saved(v, false), Rec().raw(bvTag).raw(body).b);
  EXPECT_EQ(saved(v, false).size(), 43u);
  EXPECT_EQ(saved(v, true), body);
}

TEST(ContainerFileImage, IntAndBoolVectors)
{
  BaseVector<int> vi;
  setAll(vi, {-3});
  // An int vector has type code 3 and byte size 4, and -3 is stored in two's complement as
  // FFFFFFFD. The bool vector below has code 7 and one byte per element, 1 for true and 0 for
  // false.
  EXPECT_EQ(saved(vi, true), (Bytes{0, 0, 0, 1, 0, 0,    0,    3,    0,   0, 0,
                                    1, 0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFD}));
  BaseVector<bool> vb;
  setAll(vb, {true, false});
  EXPECT_EQ(saved(vb, true), (Bytes{0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0,
                                    0, 1, 0x01, 0x00}));
}

TEST(ContainerFileImage, EmptyVectorSavesCountZeroAndLoadsEmpty)
{
  BaseVector<double> v;
  const Bytes image = saved(v, false);
  // The byte size field is written even though no element follows it, so an empty record still has
  // a full header.
  EXPECT_EQ(image, Rec().raw(bvTag).i32(1).i32(6).i32(0).i32(8).b);
  BaseVector<double> back;
  // The target starts with two elements, so ending at length 0 shows that load really emptied it
  // instead of leaving it alone.
  setAll(back, {4.0, 5.0});
  EXPECT_EQ(loaded(back, image, false), "ok");
  EXPECT_EQ(back.n, 0);
}

TEST(ContainerFileImage, VectorViewsWriteWhatTheyShowInTheirOrder)
{
  BaseVector<int> owner;
  setAll(owner, {10, 11, 12, 13, 14, 15});
  ArrayHandle<int> ind = handleOf({4, 1, 1});
  struct Case
  {
    const char* name;
    Range rng;
    std::vector<int> shown;
  };
  // A range is start, end, step with the end included: Range(4, 0, -2) picks positions 4, 2, 0 and
  // so shows 14, 12, 10. The index list 4, 1, 1 names position 1 twice, and the saved record must
  // repeat 11 as well.
  const Case cases[] = {{"strided", Range(1, 5, 2), {11, 13, 15}},
                        {"reversed", Range(4, 0, -2), {14, 12, 10}},
                        {"indexed", Range(ind), {14, 11, 11}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseVector<int> view;
    view.reassign(owner, c.rng);
    Rec expect;
    // Version 1, type code 3, length 3, byte size 4. The length is that of the view, not the six
    // elements of its owner.
    expect.i32(1).i32(3).i32(3).i32(4);
    for (int x : c.shown)
      expect.i32(x);
    EXPECT_EQ(saved(view, true), expect.b);
  }
}

TEST(ContainerFileImage, MatrixColumnByColumnWhateverTheLayout)
{
  BaseMatrix<double> a;
  setCounting(a, 2, 3, 1.0);
  Rec expect;
  // A matrix header has rows and columns where a vector has its length: version 1, code 6, 2 rows,
  // 3 columns, byte size 8.
  expect.tag("@BaseMatrix").i32(1).i32(6).i32(2).i32(3).i32(8);
  for (double x : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0})
    expect.f64(x);
  EXPECT_EQ(saved(a, false), expect.b);
  // Skipping the 11 characters of the tag leaves exactly the nested form.
  EXPECT_EQ(saved(a, true), Bytes(expect.b.begin() + 11, expect.b.end()));

  // The same values as a 2 x 3 block inside a 5 x 4 matrix, viewed as a
  // block and through index lists.
  BaseMatrix<double> big;
  big.resize(5, 4);
  // Only the block at rows 1 to 2 and columns 1 to 3 is filled, as the views below read nothing
  // else. Its columns are not adjacent in the 5 x 4 parent, so a save that copied a contiguous run
  // of memory would give other bytes.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 2; ++i)
      big.set(1 + i, 1 + j, a.get(i, j));
  BaseMatrix<double> block;
  block.reassign(big, Range(1, 2, 1), Range(1, 3, 1));
  EXPECT_EQ(saved(block, false), expect.b);

  // These lists select the same rows and columns as the block above, but through indices, so the
  // same bytes are expected from a different access path.
  ArrayHandle<int> ri(2), ci(3);
  ri.rep[0] = 1, ri.rep[1] = 2;
  ci.rep[0] = 1, ci.rep[1] = 2, ci.rep[2] = 3;
  BaseMatrix<double> indexed;
  indexed.reassign(big, Range(ri), Range(ci));
  EXPECT_EQ(saved(indexed, false), expect.b);
}

// ------------------------------------------------------------ round trips

template <class T>
class ContainerFileRoundTrip : public ::testing::Test
{
};

// Declared without a general body: an element type added to ElemTypes needs its own
// specialization, or the test program does not link.
template <class T>
std::vector<T> sample();
template <>
std::vector<double> sample()
{
  // Covers a large magnitude, a negative zero and 1e-310, which lies below the smallest normal
  // double and is therefore stored as a subnormal.
  return {0.5, -1e300, 3.25, -0.0, 1e-310};
}
template <>
std::vector<int> sample()
{
  // Includes both ends of the int range, where a slip in sign or byte order would show.
  return {0, -1, INT32_MAX, INT32_MIN, 42};
}
template <>
std::vector<bool> sample()
{
  return {true, false, false, true, true};
}

typedef ::testing::Types<double, int, bool> ElemTypes;
TYPED_TEST_SUITE(ContainerFileRoundTrip, ElemTypes);

// Records of every form one after another in a single file, read back in
// order.
TYPED_TEST(ContainerFileRoundTrip, EveryFormInOneFile)
{
  BaseVector<TypeParam> v;
  setAll(v, sample<TypeParam>());
  ScratchFile f("roundtrip");
  {
    auto os = f.out();
    v.save(os, false);
    v.save(os, true);
    v.saveInt(os, true);
    v.saveInt(os, false);
  }
  auto is = f.in();
  // The loads must follow the order and flags of the saves above, because the untagged forms do
  // not say which form they are. A wrong flag would make the reader take header fields for
  // elements or the reverse.
  BaseVector<TypeParam> a, b, c, d;
  a.load(is, false);
  b.load(is, true);
  c.loadInt(is, true);
  d.loadInt(is, false);
  for (auto* w : {&a, &b, &c, &d})
    EXPECT_EQ(elems(*w), sample<TypeParam>());
  // Reaching the end of the file exactly shows that the four loads together consumed what the four
  // saves wrote, with no bytes left over.
  EXPECT_EQ(is.peek(), std::char_traits<char>::eof());
}

TEST(ContainerFileRoundTripMatrix, EveryFormInOneFile)
{
  BaseMatrix<double> a;
  // Three rows by two columns, so that swapped dimensions cannot go unnoticed; the elements run
  // from -1.5 to 3.5.
  setCounting(a, 3, 2, -1.5);
  ScratchFile f("roundtrip_mat");
  {
    auto os = f.out();
    a.save(os, false);
    a.save(os, true);
    a.saveInt(os, false);
  }
  auto is = f.in();
  BaseMatrix<double> x, y, z;
  x.load(is, false);
  y.load(is, true);
  z.loadInt(is, false);
  for (auto* w : {&x, &y, &z}) {
    EXPECT_EQ(w->rows, 3);
    EXPECT_EQ(w->cols, 2);
    EXPECT_EQ(elems(*w), elems(a));
  }
}

TEST(ContainerFileRoundTripMatrix, ZeroDimensionLoadsAsEmpty)
{
  BaseMatrix<double> a;
  setCounting(a, 2, 2, 1.0);
  // The record says 0 x 4, yet the target becomes 0 x 0: once one dimension is zero, the other is
  // not kept.
  EXPECT_EQ(
    loaded(a, Rec().tag("@BaseMatrix").i32(1).i32(6).i32(0).i32(4).i32(8).b,
           false),
    "ok");
  EXPECT_EQ(a.rows, 0);
  EXPECT_EQ(a.cols, 0);
}

// --------------------------------------------- records read, never written

TEST(ContainerFileOlderRecords, VectorVersionZeroAndOpenVector)
{
  struct Case
  {
    const char* name;
    Bytes file;
    bool nested;
  };
  // Version 0 has a type code and a length but no byte size, so the elements follow the length
  // directly. The @OpenVector form has no type code either: after its tag come version 1, length 2
  // and the elements.
  const Case cases[] = {
    {"version 0", Rec().raw(bvTag).i32(0).i32(6).i32(2).f64(1.5).f64(-2).b,
     false},
    {"nested version 0", Rec().i32(0).i32(6).i32(2).f64(1.5).f64(-2).b, true},
    {"@OpenVector", Rec().tag("@OpenVector").i32(1).i32(2).f64(1.5).f64(-2).b,
     false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseVector<double> v;
    EXPECT_EQ(loaded(v, c.file, c.nested), "ok");
    EXPECT_EQ(elems(v), (std::vector<double>{1.5, -2.0}));
  }
}

TEST(ContainerFileOlderRecords, MatrixVersionZero)
{
  BaseMatrix<double> a;
  // As with vectors, version 0 has no byte size: after code 6 come 1 row, 2 columns and at once
  // the two doubles.
  EXPECT_EQ(
    loaded(
      a, Rec().tag("@BaseMatrix").i32(0).i32(6).i32(1).i32(2).f64(7).f64(8).b,
      false),
    "ok");
  EXPECT_EQ(a.rows, 1);
  EXPECT_EQ(elems(a), (std::vector<double>{7.0, 8.0}));
}

// ------------------------------------------------------------- type codes

TEST(ContainerFileTypeCode, CodeZeroWarnsAndLoads)
{
  // Drops output left by earlier code, so that the comparison below sees only the warning from
  // this load. Each later call likewise starts from empty output, which keeps the matrix warning
  // separate from the vector one.
  standin::takeOutput();
  BaseVector<double> v;
  EXPECT_EQ(loaded(v, Rec().raw(bvTag).i32(1).i32(0).i32(1).i32(8).f64(2.5).b,
                   false),
            "ok");
  EXPECT_EQ(standin::takeOutput(), "BaseVector::load: File has wrong type "
                                   "code 0 (required: 6). Continuing...\n");
  EXPECT_EQ(elems(v), std::vector<double>{2.5});

  BaseMatrix<double> a;
  EXPECT_EQ(loaded(a, Rec().i32(1).i32(0).i32(1).i32(1).i32(8).f64(3).b, true),
            "ok");
  EXPECT_EQ(standin::takeOutput(), "BaseMatrix::load: File has wrong type "
                                   "code 0 (required: 6). Continuing...\n");
  EXPECT_EQ(elems(a), std::vector<double>{3.0});
}

TEST(ContainerFileTypeCode, OtherCodesAreRefused)
{
  // The records have no elements, so it is the type code alone that gets them refused. Only code 0
  // is let through with a warning; an int record (3) is not converted to double, and -7 shows that
  // the code is read and reported as a signed number.
  BaseVector<double> v;
  EXPECT_EQ(loaded(v, Rec().i32(1).i32(3).i32(0).i32(4).b, true),
            fails("WrongTypeException", "BaseVector::load: File has wrong "
                                        "type code 3 (required: 6)"));
  BaseVector<bool> vb;
  EXPECT_EQ(loaded(vb, Rec().i32(1).i32(-7).i32(0).i32(1).b, true),
            fails("WrongTypeException", "BaseVector::load: File has wrong "
                                        "type code -7 (required: 7)"));
  BaseMatrix<double> a;
  EXPECT_EQ(loaded(a, Rec().i32(1).i32(3).i32(0).i32(0).i32(8).b, true),
            fails("WrongTypeException", "BaseMatrix::load: File has wrong "
                                        "type code 3 (required: 6)"));
}

// ----------------------------------------- element widths in the file

TEST(ContainerFileWidths, IntAndBoolConvertAcrossWidths)
{
  BaseVector<int> vi;
  // The element takes eight bytes in the file, a zero upper half and FFFFFFFF in the lower; the
  // lower half supplies the int, hence -1.
  EXPECT_EQ(loaded(vi, Rec().i32(1).i32(3).i32(1).i32(8).i32(0).i32(-1).b,
                   true),
            "ok");
  EXPECT_EQ(elems(vi), std::vector<int>{-1});
  // Here the upper half is 1 and the lower 0, that is 4294967296, which does not fit in an int.
  // The load is refused instead of dropping the upper half, and the -1 from the previous load
  // stays.
  EXPECT_EQ(loaded(vi, Rec().i32(1).i32(3).i32(1).i32(8).i32(1).i32(0).b,
                   true),
            fails("FileFormatException", "Byte size insufficient"));
  EXPECT_EQ(elems(vi), std::vector<int>{-1});
  // A byte size beyond the file is refused before any work buffer exists.
  EXPECT_EQ(loaded(vi, Rec().i32(1).i32(3).i32(1).i32(INT32_MAX).i32(1).b,
                   true),
            fails("FileFormatException", "Unexpected end of file"));
  EXPECT_EQ(elems(vi), std::vector<int>{-1});

  // Any non-zero byte is true, in any width.
  BaseVector<bool> vb;
  EXPECT_EQ(loaded(vb, Rec().i32(1).i32(7).i32(3).i32(1).raw({2, 0, 0xFF}).b,
                   true),
            "ok");
  EXPECT_EQ(elems(vb), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(loaded(vb, Rec().i32(1).i32(7).i32(1).i32(2).raw({0, 5}).b, true),
            "ok");
  EXPECT_EQ(elems(vb), std::vector<bool>{true});
}

// ------------------------------------------------- refused vector records

struct RefusedCase
{
  // Shown through SCOPED_TRACE, so that a failure inside the loop names its case.
  const char* name;
  Bytes file;
  // Must match the file: true for a record that starts with the version, false for one that starts
  // with a tag.
  bool nested;
  // Expected exception class and first line of its message, joined by fails before the comparison.
  const char* exception;
  const char* message;
};

// Every refused record leaves the target as it was.
TEST(ContainerFileRefused, VectorRecordsLeaveTargetUnchanged)
{
  const Bytes good =
    Rec().raw(bvTag).i32(1).i32(6).i32(2).i32(8).f64(1.0).f64(2.0).b;
  // Some records stop right after the bad field, so the field must be rejected before more is
  // read; otherwise the message would be about the end of the file. The complete record has 43
  // bytes: dropping three cuts into the second double, and keeping 20 ends one byte into the
  // length. The huge length asks for about 17 GB while only eight bytes follow, so it has to be
  // refused as a short file.
  const RefusedCase cases[] = {
    {"unknown tag", Rec().tag("@BaseVektor").i32(1).b, false,
     "FileFormatException", "Unknown file tag"},
    {"version 2", Rec().raw(bvTag).i32(2).b, false, "FileFormatException",
     "Unknown FF version number"},
    {"nested version -1", Rec().i32(-1).b, true, "FileFormatException",
     "Unknown FF version number"},
    {"@OpenVector version 0", Rec().tag("@OpenVector").i32(0).i32(0).b, false,
     "FileFormatException", "Unknown FF version number"},
    {"negative length", Rec().i32(1).i32(6).i32(-1).i32(8).b, true,
     "FileFormatException", "Negative vector length"},
    {"byte size 0", Rec().i32(1).i32(6).i32(1).i32(0).f64(1).b, true,
     "FileFormatException", "Invalid byte size"},
    {"double in 4 bytes", Rec().i32(1).i32(6).i32(1).i32(4).i32(0).b, true,
     "FileFormatException", "Invalid byte size"},
    {"truncated in the elements", Bytes(good.begin(), good.end() - 3), false,
     "FileFormatException", "Unexpected end of file"},
    {"truncated in the header", Bytes(good.begin(), good.begin() + 20), false,
     "FileFormatException", "Unexpected end of file"},
    {"huge length", Rec().i32(1).i32(6).i32(INT32_MAX).i32(8).f64(1).b, true,
     "FileFormatException", "Unexpected end of file"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    BaseVector<double> v;
    // Each case gets a fresh target of three elements. The complete record has two, so even a
    // resize without any copied values would be seen.
    setAll(v, {7.0, 8.0, 9.0});
    EXPECT_EQ(loaded(v, c.file, c.nested), fails(c.exception, c.message));
    EXPECT_EQ(elems(v), (std::vector<double>{7.0, 8.0, 9.0}));
  }
}

TEST(ContainerFileRefused, MatrixRecordsLeaveTargetUnchanged)
{
  const Bytes good = Rec()
                       .tag("@BaseMatrix")
                       .i32(1)
                       .i32(6)
                       .i32(1)
                       .i32(2)
                       .i32(8)
                       .f64(1)
                       .f64(2)
                       .b;
  // 65536 x 65536 is 4294967296, which wraps to 0 in 32 bits, so the product has to be checked
  // without overflowing. 46340 x 46340 is 2147395600, just below the int maximum of 2147483647; it
  // passes that check and fails only because the file is too short. The complete record has 47
  // bytes, and keeping 25 of them ends in the middle of the column count.
  const RefusedCase cases[] = {
    {"unknown tag", Rec().tag("@BaseVector").i32(1).b, false,
     "FileFormatException", "Unknown tag. Expected: '@BaseMatrix'"},
    {"version -1", Rec().tag("@BaseMatrix").i32(-1).b, false,
     "FileFormatException", "BaseMatrix::load: Unknown FF version number"},
    {"nested version 2", Rec().i32(2).b, true, "FileFormatException",
     "BaseMatrix::load: Unknown FF version number"},
    {"byte size 0", Rec().i32(1).i32(6).i32(1).i32(1).i32(0).f64(1).b, true,
     "FileFormatException", "File format error"},
    {"double in 16 bytes",
     Rec().i32(1).i32(6).i32(1).i32(1).i32(16).f64(0).f64(1).b, true,
     "FileFormatException", "File format error"},
    {"negative rows", Rec().i32(1).i32(6).i32(-1).i32(1).i32(8).b, true,
     "FileFormatException", "File format error"},
    {"negative cols", Rec().i32(0).i32(6).i32(1).i32(-2).b, true,
     "FileFormatException", "File format error"},
    {"rows x cols beyond int",
     Rec().i32(1).i32(6).i32(65536).i32(65536).i32(8).f64(1).b, true,
     "FileFormatException", "File format error"},
    {"huge but int-sized",
     Rec().i32(1).i32(6).i32(46340).i32(46340).i32(8).f64(1).b, true,
     "FileFormatException", "Unexpected end of file"},
    {"truncated in the elements", Bytes(good.begin(), good.end() - 1), false,
     "FileFormatException", "Unexpected end of file"},
    {"truncated in the header", Bytes(good.begin(), good.begin() + 25), false,
     "FileFormatException", "Unexpected end of file"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    BaseMatrix<double> a;
    // A 2 x 2 target holding 7 to 10 differs from the records in both shape and values, so the row
    // count and the elements together reveal a partial load.
    setCounting(a, 2, 2, 7.0);
    EXPECT_EQ(loaded(a, c.file, c.nested), fails(c.exception, c.message));
    EXPECT_EQ(a.rows, 2);
    EXPECT_EQ(elems(a), (std::vector<double>{7, 8, 9, 10}));
  }
}

// ---------------------------------------------------------- into views

TEST(ContainerFileViews, VectorViewOfRightLengthWritesIntoParent)
{
  BaseVector<int> parent;
  setAll(parent, {0, 1, 2, 3, 4});
  BaseVector<int> view;
  // The view shows positions 3 and 1 in that order, so the first loaded value, -5, goes to parent
  // position 3 and the second, -6, to position 1.
  view.reassign(parent, Range(3, 1, -2));
  EXPECT_EQ(loaded(view, Rec().i32(1).i32(3).i32(2).i32(4).i32(-5).i32(-6).b,
                   true),
            "ok");
  EXPECT_EQ(elems(parent), (std::vector<int>{0, -6, 2, -5, 4}));

  // Three elements cannot go into a view of two. A view is not resized to fit as an owner would
  // be, and the parent must keep the values from the previous load.
  EXPECT_EQ(loaded(view,
                   Rec().i32(1).i32(3).i32(3).i32(4).i32(7).i32(8).i32(9).b,
                   true),
            maskFailure);
  EXPECT_EQ(elems(parent), (std::vector<int>{0, -6, 2, -5, 4}));
}

TEST(ContainerFileViews, MatrixViewOfRightSizeWritesIntoParent)
{
  BaseMatrix<double> parent;
  setCounting(parent, 3, 3, 0.0);
  BaseMatrix<double> view;
  // Rows 1 and 2 of column 0, which are the second and third elements of the parent in column
  // order; the loaded -1 and -2 replace 1 and 2 there.
  view.reassign(parent, Range(1, 2, 1), Range(0, 0, 1));
  EXPECT_EQ(loaded(view,
                   Rec().i32(1).i32(6).i32(2).i32(1).i32(8).f64(-1).f64(-2).b,
                   true),
            "ok");
  const std::vector<double> expect = {0, -1, -2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(elems(parent), expect);

  // A 1 x 2 record has as many elements as the 2 x 1 view but another shape, so matching the
  // element count is not enough.
  EXPECT_EQ(loaded(view,
                   Rec().i32(1).i32(6).i32(1).i32(2).i32(8).f64(9).f64(9).b,
                   true),
            maskFailure);
  // A zero dimension makes an owning matrix empty, but a view cannot shrink, so here the same kind
  // of record is refused.
  EXPECT_EQ(loaded(view, Rec().i32(1).i32(6).i32(0).i32(2).i32(8).b, true),
            maskFailure);
  EXPECT_EQ(elems(parent), expect);
}

TEST(ContainerFileViews, StaleViewIsRefused)
{
  BaseVector<double> parent;
  setAll(parent, {1.0, 2.0});
  BaseVector<double> view;
  view.reassign(parent, Range(0, 1, 1));
  // Resizing the parent after the view was taken makes the view stale. The record below has the
  // view's length of 2, so the refusal comes from the staleness and not from a size mismatch.
  parent.resize(5);
  // Only the start of the text is compared: rfind with position 0 returns 0 exactly when the text
  // begins with the class name, which leaves the message open.
  EXPECT_EQ(loaded(view, Rec().i32(1).i32(6).i32(2).i32(8).f64(1).f64(2).b,
                   true)
              .rfind("MaskObjectException", 0),
            0u);
  ScratchFile f("stale");
  auto os = f.out();
  EXPECT_THROW(view.save(os, false), MaskObjectException);
}

// --------------------------------------------------- element constraints

TEST(ContainerFileConstraints, RejectedValuesNeverReachTheContainer)
{
  NonNegElemVector v;
  setAll<int>(v, {5, 6});
  // One bad element refuses the whole record. The valid 1 ahead of the -1 must not be stored
  // either, so the elements have to be checked before the target is resized or written.
  EXPECT_EQ(
    loaded(v, Rec().i32(1).i32(3).i32(3).i32(4).i32(1).i32(-1).i32(2).b, true),
    fails("FileFormatException",
          "Entries in file violate vector element constraints!"));
  EXPECT_EQ(elems<int>(v), (std::vector<int>{5, 6}));
  EXPECT_EQ(loaded(v, Rec().i32(1).i32(3).i32(1).i32(4).i32(3).b, true), "ok");
  EXPECT_EQ(elems<int>(v), std::vector<int>{3});

  NonNegElemMatrix a;
  // The target is 1 x 2 and the record 2 x 1, so the row count checked below shows whether the
  // shape was changed before the refusal.
  setCounting(a, 1, 2, 1.0);
  EXPECT_EQ(
    loaded(a, Rec().i32(1).i32(6).i32(2).i32(1).i32(8).f64(4).f64(-4).b, true),
    fails("WrongTypeException",
          "Entries in file violate matrix element constraints!"));
  EXPECT_EQ(a.rows, 1);
  EXPECT_EQ(elems(a), (std::vector<double>{1.0, 2.0}));
}

} // namespace
