#ifndef CORVASH_MATRIX_TEMPMATMETHODS_H
#define CORVASH_MATRIX_TEMPMATMETHODS_H

// Polymorphic carrier of one scalar handed to a container's element-wise
// assignment; the target knows the element type and converts back.
class TempMatMethods_AssignElement_Generic
{
public:
  virtual ~TempMatMethods_AssignElement_Generic() {}

protected:
  TempMatMethods_AssignElement_Generic() = default;
};

template <class T>
class TempMatMethods_AssignElement
  : public TempMatMethods_AssignElement_Generic
{
public:
  explicit TempMatMethods_AssignElement(const T& v) : value(v) {}

  T value;
};

// Target side of the assignments of the numeric temporaries: a temporary
// passes the source container (as its part of this class) or a scalar
// carrier, and the target converts the argument back to its own type.
class TempMatMethods
{
public:
  virtual ~TempMatMethods() {}

  virtual void assignVirtual(const TempMatMethods* src) = 0;
  virtual void
  assignVirtual(const TempMatMethods_AssignElement_Generic* e) = 0;

protected:
  TempMatMethods() = default;
  TempMatMethods(const TempMatMethods&) = default;
  TempMatMethods& operator=(const TempMatMethods&) = default;
};

#endif
