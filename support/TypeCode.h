/*
 * Gives nine C++ element types the integer codes that container files store. The argument of
 * getTypeCode only selects a specialization by its static type at compile time, and its value is
 * not read. The primary template has no body, so a call with another type, such as short, compiles
 * here but fails at link time.
 */
#ifndef CORVASH_SUPPORT_TYPECODE_H
#define CORVASH_SUPPORT_TYPECODE_H

// Element type codes written into container files.
class TypeCodeConsts
{
public:
  static constexpr int typeOther = 0;
  static constexpr int typeChar = 1;
  static constexpr int typeUChar = 2;
  static constexpr int typeInt = 3;
  static constexpr int typeUInt = 4;
  static constexpr int typeFloat = 5;
  static constexpr int typeDouble = 6;
  static constexpr int typeBool = 7;
  static constexpr int typeLong = 8;
  static constexpr int typeULong = 9;
  // Equals typeULong, so it bounds the code range and is no type of its own. A higher code added
  // above must raise it too.
  static constexpr int typeLast = 9;
};

// Only the argument's type matters; defined for the nine element types.
template <class T>
int getTypeCode(const T&);

template <>
inline int getTypeCode(const char&)
{
  return TypeCodeConsts::typeChar;
}
template <>
inline int getTypeCode(const unsigned char&)
{
  return TypeCodeConsts::typeUChar;
}
template <>
inline int getTypeCode(const int&)
{
  return TypeCodeConsts::typeInt;
}
template <>
inline int getTypeCode(const unsigned int&)
{
  return TypeCodeConsts::typeUInt;
}
template <>
inline int getTypeCode(const float&)
{
  return TypeCodeConsts::typeFloat;
}
template <>
inline int getTypeCode(const double&)
{
  return TypeCodeConsts::typeDouble;
}
template <>
inline int getTypeCode(const bool&)
{
  return TypeCodeConsts::typeBool;
}
template <>
inline int getTypeCode(const long&)
{
  return TypeCodeConsts::typeLong;
}
template <>
inline int getTypeCode(const unsigned long&)
{
  return TypeCodeConsts::typeULong;
}

#endif
