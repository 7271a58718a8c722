#ifndef CORVASH_SUPPORT_STANDARDEXCEPTION_H
#define CORVASH_SUPPORT_STANDARDEXCEPTION_H

#include <string>

// Root of every exception of the system. It carries one text, composed once
// at construction from the class name, the message and the source location.
// Deliberately not polymorphic: handlers tell failures apart by class.
class StandardException
{
public:
  // Class name of the most recent construction of any member of the family.
  static std::string name;

  StandardException(const char* name, const char* msg, const char* file,
                    int line);

  const std::string& msg() const { return message; }

protected:
  std::string message;
};

// Every member of the family is a direct subclass without fields of its own,
// passing its own class name to the root.
#define CORVASH_DECLARE_EXCEPTION(cls)                                        \
  class cls : public StandardException                                        \
  {                                                                           \
  public:                                                                     \
    explicit cls(const char* msg = nullptr, const char* file = nullptr,       \
                 int line = 0)                                                \
      : StandardException(#cls, msg, file, line)                              \
    {                                                                         \
    }                                                                         \
  }

CORVASH_DECLARE_EXCEPTION(InvalidParameterException);
CORVASH_DECLARE_EXCEPTION(OutOfRangeException);
CORVASH_DECLARE_EXCEPTION(WrongStatusException);
CORVASH_DECLARE_EXCEPTION(WrongDimensionException);
CORVASH_DECLARE_EXCEPTION(DimMismatchException);
CORVASH_DECLARE_EXCEPTION(MaskObjectException);
CORVASH_DECLARE_EXCEPTION(MaskNotImplException);
CORVASH_DECLARE_EXCEPTION(WrongTypeException);
CORVASH_DECLARE_EXCEPTION(MemAllocException);
CORVASH_DECLARE_EXCEPTION(NumericalException);
CORVASH_DECLARE_EXCEPTION(InternalException);
CORVASH_DECLARE_EXCEPTION(NotImplemException);
CORVASH_DECLARE_EXCEPTION(EqualArgsException);
CORVASH_DECLARE_EXCEPTION(NoGeneratorException);
CORVASH_DECLARE_EXCEPTION(FileFormatException);
CORVASH_DECLARE_EXCEPTION(FileUtilsException);
CORVASH_DECLARE_EXCEPTION(ParseException);
CORVASH_DECLARE_EXCEPTION(KeyNotFoundException);
CORVASH_DECLARE_EXCEPTION(ArgBlockException);
CORVASH_DECLARE_EXCEPTION(MatIFException);

#undef CORVASH_DECLARE_EXCEPTION

#endif
