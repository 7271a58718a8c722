/*
 * Implements the host's C interface in memory, so that code calling it can run and be inspected in
 * tests. Blocks and arrays are counted as they are made and released, while printed text,
 * statements and puts are recorded until a take function in namespace standin collects them.
 * Statuses come from scripts that the tests load beforehand, and variables live in one map shared
 * by all workspaces. Arrays pass in and out of that map as copies, so each side destroys its own.
 * All of this state is global to the process and has no locking.
 */
#include "host/StandInHost.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <new>

// The host's own bookkeeping must not show up in the counts it reports, nor
// depend on the order of static initialisation: it lives in plain malloc
// storage, built on first use.
namespace {

// Stateless allocator on malloc and free, so the containers below never go through operator new.
template <class T>
struct RawAlloc
{
  typedef T value_type;
  RawAlloc() = default;
  // Containers rebind the allocator to their internal node types, which needs this conversion.
  template <class U>
  RawAlloc(const RawAlloc<U>&)
  {
  }
  T* allocate(std::size_t n)
  {
    // malloc(0) may return null, which would be mistaken for exhaustion here, so one byte is
    // requested instead.
    void* p = std::malloc(n != 0 ? n * sizeof(T) : 1);
    if (p == nullptr)
      throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }
  // Equal for all instances, since any of them can free what another allocated.
  template <class U>
  bool operator==(const RawAlloc<U>&) const
  {
    return true;
  }
  template <class U>
  bool operator!=(const RawAlloc<U>&) const
  {
    return false;
  }
};

typedef std::basic_string<char, std::char_traits<char>, RawAlloc<char>>
  RawString;

enum class ArrayClass { Double, Char, Other };

} // namespace

// One host array of m * n * p elements in column-major order, with p = 1 for a plain matrix. A
// Char array has null pr and block and keeps its characters in text; the other classes store
// doubles, whatever cls says.
struct mxArray
{
  ArrayClass cls;
  std::size_t m, n, p;
  bool sparse, complex, persistent;
  double* pr;
  // The allocation that holds pr's data.
  void* block;
  RawString text;
};

namespace {

long blockCount = 0;
long arrayCount = 0;
long persistentCount = 0;
int evalStatus = 0;
standin::ErrorExit errorExit = nullptr;
// Read only when an array is created, copies into and out of the workspace included; existing
// arrays keep their alignment.
std::size_t dataOffset = 0;

// Blocks marked persistent, so that mxFree can tell.
std::map<void*, bool, std::less<void*>,
         RawAlloc<std::pair<void* const, bool>>>&
blocks()
{
  // Never deleted, so blocks can still be freed while other static objects are being destroyed.
  static auto* m =
    new (std::malloc(sizeof(std::map<void*, bool, std::less<void*>,
                                     RawAlloc<std::pair<void* const, bool>>>)))
      std::map<void*, bool, std::less<void*>,
               RawAlloc<std::pair<void* const, bool>>>();
  return *m;
}

RawString& output()
{
  static RawString* s = new (std::malloc(sizeof(RawString))) RawString();
  return *s;
}

// Both record lists have this type, so they need different tags in record(); a script may reuse a
// tag because its type differs.
typedef std::vector<RawString, RawAlloc<RawString>> RawStrings;
typedef std::deque<int, RawAlloc<int>> Script;

// One host record of type T, told apart by Tag, built on first use.
template <class T, int Tag>
T& record()
{
  static T* r = new (std::malloc(sizeof(T))) T();
  return *r;
}

RawStrings& evaluated()
{
  return record<RawStrings, 0>();
}
RawStrings& puts()
{
  return record<RawStrings, 1>();
}
Script& evalScript()
{
  return record<Script, 0>();
}
Script& putScript()
{
  return record<Script, 1>();
}

// The next scripted status, or dflt once the script is used up.
int nextStatus(Script& script, int dflt)
{
  if (script.empty())
    return dflt;
  const int st = script.front();
  script.pop_front();
  return st;
}

void setScript(Script& script, const std::vector<int>& statuses)
{
  // Assigning drops whatever was left of the previous script, so an empty list simply cancels it.
  script.assign(statuses.begin(), statuses.end());
}

std::vector<std::string> takeAll(RawStrings& list)
{
  std::vector<std::string> v;
  for (const RawString& s : list)
    v.emplace_back(s.c_str(), s.size());
  list.clear();
  return v;
}

// Owns the arrays it points to; the map does not free them itself, so every removal must go with
// mxDestroyArray.
typedef std::map<RawString, mxArray*, std::less<RawString>,
                 RawAlloc<std::pair<const RawString, mxArray*>>>
  Workspace;

Workspace& workspace()
{
  static Workspace* w = new (std::malloc(sizeof(Workspace))) Workspace();
  return *w;
}

// "caller" and "x" give "caller:x", the same text that the record of puts shows.
RawString key(const char* space, const char* name)
{
  RawString k(space);
  k += ':';
  k += name;
  return k;
}

mxArray* newArray(ArrayClass cls, std::size_t m, std::size_t n,
                  std::size_t p = 1)
{
  // Placement new on malloc storage constructs the text member; mxDestroyArray undoes both steps
  // by hand.
  mxArray* a = new (std::malloc(sizeof(mxArray))) mxArray();
  a->cls = cls;
  a->m = m;
  a->n = n;
  a->p = p;
  a->sparse = false;
  a->complex = false;
  a->persistent = false;
  a->pr = nullptr;
  a->block = nullptr;
  std::size_t cnt = m * n * p;
  if (cls != ArrayClass::Char) {
    // Zeroed data at dataOffset from a 16-byte boundary.
    a->block =
      std::calloc((cnt ? cnt : 1) * sizeof(double) + 16 + dataOffset, 1);
    if (a->block == nullptr)
      std::abort();
    // Rounds up to a multiple of 16, then shifts. With a block at 1000 and an offset of 8, at is
    // 1008 and the data start at 1016. The extra 16 + dataOffset bytes requested above cover this
    // shift.
    const std::uintptr_t at =
      (reinterpret_cast<std::uintptr_t>(a->block) + 15) & ~std::uintptr_t(15);
    a->pr = reinterpret_cast<double*>(at + dataOffset);
  }
  ++arrayCount;
  return a;
}

// The copy has its own data and starts out non-persistent, even if the source was marked.
mxArray* copyArray(const mxArray* src)
{
  mxArray* a = newArray(src->cls, src->m, src->n, src->p);
  a->sparse = src->sparse;
  a->complex = src->complex;
  a->text = src->text;
  if (src->pr != nullptr)
    std::memcpy(a->pr, src->pr, src->m * src->n * src->p * sizeof(double));
  return a;
}

// The workspace variable k := a copy of a.
void store(const RawString& k, const mxArray* a)
{
  auto it = workspace().find(k);
  if (it != workspace().end()) {
    mxDestroyArray(it->second);
    workspace().erase(it);
  }
  workspace()[k] = copyArray(a);
}

} // namespace

extern "C" {

void* mxMalloc(std::size_t n)
{
  // A real host never returns without a block; neither does this one.
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr)
    std::abort();
  ++blockCount;
  blocks()[p] = false;
  return p;
}

void* mxCalloc(std::size_t n, std::size_t size)
{
  void* p = mxMalloc(n * size);
  std::memset(p, 0, n * size);
  return p;
}

void mxFree(void* ptr)
{
  // A pointer that is not in the map changes no count but is still passed to free.
  if (ptr == nullptr)
    return;
  auto it = blocks().find(ptr);
  if (it != blocks().end()) {
    if (it->second)
      --persistentCount;
    blocks().erase(it);
    --blockCount;
  }
  std::free(ptr);
}

void mexMakeMemoryPersistent(void* ptr)
{
  auto it = blocks().find(ptr);
  // Marking a block twice counts it once.
  if (it != blocks().end() && !it->second) {
    it->second = true;
    ++persistentCount;
  }
}

int mexPrintf(const char* fmt, ...)
{
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  int len = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (len < 0)
    return len;
  // vsnprintf returns the full length without the terminator, so 511 characters still fit and 512
  // need the second pass. That pass restarts the argument list because the first one consumed it.
  if (static_cast<std::size_t>(len) < sizeof small) {
    output() += small;
  } else {
    char* big = static_cast<char*>(std::malloc(len + 1));
    va_start(ap, fmt);
    std::vsnprintf(big, len + 1, fmt, ap);
    va_end(ap);
    output() += big;
    std::free(big);
  }
  return len;
}

void mexErrMsgTxt(const char* s)
{
  if (errorExit != nullptr)
    errorExit(s != nullptr ? s : "");
  throw standin::HostError{s != nullptr ? s : ""};
}

int mexEvalString(const char* s)
{
  // The statement is only recorded, never executed.
  evaluated().push_back(RawString(s != nullptr ? s : ""));
  return nextStatus(evalScript(), evalStatus);
}

int mexPutVariable(const char* space, const char* name, const mxArray* ptr)
{
  // Null arguments fail before the put is recorded and use up no scripted status.
  if (space == nullptr || name == nullptr || ptr == nullptr)
    return 1;
  RawString k = key(space, name);
  puts().push_back(k);
  // Any nonzero scripted status is reported as 1, with the put already recorded and the workspace
  // untouched.
  if (nextStatus(putScript(), 0) != 0)
    return 1;
  store(k, ptr);
  return 0;
}

mxArray* mexGetVariable(const char* space, const char* name)
{
  auto it = workspace().find(key(space, name));
  if (it == workspace().end())
    return nullptr;
  // The caller gets a copy of its own and must destroy it; until then it counts as a live array.
  return copyArray(it->second);
}

bool mxIsDouble(const mxArray* a)
{
  return a->cls == ArrayClass::Double;
}
bool mxIsSparse(const mxArray* a)
{
  return a->sparse;
}
bool mxIsComplex(const mxArray* a)
{
  return a->complex;
}
bool mxIsChar(const mxArray* a)
{
  return a->cls == ArrayClass::Char;
}
std::size_t mxGetM(const mxArray* a)
{
  return a->m;
}
// As a real host: the columns of an N-d array are all trailing dimensions.
std::size_t mxGetN(const mxArray* a)
{
  // A 2 x 3 x 4 array reports 12 columns.
  return a->n * a->p;
}
mwSize mxGetNumberOfDimensions(const mxArray* a)
{
  return a->p > 1 ? 3 : 2;
}
double* mxGetPr(const mxArray* a)
{
  return a->pr;
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag)
{
  mxArray* a = newArray(ArrayClass::Double, m, n);
  a->complex = (flag == mxCOMPLEX);
  return a;
}

mxArray* mxCreateDoubleScalar(double val)
{
  mxArray* a = newArray(ArrayClass::Double, 1, 1);
  a->pr[0] = val;
  return a;
}

mxArray* mxCreateString(const char* str)
{
  mxArray* a = newArray(ArrayClass::Char, 1, std::strlen(str));
  a->text = str;
  return a;
}

void mxDestroyArray(mxArray* a)
{
  if (a == nullptr)
    return;
  // Frees block rather than pr, which may point past the start of the allocation.
  std::free(a->block);
  a->~mxArray();
  std::free(a);
  --arrayCount;
}

void mexMakeArrayPersistent(mxArray* a)
{
  if (a != nullptr)
    a->persistent = true;
}

} // extern "C"

namespace standin {

void setErrorExit(ErrorExit exit)
{
  errorExit = exit;
}

void setDataOffset(std::size_t bytes)
{
  dataOffset = bytes;
}

long liveBlocks()
{
  return blockCount;
}
long liveArrays()
{
  return arrayCount;
}
long workspaceArrays()
{
  return static_cast<long>(workspace().size());
}
long persistentBlocks()
{
  return persistentCount;
}
bool isPersistent(const mxArray* a)
{
  return a->persistent;
}

std::string takeOutput()
{
  std::string s(output().c_str(), output().size());
  output().clear();
  return s;
}

std::vector<std::string> takeEvaluated()
{
  return takeAll(evaluated());
}

void setEvalStatus(int status)
{
  evalStatus = status;
}

void scriptEvalStatuses(const std::vector<int>& statuses)
{
  setScript(evalScript(), statuses);
}

std::vector<std::string> takePuts()
{
  return takeAll(puts());
}

void scriptPutStatuses(const std::vector<int>& statuses)
{
  setScript(putScript(), statuses);
}

const mxArray* workspaceVariable(const std::string& space,
                                 const std::string& name)
{
  auto it = workspace().find(key(space.c_str(), name.c_str()));
  return it == workspace().end() ? nullptr : it->second;
}

void setWorkspaceVariable(const std::string& space, const std::string& name,
                          const mxArray* a)
{
  // Not a put of the library: neither recorded nor scripted.
  store(key(space.c_str(), name.c_str()), a);
}

void clearWorkspaces()
{
  // The map holds bare pointers, so the arrays must be destroyed before the entries go.
  for (auto& kv : workspace())
    mxDestroyArray(kv.second);
  workspace().clear();
}

mxArray* makeDouble(std::size_t m, std::size_t n,
                    const std::vector<double>& colMajor)
{
  mxArray* a = newArray(ArrayClass::Double, m, n);
  // Surplus values are ignored and missing ones stay zero: a 2 x 2 array from {1, 2, 3} has the
  // columns (1, 2) and (3, 0).
  for (std::size_t i = 0; i < colMajor.size() && i < m * n; ++i)
    a->pr[i] = colMajor[i];
  return a;
}

mxArray* makeSparse(std::size_t m, std::size_t n)
{
  mxArray* a = newArray(ArrayClass::Double, m, n);
  // Only the flag is set; the storage remains a full m x n block.
  a->sparse = true;
  return a;
}

mxArray* makeComplex(std::size_t m, std::size_t n)
{
  mxArray* a = newArray(ArrayClass::Double, m, n);
  // Sets the flag alone, with no imaginary part stored.
  a->complex = true;
  return a;
}

mxArray* makeNd(std::size_t m, std::size_t n, std::size_t p)
{
  return newArray(ArrayClass::Double, m, n, p);
}

mxArray* makeString(const std::string& s)
{
  return mxCreateString(s.c_str());
}

mxArray* makeNonDouble(std::size_t m, std::size_t n)
{
  return newArray(ArrayClass::Other, m, n);
}

std::vector<double> values(const mxArray* a)
{
  if (a->pr == nullptr)
    return {};
  return std::vector<double>(a->pr, a->pr + a->m * a->n * a->p);
}

std::string textOf(const mxArray* a)
{
  return std::string(a->text.c_str(), a->text.size());
}

} // namespace standin
