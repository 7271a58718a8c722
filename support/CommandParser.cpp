#include "support/CommandParser.h"

#include "matrix/BaseVector.h"
#include "support/ArrayHandle.h"
#include "support/Interval.h"
#include "support/MachDep.h"
#include "support/StandardException.h"
#include "support/global.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

bool isBlank(char c)
{
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

ParseException lineError(long long lineNo)
{
  // 20 + at most 19 digits and a sign + 17 characters.
  char msg[64];
  std::snprintf(msg, sizeof msg, "Parse error in line %5lld of command file.",
                lineNo);
  return ParseException(msg);
}

FileUtilsException openError(const MatlabString& name)
{
  return FileUtilsException(
    ("Cannot open file '" + name + "' for reading!").c_str());
}

ParseException conversionError(const MatlabString& key)
{
  return ParseException(
    ("Parse exception for value of parameter '" + key + "'").c_str());
}

OutOfRangeException rangeError(const MatlabString& key)
{
  return OutOfRangeException(("Parameter '" + key + "' out of range").c_str());
}

bool convert(const char* s, int& v)
{
  return MachDep::strToInt(s, v);
}
bool convert(const char* s, long& v)
{
  return MachDep::strToLong(s, v);
}
bool convert(const char* s, double& v)
{
  return MachDep::strToDouble(s, v);
}

// The interval of T that range stands for; null for no check.
template <class T>
const Interval<T>* intervalOf(const IntVal* range)
{
  if (range == nullptr)
    return nullptr;
  const Interval<T>* iv = dynamic_cast<const Interval<T>*>(range);
  if (iv == nullptr)
    throw InvalidParameterException("range");
  return iv;
}

template <class T>
T convertOrRaise(const MatlabString& key, const char* text)
{
  T v = T();
  if (!convert(text, v))
    throw conversionError(key);
  return v;
}

template <class T>
void readScalar(const MatlabString& key, const MatlabString& text,
                const IntVal* range, void* out)
{
  const Interval<T>* iv = intervalOf<T>(range);
  T v = convertOrRaise<T>(key, text.c_str());
  if (iv != nullptr && iv->check(v) != 0)
    throw rangeError(key);
  *static_cast<T*>(out) = v;
}

// Tokens are the runs of non-blank characters of text; each element is
// stored before its range check, so a failing list keeps the elements up to
// the failing one and zeros behind it.
template <class T>
void readList(const MatlabString& key, const MatlabString& text,
              const IntVal* range, void* out)
{
  const Interval<T>* iv = intervalOf<T>(range);
  BaseVector<T>& vec = *static_cast<BaseVector<T>*>(out);

  // Cut the tokens in a copy: the blank after each becomes its terminator.
  ArrayHandle<char> buf(CommandParser::maxLineLength + 1);
  std::size_t len =
    std::min(text.size(), std::size_t(CommandParser::maxLineLength));
  std::memcpy(buf.rep, text.data(), len);
  buf.rep[len] = '\0';
  ArrayHandle<char*> tokens(CommandParser::maxListEntries);
  int count = 0;
  char* p = buf.rep;
  for (;;) {
    while (*p != '\0' && isBlank(*p))
      ++p;
    if (*p == '\0')
      break;
    tokens[count++] = p; // one token too many raises before vec is touched
    while (*p != '\0' && !isBlank(*p))
      ++p;
    if (*p != '\0')
      *p++ = '\0';
  }

  vec.fill(count, T(0));
  for (int i = 0; i < count; ++i) {
    T v = convertOrRaise<T>(key, tokens.rep[i]);
    vec.set(i, v);
    if (iv != nullptr && iv->check(v) != 0)
      throw rangeError(key);
  }
}

} // namespace

CommandParser::CommandParser(const MatlabString& name)
{
  std::ifstream is(name.c_str());
  // A directory opens on POSIX systems and fails at its first read, so the
  // file counts as open once a first look into it does not fail (the end
  // of the file is fine).
  if (is.is_open())
    is.peek();
  if (!is.is_open() || is.bad())
    throw openError(name);
  printMsgStdout("Parsing control file...");
  long long entries = readLines(is);
  // A read error ends the loop like the end of the file would; the entries
  // so far are not the file's.
  if (is.bad())
    throw openError(name);
  is.close();
  char msg[48];
  std::snprintf(msg, sizeof msg, "Found %lld entries.", entries);
  printMsgStdout(msg);
}

long long CommandParser::readLines(std::istream& is)
{
  ArrayHandle<char> line(maxLineLength);
  long long lineNo = 0;
  long long entries = 0;
  for (;;) {
    is.getline(line.rep, maxLineLength);
    if (is.bad() || (is.fail() && is.eof()))
      break; // a read error, or nothing left
    ++lineNo;
    // Failed without reaching the end: the line fills the buffer and goes
    // on. Taking its head and dropping the rest of the file would lose
    // entries without a word.
    if (is.fail())
      throw lineError(lineNo);
    // gcount includes the newline, unless the last line has none.
    std::streamsize len = is.gcount() - (is.eof() ? 0 : 1);

    const char* b = line.rep;
    const char* e = line.rep + len;
    while (b < e && isBlank(*b))
      ++b;
    while (e > b && isBlank(e[-1]))
      --e;
    if (b == e || *b == '#')
      continue;
    const char* eq = std::find(b, e, '=');
    if (eq == e || eq == b)
      throw lineError(lineNo);
    const char* keyEnd = eq;
    while (isBlank(keyEnd[-1]))
      --keyEnd; // stops at b, which is not blank
    const char* val = eq + 1;
    while (val < e && isBlank(*val))
      ++val;
    // The first line for a key wins; a duplicate still counts as an entry.
    table.emplace(MatlabString(b, keyEnd), MatlabString(val, e));
    ++entries;
  }
  return entries;
}

void CommandParser::getValue(const MatlabString& key, int type, void* out,
                             const IntVal* range) const
{
  if (type < 0 || type > typeLast)
    throw KeyNotFoundException("Invalid type code");
  Table::const_iterator it = table.find(key);
  if (it == table.end())
    throw KeyNotFoundException(
      ("Cannot find parameter '" + key + "'").c_str());
  const MatlabString& text = it->second;

  switch (type) {
  case typeInt: readScalar<int>(key, text, range, out); break;
  case typeDouble: readScalar<double>(key, text, range, out); break;
  case typeString: *static_cast<MatlabString*>(out) = text; break;
  case typeBool:
    *static_cast<bool*>(out) = convertOrRaise<int>(key, text.c_str()) != 0;
    break;
  case typeLong: readScalar<long>(key, text, range, out); break;
  case typeListInt: readList<int>(key, text, range, out); break;
  case typeListDouble: readList<double>(key, text, range, out); break;
  }
}
